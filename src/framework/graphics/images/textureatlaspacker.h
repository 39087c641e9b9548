#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>

// Free space of one kind of atlas layers: a best-fit search over free rectangles with guillotine
// splitting. Rectangles are never merged and layers never shrink. No OpenGL; main thread.
class TextureAtlasPacker
{
public:
    struct FreeRect
    {
        int x{ 0 }, y{ 0 }, width{ 0 }, height{ 0 }, layer{ 0 };

        int64_t area() const { return int64_t(width) * height; }
        bool operator==(const FreeRect&) const = default;
    };

    // Adds a free rectangle; empty ones are ignored.
    void addFreeRect(const FreeRect& rect);
    // Takes the free rectangle of the smallest area that holds width × height, the first in
    // (layer, y, x) order among equal areas; splits off the rest and returns it. None when
    // nothing fits (the caller adds a layer and tries again).
    std::optional<FreeRect> take(int width, int height);

    size_t freeCount() const { return m_free.size(); }

private:
    // Layer, then area, then y, then x.
    struct ByLayer
    {
        bool operator()(const FreeRect& a, const FreeRect& b) const
        {
            return std::make_tuple(a.layer, a.area(), a.y, a.x) < std::make_tuple(b.layer, b.area(), b.y, b.x);
        }
    };
    // Within one height the area follows the width: width, then layer, y, x.
    struct ByWidth
    {
        bool operator()(const FreeRect& a, const FreeRect& b) const
        {
            return std::make_tuple(a.width, a.layer, a.y, a.x) < std::make_tuple(b.width, b.layer, b.y, b.x);
        }
    };

    void erase(const FreeRect& rect);

    std::set<FreeRect, ByLayer> m_free;
    // The same rectangles by height, so that the search visits only heights that can hold the
    // request and stops once a height's narrowest fit cannot beat the best area found.
    std::map<int, std::set<FreeRect, ByWidth>> m_byHeight;
};
