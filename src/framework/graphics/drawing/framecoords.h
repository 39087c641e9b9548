#pragma once

#include <array>
#include <memory>
#include <vector>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/drawpooltype.h"

// The vertex stores of one frame of a pool: one per draw order, sliced by the order's draw
// objects, and one per merged state of a grouping pool. They travel with the frame's object
// list from the recording thread to the replay and back, and keep their room between frames.
class FrameCoords
{
public:
    CoordsBuffer& getOrderStore(DrawOrder order) { return m_orders[order]; }
    // An empty store of its own for one merged state.
    CoordsBuffer& takeGroupStore();
    // Empties the stores but keeps their room: the next frame recorded into them allocates
    // nothing once it is no larger.
    void clear();

private:
    std::array<CoordsBuffer, LAST_DRAW_ORDER> m_orders;
    std::vector<std::unique_ptr<CoordsBuffer>> m_groups;
    size_t m_usedGroups{ 0 };
};
