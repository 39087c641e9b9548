#pragma once

#include <cstdint>
#include <span>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/drawmethod.h"

// The points of one draw object: a slice of a vertex store that its frame owns, or all of a
// store the object has to itself (the merged states of a grouping pool). Objects of one draw
// order share a store, so a frame fills a few long arrays instead of one buffer per object.
//
// Pointer-like (tested, then read through ->) so that readers use it as they would a buffer.
class DrawCoords
{
public:
    DrawCoords() = default;
    // An empty slice at the end of `store`; `wholeStore`: the slice is all of the store.
    DrawCoords(CoordsBuffer& store, bool wholeStore);

    explicit operator bool() const { return m_store != nullptr; }
    const DrawCoords* operator->() const { return this; }

    std::span<const float> getVertexArray() const;
    std::span<const float> getTextureCoordArray() const;
    int getVertexCount() const { return static_cast<int>(getVertexArray().size() / 2); }
    const CoordsBuffer* getStore() const { return m_store; }

    // Recording: the slice grows by the new points. A slice that is no longer the last one
    // of its store moves to the end first, so that it stays one run.
    void add(const DrawMethod& method);
    void append(const CoordsBuffer& coords);
    void append(const DrawCoords& other);

private:
    static constexpr uint32_t TO_END = UINT32_MAX;

    bool isLast() const;
    CoordsBuffer& openAtEnd();
    void closeAtEnd();

    CoordsBuffer* m_store{ nullptr };
    uint32_t m_vertexOffset{ 0 };
    uint32_t m_vertexFloats{ 0 };
    uint32_t m_textureOffset{ 0 };
    uint32_t m_textureFloats{ 0 };
};
