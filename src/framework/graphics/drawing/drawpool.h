#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/coordsbuffer.h"
#include "framework/core/matrix.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/compositionmode.h"
#include "framework/graphics/drawing/drawmethod.h"
#include "framework/graphics/drawing/drawobject.h"
#include "framework/graphics/drawing/drawpooltype.h"
#include "framework/graphics/drawing/framecoords.h"
#include "framework/graphics/drawing/framestatus.h"
#include "framework/graphics/drawing/poolstate.h"
#include "framework/graphics/drawing/spinlock.h"

// One retained command list of the renderer. The thread that records the pool (the logic
// thread or the worker task that owns it for the frame) turns drawing calls into draw
// objects, batched by a 64-bit state hash, and hands the finished frame over under the
// pool's spin lock; the main thread takes it and replays it through the painter.
//
// Threads: the recording operations belong to the recording thread. takeFrame, resize,
// getTemporaryFrameBuffer and the render list belong to the main thread. repaint,
// isFrameReady and canRepaint may be called from any thread.
class alignas(64) DrawPool
{
public:
    static constexpr int MAX_STATES = 10;
    static constexpr uint16_t SHADER_REFRESH_DELAY = 50;

    enum OnlyOnceFlag : uint32_t
    {
        ONLY_ONCE_OPACITY = 1,
        ONLY_ONCE_CLIP_RECT = 2,
        ONLY_ONCE_SHADER_PROGRAM = 4,
        ONLY_ONCE_COMPOSITION_MODE = 8,
        ONLY_ONCE_BLEND_EQUATION = 0x10,
    };

    // A stretch of a frame's drawings, kept to be recorded again unchanged in later frames
    // without drawing it anew: the UI keeps what cannot change with time and draws the rest.
    class Stretch
    {
    public:
        Stretch() = default;
        // Its objects point into its own stores.
        Stretch(const Stretch&) = delete;
        Stretch& operator=(const Stretch&) = delete;

    private:
        friend class DrawPool;
        std::array<std::vector<DrawObject>, LAST_DRAW_ORDER> m_objects;
        FrameCoords m_coords;
    };

    // The recording state at one point of a frame, to go on recording from there in a later one.
    struct Context
    {
        PoolState state;
        DrawOrder order{ FIRST };
        float scaleFactor{ 1.f };
        uint64_t framebufferSerial{ 0 };
    };

    // With the grouping and refresh delay of its type; the framebuffer and the atlas are
    // given by DrawPoolManager::init.
    explicit DrawPool(DrawPoolType type);
    ~DrawPool();
    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;

    // Recording. `method` is taken by value: an atlas placement moves its source rectangle.
    void add(const Color& color, const TexturePtr& texture, DrawMethod method, const CoordsBufferPtr& coordsBuffer = nullptr);
    void addAction(std::function<void()> action);
    PoolState getState(const Color& color, const TexturePtr& texture, const AtlasRegion* region) const;
    void bindFrameBuffer(const Size& size);
    void releaseFrameBuffer(const Rect& dest, uint8_t flip = 0);
    // Main thread.
    FrameBufferPtr getTemporaryFrameBuffer(uint8_t index);

    void setOpacity(float opacity, bool onlyOnce = false);
    void setCompositionMode(CompositionMode mode, bool onlyOnce = false);
    void setBlendEquation(uint32_t equation, bool onlyOnce = false);
    void setClipRect(const Rect& clipRect, bool onlyOnce = false);
    void setShaderProgram(const PainterShaderProgramPtr& shaderProgram, bool onlyOnce = false,
        std::function<void()> action = nullptr);
    void resetShaderProgram() { setShaderProgram(nullptr); }
    void setDrawOrder(DrawOrder order);
    void setScaleFactor(float scaleFactor);
    void translate(int x, int y);
    void translate(const Point& point) { translate(point.x, point.y); }
    void rotate(const Point& point, float angle);
    void pushTransformMatrix();
    void popTransformMatrix();
    void resetOnlyOnceParameters();

    // Stretches, for pools that do not group by state (recording thread). What is drawn between
    // beginStretch and endStretch is copied into the stretch; a stretch stands apart from what
    // comes before and after it, in the frame it is drawn in and in those it is recorded again
    // in: no drawing joins an object across its ends, nor is dropped as the repeat of one there.
    void beginStretch();
    void endStretch(Stretch& stretch);
    void recordStretch(const Stretch& stretch);
    // None while a temporary framebuffer is bound or a one-drawing parameter waits.
    std::optional<Context> getContext() const;
    void setContext(const Context& context);

    float getOpacity() const { return currentState().opacity; }
    CompositionMode getCompositionMode() const { return currentState().compositionMode; }
    uint32_t getBlendEquation() const { return currentState().blendEquation; }
    const Rect& getClipRect() const { return currentState().clipRect; }
    const PainterShaderProgramPtr& getShaderProgram() const { return currentState().shaderProgram; }
    const Matrix3& getTransformMatrix() const { return currentState().transformMatrix; }
    // Recording thread: the part of the plane that drawings made now can show in, in their own
    // coordinates: the surface they go to (the bound temporary framebuffer, else the pool's own
    // framebuffer or the screen, as large as it was when the frame began) cut to the clip
    // rectangle, under the inverse of the transform. Tiling draws only what meets it.
    Rect getViewRect() const;
    // Any thread: the size of what the pool draws into, now: its framebuffer, or the screen.
    Size getSurfaceSize() const;
    // Recording thread: the surface size the frame being recorded was begun with.
    const Size& getFrameSurfaceSize() const { return m_surfaces[0]; }
    DrawOrder getDrawOrder() const { return m_drawOrder; }
    float getScaleFactor() const { return m_scaleFactor; }
    float getScale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }

    // Main thread: creates the pool's own framebuffer on first use and resizes it.
    void resize(const Size& size);
    // Shut-down: drops every frame and its vertex stores.
    void release();

    // The frame hand-over, driven by DrawPoolManager. `round` is the recording round the frame
    // belongs to (see DrawPoolManager::beginRound).
    void beginFrame(uint64_t round = 0);
    void publishFrame();
    void discardFrame();
    // A recording of `round` that kept the picture as it was, as a discarded frame does.
    void finishUnchanged(uint64_t round);
    // Recording thread: moves the draw-order lists recorded so far ahead of everything that
    // follows, so that later drawings of a low order still come after them (the map's floors).
    void flush();
    // Main thread: takes a ready frame into the render list.
    bool takeFrame();
    // Main thread: a pool no longer shown forgets its picture: a ready frame is taken and dropped,
    // nothing is replayed until the next recording, which is handed over even when unchanged.
    void dropPicture();
    bool canRepaint() const;
    // True once the refresh delay has passed: the pool hands over a frame even when unchanged.
    bool isRefreshDue() const;
    // Recording thread: the framebuffer still shows the last frame and no repaint was asked for,
    // so a recorder whose drawing did not change, nor can change with time, may skip the frame:
    // a refresh would bring the same picture.
    bool canKeepPicture() const;
    // Any thread.
    void repaint();
    uint16_t getEffectiveRefreshDelay() const;
    int64_t getLastRepaint() const { return m_lastRepaint.load(std::memory_order_relaxed); }

    DrawPoolType getType() const { return m_type; }
    bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void setEnable(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    bool isFrameReady() const { return m_frameReady.load(std::memory_order_acquire); }
    bool isGroupedByState() const { return m_groupByState; }
    void setGroupByState(bool group) { m_groupByState = group; }
    uint16_t getRefreshDelay() const { return m_refreshDelay; }
    void setRefreshDelay(uint16_t delay) { m_refreshDelay = delay; }
    uint16_t getShaderRefreshDelay() const { return m_shaderRefreshDelay; }
    uint8_t getStateIndex() const { return m_stateIndex; }
    int8_t getBoundFrameBufferIndex() const { return m_bindedFramebuffers; }

    // Rounds of the last finished recording (published or discarded as unchanged) and of the
    // picture the main thread shows: a discarded frame stands for the picture it left in place.
    struct Rounds
    {
        uint64_t finished{ 0 };
        uint64_t shown{ 0 };
    };
    // Any thread.
    Rounds getRounds() const;

    // Main thread: the framebuffer holds a drawn frame; false until the first one and after a
    // resize, which clears it.
    bool hasPicture() const { return m_hasPicture; }
    void setHasPicture(bool has) { m_hasPicture = has; }
    bool hasFrameBuffer() const { return m_framebuffer != nullptr; }
    const FrameBufferPtr& getFrameBuffer() const { return m_framebuffer; }
    void setFrameBuffer(FrameBufferPtr framebuffer) { m_framebuffer = std::move(framebuffer); }
    const TextureAtlasPtr& getAtlas() const { return m_atlas; }
    void setAtlas(TextureAtlasPtr atlas) { m_atlas = std::move(atlas); }
    void onBeforeDraw(std::function<void()> callback) { m_beforeDraw = std::move(callback); }
    void onAfterDraw(std::function<void()> callback) { m_afterDraw = std::move(callback); }
    const std::function<void()>& getBeforeDraw() const { return m_beforeDraw; }
    const std::function<void()>& getAfterDraw() const { return m_afterDraw; }

    FrameStatus& getFrameStatus() { return m_status; }
    const FrameStatus& getFrameStatus() const { return m_status; }
    // The frame being recorded, one list per draw order.
    const std::vector<DrawObject>& getObjects(DrawOrder order) const { return m_objects[order]; }
    const std::vector<DrawObject>& getNextList() const { return m_nextList; }
    // Main thread.
    const std::vector<DrawObject>& getRenderList() const { return m_renderList; }

private:
    PoolState& currentState() { return m_states[m_stateIndex]; }
    const PoolState& currentState() const { return m_states[m_stateIndex]; }
    void updateHash(PoolState& state, const Color& color, const Texture* texture) const;
    uint64_t geometryHash(uint64_t stateHash, const DrawMethod& method) const;
    void recordAction(std::vector<DrawObject>& list, std::function<void()> action);
    void appendObjects(std::vector<DrawObject>& target);
    // Starts a draw object of the current order with the drawing's state.
    DrawObject& startObject(const PoolState& state, const Color& color, const TexturePtr& texture, const AtlasRegion* region);
    // Objects recorded so far take no later drawing, and the next hash counts whatever came last.
    void seal();
    void lock() const { m_lock.lock(); }
    void unlock() const { m_lock.unlock(); }

    std::atomic<bool> m_enabled{ true };
    bool m_hasPicture{ false };
    bool m_groupByState{ false };
    int8_t m_bindedFramebuffers{ -1 };
    // Binds refused at the depth limit, so that their releases are refused too.
    uint8_t m_refusedFramebuffers{ 0 };
    uint16_t m_refreshDelay{ 0 };
    uint16_t m_shaderRefreshDelay{ 0 };
    uint32_t m_onlyOnceFlags{ 0 };
    uint64_t m_framebufferSerial{ 0 };

    float m_savedOpacity{ 1.f };
    uint32_t m_savedBlendEquation{ PoolState::DEFAULT_BLEND_EQUATION };
    CompositionMode m_savedCompositionMode{ CompositionMode::NORMAL };
    Rect m_savedClipRect;
    PainterShaderProgramPtr m_savedShaderProgram;
    std::function<void()> m_savedAction;

    std::array<PoolState, MAX_STATES> m_states;
    // Per state: the size of the surface its drawings go to.
    std::array<Size, MAX_STATES> m_surfaces;
    uint8_t m_stateIndex{ 0 };
    DrawPoolType m_type;
    DrawOrder m_drawOrder{ FIRST };
    std::atomic<int64_t> m_lastRepaint{ 0 };
    FrameStatus m_status;

    std::vector<Matrix3> m_transformStack;
    std::vector<FrameBufferPtr> m_temporaryFramebuffers;
    std::array<std::vector<DrawObject>, LAST_DRAW_ORDER> m_objects;
    // Flushed lists of the frame being recorded, in order.
    std::vector<DrawObject> m_flushedObjects;
    std::vector<DrawObject> m_nextList;
    std::vector<DrawObject> m_renderList;
    // The vertex stores of the frame being recorded, of m_nextList and of m_renderList: each
    // moves with its list.
    std::unique_ptr<FrameCoords> m_recordCoords{ std::make_unique<FrameCoords>() };
    std::unique_ptr<FrameCoords> m_nextCoords{ std::make_unique<FrameCoords>() };
    std::unique_ptr<FrameCoords> m_renderCoords{ std::make_unique<FrameCoords>() };
    // Grouping pools: the points of each state's object.
    std::unordered_map<uint64_t, DrawCoords> m_stateObjects;
    // Per draw order, the objects before this index take no more drawings.
    std::array<size_t, LAST_DRAW_ORDER> m_sealed{};
    // Where the objects of the stretch being drawn start.
    std::array<size_t, LAST_DRAW_ORDER> m_stretchStart{};

    float m_scale{ 1.f };
    float m_scaleFactor{ 1.f };
    FrameBufferPtr m_framebuffer;
    // The framebuffer's size, written on the main thread by resize.
    std::atomic<Size> m_framebufferSize;
    std::function<void()> m_beforeDraw;
    std::function<void()> m_afterDraw;
    TextureAtlasPtr m_atlas;

    std::atomic<bool> m_frameReady{ false };
    // The round of the frame being recorded (recording thread); under the lock, those of the
    // last finished recording, of the frame waiting in m_nextList and of what the main thread shows.
    uint64_t m_recordRound{ 0 };
    uint64_t m_finishedRound{ 0 };
    uint64_t m_readyRound{ 0 };
    uint64_t m_shownRound{ 0 };
    mutable SpinLock m_lock;
};
