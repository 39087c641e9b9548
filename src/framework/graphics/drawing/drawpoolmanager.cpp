/*
 * Records drawing commands into pools on the calling thread and replays them with OpenGL on the
 * main thread. preDraw makes one pool current, runs callbacks whose add and set calls land in that
 * pool, then publishes or discards the frame. draw later takes the published frames and composes
 * the pools in index order, either straight into the back buffer or through an off-screen buffer
 * when a screen shader is set. init has to come before both, because until the pools exist there
 * is nothing to record into. Round numbers tie the two sides together: showsRoundAfter compares
 * what was recorded with what is on screen.
 */
#include "framework/graphics/drawing/drawpoolmanager.h"

#include <algorithm>
#include <climits>

#include <GL/glew.h>

#include "framework/graphics/drawing/framebuffer.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/transforms.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/resources/resourcemanager.h"

DrawPoolManager g_drawPool;

// One value per thread, so threads can record different pools at once. It starts as LAST, for
// which get returns null; that is why drawing calls outside a recording do nothing.
thread_local DrawPoolType DrawPoolManager::t_currentType = DrawPoolType::LAST;

void DrawPoolManager::init(const TextureAtlasPtr& mapAtlas, const TextureAtlasPtr& foregroundAtlas)
{
    // The count equals LAST (5), so the indices 0 to 4 are the real pools, and a pool's index is
    // also its place in the drawing order.
    for (size_t i = 0; i < DRAW_POOL_COUNT; ++i) {
        const auto type = static_cast<DrawPoolType>(i);
        auto pool = std::make_unique<DrawPool>(type);
        switch (type) {
        case DrawPoolType::MAP: {
            // This has to precede the use of getFrameBuffer below, whose result is dereferenced
            // without a check.
            pool->resize(Size(-1, -1));
            const auto& framebuffer = pool->getFrameBuffer();
            framebuffer->setAlphaWriting(false);
            framebuffer->setDisableBlend(true);
            pool->setAtlas(mapAtlas);
            break;
        }
        case DrawPoolType::CREATURE_INFORMATION:
        case DrawPoolType::FOREGROUND_MAP:
            pool->setAtlas(foregroundAtlas);
            break;
        case DrawPoolType::FOREGROUND: {
            pool->resize(Size(-1, -1));
            pool->setAtlas(foregroundAtlas);
            // Made in advance, and smooth unlike the ones made on demand.
            pool->getTemporaryFrameBuffer(0)->setSmooth(true);
            break;
        }
        default:
            break;
        }
        m_pools[i] = std::move(pool);
    }
    // The check reads a thread-local value, so it answers for whichever thread calls it.
    g_resources.setDrawPoolRecordingCheck([] { return isRecording(); });
}

void DrawPoolManager::terminate()
{
    for (auto& pool : m_pools) {
        if (pool)
            pool->release();
    }
    m_screenFramebuffer = nullptr;
    m_screenShader = nullptr;
}

TextureAtlas* DrawPoolManager::getCurrentAtlas() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getAtlas().get() : nullptr;
}

void DrawPoolManager::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // The drawing is dropped, but settings made for one drawing only still have to be used up
    // here; otherwise they would leak into the next one.
    if (!dest.isValid() || !src.isValid()) {
        pool->resetOnlyOnceParameters();
        return;
    }
    DrawMethod method;
    method.type = DrawMethod::RECT;
    method.dest = dest;
    method.src = src;
    pool->add(color, texture, method);
}

// Draws the whole texture unscaled: a 32x32 texture at (10, 20) gets the destination (10, 20, 32,
// 32) and the source (0, 0, 32, 32).
void DrawPoolManager::addTexturedPos(const TexturePtr& texture, int x, int y)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (!texture) {
        pool->resetOnlyOnceParameters();
        return;
    }
    const int width = texture->getWidth();
    const int height = texture->getHeight();
    addTexturedRect(Rect(x, y, width, height), texture, Rect(0, 0, width, height));
}

void DrawPoolManager::addTexturedCoordsBuffer(const TexturePtr& texture, const CoordsBufferPtr& coords, const Color& color)
{
    // The geometry comes ready made in coords, so the draw method keeps its defaults.
    if (DrawPool* pool = getCurrentPool())
        pool->add(color, texture, DrawMethod{}, coords);
}

void DrawPoolManager::addFilledRect(const Rect& dest, const Color& color)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (!dest.isValid()) {
        pool->resetOnlyOnceParameters();
        return;
    }
    DrawMethod method;
    method.dest = dest;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // Two equal corners leave a triangle without area. Only equal corners are caught; three
    // different points on one line still go to the pool.
    if (a == b || a == c || b == c) {
        pool->resetOnlyOnceParameters();
        return;
    }
    DrawMethod method;
    method.type = DrawMethod::TRIANGLE;
    method.a = a;
    method.b = b;
    method.c = c;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addBoundingRect(const Rect& dest, const Color& color, uint16_t innerLineWidth)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (!dest.isValid() || innerLineWidth == 0) {
        pool->resetOnlyOnceParameters();
        return;
    }
    DrawMethod method;
    method.type = DrawMethod::BOUNDING_RECT;
    method.dest = dest;
    method.lineWidth = innerLineWidth;
    pool->add(color, nullptr, method);
}

// The action does not run here but in drawPool, in its place among the recorded objects, so
// whatever it captures has to live until then. Outside a recording it is dropped without being
// run.
void DrawPoolManager::addAction(std::function<void()> action)
{
    if (DrawPool* pool = getCurrentPool())
        pool->addAction(std::move(action));
}

void DrawPoolManager::setOpacity(float opacity, bool onlyOnce)
{
    if (DrawPool* pool = getCurrentPool())
        pool->setOpacity(opacity, onlyOnce);
}

void DrawPoolManager::setCompositionMode(CompositionMode mode, bool onlyOnce)
{
    if (DrawPool* pool = getCurrentPool())
        pool->setCompositionMode(mode, onlyOnce);
}

void DrawPoolManager::setBlendEquation(uint32_t equation, bool onlyOnce)
{
    if (DrawPool* pool = getCurrentPool())
        pool->setBlendEquation(equation, onlyOnce);
}

void DrawPoolManager::setClipRect(const Rect& clipRect, bool onlyOnce)
{
    if (DrawPool* pool = getCurrentPool())
        pool->setClipRect(clipRect, onlyOnce);
}

void DrawPoolManager::setShaderProgram(const PainterShaderProgramPtr& shaderProgram, bool onlyOnce, std::function<void()> action)
{
    if (DrawPool* pool = getCurrentPool())
        pool->setShaderProgram(shaderProgram, onlyOnce, std::move(action));
}

void DrawPoolManager::resetShaderProgram()
{
    if (DrawPool* pool = getCurrentPool())
        pool->resetShaderProgram();
}

void DrawPoolManager::setDrawOrder(DrawOrder order)
{
    if (DrawPool* pool = getCurrentPool())
        pool->setDrawOrder(order);
}

void DrawPoolManager::setScaleFactor(float scaleFactor)
{
    if (DrawPool* pool = getCurrentPool())
        pool->setScaleFactor(scaleFactor);
}

void DrawPoolManager::translate(int x, int y)
{
    if (DrawPool* pool = getCurrentPool())
        pool->translate(x, y);
}

void DrawPoolManager::rotate(const Point& point, float angle)
{
    if (DrawPool* pool = getCurrentPool())
        pool->rotate(point, angle);
}

void DrawPoolManager::pushTransformMatrix()
{
    if (DrawPool* pool = getCurrentPool())
        pool->pushTransformMatrix();
}

void DrawPoolManager::popTransformMatrix()
{
    if (DrawPool* pool = getCurrentPool())
        pool->popTransformMatrix();
}

void DrawPoolManager::resetOnlyOnceParameters()
{
    if (DrawPool* pool = getCurrentPool())
        pool->resetOnlyOnceParameters();
}

float DrawPoolManager::getOpacity() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getOpacity() : 1.f;
}

const Rect& DrawPoolManager::getClipRect() const
{
    // The method returns a reference, so the fallback needs storage that outlives the call.
    static const Rect none;
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getClipRect() : none;
}

Rect DrawPoolManager::getViewRect() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getViewRect() : Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
}

DrawOrder DrawPoolManager::getDrawOrder() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getDrawOrder() : FIRST;
}

float DrawPoolManager::getScaleFactor() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.f;
}

// Runs both callbacks with the pool current, so their drawing calls need no pool argument. A null
// callback is skipped; a type without a pool returns before anything is called.
void DrawPoolManager::preDraw(DrawPoolType type, const std::function<void()>& drawFunction,
    const std::function<void()>& afterFunction, const Rect& dest, const Rect& src, const Color& color)
{
    DrawPool* pool = get(type);
    if (!pool)
        return;

    // Set before the callbacks, which find their pool only through this value.
    t_currentType = type;
    pool->beginFrame(getRound());

    if (drawFunction)
        drawFunction();
    if (afterFunction)
        afterFunction();

    // Goes through the local pool pointer, not the current type, because a callback may have
    // switched to another pool with select.
    if (pool->hasFrameBuffer()) {
        // The framebuffer belongs to the main thread, so prepare is recorded as an action and runs
        // during the replay. The rectangles and the colour are captured by value, since the
        // caller's references may be gone by then.
        pool->addAction([pool, dest, src, color] {
            if (const auto& framebuffer = pool->getFrameBuffer())
                framebuffer->prepare(dest, src, color);
        });
    }

    // A pool without a framebuffer has no stored picture to fall back on, so it publishes each
    // time. One with a framebuffer is skipped only when its content is unchanged and no refresh is
    // due; the main thread then goes on showing the stored texture.
    const bool publish = !pool->hasFrameBuffer() || !pool->getFrameStatus().isUnchanged() || pool->isRefreshDue();
    if (publish)
        pool->publishFrame();
    else
        pool->discardFrame();

    t_currentType = DrawPoolType::LAST;
}

void DrawPoolManager::keepPicture(DrawPoolType type) const
{
    if (DrawPool* pool = get(type))
        pool->finishUnchanged(getRound());
}

void DrawPoolManager::repaint(DrawPoolType type) const
{
    if (DrawPool* pool = get(type))
        pool->repaint();
}

// Suppose round is 5 and the UI pool shows 7: the target becomes 7, and round 7 must have ended.
// Another pool that finished 7 but shows 6 gives false. One that last finished 4 and shows 4
// passes, as it has nothing newer to show, and one that finished 8 but shows 7 passes too.
bool DrawPoolManager::showsRoundAfter(uint64_t round) const
{
    // Read first: a round that has ended has finished every recording it made.
    const uint64_t ended = m_endedRound.load(std::memory_order_acquire);
    // Without an enabled UI pool the first round after the given one is enough.
    uint64_t target = round + 1;
    const DrawPool* ui = get(DrawPoolType::FOREGROUND);
    if (ui && ui->isEnabled()) {
        const uint64_t shown = ui->getRounds().shown;
        // A shown number alone is not enough: the UI pool must also hold a picture.
        if (shown <= round || !ui->hasPicture())
            return false;
        target = shown;
    }
    if (ended < target)
        return false;
    for (const auto& pool : m_pools) {
        if (!pool || pool.get() == ui || !pool->isEnabled())
            continue;
        // A pool recorded again after the target round may show either recording.
        const DrawPool::Rounds rounds = pool->getRounds();
        // Taking the smaller number keeps a pool from being held to a round it was not recorded
        // in, or to a recording made after the target.
        if (rounds.shown < std::min(rounds.finished, target))
            return false;
    }
    return true;
}

// The three pools set up with the foreground atlas share one object, so that atlas can get the
// same removal several times; repeated calls for one id have to stay harmless.
void DrawPoolManager::removeTextureFromAtlas(uint32_t textureId, bool smooth) const
{
    for (const auto& pool : m_pools) {
        if (pool && pool->getAtlas())
            pool->getAtlas()->removeTexture(textureId, smooth);
    }
}

std::string DrawPoolManager::getStats() const
{
    // One foreground entry is enough, since the other pools on that atlas would report the same
    // object.
    const auto atlasStats = [this](DrawPoolType type) -> std::string {
        const DrawPool* pool = get(type);
        return pool && pool->getAtlas() ? pool->getAtlas()->getStats() : "disabled";
    };
    return "map=" + atlasStats(DrawPoolType::MAP) + " | fg=" + atlasStats(DrawPoolType::FOREGROUND);
}

void DrawPoolManager::draw()
{
    const Size viewport = g_graphics.getViewport();
    // The projection depends on nothing but the viewport size, so it is rebuilt only when that
    // changes.
    if (viewport != m_size) {
        m_size = viewport;
        m_projectionMatrix = makeOrthoProjection(viewport);
        g_painter->setResolution(viewport, m_projectionMatrix);
    }

    // A viewport without area, such as that of a minimised window, could not back a texture, so
    // the shader path is left out for that frame.
    const bool throughScreenShader = m_screenShader && viewport.width() >= 1 && viewport.height() >= 1;
    if (throughScreenShader) {
        // Made on first use, so no memory goes to it until a screen shader is set.
        if (!m_screenFramebuffer) {
            m_screenFramebuffer = std::make_shared<FrameBuffer>();
            m_screenFramebuffer->setSmooth(false);
            // Automatic clearing would leave transparent black; the explicit clear below gives an
            // opaque background instead.
            m_screenFramebuffer->setAutoClear(false);
            m_screenFramebuffer->setDisableBlend(true);
            m_screenFramebuffer->setResetPainterOnBind(true);
        }
        // setSmooth above leaves the buffer without a texture, so the first pass always gets here;
        // later ones do only after a change of size.
        if (!m_screenFramebuffer->isValid() || m_screenFramebuffer->getSize() != viewport)
            m_screenFramebuffer->resize(viewport);
        // Stays bound while the pools draw. Pool framebuffers bind on top of it and restore it on
        // release, so their pictures land here and not in the window.
        m_screenFramebuffer->bind();
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // After a swap the back buffer holds undefined pixels: where no pool draws (beside a
        // map kept at its aspect ratio) they would show an old frame.
        g_painter->resetState();
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Read once, so that a change from another thread in mid-frame can't show some map pools and
    // drop others.
    const bool mapShown = areMapPoolsShown();
    for (const auto& pool : m_pools) {
        if (!pool)
            continue;
        if (!mapShown && pool->getType() != DrawPoolType::FOREGROUND)
            pool->dropPicture();
        else if (pool->isEnabled())
            drawPool(pool.get());
    }

    if (throughScreenShader)
        drawScreenFrameBuffer(viewport);
}

// Three cases: a new frame is replayed, into the framebuffer if there is one; without a new frame,
// a pool with a framebuffer draws its stored texture again; a pool without either replays the list
// it already holds.
void DrawPoolManager::drawPool(DrawPool* pool)
{
    const FrameBufferPtr& framebuffer = pool->getFrameBuffer();
    if (framebuffer && !framebuffer->isValid()) {
        // Nothing to draw into until the pool is given a size; the frame is consumed so
        // that recording goes on.
        pool->takeFrame();
        return;
    }

    if (pool->isFrameReady()) {
        if (framebuffer)
            framebuffer->bind();
        pool->takeFrame();
    } else if (framebuffer) {
        // Replaying is skipped altogether here: one textured rectangle stands for the whole list.
        g_painter->resetState();
        if (pool->getBeforeDraw())
            pool->getBeforeDraw()();
        framebuffer->draw();
        if (pool->getAfterDraw())
            pool->getAfterDraw()();
        return;
    }

    // List order is drawing order. An object with an action only runs that action, and one with
    // neither action nor coordinates is passed over.
    for (const DrawObject& object : pool->getRenderList()) {
        if (object.action)
            object.action();
        else if (object.coords) {
            // The recorded state has to be applied before the geometry it belongs to, as the
            // painter draws with whatever is set at that moment.
            object.state.execute(pool);
            g_painter->drawCoords(object.coords->getVertexArray(), object.coords->getTextureCoordArray(), Painter::DRAW_TRIANGLES);
        }
    }

    // Released before the picture is drawn, because a texture must not be read while it is also
    // the render target.
    if (framebuffer) {
        framebuffer->release();
        pool->setHasPicture(true);
    }
    if (const auto& atlas = pool->getAtlas())
        atlas->flush();
    if (framebuffer) {
        // Clears what the last object or action left in the painter, so that clip, opacity or
        // shader don't affect the finished picture.
        g_painter->resetState();
        if (pool->getBeforeDraw())
            pool->getBeforeDraw()();
        framebuffer->draw();
        if (pool->getAfterDraw())
            pool->getAfterDraw()();
    }
}

// Needs the screen framebuffer still bound by draw; releasing it makes the previous target current
// again, which the result is then drawn to.
void DrawPoolManager::drawScreenFrameBuffer(const Size& viewport)
{
    m_screenFramebuffer->release();
    g_painter->resetState();
    g_painter->setAlphaWriting(true);
    g_painter->setShaderProgram(m_screenShader.get());
    m_screenShader->bind();
    // The shader interface is shared with map drawing, and the whole screen has no walking offset,
    // so it is set to zero. The program is bound first because uniforms go to the program in use.
    m_screenShader->setUniformValue(PainterShaderProgram::MAP_WALKOFFSET_UNIFORM, 0.f, 0.f);
    m_screenFramebuffer->prepare(Rect(0, 0, viewport.width(), viewport.height()), Rect(), Color::alpha);
    m_screenFramebuffer->draw();
    // Takes the screen shader off the painter so that later drawings don't run through it.
    g_painter->setShaderProgram(nullptr);
}
