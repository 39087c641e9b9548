#include "framework/core/coordsbuffer.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr size_t INITIAL_CAPACITY = 64;
constexpr size_t RECT_FLOATS = 12;

// Corners of the rectangle's pixels: right + 1 and bottom + 1 lie just past its last
// column and row, so w × h pixels span exactly w × h units; past the last pixel of int's
// range too.
std::array<float, RECT_FLOATS> rectTriangles(const TRect<int>& rect)
{
    const auto x1 = static_cast<float>(rect.left());
    const auto y1 = static_cast<float>(rect.top());
    const auto x2 = static_cast<float>(int64_t{ rect.right() } + 1);
    const auto y2 = static_cast<float>(int64_t{ rect.bottom() } + 1);
    return { x1, y1, x2, y1, x1, y2, x1, y2, x2, y1, x2, y2 };
}

// Growth is by half the capacity (not the library's doubling) since the draw pools keep many
// buffers alive and most stay small.
void reserveFor(std::vector<float>& array, size_t extra)
{
    const size_t needed = array.size() + extra;
    if (needed > array.capacity())
        array.reserve(std::max(array.capacity() + array.capacity() / 2, needed));
}

template<typename Range>
void appendTo(std::vector<float>& array, const Range& values)
{
    reserveFor(array, values.size());
    array.insert(array.end(), values.begin(), values.end());
}

} // namespace

CoordsBuffer::CoordsBuffer() :
    CoordsBuffer(INITIAL_CAPACITY) { }

CoordsBuffer::CoordsBuffer(size_t floats)
{
    m_vertices.reserve(floats);
    m_textureCoords.reserve(floats);
}

void CoordsBuffer::addTexturedRect(const TRect<int>& dest, const TRect<int>& src)
{
    appendTo(m_vertices, rectTriangles(dest));
    if (src.isValid())
        appendTo(m_textureCoords, rectTriangles(src));
}

void CoordsBuffer::addVertex(float x, float y) { appendTo(m_vertices, std::array<float, 2>{ x, y }); }

void CoordsBuffer::addTextureCoord(float u, float v) { appendTo(m_textureCoords, std::array<float, 2>{ u, v }); }

void CoordsBuffer::append(const CoordsBuffer& other)
{
    appendTo(m_vertices, other.m_vertices);
    appendTo(m_textureCoords, other.m_textureCoords);
}

void CoordsBuffer::appendSlice(const CoordsBuffer& other, size_t vertexBegin, size_t vertexFloats, size_t textureBegin, size_t textureFloats)
{
    const auto copy = [](std::vector<float>& array, const std::vector<float>& source, size_t begin, size_t count) {
        const size_t end = array.size();
        reserveFor(array, count);
        array.resize(end + count);
        // Read after the resize: the source may be the array itself.
        std::copy_n(source.data() + begin, count, array.data() + end);
    };
    copy(m_vertices, other.m_vertices, vertexBegin, vertexFloats);
    copy(m_textureCoords, other.m_textureCoords, textureBegin, textureFloats);
}

void CoordsBuffer::clear()
{
    m_vertices.clear();
    m_textureCoords.clear();
}
