/*
 * Hands out atlas space by best fit. Each free rectangle sits in two ordered containers that must
 * hold the same members, so adding and erasing touch both. A request walks the height buckets
 * upward, removes the winner and returns the unused parts through addFreeRect.
 */
#include "framework/graphics/images/textureatlaspacker.h"

#include <climits>

void TextureAtlasPacker::addFreeRect(const FreeRect& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    m_free.insert(rect);
    m_byHeight[rect.height].insert(rect);
}

void TextureAtlasPacker::erase(const FreeRect& rect)
{
    m_free.erase(rect);
    const auto bucket = m_byHeight.find(rect.height);
    bucket->second.erase(rect);
    if (bucket->second.empty())
        m_byHeight.erase(bucket);
}

std::optional<TextureAtlasPacker::FreeRect> TextureAtlasPacker::take(int width, int height)
{
    std::optional<FreeRect> best;
    const auto before = [](const FreeRect& a, const FreeRect& b) {
        return std::make_tuple(a.area(), a.layer, a.y, a.x) < std::make_tuple(b.area(), b.layer, b.y, b.x);
    };
    for (auto bucket = m_byHeight.lower_bound(height); bucket != m_byHeight.end(); ++bucket) {
        // Every rectangle from here on has an area of at least this.
        if (best && int64_t(bucket->first) * width > best->area())
            break;
        // The height takes no part in this order, and a layer of INT_MIN sorts first, so the
        // search lands on the narrowest rectangle that is wide enough.
        const auto fit = bucket->second.lower_bound(FreeRect{ INT_MIN, INT_MIN, width, 0, INT_MIN });
        if (fit != bucket->second.end() && (!best || before(*fit, *best)))
            best = *fit;
    }
    if (!best)
        return std::nullopt;

    const FreeRect found = *best;
    erase(found);
    // Taking 30×20 from 100×50 leaves 70×20 to the right, 30×30 below and 70×30 in the corner. An
    // exact fit leaves only empty parts, which addFreeRect drops.
    addFreeRect({ found.x + width, found.y, found.width - width, height, found.layer });
    addFreeRect({ found.x, found.y + height, width, found.height - height, found.layer });
    addFreeRect({ found.x + width, found.y + height, found.width - width, found.height - height, found.layer });
    return found;
}
