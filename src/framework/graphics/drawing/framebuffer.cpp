/*
 * Renders into a texture and draws that texture as a rectangle on another target. resize must
 * create the texture before anything is rendered; then bind and release enclose the drawing,
 * prepare sets the source and destination, and draw puts the result on the target bound at that
 * time. Bindings nest: each object remembers the target and painter projection it replaced, so
 * releases must run in the reverse order of binds. Deletion and screenshots go through the main
 * dispatcher, because OpenGL calls need the thread that owns the context.
 */
#include "framework/graphics/drawing/framebuffer.h"

#include <memory>
#include <vector>

#include <GL/glew.h>
#include <asio/post.hpp>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/workerpool.h"
#include "framework/graphics/drawing/coordsshapes.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/drawing/transforms.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"

// Mirrors the binding made through this class, which saves asking the driver for it.
uint32_t FrameBuffer::s_boundFbo = 0;

namespace {

// Encodes a screenshot off the main thread.
void saveScreenshot(const Size& size, const std::shared_ptr<std::vector<uint8_t>>& pixels, const std::string& fileName)
{
    // The job runs with no caller waiting for it, so a failure is logged here and goes no further.
    try {
        Image image(size, 4, pixels->data());
        // glReadPixels delivers the bottom row first, while the image keeps its top row first.
        image.flipVertically();
        auto& bytes = image.getPixels();
        // Alpha is the fourth byte of each pixel (3, 7, 11 and so on). It is set to opaque because
        // blending may have left partial values that would show as holes in the PNG.
        for (size_t i = 3; i < bytes.size(); i += 4)
            bytes[i] = 255;
        image.savePNG(fileName);
    } catch (const std::exception& e) {
        g_logger.error("Can't do map screenshot: {}", e.what());
    }
}

}

FrameBuffer::FrameBuffer()
{
    glGenFramebuffers(1, &m_fbo);
    if (m_fbo == 0)
        g_logger.warning("Unable to create framebuffer object");
}

FrameBuffer::~FrameBuffer()
{
    // Once graphics is unloaded there is no context left to delete the name in.
    if (m_fbo == 0 || !g_graphics.isLoaded())
        return;
    // The destructor may run on any thread, so the name is copied and deleted later; the event
    // must not touch this object.
    g_mainDispatcher.addEvent([id = m_fbo] { glDeleteFramebuffers(1, &id); });
}

bool FrameBuffer::resize(const Size& size)
{
    // The same size keeps both the texture and its picture; a new size starts with an empty
    // texture.
    if (m_texture && m_texture->getSize() == size)
        return false;

    m_texture = std::make_shared<Texture>(size);
    m_texture->setSmooth(m_smooth);
    m_texture->setUpsideDown(true);
    // Making the texture bound it behind the painter's cache of the bound texture.
    if (g_painter)
        glBindTexture(GL_TEXTURE_2D, g_painter->getBoundTexture());

    m_textureMatrix = makeOrthoProjection(size);
    m_screenCoordsBuffer.clear();
    coords::addRect(m_screenCoordsBuffer, Rect(0, 0, size.width(), size.height()));

    // Uses the internal pair because only the attachment changes; bind would also switch the
    // painter's resolution and clear.
    internalBind();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getId(), 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        g_logger.warning("Unable to setup framebuffer object");
    internalRelease();
    return true;
}

void FrameBuffer::setSmooth(bool enabled)
{
    m_smooth = enabled;
    // resize compares only sizes, so a texture kept here would hold on to its old filtering.
    m_texture = nullptr;
}

// Needs both a texture from resize and a rectangle from prepare.
bool FrameBuffer::canDraw() const
{
    return m_texture && m_coordsBuffer.getVertexCount() > 0;
}

Size FrameBuffer::getSize() const
{
    return m_texture ? m_texture->getSize() : Size(-1, -1);
}

void FrameBuffer::bind()
{
    internalBind();
    if (m_resetPainterOnBind)
        g_painter->resetState();

    // There is a single slot for the old values, so a second bind of the same object before its
    // release would overwrite them.
    m_oldSize = g_painter->getResolution();
    m_oldTextureMatrix = g_painter->getProjectionMatrix();
    g_painter->setResolution(getSize(), m_textureMatrix);
    g_painter->setAlphaWriting(m_alphaWriting);

    if (!m_autoClear)
        return;
    if (m_colorClear.rgba() == Color::alpha.rgba()) {
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // A fill blended by the current composition mode, where glClear would just replace.
        g_painter->setBoundTexture(0);
        g_painter->setColor(m_colorClear);
        g_painter->drawCoords(m_screenCoordsBuffer, Painter::DRAW_TRIANGLE_STRIP);
    }
}

void FrameBuffer::release()
{
    internalRelease();
    g_painter->setResolution(m_oldSize, m_oldTextureMatrix);
}

void FrameBuffer::prepare(const Rect& dest, const Rect& src, const Color& colorClear, uint8_t flip)
{
    const Size size = getSize();
    const Rect whole(0, 0, size.width(), size.height());
    // With no texture yet, whole is built from (-1, -1), so resize should come before a call that
    // relies on these defaults.
    m_dest = dest.isValid() ? dest : whole;
    m_src = src.isValid() ? src : whole;
    if (colorClear.rgba() != m_colorClear.rgba())
        m_colorClear = colorClear;

    m_coordsBuffer.clear();
    coords::addRect(m_coordsBuffer, m_dest);

    auto s1 = static_cast<float>(m_src.left());
    auto t1 = static_cast<float>(m_src.top());
    // right() and bottom() name the last pixel inside, so one is added to reach the outer edge: a
    // source 64 wide from 0 has right() 63 and s2 64.
    auto s2 = static_cast<float>(m_src.right() + 1);
    auto t2 = static_cast<float>(m_src.bottom() + 1);
    if (flip == FLIP_HORIZONTAL)
        std::swap(s1, s2);
    else if (flip == FLIP_VERTICAL)
        std::swap(t1, t2);
    // Six pixel coordinates, two triangles sharing a diagonal, in step with the vertices that
    // addRect appended; changing one order without the other would distort the picture.
    m_coordsBuffer.addTextureCoord(s1, t1);
    m_coordsBuffer.addTextureCoord(s2, t1);
    m_coordsBuffer.addTextureCoord(s1, t2);
    m_coordsBuffer.addTextureCoord(s1, t2);
    m_coordsBuffer.addTextureCoord(s2, t1);
    m_coordsBuffer.addTextureCoord(s2, t2);
}

void FrameBuffer::draw()
{
    if (!m_texture)
        return;
    // Without blending, the texture's pixels replace those of the target, whatever their alpha.
    if (m_disableBlend)
        glDisable(GL_BLEND);
    if (g_painter->getCompositionMode() != m_compositionMode) {
        g_painter->setCompositionMode(m_compositionMode);
        g_painter->updateBlendFunc();
    }
    g_painter->bindTexture(m_texture);
    g_painter->drawCoords(m_coordsBuffer, Painter::DRAW_TRIANGLE_STRIP);
    // Later drawings expect normal composition, so the mode doesn't outlast this call.
    if (g_painter->getCompositionMode() != CompositionMode::NORMAL) {
        g_painter->setCompositionMode(CompositionMode::NORMAL);
        g_painter->updateBlendFunc();
    }
    if (m_disableBlend)
        glEnable(GL_BLEND);
}

void FrameBuffer::doScreenshot(std::string fileName, uint16_t cropWidth, uint16_t cropHeight)
{
    if (fileName.empty())
        return;
    // The framebuffer may be gone when the event runs; its name and texture are enough.
    g_mainDispatcher.addEvent([fbo = m_fbo, texture = m_texture, fileName = std::move(fileName), cropWidth, cropHeight] {
        if (!texture)
            return;
        const int width = texture->getWidth() - cropWidth;
        const int height = texture->getHeight() - cropHeight;
        // A crop that leaves no pixels writes nothing.
        if (width <= 0 || height <= 0)
            return;

        // Binds directly and leaves s_boundFbo alone, so the bookkeeping still holds once the
        // previous target is bound again.
        const uint32_t previous = s_boundFbo;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 4, 0);
        // The crop is split unevenly: with 96 for both values, reading starts 32 pixels from the
        // left and 64 from the bottom row, leaving 64 on the right and 32 at the other end.
        glReadPixels(cropWidth / 3, static_cast<int>(cropHeight / 1.5), width, height, GL_RGBA, GL_UNSIGNED_BYTE,
            pixels->data());
        glBindFramebuffer(GL_FRAMEBUFFER, previous);

        // The pixels are in ordinary memory by now, so the slow encoding needs no context and can
        // leave this thread.
        asio::post(g_workerPool, [size = Size(width, height), pixels = std::move(pixels), fileName] {
            saveScreenshot(size, pixels, fileName);
        });
    });
}

// With 7 bound over the window and 9 over 7, releasing 9 rebinds 7, and releasing 7 rebinds 0.
void FrameBuffer::internalBind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_prevBoundFbo = s_boundFbo;
    s_boundFbo = m_fbo;
}

void FrameBuffer::internalRelease()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_prevBoundFbo);
    s_boundFbo = m_prevBoundFbo;
}
