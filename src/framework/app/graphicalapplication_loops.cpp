#include "framework/app/graphicalapplication.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <malloc.h>

#include <GL/glew.h>
#include <asio/post.hpp>

#include "framework/core/clock.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/statscope.h"
#include "framework/core/thread.h"
#include "framework/core/workerpool.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luainterface.h"
#include "framework/net/connection.h"
#include "framework/net/receivebudget.h"
#include "framework/platform/fatalsignals.h"
#include "framework/sound/soundmanager.h"
#include "framework/ui/uimanager.h"

namespace {

constexpr int64_t LUA_COLLECTION_INTERVAL = 15 * 60 * 1000;
// How long a screenshot waits for a frame recorded after its request; a guard only, the
// recording thread normally delivers within a few rounds. Counted in time, not in rounds: an idle
// main loop runs thousands of rounds while a loaded recording thread is still on its first frame.
constexpr auto SCREENSHOT_WAIT = std::chrono::seconds(30);
// Frame-clock milliseconds between looks. Scheduled, not added: on the main thread an added
// event runs at once, and the shot would call itself until the stack ran out.
constexpr int32_t SCREENSHOT_RETRY = 5;

// Main thread. The shot shows the window as of the request: the main thread may still replay
// frames recorded before it (the page a script just built not yet on them), and a UI pool just
// started or resized has no picture at all. Until a frame of a later recording round is shown,
// the shot looks again a few milliseconds later.
void takeScreenshot(const std::string& file, uint64_t requestRound, std::chrono::steady_clock::time_point giveUpAt)
{
    const Size size = g_graphics.getViewport();
    // Drawing validates the window's buffers with the server, which is gone.
    if (size.width() < 1 || size.height() < 1 || g_window.isDisplayLost())
        return;
    if (!g_drawPool.showsRoundAfter(requestRound)) {
        if (std::chrono::steady_clock::now() < giveUpAt) {
            g_mainDispatcher.scheduleEvent([file, requestRound, giveUpAt] { takeScreenshot(file, requestRound, giveUpAt); },
                SCREENSHOT_RETRY);
            return;
        }
        g_logger.warning("Screenshot {}: no frame recorded after the request was drawn within {} s; saving the last frame drawn",
            file, SCREENSHOT_WAIT.count());
    }
    // After a buffer swap the back buffer holds nothing defined: the last frame is drawn
    // into it again to be read.
    g_drawPool.draw();
    std::vector<uint8_t> pixels(static_cast<size_t>(size.width()) * size.height() * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    asio::post(g_workerPool, [size, pixels = std::move(pixels), file] {
        try {
            Image image(size, 4, pixels.data());
            image.flipVertically();
            auto& bytes = image.getPixels();
            for (size_t i = 3; i < bytes.size(); i += 4)
                bytes[i] = 255;
            image.savePNG(file);
        } catch (const std::exception& e) {
            g_logger.error("Can't do screenshot: {}", e.what());
        }
    });
}
constexpr int64_t TEXTURE_RELEASE_INTERVAL = 2000;
constexpr int64_t ANIMATION_INTERVAL = 16;
// Giving freed memory back walks the whole heap: not more often than this, however often bursts end.
constexpr int64_t BURST_RELEASE_INTERVAL = 5000;
constexpr auto HIDDEN_SLEEP = std::chrono::milliseconds(10);

// One pass of the recording over the pools; ended on every way out, as a screenshot waits for
// a round to end.
struct RecordingRound
{
    RecordingRound() { g_drawPool.beginRound(); }
    ~RecordingRound() { g_drawPool.endRound(); }
    RecordingRound(const RecordingRound&) = delete;
    RecordingRound& operator=(const RecordingRound&) = delete;
};

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}

void GraphicalApplication::run()
{
    mainPoll();
    poll();
    g_window.show();
    mainPoll();
    poll();
    g_lua.callGlobalField("g_app", "onRun");

    // Shared with the task: the task may still hold it for a moment after the wait below returns.
    auto logicDone = std::make_shared<std::promise<void>>();
    std::future<void> logicEnded = logicDone->get_future();
    asio::post(g_workerPool, [this, logicDone] {
        try {
            logicLoop();
            logicDone->set_value();
        } catch (...) {
            logicDone->set_exception(std::current_exception());
        }
    });

    m_running = true;
    try {
        while (!m_stopping && !stopOnLostDisplay()) {
            mainPoll();
            if (stopOnLostDisplay())
                break;
            if (!g_window.isVisible()) {
                std::this_thread::sleep_for(HIDDEN_SLEEP);
                continue;
            }
            // A frame drawn while the logic thread decides on a close is never seen if the
            // close goes through; after a wait the loop polls again before it draws.
            const CloseRequests::Hold hold = m_closeRequests.holdFrame(m_stopping);
            if (hold == CloseRequests::Hold::Answered || hold == CloseRequests::Hold::Stopping)
                continue;
            drawFrame();
        }
    } catch (const std::exception& e) {
        g_logger.error("The main loop failed: {}", e.what());
        requestStop();
    }

    logicEnded.wait();
    m_running = false;
    m_loopsRan = true;
    m_stopping = false;
    g_logicThreadId = -1;
    g_luaThreadId = -1;
    try {
        logicEnded.get();
    } catch (...) {
        g_logger.error("The logic loop failed: {}", describe(std::current_exception()));
    }
}

bool GraphicalApplication::stopOnLostDisplay()
{
    if (!g_window.isDisplayLost())
        return false;
    // Nothing can be shown or typed any more: the end of a fatal error, through the orderly
    // shut-down, which saves what outlasts the process.
    g_logger.error("The connection to the X display was lost; the application ends");
    m_exitCode = -1;
    requestStop();
    return true;
}

void GraphicalApplication::drawFrame()
{
    {
        StatScope scope(StatDraw, "DrawPool");
        g_drawPool.draw();
    }
    {
        StatScope scope(StatDraw, "SwapBuffers");
        g_window.swapBuffers();
    }
    // The frame's pacing wait is taken here, where a close request can cut it short: the loop
    // answers the request at once, and the limiter counts this frame with the next one.
    if (closeRequestCutsFrameWait())
        return;
    if (m_graphicsLimiter.checkFrame()) {
        const bool paced = g_window.isVerticalSync() || getMaxFps() != 0 || getTargetFps() != 0;
        m_processingLimiter.setTargetFps(paced ? 500 : 0);
        const uint16_t fps = m_graphicsLimiter.getFps();
        g_dispatcher.addEvent([fps] { g_lua.callGlobalField("g_app", "onFps", fps); });
    }
}

bool GraphicalApplication::closeRequestCutsFrameWait()
{
    // Once this wait has run out, the limiter finds nothing left to sleep.
    const int32_t wait = m_graphicsLimiter.remainingMicros();
    if (wait <= 0)
        return false;
    return g_window.waitForCloseRequest(std::chrono::microseconds(std::min<int32_t>(wait, 1000000)));
}

void GraphicalApplication::mainPoll()
{
    StatScope scope(StatLoop, "MainPoll");
    {
        StatScope clockScope(StatLoop, "ClockUpdate");
        g_clock.update();
    }
    {
        StatScope dispatcherScope(StatLoop, "DispatcherPoll");
        g_mainDispatcher.poll();
    }
    {
        StatScope windowScope(StatLoop, "WindowPoll");
        g_window.poll();
    }
    if (g_clock.millis() - m_lastAnimationUpdate >= ANIMATION_INTERVAL) {
        StatScope textureScope(StatLoop, "TexturePoll");
        m_lastAnimationUpdate = g_clock.millis();
        g_textures.updateAnimations();
    }
}

void GraphicalApplication::poll()
{
    g_textures.sweep();
    if (m_textureReleaseStep && g_clock.millis() - m_lastTextureRelease >= TEXTURE_RELEASE_INTERVAL) {
        m_lastTextureRelease = g_clock.millis();
        m_textureReleaseStep(m_lastTextureRelease);
    }
    if (g_clock.millis() - m_lastLuaCollection >= LUA_COLLECTION_INTERVAL) {
        m_lastLuaCollection = g_clock.millis();
        g_lua.collectGarbage();
    }

    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
    g_clock.update();

    // What a burst of server messages made (events, texts, world objects) is freed by now; the
    // heap keeps the pages unless asked to give them back.
    if (ReceiveBudget::takeBurstEnd() && g_clock.millis() - m_lastBurstRelease >= BURST_RELEASE_INTERVAL) {
        m_lastBurstRelease = g_clock.millis();
        malloc_trim(0);
    }

    {
        StatScope soundScope(StatLoop, "PollSounds");
        if (g_clock.millis() - m_lastSoundPoll >= SoundManager::POLL_INTERVAL_MS) {
            m_lastSoundPoll = g_clock.millis();
            g_sounds.poll();
        }
    }
    g_particles.poll();

    if (!g_window.isVisible())
        g_mapDispatcher.poll();
}

bool GraphicalApplication::anyPoolHoldsFrame() const
{
    for (const auto type : { DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP,
             DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND }) {
        const DrawPool* pool = g_drawPool.get(type);
        if (pool && pool->isEnabled() && pool->isFrameReady())
            return true;
    }
    return false;
}

void GraphicalApplication::logicLoop()
{
    const auto id = static_cast<int16_t>(stdext::getThreadId());
    g_logicThreadId = id;
    g_luaThreadId = id;
    os::installSignalStack();

    try {
        while (!m_stopping) {
            poll();
            // The events just run may have stopped the loops: a frame recorded now is never shown.
            if (m_stopping)
                break;
            if (!g_window.isVisible()) {
                std::this_thread::sleep_for(HIDDEN_SLEEP);
                continue;
            }

            recordFrame(m_drawEvents && m_drawEvents->isOnline());

            m_processingLimiter.checkFrame();
        }
    } catch (const std::exception& e) {
        // Nothing would poll g_dispatcher any more, so not even the window's close button
        // could end the program: stop both loops instead of leaving the window hanging.
        g_logger.error("The logic loop failed: {}", e.what());
        requestStop();
    }
}

void GraphicalApplication::recordFrame(bool online)
{
    const RecordingRound round;
    // Offline the map's last frames would stay on screen under the interface.
    g_drawPool.setMapPoolsShown(online);

    if (online && m_drawEvents) {
        StatScope scope(StatDraw, "DrawPreload");
        m_drawEvents->updateFrame();
    }

    const DrawPool* uiPool = g_drawPool.get(DrawPoolType::FOREGROUND);
    const bool uiHoldsFrame = uiPool && uiPool->isEnabled() && uiPool->isFrameReady();
    const bool uiCanDraw = !uiHoldsFrame && (!m_drawEvents || m_drawEvents->canDraw(DrawPoolType::FOREGROUND));

    if (!online && uiCanDraw) {
        drawForegroundUiTask();
    } else if (m_drawEvents && m_drawEvents->canDraw(DrawPoolType::MAP) && !anyPoolHoldsFrame()) {
        std::vector<std::future<void>> tasks;
        const auto submit = [&tasks](std::function<void()> task) {
            auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
            tasks.push_back(packaged->get_future());
            asio::post(g_workerPool, [packaged] { (*packaged)(); });
        };
        if (uiCanDraw)
            submit([this] { drawForegroundUiTask(); });
        for (const auto type : { DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP }) {
            if (m_drawEvents->canDraw(type))
                submit([this, type] { drawPoolTask(type); });
        }
        {
            StatScope scope(StatDraw, "DrawMap");
            m_drawEvents->draw(DrawPoolType::MAP);
        }
        for (auto& task : tasks)
            task.wait();
    }
}

void GraphicalApplication::drawPoolTask(DrawPoolType type)
{
    StatScope scope(StatDraw, type == DrawPoolType::LIGHT ? "DrawLight" : "DrawForegroundMap");
    if (m_drawEvents)
        m_drawEvents->draw(type);
}

void GraphicalApplication::drawForegroundUiTask()
{
    StatScope scope(StatDraw, "DrawForegroundUI");
    g_ui.render(DrawPoolType::FOREGROUND);
}

void GraphicalApplication::resize(const Size& size)
{
    g_graphics.setViewport(size);
    const float density = g_window.getDisplayDensity();
    const Size scaled(static_cast<int>(static_cast<float>(size.width()) / density),
        static_cast<int>(static_cast<float>(size.height()) / density));
    // The UI pool is drawn over the whole window; the widgets see the size in scaled units.
    g_ui.setWindowSize(size);
    m_onInputEvent = true;
    g_ui.resize(scaled);
    m_onInputEvent = false;
    g_mainDispatcher.addEvent([scaled] {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND))
            pool->resize(scaled);
    });
}

void GraphicalApplication::doScreenshot(std::string file)
{
    if (file.empty())
        file = "screenshot.png";
    const uint64_t requestRound = g_drawPool.getRound();
    const auto giveUpAt = std::chrono::steady_clock::now() + SCREENSHOT_WAIT;
    g_mainDispatcher.addEvent([file, requestRound, giveUpAt] { takeScreenshot(file, requestRound, giveUpAt); });
}
