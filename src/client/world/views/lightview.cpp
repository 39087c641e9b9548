/*
 * Turns light sources into a small texture of one texel per tile and multiplies it over the drawn
 * map. After clear(), addLightSource() and setShade() build up the frame; their order matters,
 * because a shaded cell stores an index into the sources. draw() computes the texels if the
 * frame's hash changed and records an action that later runs drawOnMainThread(). Two buffers
 * separate the threads: computeTexels() writes m_pixels[0], a swap under m_lock hands it over, and
 * the main thread uploads m_pixels[1].
 */
#include "client/world/views/lightview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include <GL/glew.h>

#include "client/data/gameconfig.h"
#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/drawhash.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/images/texture.h"

namespace {

DrawPool* lightPool() { return g_drawPool.get(DrawPoolType::LIGHT); }

} // namespace

LightView::LightView(const Size& size) :
    m_size(size),
    m_coords(std::make_shared<CoordsBuffer>())
{
    // The texture is made by the first drawing on the main thread, at the size of that time.
    m_pool = lightPool();
}

LightView::~LightView() = default;

Color LightView::paletteColor(uint8_t index)
{
    // Black adds nothing under the per-channel maximum in computeTexels(), so a source with such a
    // colour leaves the cells as they were.
    if (index < 1 || index > 215)
        return Color::black;
    return Color::from8bit(index);
}

void LightView::resize(const Size& size, uint16_t tileSize)
{
    if (size == m_size && tileSize == m_tileSize)
        return;
    m_size = size;
    m_tileSize = tileSize;
    if (DrawPool* pool = lightPool())
        pool->setScaleFactor(static_cast<float>(tileSize / std::max<int>(1, g_gameConfig.getSpriteSize())));
    // Negative sizes, such as the default -1 x -1, become 0 here; cast directly to size_t they
    // would ask for a huge vector.
    const size_t cells = size_t(std::max(0, size.width())) * size_t(std::max(0, size.height()));
    m_lightMap.resize(cells, 0);
    m_sources.clear();
    // The main thread may be uploading m_pixels[1], so the buffers change size under the lock.
    std::lock_guard guard(m_lock);
    m_pixels[0].resize(cells * 4, 0);
    m_pixels[1].resize(cells * 4, 0);
}

void LightView::clear()
{
    m_sources.clear();
    std::fill(m_lightMap.begin(), m_lightMap.end(), 0);
}

void LightView::setShade(size_t cellIndex)
{
    // The stored number is the index of the first source the cell takes: after three sources the
    // cell gets 3, so computeTexels() skips sources 0 to 2.
    if (cellIndex < m_lightMap.size())
        m_lightMap[cellIndex] = m_sources.size();
}

void LightView::addLightSource(const Point& center, const Light& light, float intensityFactor)
{
    if (!m_enabled || light.intensity == 0)
        return;

    if (!m_sources.empty()) {
        Source& last = m_sources.back();
        if (last.center == center && last.light.color == light.color) {
            last.light.intensity = std::max(last.light.intensity, light.intensity);
            return;
        }
    }

    // The source goes into the frame's hash, which draw() compares with the previous frame's to
    // decide whether the texels must be computed again.
    if (DrawPool* pool = lightPool()) {
        uint64_t hash = 0;
        stdext::hashCombine(hash, center.x);
        stdext::hashCombine(hash, center.y);
        stdext::hashCombine(hash, light.intensity);
        stdext::hashCombine(hash, light.color);
        if (const float opacity = pool->getOpacity(); opacity < 1.f)
            stdext::hashCombine(hash, opacity);
        // A repeat of the source offered just before adds nothing to the picture.
        if (!pool->getFrameStatus().add(hash))
            return;
    }

    m_sources.push_back({ center, light, intensityFactor });
}

void LightView::computeTexels()
{
    const int w = std::max(0, m_size.width());
    const int h = std::max(0, m_size.height());
    const int ts = m_tileSize;
    // The global light is the floor for a cell: sources can raise a channel above it but never
    // lower it.
    const auto baseR = static_cast<uint8_t>(m_globalLightColor.rF() * 255);
    const auto baseG = static_cast<uint8_t>(m_globalLightColor.gF() * 255);
    const auto baseB = static_cast<uint8_t>(m_globalLightColor.bF() * 255);
    std::vector<uint8_t>& pixels = m_pixels[0];
    pixels.resize(size_t(w) * size_t(h) * 4);

    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            const size_t cell = size_t(i) * size_t(w) + size_t(j);
            uint8_t r = baseR;
            uint8_t g = baseG;
            uint8_t b = baseB;
            const size_t first = cell < m_lightMap.size() ? m_lightMap[cell] : 0;
            for (size_t k = first; k < m_sources.size(); ++k) {
                const Source& source = m_sources[k];
                // Distances run from the middle of the tile, in pixels, and are squared in 64 bits
                // so that large offsets don't overflow.
                const int dx = j * ts + ts / 2 - source.center.x;
                const int dy = i * ts + ts / 2 - source.center.y;
                const int64_t distance2 = int64_t(dx) * dx + int64_t(dy) * dy;
                const int64_t reach = int64_t(source.light.intensity) * ts;
                if (distance2 > reach * reach)
                    continue;
                // Brightness falls by a fifth per tile and is full from five tiles inside the
                // edge: intensity 7 gives (7 - 4) * 0.2 = 0.6 at four tiles and 1.0 within two.
                float f = (source.light.intensity - std::sqrt(static_cast<float>(distance2)) / ts) * 0.2f;
                if (f < 0.01f)
                    continue;
                f = std::min(f, 1.0f);
                const Color color = paletteColor(source.light.color);
                // The maximum, unlike a sum, can't overflow the byte where lights overlap, and it
                // makes the result independent of the order in which they are visited.
                r = std::max(r, static_cast<uint8_t>(color.rF() * f * 255));
                g = std::max(g, static_cast<uint8_t>(color.gF() * f * 255));
                b = std::max(b, static_cast<uint8_t>(color.bF() * f * 255));
            }
            uint8_t* texel = &pixels[cell * 4];
            texel[0] = r;
            texel[1] = g;
            texel[2] = b;
            texel[3] = 255;
        }
    }
}

void LightView::draw(const Rect& dest, const Rect& src)
{
    DrawPool* pool = lightPool();
    bool changed = true;
    if (pool) {
        FrameStatus& status = pool->getFrameStatus();
        uint64_t hash = 0;
        stdext::hashCombine(hash, src.left());
        stdext::hashCombine(hash, src.top());
        // The global light colours texels without being a source, so it has to enter the hash
        // here.
        stdext::hashCombine(hash, m_globalLightColor.rgba());
        status.add(hash);
        changed = status.getCurrent() != status.getPrevious();
    }

    if (changed) {
        // Runs outside the lock, since the main thread doesn't touch m_pixels[0]; the buffer that
        // the swap brings back is fully rewritten by the next computation.
        computeTexels();
        std::lock_guard guard(m_lock);
        m_pixels[0].swap(m_pixels[1]);
        m_pixelsUpdated = true;
    }

    if (!pool)
        return;
    pool->getFrameStatus().startFrame();
    // The action keeps the view alive until the main thread has replayed it.
    if (auto self = std::static_pointer_cast<LightView>(weak_from_this().lock()))
        pool->addAction([self, dest, src, size = m_size, tileSize = m_tileSize] {
            self->drawOnMainThread(dest, src, size, tileSize);
        });
}

void LightView::drawOnMainThread(const Rect& dest, const Rect& src, const Size& size, uint16_t tileSize)
{
    if (!g_painter || tileSize == 0)
        return;

    {
        std::lock_guard guard(m_lock);
        if (!m_texture || m_texture->getSize() != size) {
            m_texture = std::make_shared<Texture>(size);
            m_texture->setSmooth(true);
        }
        // A resize in between leaves texels of another size: they wait for the next frame.
        if (m_pixelsUpdated && m_pixels[1].size() == size_t(size.width()) * size_t(size.height()) * 4) {
            g_painter->bindTexture(m_texture);
            glBindTexture(GL_TEXTURE_2D, m_texture->getId());
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                m_pixels[1].data());
            m_pixelsUpdated = false;
        }
    }

    if (dest != m_dest || src != m_src) {
        m_dest = dest;
        m_src = src;
        m_coords->clear();
        // Texture coordinates are in texels, which are tiles: with 32-pixel tiles a source from 32
        // to 511 spans 1 to 16. The 1 is added because right() and bottom() lie inside the
        // rectangle.
        const float ts = tileSize;
        const float left = src.left() / ts;
        const float top = src.top() / ts;
        const float right = left + (src.right() - src.left() + 1) / ts;
        const float bottom = top + (src.bottom() - src.top() + 1) / ts;
        const auto x1 = static_cast<float>(dest.left());
        const auto y1 = static_cast<float>(dest.top());
        const auto x2 = static_cast<float>(dest.right() + 1);
        const auto y2 = static_cast<float>(dest.bottom() + 1);
        for (const auto& [x, y, u, v] : { std::array<float, 4>{ x1, y1, left, top }, { x2, y1, right, top },
                 { x1, y2, left, bottom }, { x1, y2, left, bottom }, { x2, y1, right, top }, { x2, y2, right, bottom } }) {
            m_coords->addVertex(x, y);
            m_coords->addTextureCoord(u, v);
        }
    }

    if (g_painter->getCompositionMode() != CompositionMode::MULTIPLY) {
        g_painter->setCompositionMode(CompositionMode::MULTIPLY);
        g_painter->updateBlendFunc();
    }
    // White, full opacity and no shader, so that state left by earlier drawing doesn't alter the
    // light.
    g_painter->setColor(Color::white);
    g_painter->setOpacity(1.f);
    g_painter->setShaderProgram(nullptr);
    g_painter->bindTexture(m_texture);
    g_painter->drawCoords(*m_coords, Painter::DRAW_TRIANGLES);
}
