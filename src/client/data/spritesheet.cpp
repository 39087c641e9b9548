#include "client/data/spriteappearances.h"

#include <array>

#include "framework/core/logger.h"

namespace {

// Sprite sizes by layout index.
constexpr std::array<Size, 36> LAYOUTS{ {
    { 32, 32 },
    { 32, 64 },
    { 64, 32 },
    { 64, 64 },
    { 32, 96 },
    { 32, 128 },
    { 32, 192 },
    { 32, 384 },
    { 64, 96 },
    { 64, 128 },
    { 64, 192 },
    { 64, 384 },
    { 96, 32 },
    { 96, 64 },
    { 96, 96 },
    { 96, 128 },
    { 96, 192 },
    { 96, 384 },
    { 128, 32 },
    { 128, 64 },
    { 128, 96 },
    { 128, 128 },
    { 128, 192 },
    { 128, 384 },
    { 192, 32 },
    { 192, 64 },
    { 192, 96 },
    { 192, 128 },
    { 192, 192 },
    { 192, 384 },
    { 384, 32 },
    { 384, 64 },
    { 384, 96 },
    { 384, 128 },
    { 384, 192 },
    { 384, 384 },
} };

}

SpriteSheet::~SpriteSheet()
{
    // The last holder may be a fetch on a worker thread; the logger takes any thread.
    if (const uint32_t failed = failedFetches.load(std::memory_order_relaxed))
        g_logger.error("Sprite sheet '{}' could not be loaded for {} sprite fetches", file, failed);
}

Size SpriteSheet::getSpriteSize() const
{
    if (spriteType < 0 || spriteType >= static_cast<int>(LAYOUTS.size()))
        return { 32, 32 };
    return LAYOUTS[spriteType];
}

int SpriteSheet::getSpritesCount() const
{
    const Size size = getSpriteSize();
    return (SIZE / size.width()) * (SIZE / size.height());
}

void SpriteAppearances::reserveSheets()
{
    auto sheets = std::make_shared<std::vector<SpriteSheetPtr>>(*getSheets());
    sheets->reserve(4000);
    m_sheets.store(std::move(sheets));
}

void SpriteAppearances::unload()
{
    auto sheets = std::make_shared<std::vector<SpriteSheetPtr>>();
    sheets->reserve(4000);
    m_sheets.store(std::move(sheets));
}

void SpriteAppearances::addSpriteSheet(const SpriteSheetPtr& sheet)
{
    // Copy on write: a fetch on a worker thread keeps reading the list it took.
    const auto current = getSheets();
    auto sheets = std::make_shared<std::vector<SpriteSheetPtr>>();
    sheets->reserve(std::max<size_t>(current->capacity(), current->size() + 1));
    *sheets = *current;
    sheets->push_back(sheet);
    m_sheets.store(std::move(sheets));
}

SpriteSheetPtr SpriteAppearances::getSheetBySpriteId(int id) const
{
    // Named: a temporary in the loop head would let go of the list before the loop ends.
    const auto sheets = getSheets();
    for (const auto& sheet : *sheets) {
        if (id >= sheet->firstId && id <= sheet->lastId)
            return sheet;
    }
    return nullptr;
}

size_t SpriteAppearances::getSheetCount() const
{
    return getSheets()->size();
}
