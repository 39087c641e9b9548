#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include <asio/post.hpp>

#include "client/data/gameconfig.h"
#include "client/data/spritemanager.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypetexturelayout.h"
#include "client/protocolsettings.h"
#include "client/data/lightsink.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/rect.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/workerpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"

namespace {

// Creatures with a colour template get four extra texture layers: one mask per template colour.
constexpr int CREATURE_TEXTURE_LAYERS = 5;
const Color TEMPLATE_COLORS[] = { Color::red, Color::green, Color::blue, Color::yellow };

const char* categoryWord(ThingCategory category)
{
    switch (category) {
    case ThingCategoryItem:
        return "item";
    case ThingCategoryCreature:
        return "creature";
    case ThingCategoryEffect:
        return "effect";
    case ThingCategoryMissile:
        return "missile";
    default:
        return "unknown";
    }
}

bool loadsTexturesAsync()
{
    // Any drawing thread asks: the settings' published snapshot.
    const bool protobuf = g_protocolSettings.snapshot()->usesProtobuf();
    // The UI pool shows a thing in the same frame that asks for it (item and creature widgets).
    if (protobuf && DrawPoolManager::getCurrentType() == DrawPoolType::FOREGROUND)
        return false;
    return protobuf || g_app.isLoadingAsyncTexture();
}

// Clears the building flag however the build ends.
struct BuildingFlagRelease
{
    std::atomic<bool>& flag;
    ~BuildingFlagRelease() { flag.store(false, std::memory_order_release); }
};

// The fetched image may be shared by the sprite source, so the mask is cut from a copy.
ImagePtr templateMask(const ImagePtr& sprite, int textureLayer)
{
    auto mask = std::make_shared<Image>(*sprite);
    mask->makeColorMask(TEMPLATE_COLORS[textureLayer - 1]);
    return mask;
}

// Whether this thread holds the live frame scope.
thread_local bool t_inFrameScope = false;
std::atomic<bool> s_frameScopeTaken{ false };
// The types whose frame texture the live scope filled; only its thread touches the list, which
// keeps its room from frame to frame.
std::vector<ThingType*> s_frameFilled;

} // namespace

ThingType::DrawFrameScope::DrawFrameScope()
{
    bool expected = false;
    m_active = s_frameScopeTaken.compare_exchange_strong(expected, true, std::memory_order_acquire);
    if (m_active)
        t_inFrameScope = true;
}

ThingType::DrawFrameScope::~DrawFrameScope()
{
    if (!m_active)
        return;
    // The kept textures go, so that a texture released meanwhile is freed and the next frame
    // loads what the type holds then.
    for (ThingType* type : s_frameFilled)
        type->m_frameTexture = FrameTexture{};
    s_frameFilled.clear();
    t_inFrameScope = false;
    s_frameScopeTaken.store(false, std::memory_order_release);
}

const TexturePtr& ThingType::drawTexture(int animationPhase, TexturePtr& loaded)
{
    const bool kept = t_inFrameScope;
    if (kept && m_frameTexture.texture && m_frameTexture.phase == animationPhase)
        return m_frameTexture.texture;
    loaded = getTexture(animationPhase);
    if (kept && loaded) {
        if (!m_frameTexture.texture)
            s_frameFilled.push_back(this);
        m_frameTexture.phase = animationPhase;
        m_frameTexture.texture = loaded;
    }
    return loaded;
}

TexturePtr ThingType::loadPhaseTexture(int animationPhase) const
{
    if (animationPhase < 0 || static_cast<size_t>(animationPhase) >= m_textures.size())
        return nullptr;
    return std::atomic_load_explicit(&m_textures[animationPhase].texture, std::memory_order_acquire);
}

TexturePtr ThingType::getTexture(int animationPhase)
{
    if (m_null)
        return nullptr;

    m_lastUse.store(g_clock.millis(), std::memory_order_relaxed);
    m_lastUseStopped.store(false, std::memory_order_relaxed);

    if (animationPhase < 0 || static_cast<size_t>(animationPhase) >= m_textures.size())
        return nullptr;
    if (auto texture = loadPhaseTexture(animationPhase))
        return texture;
    if (m_textureRefused.load(std::memory_order_relaxed))
        return nullptr;

    bool expected = false;
    if (!m_building.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return nullptr;

    // The task owns its type, so that a reload of the registry cannot free it mid-build. A type
    // that no shared pointer holds cannot be kept alive that way and is built here.
    std::shared_ptr<ThingType> self;
    if (loadsTexturesAsync())
        self = std::static_pointer_cast<ThingType>(weak_from_this().lock());

    if (!self) {
        const BuildingFlagRelease release{ m_building };
        buildTextureLogged(animationPhase);
        return loadPhaseTexture(animationPhase);
    }

    asio::post(g_workerPool, [self = std::move(self)]() mutable {
        {
            const BuildingFlagRelease release{ self->m_building };
            const int phases = std::min<int>(self->getAnimationPhases(), static_cast<int>(self->m_textures.size()));
            for (int phase = 0; phase < phases; ++phase)
                self->buildTextureLogged(phase);
        }
        // A type's Lua side belongs to the logic thread, so its last reference is dropped there.
        try {
            g_dispatcher.addEvent([self = std::move(self)] {});
        } catch (const std::exception& e) {
            g_logger.error("Thing texture task could not hand its thing back: {}", e.what());
        }
    });
    return nullptr;
}

void ThingType::buildTextureLogged(int animationPhase)
{
    try {
        buildTexture(animationPhase);
    } catch (const std::exception& e) {
        g_logger.error("Failed to build the texture of thing {} ({}, {}), frame {}: {}", m_name, m_id,
            categoryWord(m_category), animationPhase, e.what());
    }
}

void ThingType::buildTexture(int animationPhase)
{
    if (animationPhase < 0 || static_cast<size_t>(animationPhase) >= m_textures.size())
        return;
    if (loadPhaseTexture(animationPhase))
        return;

    const int spriteSize = g_gameConfig.getSpriteSize();
    const int width = m_size.width();
    const int height = m_size.height();
    if (spriteSize <= 0 || width <= 0 || height <= 0)
        return;

    const bool creatureMasks = m_category == ThingCategoryCreature && m_layers >= 2;
    const int textureLayers = creatureMasks ? CREATURE_TEXTURE_LAYERS : 1;
    const int64_t frameCount = int64_t(m_numPatternX) * m_numPatternY * m_numPatternZ * textureLayers;
    if (frameCount <= 0)
        return;

    const Size grid = thingtexture::chooseGrid(width, height, frameCount, spriteSize);
    if (thingtexture::gridCapacity(grid, width, height) < frameCount) {
        if (!m_textureRefused.exchange(true))
            g_logger.error("Thing {} ({}, {}) has {} frames of {}x{} tiles, more than one texture holds; it is not drawn",
                m_name, m_id, categoryWord(m_category), frameCount, width, height);
        return;
    }

    const bool customImage = animationPhase == 0 && !m_customImage.empty();
    ImagePtr image;
    if (customImage) {
        image = Image::load(m_customImage); // logs its own failure
        if (!image)
            return;
    } else {
        image = std::make_shared<Image>(Size(grid.width() * spriteSize, grid.height() * spriteSize), 4);
    }

    // Built on worker threads too: the settings' published snapshot.
    const bool protobuf = g_protocolSettings.snapshot()->usesProtobuf();
    const int spriteLayers = creatureMasks ? CREATURE_TEXTURE_LAYERS : m_layers;
    const size_t phase = size_t(animationPhase) % size_t(std::max(getAnimationPhases(), 1));

    // Fetches one sprite; false stops the build (a busy source: a later request retries).
    const auto fetch = [&](size_t index, ImagePtr& sprite) {
        const uint32_t id = index < m_spritesIndex.size() ? m_spritesIndex[index] : 0;
        bool busy = false;
        sprite = s_spriteFetch ? s_spriteFetch(id, busy) : g_sprites.fetchSpriteImage(id, busy);
        return !busy;
    };

    if (!customImage) {
        for (int z = 0; z < m_numPatternZ; ++z) {
            for (int y = 0; y < m_numPatternY; ++y) {
                for (int x = 0; x < m_numPatternX; ++x) {
                    const size_t pattern = x + size_t(m_numPatternX) * (y + size_t(m_numPatternY) * (z + size_t(m_numPatternZ) * phase));
                    for (int l = 0; l < spriteLayers; ++l) {
                        const int textureLayer = l % textureLayers;
                        const int frame = static_cast<int>(frameIndex(textureLayer, x, y, z));
                        const Rect cell = thingtexture::frameCell(frame, grid, width, height, spriteSize);
                        const bool mask = creatureMasks && l > 0;
                        const size_t layer = mask ? 1 : size_t(l);

                        if (protobuf) {
                            const size_t index = layer + m_layers * pattern;
                            ImagePtr sprite;
                            if (!fetch(index, sprite))
                                return;
                            // Drawn as nothing: the sprite source logged why (a damaged sheet
                            // once), and a retry on every frame would only fail again.
                            if (!sprite)
                                continue;
                            if (sprite->hasTransparentPixel())
                                image->setTransparentPixel(true);
                            if (mask)
                                sprite = templateMask(sprite, l);
                            // Sprites bigger than a tile grow up and left from the bottom-right tile.
                            image->blit(Point(cell.left() + (width - sprite->getWidth() / spriteSize) * spriteSize,
                                            cell.top() + (height - sprite->getHeight() / spriteSize) * spriteSize),
                                sprite);
                            continue;
                        }

                        for (int h = 0; h < height; ++h) {
                            for (int w = 0; w < width; ++w) {
                                const size_t index = w + size_t(width) * (h + size_t(height) * (layer + m_layers * pattern));
                                ImagePtr sprite;
                                if (!fetch(index, sprite))
                                    return;
                                if (!sprite)
                                    continue; // a missing tile stays transparent
                                if (w == 0 && h == 0 && sprite->hasTransparentPixel())
                                    image->setTransparentPixel(true);
                                if (mask)
                                    sprite = templateMask(sprite, l);
                                image->blit(Point(cell.left() + (width - w - 1) * spriteSize, cell.top() + (height - h - 1) * spriteSize),
                                    sprite);
                            }
                        }
                    }
                }
            }
        }
    }

    std::vector<FrameBounds> frames(static_cast<size_t>(frameCount));
    for (size_t frame = 0; frame < frames.size(); ++frame)
        frames[frame] = thingtexture::computeFrameBounds(*image,
            thingtexture::frameCell(static_cast<int>(frame), grid, width, height, spriteSize));

    if (m_opacity < 1.0f)
        image->setTransparentPixel(true);
    int8_t unknown = -1;
    m_opaque.compare_exchange_strong(unknown, image->hasTransparentPixel() ? 0 : 1, std::memory_order_relaxed);

    auto texture = std::make_shared<Texture>(image, true, false);
    texture->allowAtlasCache();

    // Bounds survive a release; a rebuild gives the same ones and leaves them alone, so that a
    // thread still drawing with the released texture never reads bounds being written.
    PhaseTexture& slot = m_textures[animationPhase];
    if (slot.frames != frames)
        slot.frames = std::move(frames);
    std::atomic_store_explicit(&slot.texture, std::move(texture), std::memory_order_release);
    if (animationPhase < BUILT_PHASE_BITS)
        m_builtPhases.fetch_or(uint64_t{ 1 } << animationPhase, std::memory_order_release);
}

void ThingType::draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
    const Color& color, bool draw, LightSink* lightView)
{
    const int phases = getAnimationPhases();
    if (m_null || phases <= 0)
        return;

    animationPhase = ((animationPhase % phases) + phases) % phases;
    TexturePtr loaded;
    const TexturePtr& texture = drawTexture(animationPhase, loaded);
    if (!texture) {
        g_drawPool.resetOnlyOnceParameters();
        return;
    }

    const std::vector<FrameBounds>& frames = m_textures[animationPhase].frames;
    const int64_t frame = frameIndex(layer, xPattern, yPattern, zPattern);
    if (frame < 0 || static_cast<size_t>(frame) >= frames.size()) {
        g_drawPool.resetOnlyOnceParameters();
        return;
    }

    const FrameBounds& bounds = frames[frame];
    const float scale = g_drawPool.getScaleFactor();
    const int spriteSize = g_gameConfig.getSpriteSize();
    const int width = static_cast<int>((bounds.opaqueRight - bounds.opaqueLeft + 1) * scale);
    const int height = static_cast<int>((bounds.opaqueBottom - bounds.opaqueTop + 1) * scale);
    const int left = dest.x + static_cast<int>((bounds.offsetX - m_displacement.x - spriteSize * (m_size.width() - 1)) * scale);
    const int top = dest.y + static_cast<int>((bounds.offsetY - m_displacement.y - spriteSize * (m_size.height() - 1)) * scale);

    // A fully transparent frame has no area: nothing to draw, not even into a framebuffer.
    if (draw && width > 0 && height > 0) {
        Color drawColor = color;
        if (m_opacity < 1.0f)
            drawColor.setAlpha(static_cast<int>(m_opacity * 255));
        const Rect source = Rect::fromEdges(bounds.opaqueLeft, bounds.opaqueTop, bounds.opaqueRight, bounds.opaqueBottom);

        DrawPool* pool = g_drawPool.getCurrentPool();
        // Asked through the pool's own reference: a copy per thing costs two atomic counts.
        if (pool && pool->getShaderProgram() && pool->getShaderProgram()->useFrameBuffer()) {
            // The shader works on the whole thing, so it is drawn alone into a square around it.
            const int side = static_cast<int>(std::max(m_size.width() * m_size.height(), 2) * spriteSize * scale);
            const int dx = static_cast<int>((side - width) * 0.5);
            const int dy = static_cast<int>((side - height) * 0.5);
            pool->bindFrameBuffer(Size(side, side));
            g_drawPool.addTexturedRect(Rect(dx, dy, width, height), texture, source, drawColor);
            pool->releaseFrameBuffer(Rect(left - dx, top - dy, side, side));
            g_drawPool.resetShaderProgram();
        } else {
            g_drawPool.addTexturedRect(Rect(left, top, width, height), texture, source, drawColor);
        }
    } else {
        g_drawPool.resetOnlyOnceParameters();
    }

    if (lightView && hasLight())
        lightView->addLightSource(Point((2 * left + width - 1) / 2, (2 * top + height - 1) / 2), m_light, 1.0f);
}

int ThingType::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    if (m_null || !getTexture(animationPhase))
        return 0;

    const std::vector<FrameBounds>& frames = m_textures[animationPhase].frames;
    if (frames.empty())
        return 0;
    const int64_t frame = frameIndex(layer, xPattern, yPattern, zPattern);
    const FrameBounds& bounds = frames[static_cast<size_t>(std::clamp<int64_t>(frame, 0, int64_t(frames.size()) - 1))];
    return std::max(bounds.cellRight - bounds.cellLeft - bounds.offsetX + 1, bounds.cellBottom - bounds.cellTop - bounds.offsetY + 1);
}

bool ThingType::releaseUnusedTexture(int64_t now, int64_t maxIdleMillis)
{
    if (!loadPhaseTexture(0) || now - m_lastUse.load(std::memory_order_relaxed) <= maxIdleMillis)
        return false;
    // Holding the building flag keeps a build from setting a texture while they are dropped.
    bool expected = false;
    if (!m_building.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return false;
    const BuildingFlagRelease release{ m_building };
    for (PhaseTexture& phase : m_textures)
        std::atomic_store_explicit(&phase.texture, TexturePtr(), std::memory_order_release);
    m_builtPhases.store(0, std::memory_order_release);
    m_lastUseStopped.store(true, std::memory_order_relaxed);
    return true;
}
