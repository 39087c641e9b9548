#pragma once

#include <string>

#include "framework/graphics/particles/particledeclarations.h"
#include "framework/lua/luaobject.h"
#include "framework/ztml/declarations.h"

// A named effect of a particle document. Only the name and the description are read at import;
// the systems are read from the kept copy of the "Effect" node each time an effect is created,
// so every effect draws its own random affector timings.
class ParticleEffectType : public LuaObject
{
public:
    // Keeps a deep copy of the node and takes its "name" and "description".
    void load(const ZTMLNodePtr& node);

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    // Null for a type made empty rather than loaded.
    const ZTMLNodePtr& getNode() const { return m_node; }

private:
    std::string m_name;
    std::string m_description;
    ZTMLNodePtr m_node;
};
