#pragma once

#include "client/world/widgets/uithingwidget.h"
#include "framework/core/position.h"

class Missile;

// Shows one missile in one direction outside the map. Draggable. Logic thread only.
class UIMissile : public UIThingWidget<Missile>
{
public:
    // Ids without missile type give id 0, which draws nothing; a new id points the missile south.
    void setMissileId(int id);
    void setMissile(const MissilePtr& missile) { m_thing = missile; }
    void clearMissile() { m_thing = nullptr; }
    const MissilePtr& getMissile() const { return m_thing; }
    int getMissileId() const { return getThingId(); }

    void setMissileVisible(bool visible) { m_thingVisible = visible; }
    bool isMissileVisible() const { return m_thingVisible; }
    // Nothing without a missile; the direction belongs to the missile, not to the widget.
    void setDirection(Lmc::Direction direction);
    Lmc::Direction getDirection() const;

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;
};
