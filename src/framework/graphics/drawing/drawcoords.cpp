/*
 * Lets draw objects share one vertex store by keeping offsets and lengths, counted in floats, into
 * its two arrays. Recording runs in three steps: openAtEnd makes the slice the last run of the
 * store, the points are written, and closeAtEnd takes the new lengths from the arrays. A slice
 * needs a store before it is recorded into.
 */
#include "framework/graphics/drawing/drawcoords.h"

#include "framework/graphics/drawing/coordsshapes.h"

DrawCoords::DrawCoords(CoordsBuffer& store, bool wholeStore) :
    m_store(&store)
{
    if (wholeStore) {
        m_vertexFloats = TO_END;
        m_textureFloats = TO_END;
    } else {
        m_vertexOffset = static_cast<uint32_t>(store.getVertexArray().size());
        m_textureOffset = static_cast<uint32_t>(store.getTextureCoordArray().size());
    }
}

std::span<const float> DrawCoords::getVertexArray() const
{
    if (!m_store)
        return {};
    const std::span<const float> all(m_store->getVertexArray());
    // The span points into the store's array, so it must not be kept while the store is being
    // recorded into.
    return m_vertexFloats == TO_END ? all : all.subspan(m_vertexOffset, m_vertexFloats);
}

std::span<const float> DrawCoords::getTextureCoordArray() const
{
    if (!m_store)
        return {};
    const std::span<const float> all(m_store->getTextureCoordArray());
    return m_textureFloats == TO_END ? all : all.subspan(m_textureOffset, m_textureFloats);
}

bool DrawCoords::isLast() const
{
    // Both arrays have to end with this slice: growing it past another slice's floats would break
    // the run.
    return m_vertexFloats == TO_END
        || (m_vertexOffset + m_vertexFloats == m_store->getVertexArray().size()
            && m_textureOffset + m_textureFloats == m_store->getTextureCoordArray().size());
}

CoordsBuffer& DrawCoords::openAtEnd()
{
    if (!isLast()) {
        // The ends are read before the copy moves them; they become the new offsets.
        const auto vertexEnd = static_cast<uint32_t>(m_store->getVertexArray().size());
        const auto textureEnd = static_cast<uint32_t>(m_store->getTextureCoordArray().size());
        m_store->appendSlice(*m_store, m_vertexOffset, m_vertexFloats, m_textureOffset, m_textureFloats);
        m_vertexOffset = vertexEnd;
        m_textureOffset = textureEnd;
    }
    return *m_store;
}

void DrawCoords::closeAtEnd()
{
    if (m_vertexFloats == TO_END)
        return;
    // A slice starting at float 24 of an array that has grown to 36 is 12 floats long, or 6
    // vertices.
    m_vertexFloats = static_cast<uint32_t>(m_store->getVertexArray().size()) - m_vertexOffset;
    m_textureFloats = static_cast<uint32_t>(m_store->getTextureCoordArray().size()) - m_textureOffset;
}

void DrawCoords::add(const DrawMethod& method)
{
    coords::add(openAtEnd(), method);
    closeAtEnd();
}

void DrawCoords::append(const CoordsBuffer& coords)
{
    openAtEnd().append(coords);
    closeAtEnd();
}

void DrawCoords::append(const DrawCoords& other)
{
    // This slice moves first: the other's offsets stay valid when both share the store.
    CoordsBuffer& store = openAtEnd();
    const bool whole = other.m_vertexFloats == TO_END;
    store.appendSlice(*other.m_store, whole ? 0 : other.m_vertexOffset, other.getVertexArray().size(),
        whole ? 0 : other.m_textureOffset, other.getTextureCoordArray().size());
    closeAtEnd();
}
