#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/sharedsnapshot.h"
#include "framework/graphics/declarations.h"

class FileStream;

// One open handle on the sprite file with its use state (0 never used, 1 in use, 2 free again).
struct SpriteFileHandle
{
    std::shared_ptr<FileStream> file;
    std::atomic<uint32_t> state{ 0 };
};

struct CwmSpriteEntry
{
    std::string name;
    uint32_t offset{ 0 };
    uint32_t size{ 0 };
    uint32_t id{ 0 };
};

// The pixels of a sprite by id, from the sprite file (.spr or CWM) or, with protobuf assets, from
// the sprite sheets. fetchSpriteImage runs on any thread without a lock: each worker thread reads
// through its own handle and a thread that finds its handle taken answers busy.
class SpriteManager
{
public:
    bool loadSpr(std::string file);
    void unload();
    // (Re)opens the handles on the current file name; throws stdext::exception when it cannot be opened.
    void openFileHandles();

    // Sets busy (and answers null) when the handle or sheet needed is in use by another thread.
    ImagePtr fetchSpriteImage(uint32_t id, bool& busy);

    bool isLoaded() const { return m_loaded; }
    bool isCwm() const { return m_cwm; }
    uint32_t getSignature() const { return m_signature; }
    int getSpritesCount() const { return static_cast<int>(m_spritesCount); }
    const std::string& getFileName() const { return m_fileName; }

private:
    using HandleList = std::vector<std::shared_ptr<SpriteFileHandle>>;
    using CwmIndex = std::unordered_map<uint32_t, CwmSpriteEntry>;

    // Everything a fetch reads, published whole: a fetch on a worker thread keeps the handles,
    // offsets and index it started with while the logic thread reloads or unloads.
    struct Source
    {
        HandleList handles;
        bool ready{ false }; // the header of the file behind the handles was read
        bool cwm{ false };
        bool perThread{ false }; // one handle per worker thread, else the cached one in slot 0
        uint32_t dataOffset{ 0 };
        uint32_t fileSize{ 0 }; // read once: asking the file costs a system call per fetch
        std::shared_ptr<const CwmIndex> cwmIndex;
    };

    bool loadSprFile(const std::string& path);
    bool loadCwm(const std::string& path);
    HandleList openHandles(const HandleList& previous, bool perThread) const;
    std::shared_ptr<const Source> source() const { return m_source.load(); }
    void publish(std::shared_ptr<const Source> source) { m_source.store(std::move(source)); }
    static ImagePtr readSprSprite(uint32_t id, FileStream& file, const Source& source);
    static ImagePtr readCwmSprite(uint32_t id, FileStream& file, const Source& source);

    std::string m_fileName;
    bool m_cwm{ false };
    bool m_loaded{ false };
    uint32_t m_signature{ 0 };
    uint32_t m_spritesCount{ 0 };
    uint32_t m_dataOffset{ 0 };
    std::shared_ptr<CwmIndex> m_cwmIndex{ std::make_shared<CwmIndex>() };
    // Changed on the logic thread only, by publishing a new source.
    SharedSnapshot<Source> m_source{ std::make_shared<const Source>() };
};

extern SpriteManager g_sprites;
