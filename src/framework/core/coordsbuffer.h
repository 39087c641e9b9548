#pragma once

#include <cstddef>
#include <vector>

#include "framework/core/rect.h"

// Vertex and texture-coordinate arrays, two floats (x, y) per point; point n of the texture
// coordinates belongs to vertex n. The caller must be the buffer's only user while it changes.
class CoordsBuffer
{
public:
    CoordsBuffer();
    // Room for `floats` floats in each array.
    explicit CoordsBuffer(size_t floats);

    // Two triangles of `dest` in drawing coordinates and, when `src` is valid, of `src` in
    // texture pixels (not normalised).
    void addTexturedRect(const TRect<int>& dest, const TRect<int>& src);
    // Raw points, for triangles, outlines and quads whose texture corners are not a rectangle.
    void addVertex(float x, float y);
    void addTextureCoord(float u, float v);
    void append(const CoordsBuffer& other);
    // Appends floats [vertexBegin, vertexBegin + vertexFloats) of the other's vertices and
    // [textureBegin, textureBegin + textureFloats) of its texture coordinates; the other may
    // be this buffer.
    void appendSlice(const CoordsBuffer& other, size_t vertexBegin, size_t vertexFloats, size_t textureBegin, size_t textureFloats);
    // Empties both arrays but keeps their room: the draw pools recycle buffers.
    void clear();

    const std::vector<float>& getVertexArray() const { return m_vertices; }
    const std::vector<float>& getTextureCoordArray() const { return m_textureCoords; }
    int getVertexCount() const { return static_cast<int>(m_vertices.size() / 2); }

private:
    std::vector<float> m_vertices;
    std::vector<float> m_textureCoords;
};
