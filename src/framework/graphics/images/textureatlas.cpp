/*
 * Places textures in large layers of two kinds, sharp ones without a border and smooth ones with
 * one, and tracks where each landed. addTexture() first reuses a parked region of the same size,
 * then looks for free space, then opens a new layer; the region waits in its layer's pending list
 * until flush() draws the texture and marks it ready. removeTexture() parks the region again and
 * steps the generation, so that kept drawings can be recognised as stale. m_regions owns the
 * regions in use and the inactive lists own the parked ones, while pending lists and textures hold
 * plain pointers.
 */
#include "framework/graphics/images/textureatlas.h"

#include <algorithm>

#include <GL/glew.h>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/framebuffer.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/images/texture.h"

namespace {

std::atomic<int> s_maxAtlasSize{ TextureAtlas::DEFAULT_MAX_ATLAS_SIZE };

// Smooth textures get a two-pixel border on each side that repeats their edge pixels.
int borderOf(uint8_t kind) { return kind == TextureAtlas::LINEAR ? 2 : 0; }

}

void TextureAtlas::setMaxAtlasSize(int size) { s_maxAtlasSize.store(size); }
int TextureAtlas::getMaxAtlasSize() { return s_maxAtlasSize.load(); }

TextureAtlas::TextureAtlas(int type, int size, bool withLinear) :
    m_type(type)
{
    static std::atomic<uint64_t> made{ 0 };
    // The first atlas starts at 1 << 32 and the second at 2 << 32. Removals add 1 in the low half,
    // so two atlases cannot reach the same value before 2^32 removals.
    m_generation.store((made.fetch_add(1, std::memory_order_relaxed) + 1) << 32, std::memory_order_release);
    const int side = std::min({ size, getMaxAtlasSize(), LARGEST_ATLAS_SIZE });
    m_width = side;
    m_height = side;
    createLayer(NEAREST);
    // Without this the smooth kind starts with no layer, and addTexture() opens one when a smooth
    // texture first needs it.
    if (withLinear)
        createLayer(LINEAR);
}

void TextureAtlas::createLayer(uint8_t kind)
{
    LayerKind& layers = m_kinds[kind];
    // One packer serves all layers of a kind, so the free rectangle carries the layer's index,
    // which take() hands back with the position.
    const int index = int(layers.layers.size());
    layers.layers.push_back({ nullptr, {} });
    layers.packer.addFreeRect({ 0, 0, m_width, m_height, index });
}

// The reference points into the layers vector, so it must not be kept across a createLayer() call
// for the same kind, which may move the elements.
const FrameBufferPtr& TextureAtlas::framebufferOf(uint8_t kind, int layer)
{
    // A layer is a large texture (16 MiB at 2048 pixels): an atlas that is never drawn from,
    // such as the map's before a game starts, costs no memory and no start-up time.
    FrameBufferPtr& framebuffer = m_kinds[kind].layers[size_t(layer)].framebuffer;
    if (!framebuffer) {
        framebuffer = std::make_shared<FrameBuffer>();
        framebuffer->setResetPainterOnBind(true);
        // Layers fill up over many flushes, so clearing a whole layer would wipe textures copied
        // earlier; flush() clears region by region.
        framebuffer->setAutoClear(false);
        framebuffer->setSmooth(kind == LINEAR);
        framebuffer->resize(Size(m_width, m_height));
    }
    return framebuffer;
}

size_t TextureAtlas::getTextureBytes() const
{
    size_t bytes = 0;
    for (const LayerKind& layers : m_kinds) {
        for (const Layer& layer : layers.layers) {
            if (layer.framebuffer)
                bytes += size_t(m_width) * size_t(m_height) * 4;
        }
    }
    return bytes;
}

bool TextureAtlas::canAdd(const Texture& texture) const
{
    const int pad = texture.isSmooth() ? 4 : 0;
    const int64_t width = int64_t(texture.getWidth()) + pad;
    const int64_t height = int64_t(texture.getHeight()) + pad;
    // One texture may cover at most 35% of a layer: at 2048x2048 that is 1468006 pixels, so a
    // sharp 1024x1024 fits and 1280x1280 does not. The border counts towards the minimum side of
    // 8, so a smooth 4x4 passes and a sharp one is refused.
    const auto limit = int64_t(float(int64_t(m_width) * int64_t(m_height)) * 0.35f);
    return width > 0 && height > 0 && width <= m_width && height <= m_height && width >= 8 && height >= 8 && width * height <= limit;
}

void TextureAtlas::addTexture(const TexturePtr& texture)
{
    if (!texture || !canAdd(*texture))
        return;
    const uint8_t kind = texture->isSmooth() ? LINEAR : NEAREST;
    const uint32_t id = texture->getId();
    // Regions are keyed by OpenGL name; an id placed twice would orphan the region its
    // texture points to.
    if (id == 0 || m_regions.contains(id))
        return;

    LayerKind& layers = m_kinds[kind];
    const auto inactive = layers.inactive.find(sizeKey(texture->getWidth(), texture->getHeight()));
    if (inactive != layers.inactive.end() && !inactive->second.empty()) {
        std::unique_ptr<AtlasRegion> region = std::move(inactive->second.back());
        inactive->second.pop_back();
        // Position, layer and atlas texture stay as they were; just the occupant changes. The
        // region must not be ready until flush() has replaced the former texture's pixels.
        region->ready.store(false, std::memory_order_release);
        region->textureId.store(id, std::memory_order_release);
        region->matrixIndex = texture->getMatrixIndex();
        place(texture, std::move(region), kind);
        return;
    }

    const int border = borderOf(kind);
    const int width = texture->getWidth() + 2 * border;
    const int height = texture->getHeight() + 2 * border;
    auto rect = layers.packer.take(width, height);
    if (!rect) {
        // Region layer indices are 8-bit; past that the texture is drawn directly.
        if (layers.layers.size() > MAX_LAYER_INDEX)
            return;
        // canAdd guarantees that an empty layer holds it.
        createLayer(kind);
        rect = layers.packer.take(width, height);
        if (!rect)
            return;
    }

    auto region = std::make_unique<AtlasRegion>();
    region->textureId.store(id, std::memory_order_relaxed);
    // The packed rectangle includes the border: a smooth 32x32 texture takes 36x36, and at
    // rectangle origin (0, 0) its region starts at (2, 2).
    region->x = int16_t(rect->x + border);
    region->y = int16_t(rect->y + border);
    region->layer = uint8_t(rect->layer);
    region->width = int16_t(texture->getWidth());
    region->height = int16_t(texture->getHeight());
    region->matrixIndex = texture->getMatrixIndex();
    // This call also creates the layer's framebuffer if needed, which flush() relies on when it
    // binds the layer without a null check.
    region->atlasTexture = framebufferOf(kind, rect->layer)->getTexture().get();
    region->kind = kind;
    place(texture, std::move(region), kind);
}

void TextureAtlas::place(const TexturePtr& texture, std::unique_ptr<AtlasRegion> region, uint8_t kind)
{
    region->owner = texture;
    texture->setAtlas(uint8_t(m_type), region.get());
    m_kinds[kind].layers[region->layer].pending.push_back(region.get());
    // std::move is just a cast here, so the key is still read from the region before ownership
    // passes. The region keeps its address, and the plain pointers stored above remain valid.
    m_regions[region->textureId.load(std::memory_order_relaxed)] = std::move(region);
}

void TextureAtlas::removeTexture(uint32_t textureId, bool)
{
    const auto it = m_regions.find(textureId);
    if (it == m_regions.end())
        return;
    // Ownership is taken out before the erase, which would otherwise destroy a region that a
    // texture still points to.
    std::unique_ptr<AtlasRegion> region = std::move(it->second);
    m_regions.erase(it);
    region->ready.exchange(false, std::memory_order_acq_rel);
    // Stepped after ready is cleared, so a thread that has read the new generation cannot still
    // see the old ready value.
    m_generation.fetch_add(1, std::memory_order_acq_rel);

    // The region goes back to the kind of layer it lies in, whatever the caller believes the
    // texture's smoothing was: only that kind's layers hold its rectangle.
    LayerKind& layers = m_kinds[region->kind];
    auto& pending = layers.layers[region->layer].pending;
    // A region removed before its copy must leave the queue, or flush() would draw from a name
    // that may be deleted, and reuse would queue it twice.
    pending.erase(std::remove(pending.begin(), pending.end(), region.get()), pending.end());

    // The texture forgets the region, so that it can be placed again later and never follows
    // the region to the texture that takes it over.
    if (const auto owner = region->owner.lock(); owner && owner->getAtlas(uint8_t(m_type)) == region.get())
        owner->setAtlas(uint8_t(m_type), nullptr);
    region->owner.reset();

    // The rectangle does not return to the packer; it waits for a texture of the same kind with
    // exactly this width and height.
    layers.inactive[sizeKey(region->width, region->height)].push_back(std::move(region));
}

void TextureAtlas::flush()
{
    static CoordsBuffer coords;
    for (uint8_t kind : { NEAREST, LINEAR }) {
        const int border = borderOf(kind);
        for (Layer& layer : m_kinds[kind].layers) {
            if (layer.pending.empty())
                continue;
            layer.framebuffer->bind();
            // The copy has to replace the layer's pixels, alpha included, rather than mix with
            // them.
            glDisable(GL_BLEND);
            for (AtlasRegion* region : layer.pending) {
                // The clip confines the clear and the draws to this region and its border; without
                // it, the clear made for one region would wipe its neighbours.
                const Rect clip(region->x - border, region->y - border, region->width + 2 * border, region->height + 2 * border);
                if (g_painter->getClipRect() != clip) {
                    g_painter->setClipRect(clip);
                    g_painter->updateClipRect();
                }
                glClearColor(0, 0, 0, 0);
                glClear(GL_COLOR_BUFFER_BIT);

                g_painter->bindTexture(region->textureId.load(std::memory_order_relaxed), region->matrixIndex);
                // With the texture's clamp-to-edge wrap, the border repeats its edge pixels.
                if (border > 0) {
                    coords = CoordsBuffer();
                    // For a 32x32 texture at (2, 2), the target is (0, 0, 36, 36) and the source
                    // (-2, -2, 36, 36), still one texel per pixel; source columns -2 and -1 clamp
                    // to column 0.
                    coords.addTexturedRect(clip, Rect(-border, -border, region->width + 2 * border, region->height + 2 * border));
                    g_painter->drawCoords(coords, Painter::DRAW_TRIANGLES);
                }
                coords = CoordsBuffer();
                coords.addTexturedRect(Rect(region->x, region->y, region->width, region->height),
                    Rect(0, 0, region->width, region->height));
                g_painter->drawCoords(coords, Painter::DRAW_TRIANGLES);
                region->ready.store(true, std::memory_order_release);
            }
            glEnable(GL_BLEND);
            // A region is copied once per placement and comes back to this list through place().
            layer.pending.clear();
            layer.framebuffer->release();
        }
    }
}

std::string TextureAtlas::getStats() const
{
    std::string stats = "size=" + std::to_string(m_width) + "x" + std::to_string(m_height) + " cached=" + std::to_string(m_regions.size());
    for (uint8_t kind : { NEAREST, LINEAR }) {
        const LayerKind& layers = m_kinds[kind];
        size_t waiting = 0;
        for (const Layer& layer : layers.layers)
            waiting += layer.pending.size();
        // Here "textures" counts regions still waiting for flush(), and "inactive" counts the
        // sizes that have a list, even an emptied one, not the parked regions.
        stats += std::string(" | ") + (kind == NEAREST ? "nearest" : "linear") + ":layers=" + std::to_string(layers.layers.size()) + " textures=" + std::to_string(waiting) + " free=" + std::to_string(layers.packer.freeCount()) + " inactive=" + std::to_string(layers.inactive.size());
    }
    return stats;
}
