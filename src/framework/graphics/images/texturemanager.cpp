/*
 * Turns a path into a texture by trying the cache, then a downloaded body, then a file, and stores
 * only the file's result under the resolved path. Requests decode through decodeTexture, which
 * also registers animations so that updateAnimations can advance them. One shared mutex guards
 * both containers: lookups and walks share it, insertions and removals hold it alone. getTexture
 * decodes without the lock, because registering an animation takes it. Animation updates and
 * sweeps are throttled by the time of their last run, so they can be called often.
 */
#include "framework/graphics/images/texturemanager.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <sstream>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/animatedtexture.h"
#include "framework/graphics/images/apng.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/imagedecoders.h"
#include "framework/graphics/images/texture.h"
#include "framework/resources/resourcemanager.h"

TextureManager g_textures;

namespace {

constexpr std::string_view DOWNLOADS_DIR = "/downloads/";
// Seconds between 1601-01-01 (the platform's file-time origin) and 1970-01-01.
constexpr int64_t FILE_TIME_EPOCH_OFFSET = 11644473600;

uint64_t wallClockSeconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The division turns file time into whole seconds before the origin is shifted: 116444736010000000
// becomes 11644473601, then 1. Unavailable and pre-1970 times give 0, which reloadChangedFiles
// never takes for newer.
uint64_t fileTimeSeconds(const std::string& file)
{
    const int64_t fileTime = g_resources.getFileTime(file);
    if (fileTime <= 0)
        return 0;
    return uint64_t(std::max<int64_t>(0, fileTime / 10000000 - FILE_TIME_EPOCH_OFFSET));
}

std::string readAll(std::istream& stream)
{
    // Seeking fails on a stream whose fail flag is set, so the flags are cleared first.
    stream.clear();
    stream.seekg(0, std::ios::beg);
    std::ostringstream out;
    out << stream.rdbuf();
    return std::move(out).str();
}

}

void TextureManager::init() { m_emptyTexture = std::make_shared<Texture>(); }

void TextureManager::terminate()
{
    // The event's callback captures this, so it is cancelled before the containers are emptied.
    if (m_reloadEvent) {
        m_reloadEvent->cancel();
        m_reloadEvent = nullptr;
    }
    {
        std::unique_lock lock(m_mutex);
        m_textures.clear();
        m_animatedTextures.clear();
    }
    Texture::clearTextureMatrices();
    m_emptyTexture = nullptr;
}

// Gives null when nothing decodes. Failures are not stored, so the next request for the path tries
// again.
TexturePtr TextureManager::getTexture(const std::string& fileName, bool smooth)
{
    const std::string key = g_resources.resolvePath(fileName);
    TexturePtr texture;
    {
        std::shared_lock lock(m_mutex);
        if (const auto it = m_textures.find(key); it != m_textures.end())
            texture = it->second;
    }

    // Downloads change under the same name: decoded on every request, never cached.
    if (key.starts_with(DOWNLOADS_DIR)) {
        // A body that is found replaces a cache hit, even with null when it cannot be decoded; the
        // file below then gets its turn. Without a body the cache hit stands.
        if (const auto body = g_resources.findDownload(key.substr(DOWNLOADS_DIR.size()))) {
            std::istringstream stream(*body);
            texture = loadTexture(stream);
        }
    }

    if (!texture) {
        const std::string file = ResourceManager::guessFilePath(key, "png");
        try {
            std::stringstream stream;
            g_resources.readFileStream(file, stream);
            texture = decodeTexture(stream);
        } catch (const std::exception& e) {
            g_logger.error("Unable to load texture '{}': {}", fileName, e.what());
        }
        if (texture) {
            // The stamp is the moment of loading, not the file's own time: reloadChangedFiles
            // compares the two, so a file written in a later second counts as changed.
            texture->setFileTime(wallClockSeconds());
            texture->allowAtlasCache();
            std::unique_lock lock(m_mutex);
            m_textures[key] = texture;
        }
    }

    if (texture) {
        texture->getLastUse().restart();
        // The texture object is shared, so the latest request decides the smoothing for everyone
        // who holds it.
        if (texture->isSmooth() != smooth)
            texture->setSmooth(smooth);
    }
    return texture;
}

TexturePtr TextureManager::loadTexture(std::istream& stream)
{
    try {
        return decodeTexture(stream);
    } catch (const std::exception& e) {
        g_logger.error("Unable to load texture: {}", e.what());
    }
    return nullptr;
}

// Tries PNG, then JPEG, then GIF. The bytes are read into memory first because the size check and
// the last two decoders work on a buffer, while decodePng reads the stream. Null means that no
// decoder accepted the data.
TexturePtr TextureManager::decodeTexture(std::istream& stream)
{
    const std::string bytes = readAll(stream);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // A side the graphics card cannot hold is refused from the headers: decoding a large image
    // only to refuse its texture takes seconds. The texture's own size check logs it and leaves
    // it blank, as it would the decoded image.
    const Size declared = imagedecoders::declaredSize(data, bytes.size());
    const int maxSize = g_graphics.getMaxTextureSize();
    // A limit of 0 or less skips the check.
    if (maxSize > 0 && std::max(declared.width(), declared.height()) > maxSize)
        return std::make_shared<Texture>(declared);
    // readAll has consumed the stream, so it is rewound for decodePng.
    stream.clear();
    stream.seekg(0, std::ios::beg);

    DecodedPng png;
    std::string error;
    if (decodePng(stream, png, &error) == 0) {
        // Limits the animation to frames that exist: with 5 in total, the first at 1 and 10
        // announced, 4 are shown. A first frame past the end gives 0, which leads to the still
        // picture below.
        const uint32_t shown = png.firstFrame >= png.frameTotal ? 0 : std::min(png.frameTotal - png.firstFrame, png.animationFrames);
        const Size size(int(png.width), int(png.height));
        const size_t frameBytes = size_t(png.width) * png.height * 4;
        if (shown > 1 && !png.delays.empty()) {
            std::vector<ImagePtr> images;
            images.reserve(shown);
            // Frames lie back to back, four bytes a pixel: at 64×64 each takes 16384 bytes, so
            // frame 2 starts at byte 32768.
            for (uint32_t i = 0; i < shown; ++i)
                images.push_back(std::make_shared<Image>(size, 4, png.pixels.data() + size_t(png.firstFrame + i) * frameBytes));
            const std::vector<uint16_t> delays(png.delays.begin(), png.delays.begin() + std::min<size_t>(shown, png.delays.size()));
            // The play count is capped before narrowing; otherwise 65536 would wrap to 0.
            auto animated = std::make_shared<AnimatedTexture>(size, images, delays, uint16_t(std::min<uint32_t>(png.plays, 65535)));
            addAnimatedTexture(animated);
            return animated;
        }
        // A still picture uses the first animation frame, or frame 0 when that index is out of
        // range.
        const uint32_t frame = png.firstFrame >= png.frameTotal ? 0 : png.firstFrame;
        return std::make_shared<Texture>(std::make_shared<Image>(size, 4, png.pixels.data() + size_t(frame) * frameBytes));
    }

    // Reached only after decodePng failed. Data with a PNG signature stops here, so its error text
    // reaches the log instead of a silent null from the other decoders.
    if (imagedecoders::isPng(data, bytes.size()))
        throw stdext::exception("invalid PNG data: {}", error);
    ImagePtr image = imagedecoders::decodeJpeg(data, bytes.size());
    if (!image)
        image = imagedecoders::decodeGif(data, bytes.size());
    if (!image)
        return nullptr;

    if (image->hasFrames()) {
        std::vector<ImagePtr> images;
        std::vector<uint16_t> delays;
        for (const Image::Frame& frame : image->getFrames()) {
            images.push_back(frame.image);
            delays.push_back(frame.delay);
        }
        auto animated = std::make_shared<AnimatedTexture>(image->getSize(), images, delays, image->getLoopCount());
        addAnimatedTexture(animated);
        return animated;
    }
    return std::make_shared<Texture>(image);
}

// Takes the mutex exclusively, and it is not recursive: a caller that already holds it, even
// shared, would deadlock.
void TextureManager::addAnimatedTexture(const AnimatedTexturePtr& texture)
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.push_back(texture);
}

// Drops only the manager's references. Textures held elsewhere live on, but updateAnimations no
// longer reaches the animated ones.
void TextureManager::clearCache()
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.clear();
    m_textures.clear();
}

void TextureManager::liveReload()
{
    // Repeated calls keep the one running event, so files are not checked twice per cycle.
    if (m_reloadEvent)
        return;
    m_reloadEvent = g_mainDispatcher.cycleEventEx(
        ScheduledEvent::DEFAULT_CYCLE_NAME, [this] { reloadChangedFiles(); },
        LIVE_RELOAD_MILLIS);
}

void TextureManager::reloadChangedFiles()
{
    bool reloaded = false;
    // Shared access is enough because the map itself stays unchanged. Lookups go on during the
    // pass, while insertions wait for it to end.
    std::shared_lock lock(m_mutex);
    for (const auto& [key, texture] : m_textures) {
        // Not uploaded yet: an upload now would land in whatever texture is bound. Its file
        // time stays old, so a later pass reloads it once it exists.
        if (texture->getId() == 0)
            continue;
        const std::string file = ResourceManager::guessFilePath(key, "png");
        if (texture->getFileTime() >= fileTimeSeconds(file))
            continue;
        // The pixels go into the existing texture object, so its holders see the new picture
        // without asking again. A null image leaves the stamp old, and the next pass tries again.
        if (const ImagePtr image = Image::load(file)) {
            texture->uploadPixels(image, texture->hasMipmaps(), false);
            texture->setFileTime(wallClockSeconds());
            // The UI keeps its picture while nothing it knows of changes: new pixels are news.
            reloaded = true;
        }
    }
    if (reloaded)
        g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void TextureManager::updateAnimations() { updateAnimations(g_clock.millis()); }

void TextureManager::updateAnimations(int64_t now)
{
    // Calls less than 16 ms after the last update do nothing: after one at 100, a call at 110
    // returns and one at 116 runs.
    if (now - m_lastAnimationUpdate < ANIMATION_STEP_MILLIS)
        return;
    m_lastAnimationUpdate = now;
    std::shared_lock lock(m_mutex);
    for (const AnimatedTexturePtr& texture : m_animatedTextures)
        texture->update(now);
}

void TextureManager::sweep() { sweep(g_clock.millis()); }

void TextureManager::sweep(int64_t now)
{
    if (now - m_lastSweep < SWEEP_INTERVAL_MILLIS)
        return;
    m_lastSweep = now;

    // Exclusive because entries are erased, and so that no lookup can copy a pointer between the
    // count check and the removal.
    std::unique_lock lock(m_mutex);
    std::erase_if(m_textures, [now](const auto& entry) {
        return entry.second.use_count() == 1 && entry.second->getLastUse().elapsedMillis(now) > SWEEP_IDLE_MILLIS;
    });
    std::erase_if(m_animatedTextures, [now](const AnimatedTexturePtr& texture) {
        return texture.use_count() == 1 && texture->getLastUse().elapsedMillis(now) > SWEEP_IDLE_MILLIS;
    });
}

size_t TextureManager::getCacheSize() const
{
    std::shared_lock lock(m_mutex);
    return m_textures.size();
}

size_t TextureManager::getAnimatedTextureCount() const
{
    std::shared_lock lock(m_mutex);
    return m_animatedTextures.size();
}
