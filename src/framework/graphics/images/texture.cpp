/*
 * Keeps a texture's size, flags, hash and matrix index in step with its OpenGL object. An image
 * given to the constructor is size-checked and held; create() later makes the GL name, uploads the
 * pixels and drops the image, while a texture built from a bare size gets its object at once. The
 * smooth and repeat setters record their flag first and, if a GL name exists, pass the OpenGL part
 * to onMainThread; without a name, the flag takes effect at upload. Size and orientation select an
 * entry in a matrix table that textures share under a mutex.
 */
#include "framework/graphics/images/texture.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

#include <GL/glew.h>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/core/thread.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/textureatlas.h"

namespace {

// Unnamed textures are hashed by this id and named ones by their GL name, through the same
// function; starting at 65535 keeps the two ranges apart while GL names stay below it.
std::atomic<uint32_t> s_nextUniqueId{ Texture::FIRST_UNIQUE_ID };

// Matrices are written by whatever thread checks a size and read by the painter; a deque
// keeps their addresses stable while the table grows.
struct MatrixTable
{
    std::mutex mutex;
    std::deque<Matrix3> matrices;
    std::unordered_map<uint64_t, uint16_t> indices;
};

MatrixTable& matrixTable()
{
    static MatrixTable table;
    return table;
}

uint16_t matrixIndexFor(const Size& size, bool upsideDown)
{
    // Bit 0 holds the orientation, bits 1 to 32 the width and the bits from 33 up the height. The
    // casts through uint32_t stop a negative width from spreading its sign into the height bits.
    const uint64_t key = uint64_t(upsideDown) | (uint64_t(uint32_t(size.width())) << 1) | (uint64_t(uint32_t(size.height())) << 33);
    MatrixTable& table = matrixTable();
    // Held from lookup to insertion, so two threads asking for the same new size cannot both
    // append a matrix.
    std::lock_guard lock(table.mutex);
    if (const auto it = table.indices.find(key); it != table.indices.end())
        return it->second;
    const float s = upsideDown ? -1.0f : 1.0f;
    const float t = upsideDown ? 1.0f : 0.0f;
    // For a 64x32 texture, pixel (16, 8) maps to (0.25, 0.25); upside down, the second coordinate
    // becomes 1 - 8/32 = 0.75.
    table.matrices.emplace_back(1.0f / float(size.width()), 0.0f, 0.0f, 0.0f, s / float(size.height()), 0.0f, 0.0f, t, 1.0f);
    const auto index = uint16_t(table.matrices.size() - 1);
    table.indices.emplace(key, index);
    return index;
}

// Uploads and parameter changes bind textures behind the painter's back; the binding it
// believes in is put back afterwards.
class ScopedTextureBinding
{
public:
    explicit ScopedTextureBinding(uint32_t id)
    {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_previous);
        if (id != 0)
            glBindTexture(GL_TEXTURE_2D, id);
    }
    ~ScopedTextureBinding() { glBindTexture(GL_TEXTURE_2D, GLuint(m_previous)); }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    GLint m_previous{ 0 };
};

}

Texture::Texture() :
    m_uniqueId(s_nextUniqueId.fetch_add(1))
{
    m_hash.store(hashOf(m_uniqueId));
    g_stats.addTexture();
}

Texture::Texture(const Size& size) :
    Texture()
{
    if (setupSize(size))
        createEmpty();
}

Texture::Texture(const ImagePtr& image, bool buildMipmaps, bool compress) :
    Texture()
{
    setFlag(TEXTURE_BUILD_MIPMAPS, buildMipmaps);
    setFlag(TEXTURE_COMPRESS, compress);
    m_image = image;
    // Sizing before the upload makes getSize() and the matrix index usable at once. A null image
    // leaves nothing pending, and create() then does nothing.
    if (image)
        setupSize(image->getSize());
}

Texture::~Texture()
{
    const uint32_t id = getId();
    if (id != 0 && g_graphics.isLoaded()) {
        const bool smooth = isSmooth();
        // The lambda copies the id and smoothing because the texture is gone by the time it may
        // run. The atlas entry is removed before the name is deleted: OpenGL may give a deleted
        // name to a new texture, and the atlas finds regions by name.
        g_mainDispatcher.addEventEx(Event::DEFAULT_NAME, [id, smooth] {
            g_drawPool.removeTextureFromAtlas(id, smooth);
            glDeleteTextures(1, &id);
        });
    }
    g_stats.removeTexture();
}

uint64_t Texture::hashOf(uint32_t value)
{
    // Multiplying by an odd constant and folding the high bits down are both reversible, so two
    // different values never get the same hash.
    const uint64_t x = uint64_t(value) * 0xff51afd7ed558ccdULL;
    return x ^ (x >> 33);
}

void Texture::setId(uint32_t id)
{
    m_id.store(id, std::memory_order_release);
    m_hash.store(hashOf(id != 0 ? id : m_uniqueId), std::memory_order_release);
}

void Texture::setFlag(Flag flag, bool value)
{
    if (value)
        m_flags.fetch_or(flag, std::memory_order_relaxed);
    else
        m_flags.fetch_and(uint16_t(~flag), std::memory_order_relaxed);
}

bool Texture::setupSize(const Size& size)
{
    // m_size is stored after the limit check has passed, so an equal size needs neither a new
    // check nor a new matrix. A refused size leaves the previous size and index as they were.
    if (size == m_size)
        return true;
    const int max = g_graphics.getMaxTextureSize();
    if (max < std::max(size.width(), size.height())) {
        g_logger.error("Loading texture with size {}x{} failed, the maximum size allowed by the graphics card is {}x{}, to "
                       "prevent crashes the texture will be displayed as a blank texture",
            size.width(), size.height(), max, max);
        return false;
    }
    m_size = size;
    m_matrixIndex = matrixIndexFor(size, isUpsideDown());
    return true;
}

void Texture::createEmpty()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    setId(id);
    const ScopedTextureBinding binding(id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_size.width(), m_size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setupWrap();
    // OpenGL's initial minifying filter expects mipmaps; without this call a texture that has just
    // level 0 would be incomplete and not sample properly.
    setupFilters();
}

void Texture::create()
{
    if (!m_image)
        return;
    const uint32_t old = getId();
    if (old != 0 && g_graphics.isLoaded())
        glDeleteTextures(1, &old);
    GLuint id = 0;
    glGenTextures(1, &id);
    setId(id);
    uploadPixels(m_image, hasFlag(TEXTURE_BUILD_MIPMAPS), hasFlag(TEXTURE_COMPRESS));
    m_image = nullptr;
}

void Texture::uploadPixels(const ImagePtr& image, bool buildMipmaps, bool compress)
{
    if (!image || !setupSize(image->getSize()))
        return;

    const ScopedTextureBinding binding(getId());
    // Unpack alignment belongs to the context, not the texture, so it is read here and put back
    // after the upload. With an alignment of 4, a row of five 3-byte pixels would be read as 16
    // bytes instead of 15.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Image rows are packed without padding, whatever their byte width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    GLint internalFormat = GL_R8;
    GLenum format = 0;
    switch (image->getBpp()) {
    case 1:
        format = GL_LUMINANCE;
        break;
    case 2:
        format = GL_LUMINANCE_ALPHA;
        break;
    case 3:
        internalFormat = GL_RGB;
        format = GL_RGB;
        break;
    case 4:
        internalFormat = GL_RGBA;
        format = GL_RGBA;
        break;
    default:
        break;
    }
    if (compress)
        internalFormat = GL_COMPRESSED_RGBA;

    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, image->getWidth(), image->getHeight(), 0, format, GL_UNSIGNED_BYTE,
        image->getPixelData());
    // nextMipmap() moves the image itself on to another level, so level 0 has to be uploaded
    // first, and size and pixels are read again on each pass.
    if (buildMipmaps) {
        GLint level = 0;
        while (image->nextMipmap())
            glTexImage2D(GL_TEXTURE_2D, ++level, internalFormat, image->getWidth(), image->getHeight(), 0, format,
                GL_UNSIGNED_BYTE, image->getPixelData());
        setFlag(TEXTURE_BUILD_MIPMAPS, true);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

    setupWrap();
    setupFilters();
}

void Texture::setupWrap() const
{
    const GLint wrap = isRepeat() ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void Texture::setupFilters() const
{
    const bool smooth = isSmooth();
    const bool mipmaps = hasMipmaps();
    GLint minFilter = GL_NEAREST;
    if (smooth && mipmaps)
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
    else if (smooth)
        minFilter = GL_LINEAR;
    else if (mipmaps)
        minFilter = GL_NEAREST_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
}

void Texture::onMainThread(std::function<void(Texture&)> action)
{
    if (auto self = weak_from_this().lock()) {
        // The captured shared pointer keeps the texture alive until the action has run. Actions
        // that call setupFilters() or setupWrap() read the flags at that moment, so several quick
        // changes end in the last state.
        g_mainDispatcher.addEventEx(Event::DEFAULT_NAME, [self = std::move(self), action = std::move(action)] { action(*self); });
        return;
    }
    // Not owned by a shared pointer (only while it is being built): nothing can keep it alive
    // for a posted action, so only the main thread may apply the change.
    if (stdext::getThreadId() == g_mainThreadId)
        action(*this);
    else
        g_logger.error("Texture {} changed off the main thread before being shared; OpenGL state not updated", m_uniqueId);
}

void Texture::buildHardwareMipmaps()
{
    if (hasMipmaps() || !glGenerateMipmap)
        return;
    setFlag(TEXTURE_MIPMAPS, true);
    if (getId() == 0)
        return;
    onMainThread([](Texture& texture) {
        const ScopedTextureBinding binding(texture.getId());
        texture.setupFilters();
        glGenerateMipmap(GL_TEXTURE_2D);
    });
}

void Texture::setSmooth(bool smooth)
{
    if (smooth == isSmooth())
        return;
    setFlag(TEXTURE_SMOOTH, smooth);
    const uint32_t id = getId();
    if (id == 0)
        return;
    if (canCacheInAtlas()) {
        // The atlas places smooth and sharp textures in different layers; it will place this
        // one again at its next draw.
        const bool previous = !smooth;
        // The id is captured now, not read when the action runs, because the region is filed under
        // the name the texture has at this point.
        onMainThread([id, previous](Texture&) { g_drawPool.removeTextureFromAtlas(id, previous); });
        return;
    }
    onMainThread([](Texture& texture) {
        const ScopedTextureBinding binding(texture.getId());
        texture.setupFilters();
    });
}

void Texture::setRepeat(bool repeat)
{
    if (repeat == isRepeat())
        return;
    setFlag(TEXTURE_REPEAT, repeat);
    if (getId() == 0)
        return;
    onMainThread([](Texture& texture) {
        const ScopedTextureBinding binding(texture.getId());
        texture.setupWrap();
    });
}

void Texture::allowAtlasCache()
{
    // For a texture that already has a name the order matters. Smoothing is switched off while the
    // cacheable flag is unset, which makes the object's own filters sharp; switched on again after
    // the flag is set, it takes the atlas branch of setSmooth() and leaves those filters alone.
    const bool smooth = isSmooth();
    if (smooth)
        setSmooth(false);
    setFlag(TEXTURE_ATLAS_CACHEABLE, true);
    setSmooth(smooth);
}

void Texture::setUpsideDown(bool upsideDown)
{
    if (upsideDown == isUpsideDown())
        return;
    setFlag(TEXTURE_UPSIDE_DOWN, upsideDown);
    // setupSize() returns early for an unchanged size, so the index has to follow the orientation
    // here. No OpenGL state is involved.
    m_matrixIndex = matrixIndexFor(m_size, upsideDown);
}

const AtlasRegion* Texture::getAtlasRegion() const
{
    const TextureAtlas* atlas = g_drawPool.getCurrentAtlas();
    if (!atlas)
        return nullptr;
    const AtlasRegion* region = getAtlas(uint8_t(atlas->getType()));
    // The acquire load in isEnabled() pairs with the release store in TextureAtlas::flush(). The
    // name check also rejects a region made for an earlier GL name of this texture; callers then
    // get null.
    if (!region || !region->isEnabled() || region->textureId.load(std::memory_order_acquire) != getId())
        return nullptr;
    return region;
}

const Matrix3* Texture::getTextureMatrix(uint16_t index)
{
    MatrixTable& table = matrixTable();
    std::lock_guard lock(table.mutex);
    return index < table.matrices.size() ? &table.matrices[index] : nullptr;
}

size_t Texture::getTextureMatrixCount()
{
    MatrixTable& table = matrixTable();
    std::lock_guard lock(table.mutex);
    return table.matrices.size();
}

void Texture::clearTextureMatrices()
{
    MatrixTable& table = matrixTable();
    std::lock_guard lock(table.mutex);
    // Both containers are emptied under one lock: a key left in indices would hand out the
    // position of a matrix that no longer exists.
    table.matrices.clear();
    table.indices.clear();
}
