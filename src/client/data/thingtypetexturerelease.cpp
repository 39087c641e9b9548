#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"

namespace {

// A minute without use frees a type's textures; each look covers a slice of one category so
// that the housekeeping stays cheap per call.
constexpr int64_t TEXTURE_IDLE_MILLIS = 60000;
constexpr size_t TYPES_PER_LOOK = 500;

} // namespace

void ThingTypeManager::releaseUnusedTextures(int64_t now)
{
    if (m_releaseCategory >= ThingLastCategory) {
        m_releaseCategory = 0;
        m_releaseIndex = 0;
    }

    const ThingTypeList& types = m_thingTypes[m_releaseCategory];
    const size_t end = std::min(types.size(), m_releaseIndex + TYPES_PER_LOOK);
    for (size_t i = m_releaseIndex; i < end; ++i) {
        if (types[i])
            types[i]->releaseUnusedTexture(now, TEXTURE_IDLE_MILLIS);
    }

    if (end >= types.size()) {
        m_releaseCategory = static_cast<uint8_t>((m_releaseCategory + 1) % ThingLastCategory);
        m_releaseIndex = 0;
    } else {
        m_releaseIndex = end;
    }
}
