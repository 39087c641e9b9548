#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/color.h"
#include "framework/core/matrix.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpooltype.h"

// Owns the five draw pools. The recording side acts on the calling thread's current pool,
// chosen by preDraw; the main thread replays every pool once per frame with draw().
class DrawPoolManager
{
public:
    static constexpr uint16_t DEFAULT_SPRITE_SIZE = 32;

    // Main thread, with the painter made: the five pools with their fixed settings. The map
    // pool draws from the map atlas, pools 1, 3 and 4 from the foreground atlas (either may
    // be empty). Also tells the file system which threads are recording.
    void init(const TextureAtlasPtr& mapAtlas, const TextureAtlasPtr& foregroundAtlas);
    // Main thread: releases the pools; they stay allocated until the process ends, so that
    // vertex buffers still held elsewhere can find them.
    void terminate();

    DrawPool* get(DrawPoolType type) const
    {
        return type < DrawPoolType::LAST ? m_pools[static_cast<size_t>(type)].get() : nullptr;
    }
    // The calling thread's pool while it records one, else LAST.
    static DrawPoolType getCurrentType() { return t_currentType; }
    static bool isRecording() { return t_currentType != DrawPoolType::LAST; }
    // Within a recording: sends what follows to another pool (the creature information, for example).
    static void select(DrawPoolType type) { t_currentType = type; }
    DrawPool* getCurrentPool() const { return get(t_currentType); }
    // The atlas of the pool that the calling thread records; null when none or it has none.
    TextureAtlas* getCurrentAtlas() const;

    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color = Color::white);
    void addTexturedPos(const TexturePtr& texture, int x, int y);
    void addTexturedCoordsBuffer(const TexturePtr& texture, const CoordsBufferPtr& coords, const Color& color = Color::white);
    void addFilledRect(const Rect& dest, const Color& color = Color::white);
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color = Color::white);
    void addBoundingRect(const Rect& dest, const Color& color = Color::white, uint16_t innerLineWidth = 1);
    void addAction(std::function<void()> action);

    void setOpacity(float opacity, bool onlyOnce = false);
    void setCompositionMode(CompositionMode mode, bool onlyOnce = false);
    void setBlendEquation(uint32_t equation, bool onlyOnce = false);
    void setClipRect(const Rect& clipRect, bool onlyOnce = false);
    void setShaderProgram(const PainterShaderProgramPtr& shaderProgram, bool onlyOnce = false,
        std::function<void()> action = nullptr);
    void resetShaderProgram();
    void setDrawOrder(DrawOrder order);
    void setScaleFactor(float scaleFactor);
    void translate(int x, int y);
    void translate(const Point& point) { translate(point.x, point.y); }
    void rotate(const Point& point, float angle);
    void pushTransformMatrix();
    void popTransformMatrix();
    void resetOnlyOnceParameters();

    float getOpacity() const;
    const Rect& getClipRect() const;
    // The part of the plane that drawings made now can show in (DrawPool::getViewRect); outside
    // a recording, where nothing bounds it, the whole of int's range.
    Rect getViewRect() const;
    DrawOrder getDrawOrder() const;
    float getScaleFactor() const;

    // Records one frame of a pool on the calling thread and hands it over unless the pool's
    // picture is unchanged and its refresh delay has not passed.
    void preDraw(DrawPoolType type, const std::function<void()>& drawFunction, const std::function<void()>& afterFunction,
        const Rect& dest, const Rect& src, const Color& color = Color::alpha);
    void preDraw(DrawPoolType type, const std::function<void()>& drawFunction)
    {
        preDraw(type, drawFunction, nullptr, Rect(), Rect(), Color::alpha);
    }
    // Records no frame of a pool whose picture stays as it is: it stands for the current round.
    void keepPicture(DrawPoolType type) const;
    // Any thread.
    void repaint(DrawPoolType type) const;

    // Recording rounds, begun and ended by the thread that drives the recording (the logic
    // thread): each pass over the pools is one round, and every frame recorded in it carries its
    // number. That tells the main thread whether what it shows was recorded after a moment.
    void beginRound() { m_round.fetch_add(1, std::memory_order_acq_rel); }
    void endRound() { m_endedRound.store(m_round.load(std::memory_order_acquire), std::memory_order_release); }
    // Any thread: the last round begun.
    uint64_t getRound() const { return m_round.load(std::memory_order_acquire); }
    // Main thread: true once what every enabled pool shows is as new as a whole round begun
    // after `round`: the UI pool has drawn a frame of such a round, that round has ended, and
    // each other pool shows its last recording up to that round.
    bool showsRoundAfter(uint64_t round) const;
    // Main thread.
    void removeTextureFromAtlas(uint32_t textureId, bool smooth) const;
    std::string getStats() const;
    // Main thread: replays every pool into the back buffer, through the screen shader when one is set.
    // The map's pools (all but the foreground UI) only while they are shown; hidden, they drop
    // their pictures, so that a map shown again starts from its next recording.
    void draw();
    // Any thread: whether the map's pools are drawn (the game shows them while it is online).
    void setMapPoolsShown(bool shown) { m_mapPoolsShown.store(shown, std::memory_order_release); }
    bool areMapPoolsShown() const { return m_mapPoolsShown.load(std::memory_order_acquire); }

    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    const Size& getProjectionSize() const { return m_size; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    uint16_t getSpriteSize() const { return m_spriteSize; }
    void setSpriteSize(uint16_t size) { m_spriteSize = size; }
    const PainterShaderProgramPtr& getScreenShader() const { return m_screenShader; }
    // Main thread.
    void setScreenShader(PainterShaderProgramPtr shader) { m_screenShader = std::move(shader); }
    const FrameBufferPtr& getScreenFrameBuffer() const { return m_screenFramebuffer; }

private:
    void drawPool(DrawPool* pool);
    void drawScreenFrameBuffer(const Size& viewport);

    static thread_local DrawPoolType t_currentType;

    std::array<std::unique_ptr<DrawPool>, DRAW_POOL_COUNT> m_pools;
    uint16_t m_spriteSize{ DEFAULT_SPRITE_SIZE };
    Size m_size;
    Matrix3 m_projectionMatrix;
    FrameBufferPtr m_screenFramebuffer;
    PainterShaderProgramPtr m_screenShader;
    Matrix3 m_transformMatrix;
    std::atomic<uint64_t> m_round{ 0 };
    std::atomic<uint64_t> m_endedRound{ 0 };
    std::atomic<bool> m_mapPoolsShown{ true };
};

extern DrawPoolManager g_drawPool;
