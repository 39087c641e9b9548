/*
 * Opens a sprite file, .spr or CWM, reads its header or directory, and decodes single records into
 * images on request. A load fills a new Source and publishes it only once complete.
 * fetchSpriteImage takes the current Source, claims one of its handles through an atomic state and
 * passes it to the reader for that format. Reopening and unloading also replace the Source rather
 * than change it, so a running fetch is not disturbed. With protobuf assets, fetches go to
 * g_spriteAppearances and use none of this.
 */
#include "client/data/spritemanager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "client/data/gameconfig.h"
#include "client/data/spriteappearances.h"
#include "client/protocolsettings.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/thread.h"
#include "framework/core/workerpool.h"
#include "framework/graphics/images/image.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/filestream.h"
#include "framework/resources/resourcemanager.h"

SpriteManager g_sprites;

namespace {

// Upper limit on the colored pixels taken from one run of a .spr record; 4096 is a full 64x64
// image.
constexpr uint32_t MAX_RUN_PIXELS = 4096;
// Offset, size and name length: the least a CWM directory entry takes.
constexpr uint32_t MIN_CWM_ENTRY_BYTES = 10;

// Little-endian and read byte by byte, so data may have any alignment: bytes 0x34 0x12 give
// 0x1234. The caller must have two bytes left.
uint16_t readU16(const uint8_t* data) { return static_cast<uint16_t>(data[0] | (data[1] << 8)); }

// A sprite id stored as decimal text: leading blanks and a sign accepted, stops at the first non-digit.
uint32_t parseCwmId(const std::string& name)
{
    // "12.png" gives 12, and "-1" wraps to 4294967295 in the final cast.
    const char* begin = name.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so a leftover ERANGE would
    // reject a good name.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin)
        throw stdext::exception("invalid stoi argument");
    // Where long has 64 bits, strtol accepts values beyond 32 bits without ERANGE, so the int32_t
    // range is tested as well.
    if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw stdext::exception("stoi argument out of range");
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Asked only when handles are opened; the answer is stored in Source::perThread and fetches go by
// that.
bool usesOwnHandlePerThread() { return g_app.isLoadingAsyncTexture() || g_protocolSettings.usesProtobuf(); }

void fireLoaded(std::string_view event, const std::string& path)
{
    if (g_lua.hasState())
        g_lua.callGlobalField("g_sprites", event, path);
}

}

bool SpriteManager::loadSpr(std::string file)
{
    m_signature = 0;
    m_spritesCount = 0;
    m_cwm = false;
    m_loaded = false;
    // Nothing of the previous file is fetched once a new load starts, nor of a file that fails.
    publish(std::make_shared<const Source>());

    // A CWM file wins over a .spr of the same name, and if it fails to load there is no fallback
    // to the .spr.
    const std::string cwmPath = ResourceManager::guessFilePath(file, "cwm");
    if (g_resources.fileExists(cwmPath)) {
        m_cwm = true;
        return loadCwm(cwmPath);
    }

    const std::string sprPath = ResourceManager::guessFilePath(file, "spr");
    if (!g_resources.fileExists(sprPath))
        return false;
    return loadSprFile(sprPath);
}

bool SpriteManager::loadSprFile(const std::string& path)
{
    try {
        m_fileName = ResourceManager::guessFilePath(path, "spr");
        auto next = std::make_shared<Source>();
        next->perThread = usesOwnHandlePerThread();
        next->handles = openHandles(source()->handles, next->perThread);

        // A fresh handle: no fetch can reach it before it is published.
        FileStream& file = *next->handles.front()->file;
        // The reads follow the file's order: a 4-byte signature, then a count of 4 or 2 bytes. The
        // address table therefore starts at offset 8 or 6, which tell() records.
        m_signature = file.getU32();
        m_spritesCount = g_protocolSettings.has(GameFeature::SpritesU32) ? file.getU32() : file.getU16();
        m_dataOffset = file.tell();

        next->ready = true;
        next->dataOffset = m_dataOffset;
        next->fileSize = file.size();
        publish(std::move(next));
        // Set after the publish and before the Lua event, so a script handling the event already
        // finds the sprites loaded and fetchable.
        m_loaded = true;
        fireLoaded("onLoadSpr", path);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", path, e.what());
        return false;
    }
}

bool SpriteManager::loadCwm(const std::string& path)
{
    // A new map rather than a cleared one: fetches still running read the previous one.
    m_cwmIndex = std::make_shared<CwmIndex>();
    m_cwmIndex->max_load_factor(1.0f);

    if (g_gameConfig.getSpriteSize() <= 32) {
        g_logger.error("Change your sprite size to 64x64 or larger for CWM support '{}'", path);
        return false;
    }

    try {
        m_fileName = ResourceManager::guessFilePath(path, "cwm");
        auto next = std::make_shared<Source>();
        next->perThread = usesOwnHandlePerThread();
        next->handles = openHandles(source()->handles, next->perThread);
        FileStream& file = *next->handles.front()->file;

        if (file.getU8() != 1) {
            g_logger.error("Invalid CWM file version - {}", path);
            return false;
        }

        m_spritesCount = file.getU16();
        const uint32_t entries = file.getU32();
        // The count is checked against what the file can hold before it sizes anything.
        const uint32_t room = (file.size() - std::min(file.size(), file.tell())) / MIN_CWM_ENTRY_BYTES;
        // Example: the fields before the directory take 1 + 2 + 4 = 7 bytes, so a 107-byte file
        // has room for 100 / 10 = 10 entries, whatever count it claims. The inner min keeps the
        // unsigned subtraction from wrapping.
        m_cwmIndex->reserve(std::min(entries, room));

        for (uint32_t i = 0; i < entries; ++i) {
            CwmSpriteEntry entry;
            entry.offset = file.getU32();
            entry.size = file.getU32();
            entry.name = file.getString();
            // The file name is the only source of the id. When two names give the same id, the
            // later entry replaces the earlier one.
            entry.id = parseCwmId(entry.name);
            (*m_cwmIndex)[entry.id] = std::move(entry);
        }
        // Entry offsets count from the end of the directory, so this position can be taken only
        // after the last entry was read.
        m_dataOffset = file.tell();

        if (m_spritesCount == 0) {
            g_logger.error("Failed to load sprites from '{}' - no sprites", path);
            return false;
        }

        next->ready = true;
        next->cwm = true;
        next->dataOffset = m_dataOffset;
        next->fileSize = file.size();
        next->cwmIndex = m_cwmIndex;
        publish(std::move(next));
        m_loaded = true;
        fireLoaded("onLoadCWMSpr", path);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", path, e.what());
        return false;
    }
}

// Returns one slot per pool thread. In per-thread mode each slot gets a new handle; otherwise only
// slot 0 does, and the others keep what previous held, or null. The pool size must be at least 1,
// since front() is used.
SpriteManager::HandleList SpriteManager::openHandles(const HandleList& previous, bool perThread) const
{
    const size_t slots = workerPoolSize();
    HandleList handles(previous.begin(), previous.begin() + std::min(previous.size(), slots));
    handles.resize(slots);

    if (!perThread) {
        // One thread reads at a time anyway: serve every read from memory.
        auto handle = std::make_shared<SpriteFileHandle>();
        handle->file = g_resources.openFile(m_fileName);
        handle->file->cache();
        handles.front() = std::move(handle);
        return handles;
    }

    for (auto& slot : handles) {
        slot = std::make_shared<SpriteFileHandle>();
        slot->file = g_resources.openFile(m_fileName);
    }
    return handles;
}

void SpriteManager::openFileHandles()
{
    const auto current = source();
    // The copy keeps the ready flag, offsets and index, so only the handles change. If opening
    // throws, nothing is published and the old source stays in use. After an unload the copy is
    // still not ready, so fetches go on answering null.
    auto next = std::make_shared<Source>(*current);
    next->perThread = usesOwnHandlePerThread();
    next->handles = openHandles(current->handles, next->perThread);
    publish(std::move(next));
}

ImagePtr SpriteManager::fetchSpriteImage(uint32_t id, bool& busy)
{
    // Worker threads fetch too: they read the settings' published snapshot.
    if (g_protocolSettings.snapshot()->usesProtobuf())
        return g_spriteAppearances.fetchSpriteImage(static_cast<int>(id), busy);

    // Held to the end of the call: an unload or reload meanwhile leaves these handles open.
    const auto current = source();
    if (!current->ready || current->handles.empty())
        return nullptr;

    // The mode the handles were opened for, not the setting of the moment: a change of the setting
    // reaches fetches with the reopened handles.
    const size_t slot = current->perThread ? stdext::getThreadId() % current->handles.size() : 0;
    const auto& handle = current->handles[slot];
    if (!handle || !handle->file)
        return nullptr;

    // The exchange tests and claims in one step, so of two threads arriving together only one gets
    // a value other than 1. The loser must not touch the state, which belongs to the holder. busy
    // is not reset here, so the caller has to start it at false.
    if (handle->state.exchange(1, std::memory_order_acquire) == 1) {
        busy = true;
        return nullptr;
    }

    ImagePtr image = current->cwm ? readCwmSprite(id, *handle->file, *current) : readSprSprite(id, *handle->file, *current);
    // The release pairs with the acquire above: the next holder sees the file position this read
    // left behind. The readers turn a std::exception into null, so the handle is freed after a
    // failed read as well.
    handle->state.store(2, std::memory_order_release);
    return image;
}

ImagePtr SpriteManager::readSprSprite(uint32_t id, FileStream& file, const Source& source)
{
    if (id == 0)
        return nullptr;

    // Grown to the largest record met; never shared between threads.
    thread_local std::vector<uint8_t> t_record;

    try {
        const uint64_t fileSize = source.fileSize;
        // Ids start at 1 and table entries take 4 bytes: with a data offset of 8, id 3 is at 8 + 4
        // * 2 = 16. The sum is done in 64 bits so that a huge id cannot wrap back into the file.
        const uint64_t entry = source.dataOffset + 4ull * (id - 1);
        if (entry + 4 > fileSize)
            throw stdext::exception("address table entry past the end of the file");
        file.seek(static_cast<uint32_t>(entry));
        const uint32_t address = file.getU32();
        // A zero address marks a sprite without data; it gives null without a log entry.
        if (address == 0)
            return nullptr;

        if (address + 5ull > fileSize)
            throw stdext::exception("sprite address past the end of the file");
        // The record starts with three bytes that are not used, then a 2-byte data size at +3 and
        // the runs at +5.
        file.seek(address + 3);
        const uint16_t dataSize = file.getU16();
        if (address + 5ull + dataSize > fileSize)
            throw stdext::exception("sprite data past the end of the file");
        // The buffer does not shrink, so it may hold bytes of an earlier sprite past dataSize. The
        // decoder has to be bounded by dataSize, not by the buffer's size.
        if (t_record.size() < dataSize)
            t_record.resize(dataSize);
        if (dataSize > 0 && file.read(t_record.data(), 1, dataSize) != dataSize)
            throw stdext::exception("sprite data past the end of the file");

        const size_t spriteSize = g_gameConfig.getSpriteSize();
        const size_t imageBytes = spriteSize * spriteSize * 4;
        const bool hasAlpha = g_protocolSettings.snapshot()->has(GameFeature::SpritesAlphaChannel);
        const size_t pixelBytes = hasAlpha ? 4 : 3;

        auto image = std::make_shared<Image>(Size(static_cast<int>(spriteSize), static_cast<int>(spriteSize)), 4);
        uint8_t* pixels = image->getPixelData();
        const uint8_t* data = t_record.data();

        size_t read = 0;
        size_t write = 0;
        size_t transparent = 0;
        bool translucent = false;

        if (dataSize >= 4) {
            // Each run is a transparent count, a colored count and the colored pixels. Example for
            // a 32x32 sprite without alpha: counts 1000 and 24 with 72 color bytes make dataSize
            // 76; write goes to 4000, then to 4096, and the image is full.
            do {
                if (write >= imageBytes)
                    break;

                const size_t transparentPixels = readU16(data + read);
                transparent += transparentPixels;
                if (write + 4 * transparentPixels > imageBytes) {
                    transparent += (imageBytes - write) / 4;
                    write = imageBytes;
                    break;
                }
                write += 4 * transparentPixels;

                const size_t coloredPixels = std::min<size_t>(readU16(data + read + 2), MAX_RUN_PIXELS);
                const size_t runEnd = read + 4 + coloredPixels * pixelBytes;
                // A run whose pixels reach past the record is dropped whole, and the rest of the
                // image counts as transparent below.
                if (runEnd > dataSize)
                    break;

                const uint8_t* pixel = data + read + 4;
                // A run longer than the space left is cut at the end of the image; read still
                // moves past it, and the next pass stops on the full image.
                for (size_t i = 0; i < coloredPixels && write + 4 <= imageBytes; ++i, pixel += pixelBytes) {
                    pixels[write] = pixel[0];
                    pixels[write + 1] = pixel[1];
                    pixels[write + 2] = pixel[2];
                    pixels[write + 3] = hasAlpha ? pixel[3] : 255;
                    if (hasAlpha && pixel[3] != 255)
                        translucent = true;
                    write += 4;
                }
                read = runEnd;
            } while (read + 4 <= dataSize);
        }

        // Pixels the runs did not reach count as transparent. Up to four transparent pixels leave
        // the flag unset, unless some pixel has partial alpha.
        transparent += (imageBytes - write) / 4;
        if (translucent || transparent > 4)
            image->setTransparentPixel(true);
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}

ImagePtr SpriteManager::readCwmSprite(uint32_t id, FileStream& file, const Source& source)
{
    if (!source.cwmIndex)
        return nullptr;
    const auto it = source.cwmIndex->find(id);
    // An id missing from the directory gives null without a log entry.
    if (it == source.cwmIndex->end())
        return nullptr;
    const CwmSpriteEntry& entry = it->second;

    try {
        const uint64_t start = static_cast<uint64_t>(source.dataOffset) + entry.offset;
        // Checked before the size allocates anything.
        if (start + entry.size > source.fileSize)
            throw stdext::exception("sprite data past the end of the file");
        file.seek(static_cast<uint32_t>(start));
        std::vector<uint8_t> encoded(entry.size);
        if (entry.size > 0 && file.read(encoded.data(), 1, entry.size) != entry.size)
            throw stdext::exception("sprite data past the end of the file");
        // The record is a complete encoded image, so the size comes from the decoder and not from
        // the configured sprite size.
        ImagePtr image = Image::loadFromMemory(encoded.data(), encoded.size());
        if (!image)
            throw stdext::exception("unable to decode the sprite image");
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}

// m_fileName and m_cwm are left alone, so getFileName and isCwm still answer for the last file.
void SpriteManager::unload()
{
    m_signature = 0;
    m_spritesCount = 0;
    // Fetches still running keep the source they took; its handles close when the last one ends.
    publish(std::make_shared<const Source>());
    m_loaded = false;
}
