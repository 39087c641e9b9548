/*
 * Lends coordinate buffers for a frame, adding one only when all are in use; clear empties the
 * used ones for reuse.
 */
#include "framework/graphics/drawing/framecoords.h"

CoordsBuffer& FrameCoords::takeGroupStore()
{
    if (m_usedGroups == m_groups.size())
        m_groups.push_back(std::make_unique<CoordsBuffer>());
    return *m_groups[m_usedGroups++];
}

void FrameCoords::clear()
{
    for (CoordsBuffer& store : m_orders)
        store.clear();
    for (size_t i = 0; i < m_usedGroups; ++i)
        m_groups[i]->clear();
    m_usedGroups = 0;
}
