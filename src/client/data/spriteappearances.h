#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "client/sharedsnapshot.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"

// One LZMA-compressed 384 x 384 sheet of sprites of one size; its pixels load on first use.
class SpriteSheet
{
public:
    static constexpr int SIZE = 384;
    static constexpr size_t PIXEL_BYTES = SIZE * SIZE * 4;

    SpriteSheet(int firstId, int lastId, int spriteType, std::string file) :
        firstId(firstId), lastId(lastId), spriteType(spriteType), file(std::move(file)) { }
    // Logs how often a damaged sheet failed, once, when the last list holding it lets it go.
    ~SpriteSheet();

    // Sprite size of the layout; 32 x 32 for an index outside the table.
    Size getSpriteSize() const;
    int getSpritesCount() const;

    int firstId{ 0 };
    int lastId{ 0 };
    int spriteType{ 0 };
    std::atomic<int32_t> state{ 0 }; // 0 not loaded, 1 loading, 2 loaded
    // A damaged sheet fails every fetch of its sprites: the first failure is logged, the rest
    // are counted and the count is logged when the sheet goes.
    std::atomic<uint32_t> failedFetches{ 0 };
    std::unique_ptr<uint8_t[]> pixels;
    std::string file;
};

// The sprite sheets of the protobuf assets, registered by the catalogue loader.
class SpriteAppearances
{
public:
    void reserveSheets();
    // Empties the list (a catalogue load that fails puts the earlier one back).
    void unload();
    void addSpriteSheet(const SpriteSheetPtr& sheet);
    // Replaces the whole list at once (the catalogue loader).
    void setSheets(std::shared_ptr<const std::vector<SpriteSheetPtr>> sheets) { m_sheets.store(std::move(sheets)); }

    ImagePtr fetchSpriteImage(int id, bool& busy);
    bool loadSheetPixels(const SpriteSheetPtr& sheet);
    SpriteSheetPtr getSheetBySpriteId(int id) const;

    void saveSpriteToFile(int id, const std::string& file);
    void saveSheetToFileBySprite(int id, const std::string& file);

    int getSpritesCount() const { return m_spritesCount; }
    void setSpritesCount(int count) { m_spritesCount = count; }
    const std::string& getPath() const { return m_path; }
    void setPath(const std::string& path) { m_path = path; }
    size_t getSheetCount() const;

    // The list as it stands; fetches on worker threads hold the snapshot they read.
    std::shared_ptr<const std::vector<SpriteSheetPtr>> getSheets() const { return m_sheets.load(); }

private:
    int m_spritesCount{ 0 };
    std::string m_path;
    // Changed on the logic thread only, by publishing a new list.
    SharedSnapshot<std::vector<SpriteSheetPtr>> m_sheets{ std::make_shared<const std::vector<SpriteSheetPtr>>() };
};

extern SpriteAppearances g_spriteAppearances;
