#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "framework/app/application.h"
#include "framework/app/closerequests.h"
#include "framework/core/framelimiter.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"

// The application with its window and its two loops: the main thread replays the draw pools
// and swaps buffers, the logic thread (a long task of the worker pool) runs Lua, events and
// the recording of frames.
class GraphicalApplication : public Application
{
public:
    void init(const std::vector<std::string>& args, ApplicationContext* context) override;
    void deinit() override;
    // Once the loops have run this is the program's end: what outlasts the process is saved and
    // ended in order (settings, files and logs, sound, HTTP), then the process ends with the exit
    // code. The window, the GL context and objects and the heap are left to the operating system
    // and the X server: handing them back one by one waits on the GL driver's threads.
    void terminate() override;
    // Main thread: until the application stops.
    void run() override;
    // Logic thread (before run and in deinit: the main thread): one logic tick.
    void poll() override;
    bool close() override;
    // Main thread (the window's close button): hands a close request to the logic thread, which
    // runs close(); the main loop holds its next frame until the answer, for CLOSE_ANSWER_WAIT
    // at most.
    void requestClose();
    bool isClosePending() const { return m_closeRequests.isPending(); }

    // The longest the main loop holds a frame for the answer to a close request: a guard for a
    // logic thread busy elsewhere, which otherwise answers within a tick.
    static constexpr std::chrono::milliseconds CLOSE_ANSWER_WAIT{ 100 };

    // Main thread: housekeeping of one frame.
    void mainPoll();
    // Applies a new drawable size; see the window's resize handler for the thread.
    void resize(const Size& size);
    void doScreenshot(std::string file);
    void doMapScreenshot(const std::string& file);

    bool isOnInputEvent() const { return m_onInputEvent; }
    void optimize(bool enable) { m_optimize = enable; }
    bool isOptimizing() const { return m_optimize; }
    void forceEffectOptimization(bool enable) { m_forceEffectOptimization = enable; }
    bool isForcingEffectOptimization() const { return m_forceEffectOptimization; }
    void setDrawEffectOnTop(bool draw) { m_drawEffectOnTop = draw; }
    bool isDrawingEffectsOnTop() const { return m_drawEffectOnTop; }
    void setDrawTexts(bool draw) { m_drawTexts = draw; }
    bool isDrawingTexts() const { return m_drawTexts; }
    void setLoadingAsyncTexture(bool enable);
    // The game may require it (protobuf assets) whatever the stored flag says.
    bool isLoadingAsyncTexture() const
    {
        return m_loadingAsyncTexture || (m_drawEvents && m_drawEvents->isLoadingAsyncTexture());
    }
    void setCreatureInformationScale(float scale) { m_creatureInformationScale = scale; }
    void setAnimatedTextScale(float scale) { m_animatedTextScale = scale; }
    void setStaticTextScale(float scale) { m_staticTextScale = scale; }
    float getCreatureInformationScale() const { return m_creatureInformationScale; }
    float getAnimatedTextScale() const { return m_animatedTextScale; }
    float getStaticTextScale() const { return m_staticTextScale; }

    uint16_t getFps() const { return m_graphicsLimiter.getFps(); }
    uint16_t getGraphicsFps() const { return m_graphicsLimiter.getFps(); }
    uint16_t getProcessingFps() const { return m_processingLimiter.getFps(); }
    uint16_t getMaxFps() const { return m_graphicsLimiter.getMaxFps(); }
    uint16_t getTargetFps() const { return m_graphicsLimiter.getTargetFps(); }
    void setMaxFps(uint16_t fps) { m_graphicsLimiter.setMaxFps(fps); }
    void setTargetFps(uint16_t fps) { m_graphicsLimiter.setTargetFps(fps); }
    void resetTargetFps() { m_graphicsLimiter.resetTargetFps(); }

    // The game's release of unused thing textures; poll runs it every 2000 ms on the logic thread
    // with the clock's milliseconds. Set at start-up, before the loops run.
    void setTextureReleaseStep(std::function<void(int64_t now)> step) { m_textureReleaseStep = std::move(step); }

    bool isScaled() const;
    void setHUDScale(float scale);

protected:
    void onStopRequested() override { m_closeRequests.wake(); }

    // Logic thread, after each poll: records the next frame unless a pool still holds one; the
    // map here, the light, foreground-map and UI pools as worker-pool tasks that it waits for.
    void recordFrame(bool online);

    ApplicationDrawEventsPtr m_drawEvents;

private:
    void logicLoop();
    void drawPoolTask(DrawPoolType type);
    void drawForegroundUiTask();
    // Main thread: true when the display is gone; the loops are then asked to stop.
    bool stopOnLostDisplay();
    // Main thread: replay of the pools, swap and pacing of one visible frame.
    void drawFrame();
    // Main thread: waits out the frame's time unless a close request arrives first (true then).
    bool closeRequestCutsFrameWait();
    bool anyPoolHoldsFrame() const;

    bool m_onInputEvent{ false };
    bool m_loopsRan{ false };
    bool m_optimize{ true };
    bool m_forceEffectOptimization{ true };
    bool m_drawEffectOnTop{ false };
    bool m_drawTexts{ true };
    bool m_loadingAsyncTexture{ false };
    float m_creatureInformationScale{ 1.0f };
    float m_animatedTextScale{ 1.0f };
    float m_staticTextScale{ 1.0f };
    CloseRequests m_closeRequests;
    FrameLimiter m_processingLimiter;
    FrameLimiter m_graphicsLimiter;
    TextureAtlasPtr m_mapAtlas;
    TextureAtlasPtr m_foregroundAtlas;

    // Frame clock milliseconds of the last run of each periodic step.
    int64_t m_lastLuaCollection{ 0 };
    int64_t m_lastAnimationUpdate{ 0 };
    int64_t m_lastTextureRelease{ 0 };
    int64_t m_lastSoundPoll{ 0 };
    int64_t m_lastBurstRelease{ 0 };
    std::function<void(int64_t)> m_textureReleaseStep;
};

extern GraphicalApplication g_app;
