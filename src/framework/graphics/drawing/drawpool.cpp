/*
 * Records a pool's drawings and hands finished frames to the main thread for replay. beginFrame
 * resets the state, then add and the actions fill one list per draw order, merging neighbours
 * whose state hash is equal. publishFrame joins the lists and swaps them, with the vertex stores
 * they point into, into the waiting slot; takeFrame swaps that slot with the render side. Both
 * swaps and the round numbers are guarded by lock and unlock. discardFrame ends a recording that
 * is not to be shown.
 */
#include "framework/graphics/drawing/drawpool.h"

#include <span>
#include <utility>

#include "framework/core/callbackrelease.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawing/drawhash.h"
#include "framework/graphics/drawing/framebuffer.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/transforms.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"

namespace {

// Longer than both refresh delays below, so for pools using these a requested repaint is due at
// once.
constexpr int64_t REPAINT_SETBACK_MILLIS = 1000;
constexpr uint16_t GROUPED_REFRESH_DELAY = 2;
constexpr uint16_t FOREGROUND_REFRESH_DELAY = 100;

bool isReplaceColorProgram(const PainterShaderProgram* program)
{
    // Compares identity, not content, and answers false while there is no painter.
    return program && g_painter && program == g_painter->getReplaceColorProgram().get();
}

// Position and size both: rectangles that differ only in size must not hash alike.
uint64_t rectHash(const Rect& rect)
{
    uint64_t hash = stdext::pointHash(rect.left(), rect.top());
    stdext::hashMix(hash, stdext::pointHash(rect.width(), rect.height()));
    return hash;
}

// Copies draw objects with their points, which go to the end of `store`.
void copyObjects(std::span<const DrawObject> objects, std::vector<DrawObject>& target, CoordsBuffer& store)
{
    for (const DrawObject& object : objects) {
        target.push_back(DrawObject{ object.action, DrawCoords{}, object.state });
        // Actions carry no points and keep their null slice, which is how add and appendObjects
        // tell them from drawings.
        if (object.coords) {
            target.back().coords = DrawCoords(store, false);
            target.back().coords.append(object.coords);
        }
    }
}

Rect moved(const Rect& rect, int dx, int dy)
{
    return Rect(rect.left() + dx, rect.top() + dy, rect.width(), rect.height());
}

// The colour and texture of a drawing over a copy of the pool's current state.
void applyDrawing(PoolState& state, const Color& color, const TexturePtr& texture, const AtlasRegion* region, TextureAtlas* atlas)
{
    if (color.rgba() != state.color.rgba())
        state.color = color;
    // The region's pixels lie in the atlas, so the atlas texture's id and matrix are recorded
    // instead of the texture's own.
    if (region) {
        state.textureId = region->atlasTexture->getId();
        state.textureMatrixId = region->atlasTexture->getMatrixIndex();
    } else if (texture) {
        // A texture without an id, or one the atlas could still take, is kept as an object, so its
        // id and matrix are not fixed while recording. Otherwise the two numbers are enough.
        if (texture->getId() == 0)
            state.texture = texture;
        else if (texture->canCacheInAtlas() && atlas && atlas->canAdd(*texture))
            state.texture = texture;
        else {
            state.textureId = texture->getId();
            state.textureMatrixId = texture->getMatrixIndex();
        }
    }
}

}

DrawPool::DrawPool(DrawPoolType type) :
    m_type(type)
{
    switch (type) {
    case DrawPoolType::CREATURE_INFORMATION:
    case DrawPoolType::FOREGROUND_MAP:
        // Drawings of equal state are gathered into one object wherever they occur in the frame,
        // not just when they follow each other.
        m_groupByState = true;
        m_refreshDelay = GROUPED_REFRESH_DELAY;
        break;
    case DrawPoolType::FOREGROUND:
        m_refreshDelay = FOREGROUND_REFRESH_DELAY;
        break;
    default:
        break;
    }
}

DrawPool::~DrawPool()
{
    release();
}

// Finds the atlas region, hashes the state, drops a repeated drawing, then picks the object that
// receives the points: the last of the list, the state's group or a new one. Each way out resets
// the only-once parameters, which would otherwise leak into the next drawing.
void DrawPool::add(const Color& color, const TexturePtr& texture, DrawMethod method, const CoordsBufferPtr& coordsBuffer)
{
    const bool hasPreparedCoords = coordsBuffer && (coordsBuffer->getVertexCount() > 0 || !coordsBuffer->getTextureCoordArray().empty());
    // A texture without a source rectangle or prepared points gives nothing to draw.
    if (texture && !method.src.isValid() && !hasPreparedCoords) {
        resetOnlyOnceParameters();
        return;
    }

    const AtlasRegion* region = nullptr;
    if (texture && m_atlas) {
        const AtlasRegion* candidate = texture->getAtlas(static_cast<uint8_t>(m_atlas->getType()));
        // A removed region may already hold another texture's pixels: it must still be ours.
        if (candidate && candidate->isEnabled() && candidate->textureId == texture->getId()) {
            region = candidate;
            // Source coordinates become atlas coordinates: a source at (8, 0) in a region at (64,
            // 32) is read from (72, 32).
            if (method.src.isValid())
                method.src = moved(method.src, region->x, region->y);
        }
    }

    // Set here because the visible part depends on the clip, transform and surface in force for
    // this drawing.
    if (method.type == DrawMethod::REPEATED_RECT)
        method.view = getViewRect();

    PoolState& state = currentState();
    // The hash takes the atlas texture rather than the drawing's own, so different textures of one
    // atlas can share a draw object.
    updateHash(state, color, region ? region->atlasTexture : texture.get());

    if (m_framebuffer) {
        const uint64_t hash = geometryHash(state.hash, method);
        // The same drawing twice in a row is recorded once. Prepared points are exempt, as
        // geometryHash reads just the method and cannot tell two buffers apart.
        if (!coordsBuffer && hash == m_status.getLast()) {
            resetOnlyOnceParameters();
            return;
        }
        m_status.add(hash);
    }

    auto& list = m_objects[m_drawOrder];
    DrawCoords* target = nullptr;
    // With 3 objects sealed and 3 in the list, the last one is closed and a new one is needed; a
    // fourth could be extended. An action has no points and is not extended either.
    if (list.size() > m_sealed[m_drawOrder] && list.back().coords && list.back().state.hash == state.hash)
        target = &list.back().coords;
    else if (m_groupByState) {
        // The map keeps a second handle on the group's store. Both handles cover the store whole,
        // so points added through this one also show in the object held by the list.
        auto [it, inserted] = m_stateObjects.try_emplace(state.hash);
        if (inserted)
            it->second = startObject(state, color, texture, region).coords;
        // A store of its own: the state's later drawings join it from anywhere in the frame.
        target = &it->second;
    } else
        target = &startObject(state, color, texture, region).coords;

    if (coordsBuffer)
        target->append(*coordsBuffer);
    else
        target->add(method);

    resetOnlyOnceParameters();
}

// Stores the hash that decides which drawings may be merged. Defaults are left out, so a white,
// untextured drawing in an untouched state hashes to 0. Mixing depends on the seed so far, so the
// order of the fields is part of the result.
void DrawPool::updateHash(PoolState& state, const Color& color, const Texture* texture) const
{
    uint64_t hash = 0;
    // Keeps drawings for a temporary framebuffer apart from drawings of the same look outside it
    // or in another one.
    if (m_bindedFramebuffers != -1)
        stdext::hashCombine(hash, m_framebufferSerial);
    if (state.blendEquation != PoolState::DEFAULT_BLEND_EQUATION)
        stdext::hashCombine(hash, state.blendEquation);
    if (state.compositionMode != CompositionMode::NORMAL)
        stdext::hashCombine(hash, static_cast<uint32_t>(state.compositionMode));
    if (state.opacity < 1.f)
        stdext::hashCombine(hash, state.opacity);
    if (state.clipRect.isValid())
        stdext::hashMix(hash, rectHash(state.clipRect));
    if (state.shaderProgram)
        stdext::hashMix(hash, state.shaderProgram->getHash());
    if (state.transformMatrix.hash() != transforms::identityHash())
        stdext::hashMix(hash, state.transformMatrix.hash());
    if (color.rgba() != Color::white.rgba())
        stdext::hashMix(hash, color.rgba());
    if (texture)
        stdext::hashMix(hash, texture->getHash());
    state.hash = hash;
}

uint64_t DrawPool::geometryHash(uint64_t stateHash, const DrawMethod& method) const
{
    // Starting from the state's hash makes equal shapes in different states count as different
    // drawings.
    uint64_t hash = stateHash;
    switch (method.type) {
    case DrawMethod::TRIANGLE:
        for (const Point& p : { method.a, method.b, method.c })
            stdext::hashMix(hash, stdext::pointHash(p.x, p.y));
        break;
    case DrawMethod::BOUNDING_RECT:
        if (method.dest.isValid())
            stdext::hashMix(hash, rectHash(method.dest));
        if (method.lineWidth != 0)
            stdext::hashCombine(hash, method.lineWidth);
        break;
    default:
        if (method.dest.isValid())
            stdext::hashMix(hash, rectHash(method.dest));
        if (method.src.isValid())
            stdext::hashMix(hash, rectHash(method.src));
        break;
    }
    return hash;
}

PoolState DrawPool::getState(const Color& color, const TexturePtr& texture, const AtlasRegion* region) const
{
    // Works on a copy, so the drawing's colour and texture do not stay in the pool's state.
    PoolState state = currentState();
    applyDrawing(state, color, texture, region, m_atlas.get());
    return state;
}

void DrawPool::recordAction(std::vector<DrawObject>& list, std::function<void()> action)
{
    list.push_back(DrawObject{ std::move(action), DrawCoords{}, PoolState{} });
}

void DrawPool::addAction(std::function<void()> action)
{
    // The list is fixed by the pool's type; the current draw order plays no part.
    const DrawOrder order = m_type == DrawPoolType::MAP ? THIRD : FIRST;
    recordAction(m_objects[order], std::move(action));
}

// The returned reference lasts until the list grows again, so the caller must use it at once.
DrawObject& DrawPool::startObject(const PoolState& state, const Color& color, const TexturePtr& texture, const AtlasRegion* region)
{
    // A group needs a store of its own because its points arrive scattered over the frame; the
    // rest share one store per draw order.
    const DrawCoords coords = m_groupByState ? DrawCoords(m_recordCoords->takeGroupStore(), true)
                                             : DrawCoords(m_recordCoords->getOrderStore(m_drawOrder), false);
    // Made in place: a draw object is large, and most drawings of a map start one.
    DrawObject& object = m_objects[m_drawOrder].emplace_back(nullptr, coords, state);
    applyDrawing(object.state, color, texture, region, m_atlas.get());
    return object;
}

// Opens a nested surface with a fresh state. From the top level the first call gives framebuffer
// index 0 and state index 1, a call nested in it 1 and 2. Pair it with releaseFrameBuffer.
void DrawPool::bindFrameBuffer(const Size& size)
{
    if (m_stateIndex + 1 >= MAX_STATES) {
        // Counted so that the matching release is skipped as well and the outer levels stay
        // paired.
        ++m_refusedFramebuffers;
        g_logger.traceError("Too many nested temporary framebuffers in a draw pool");
        return;
    }
    ++m_bindedFramebuffers;
    // Not lowered on release: two framebuffers opened one after the other share an index but must
    // not share state hashes.
    ++m_framebufferSerial;
    ++m_stateIndex;
    m_states[m_stateIndex] = PoolState{};
    m_surfaces[m_stateIndex] = size;

    // Recorded in the current draw order so that it stays in sequence with the drawings
    // that it encloses.
    recordAction(m_objects[m_drawOrder], [this, index = m_bindedFramebuffers, size] {
        // Runs during replay, when the members have moved on; index and size are therefore
        // captured by value. The action also holds this, so the pool must outlive its recorded
        // frames.
        PoolState{}.execute(this);
        const auto framebuffer = getTemporaryFrameBuffer(static_cast<uint8_t>(index));
        framebuffer->resize(size);
        framebuffer->bind();
    });
}

void DrawPool::releaseFrameBuffer(const Rect& dest, uint8_t flip)
{
    // Refused framebuffers are the innermost ones, so their releases come first.
    if (m_refusedFramebuffers > 0) {
        --m_refusedFramebuffers;
        return;
    }
    // A release without a bind is ignored.
    if (m_bindedFramebuffers < 0)
        return;

    // Stepping back before the capture below makes currentState() the outer state, with which the
    // framebuffer's content is then drawn.
    --m_stateIndex;
    recordAction(m_objects[m_drawOrder], [this, index = m_bindedFramebuffers, dest, flip, state = currentState()] {
        const auto framebuffer = getTemporaryFrameBuffer(static_cast<uint8_t>(index));
        framebuffer->release();
        state.execute(this);
        framebuffer->prepare(dest, Rect(), Color::alpha, flip);
        framebuffer->draw();
    });

    // This drawing bypasses add, so its destination is put into the frame's status here; otherwise
    // a moved framebuffer with the same content would leave no trace in it.
    if (m_framebuffer && !(dest.width() == 0 && dest.height() == 0))
        m_status.add(rectHash(dest));
    --m_bindedFramebuffers;
}

FrameBufferPtr DrawPool::getTemporaryFrameBuffer(uint8_t index)
{
    // Framebuffers are reused by index. Nesting opens 0, 1, 2 in turn, so a missing index is the
    // next free place and push_back puts it there.
    if (index < m_temporaryFramebuffers.size())
        return m_temporaryFramebuffers[index];
    auto framebuffer = std::make_shared<FrameBuffer>();
    framebuffer->setSmooth(false);
    m_temporaryFramebuffers.push_back(framebuffer);
    return framebuffer;
}

// The part of the drawing plane that reaches the surface. The clip is in surface pixels, so it is
// applied before the transform is undone. An invalid result means that nothing can be seen, and no
// tiles are added then.
Rect DrawPool::getViewRect() const
{
    const PoolState& state = currentState();
    const Size& surface = m_surfaces[m_stateIndex];
    Rect seen(0, 0, surface.width(), surface.height());
    if (state.clipRect.isValid())
        seen = seen.intersection(state.clipRect);
    if (!seen.isValid())
        return Rect();
    if (state.transformMatrix.hash() == transforms::identityHash())
        return seen;
    return transforms::preimageBox(state.transformMatrix, seen);
}

Size DrawPool::getSurfaceSize() const
{
    // Reads the atomic copy that resize keeps, not the framebuffer itself.
    return m_framebuffer ? m_framebufferSize.load(std::memory_order_relaxed) : g_graphics.getViewport();
}

void DrawPool::setOpacity(float opacity, bool onlyOnce)
{
    // The value is saved on the first only-once call alone. From opacity 1, only-once calls with
    // 0.5 and then 0.25 draw once at 0.25 and return to 1, not to 0.5.
    if (onlyOnce && !(m_onlyOnceFlags & ONLY_ONCE_OPACITY)) {
        m_onlyOnceFlags |= ONLY_ONCE_OPACITY;
        m_savedOpacity = currentState().opacity;
    }
    currentState().opacity = opacity;
}

void DrawPool::setCompositionMode(CompositionMode mode, bool onlyOnce)
{
    if (onlyOnce && !(m_onlyOnceFlags & ONLY_ONCE_COMPOSITION_MODE)) {
        m_onlyOnceFlags |= ONLY_ONCE_COMPOSITION_MODE;
        m_savedCompositionMode = currentState().compositionMode;
    }
    currentState().compositionMode = mode;
}

void DrawPool::setBlendEquation(uint32_t equation, bool onlyOnce)
{
    if (onlyOnce && !(m_onlyOnceFlags & ONLY_ONCE_BLEND_EQUATION)) {
        m_onlyOnceFlags |= ONLY_ONCE_BLEND_EQUATION;
        m_savedBlendEquation = currentState().blendEquation;
    }
    currentState().blendEquation = equation;
}

void DrawPool::setClipRect(const Rect& clipRect, bool onlyOnce)
{
    if (onlyOnce && !(m_onlyOnceFlags & ONLY_ONCE_CLIP_RECT)) {
        m_onlyOnceFlags |= ONLY_ONCE_CLIP_RECT;
        m_savedClipRect = currentState().clipRect;
    }
    // An invalid rectangle means no clipping; updateHash and getViewRect both skip it.
    currentState().clipRect = clipRect;
}

void DrawPool::setShaderProgram(const PainterShaderProgramPtr& shaderProgram, bool onlyOnce, std::function<void()> action)
{
    PoolState& state = currentState();
    // A drawing in the replace-colour program (an outline, a silhouette) keeps it whatever
    // the code it calls asks for.
    if (isReplaceColorProgram(state.shaderProgram.get()))
        return;

    // Program and action are saved as a pair, so that the restored program gets its own action
    // back.
    if (onlyOnce && !(m_onlyOnceFlags & ONLY_ONCE_SHADER_PROGRAM)) {
        m_onlyOnceFlags |= ONLY_ONCE_SHADER_PROGRAM;
        m_savedShaderProgram = state.shaderProgram;
        m_savedAction = state.action;
    }

    // Lets getEffectiveRefreshDelay shorten the pool's delay; beginFrame clears it again, so it
    // lasts as long as frames keep using such a program.
    if (shaderProgram && !isReplaceColorProgram(shaderProgram.get()))
        m_shaderRefreshDelay = SHADER_REFRESH_DELAY;

    if (shaderProgram) {
        state.shaderProgram = shaderProgram;
        state.action = std::move(action);
    } else {
        state.shaderProgram = nullptr;
        releaseCallback(state.action);
    }
}

void DrawPool::setDrawOrder(DrawOrder order)
{
    // Orders come from scripts too; an unknown one keeps the current list.
    if (order < LAST_DRAW_ORDER)
        m_drawOrder = order;
}

void DrawPool::setScaleFactor(float scaleFactor)
{
    if (scaleFactor == m_scaleFactor)
        return;
    m_scaleFactor = scaleFactor;
    // Replaces the matrix instead of multiplying into it, so earlier translations and rotations
    // are dropped. With an unchanged factor they stay, because of the return above.
    currentState().transformMatrix = Matrix3() * transforms::scale(scaleFactor);
}

void DrawPool::translate(int x, int y)
{
    PoolState& state = currentState();
    state.transformMatrix = state.transformMatrix * transforms::translation(static_cast<float>(x), static_cast<float>(y));
}

void DrawPool::rotate(const Point& point, float angle)
{
    // Negated as floats: a widget's centre may be the lowest int.
    const auto x = static_cast<float>(point.x);
    const auto y = static_cast<float>(point.y);
    PoolState& state = currentState();
    // Read from left to right: the point moves to the origin, the plane turns, and the point moves
    // back, so it stays in place.
    state.transformMatrix = state.transformMatrix * transforms::translation(-x, -y) * transforms::rotation(angle) * transforms::translation(x, y);
}

void DrawPool::pushTransformMatrix()
{
    m_transformStack.push_back(currentState().transformMatrix);
}

void DrawPool::popTransformMatrix()
{
    // A pop without a push leaves the matrix alone.
    if (m_transformStack.empty())
        return;
    currentState().transformMatrix = m_transformStack.back();
    m_transformStack.pop_back();
}

void DrawPool::resetOnlyOnceParameters()
{
    if (m_onlyOnceFlags == 0)
        return;
    PoolState& state = currentState();
    if (m_onlyOnceFlags & ONLY_ONCE_OPACITY)
        state.opacity = m_savedOpacity;
    if (m_onlyOnceFlags & ONLY_ONCE_BLEND_EQUATION)
        state.blendEquation = m_savedBlendEquation;
    if (m_onlyOnceFlags & ONLY_ONCE_CLIP_RECT)
        state.clipRect = m_savedClipRect;
    if (m_onlyOnceFlags & ONLY_ONCE_COMPOSITION_MODE)
        state.compositionMode = m_savedCompositionMode;
    if (m_onlyOnceFlags & ONLY_ONCE_SHADER_PROGRAM) {
        // The exchange also empties the saved members, so the pool does not keep the program or
        // what the action captured alive.
        state.shaderProgram = std::exchange(m_savedShaderProgram, nullptr);
        state.action = std::exchange(m_savedAction, nullptr);
    }
    m_onlyOnceFlags = 0;
}

// Remembers how long each list is. add extends a list's last object only past that mark.
void DrawPool::seal()
{
    for (size_t order = 0; order < m_objects.size(); ++order)
        m_sealed[order] = m_objects[order].size();
    m_status.breakRun();
}

void DrawPool::beginStretch()
{
    // Without the seal, the first drawing of the stretch could merge into an object before it and
    // be missing from the copy.
    seal();
    m_stretchStart = m_sealed;
}

// Copies what was recorded since beginStretch, points included, into the stretch's own stores, so
// it outlives the frame.
void DrawPool::endStretch(Stretch& stretch)
{
    stretch.m_coords.clear();
    for (size_t order = 0; order < m_objects.size(); ++order) {
        const std::vector<DrawObject>& drawn = m_objects[order];
        stretch.m_objects[order].clear();
        // A flush in between empties the lists: with a start of 5 and 0 objects left, the bound
        // gives an empty span instead of one out of range.
        copyObjects(std::span(drawn).subspan(std::min(m_stretchStart[order], drawn.size())), stretch.m_objects[order],
            stretch.m_coords.getOrderStore(static_cast<DrawOrder>(order)));
    }
    seal();
}

// Copies rather than moves, so one stretch can be recorded into many frames. The seals on both
// sides keep neighbouring drawings from merging with it.
void DrawPool::recordStretch(const Stretch& stretch)
{
    seal();
    for (size_t order = 0; order < m_objects.size(); ++order)
        copyObjects(stretch.m_objects[order], m_objects[order], m_recordCoords->getOrderStore(static_cast<DrawOrder>(order)));
    seal();
}

std::optional<DrawPool::Context> DrawPool::getContext() const
{
    // A context holds a single state, so it cannot describe an open framebuffer or a pending
    // only-once value.
    if (m_stateIndex != 0 || m_bindedFramebuffers != -1 || m_refusedFramebuffers != 0 || m_onlyOnceFlags != 0)
        return std::nullopt;
    return Context{ currentState(), m_drawOrder, m_scaleFactor, m_framebufferSerial };
}

void DrawPool::setContext(const Context& context)
{
    currentState() = context.state;
    m_drawOrder = context.order;
    m_scaleFactor = context.scaleFactor;
    // The serial enters state hashes, so it has to be carried over with the state.
    m_framebufferSerial = context.framebufferSerial;
}

void DrawPool::resize(const Size& size)
{
    if (!m_framebuffer) {
        m_framebuffer = std::make_shared<FrameBuffer>();
        m_framebuffer->setResetPainterOnBind(true);
    }
    // A negative size is refused, but the framebuffer exists from the first call on.
    if (size.width() < 0 || size.height() < 0)
        return;
    m_framebufferSize.store(size, std::memory_order_relaxed);
    // When the framebuffer reports a change, the old picture no longer counts: the destination is
    // emptied and a repaint requested.
    if (m_framebuffer->resize(size)) {
        m_hasPicture = false;
        m_framebuffer->prepare(Rect(), Rect(), Color::alpha, FrameBuffer::FLIP_NONE);
        repaint();
    }
}

void DrawPool::release()
{
    m_enabled.store(false, std::memory_order_relaxed);
    releaseCallback(m_beforeDraw);
    releaseCallback(m_afterDraw);
    m_framebuffer = nullptr;
    m_hasPicture = false;
    m_atlas = nullptr;
    // The lists go before the stores are replaced below, because their slices point into those
    // stores.
    for (auto& list : m_objects)
        list.clear();
    m_flushedObjects.clear();
    lock();
    m_nextList.clear();
    m_renderList.clear();
    m_frameReady.store(false, std::memory_order_release);
    unlock();
    m_stateObjects.clear();
    m_temporaryFramebuffers.clear();
    m_recordCoords = std::make_unique<FrameCoords>();
    lock();
    m_nextCoords = std::make_unique<FrameCoords>();
    m_renderCoords = std::make_unique<FrameCoords>();
    unlock();
}

// Resets the recording state. The object lists are not cleared here; publishFrame and discardFrame
// leave them empty.
void DrawPool::beginFrame(uint64_t round)
{
    m_recordRound = round;
    m_sealed = {};
    m_stateObjects.clear();
    m_status.startFrame();
    m_stateIndex = 0;
    m_bindedFramebuffers = -1;
    m_refusedFramebuffers = 0;
    m_onlyOnceFlags = 0;
    m_savedShaderProgram = nullptr;
    releaseCallback(m_savedAction);
    m_states[0] = PoolState{};
    m_surfaces[0] = getSurfaceSize();
    m_framebufferSerial = 0;
    m_shaderRefreshDelay = 0;
    // Has to match the fresh matrix of state 0: with last frame's factor still stored,
    // setScaleFactor would return early and leave this frame unscaled.
    m_scaleFactor = 1.f;
}

// Joins the lists in index order and empties them. Where one list ends and the next begins with
// the same state hash, the two objects become one: lists of 3 and 4 then give 6 objects.
void DrawPool::appendObjects(std::vector<DrawObject>& target)
{
    for (auto& list : m_objects) {
        if (list.empty())
            continue;
        if (target.empty()) {
            // The first list moves over whole, leaving the target's empty storage behind.
            target.swap(list);
            continue;
        }
        auto first = list.begin();
        DrawObject& last = target.back();
        if (last.coords && first->coords && last.state.hash == first->state.hash) {
            last.coords.append(first->coords);
            ++first;
        }
        for (auto it = first; it != list.end(); ++it)
            target.push_back(std::move(*it));
        list.clear();
    }
}

// Closes the draw orders so far: later drawings of a low order come after earlier ones of a high
// order.
void DrawPool::flush()
{
    appendObjects(m_flushedObjects);
    // The lists are empty again. With a mark of 5 left over, the next drawings could not merge
    // until a list held 6 objects.
    m_sealed = {};
}

void DrawPool::publishFrame()
{
    m_lastRepaint.store(g_clock.millis(), std::memory_order_relaxed);
    appendObjects(m_flushedObjects);
    lock();
    m_nextList.swap(m_flushedObjects);
    // List and stores must change hands together, as the slices hold pointers to the stores.
    // Swapping the owning pointers leaves the stores at their addresses.
    m_nextCoords.swap(m_recordCoords);
    m_readyRound = m_recordRound;
    m_finishedRound = m_recordRound;
    // Pairs with the acquire in takeFrame.
    m_frameReady.store(true, std::memory_order_release);
    unlock();
    // A frame the main thread has replayed or never took: its stores keep their room for
    // the next recording.
    m_flushedObjects.clear();
    m_stateObjects.clear();
    m_recordCoords->clear();
}

// Drops the recording but still reports its round as finished, with the existing frame or picture
// standing for it.
void DrawPool::discardFrame()
{
    for (auto& list : m_objects)
        list.clear();
    m_flushedObjects.clear();
    m_stateObjects.clear();
    m_recordCoords->clear();
    finishUnchanged(m_recordRound);
}

void DrawPool::finishUnchanged(uint64_t round)
{
    // Unchanged: the frame waiting for the main thread, or else the picture shown, is this one.
    lock();
    // If round 7's frame is waiting when round 8 proves unchanged, that frame is relabelled 8, and
    // takeFrame then reports 8 as shown.
    if (m_frameReady.load(std::memory_order_relaxed))
        m_readyRound = round;
    else
        m_shownRound = round;
    m_finishedRound = round;
    unlock();
}

DrawPool::Rounds DrawPool::getRounds() const
{
    // Both numbers are read under one lock, so they belong to the same moment.
    lock();
    const Rounds rounds{ m_finishedRound, m_shownRound };
    unlock();
    return rounds;
}

bool DrawPool::takeFrame()
{
    // Without a new frame the render list stays as it is and can be replayed again.
    if (!m_frameReady.load(std::memory_order_acquire))
        return false;
    lock();
    // The replayed frame goes into the waiting slot, from where publishFrame takes it back to
    // reuse its storage.
    m_nextList.swap(m_renderList);
    m_nextCoords.swap(m_renderCoords);
    m_shownRound = m_readyRound;
    m_frameReady.store(false, std::memory_order_release);
    unlock();
    return true;
}

void DrawPool::dropPicture()
{
    // With nothing to drop, no repaint is requested.
    if (!isFrameReady() && !m_hasPicture && m_renderList.empty())
        return;
    // Pulls a waiting frame over first, so that it is dropped too and does not appear later.
    takeFrame();
    lock();
    m_renderList.clear();
    unlock();
    // An empty destination: the framebuffer draws nothing until a frame prepares it again.
    if (m_framebuffer)
        m_framebuffer->prepare(Rect(), Rect(), Color::alpha, FrameBuffer::FLIP_NONE);
    m_hasPicture = false;
    repaint();
}

uint16_t DrawPool::getEffectiveRefreshDelay() const
{
    // The shorter delay wins, with 0 standing for none: 100 and 40 give 40, and so do 0 and 40.
    if (m_shaderRefreshDelay > 0 && (m_refreshDelay == 0 || m_shaderRefreshDelay < m_refreshDelay))
        return m_shaderRefreshDelay;
    return m_refreshDelay;
}

bool DrawPool::isRefreshDue() const
{
    const uint16_t delay = getEffectiveRefreshDelay();
    // A pool without a delay does not become due through time alone.
    return delay != 0 && g_clock.millis() - getLastRepaint() >= delay;
}

// While a frame is still waiting for the main thread, no new one is called for.
bool DrawPool::canRepaint() const { return isEnabled() && !isFrameReady() && isRefreshDue(); }

bool DrawPool::canKeepPicture() const
{
    // Without a framebuffer there is no stored picture to show again.
    return m_framebuffer && isEnabled() && !m_status.isRepaintRequested();
}

void DrawPool::repaint()
{
    m_status.requestRepaint();
    // Moves the last repaint back: painted at 5000 and asked at 5020, a delay of 100 sees 1020
    // milliseconds passed. Repeated calls add up until publishFrame stores a new time.
    m_lastRepaint.fetch_sub(REPAINT_SETBACK_MILLIS, std::memory_order_relaxed);
}
