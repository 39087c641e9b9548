#pragma once

#include "client/world/widgets/uithingwidget.h"

class Effect;

// Shows one effect outside the map. Draggable. Logic thread only.
class UIEffect : public UIThingWidget<Effect>
{
public:
    // An id without effect type leaves the effect as it was.
    void setEffectId(int id) { setThingId(id); }
    void setEffect(const EffectPtr& effect) { m_thing = effect; }
    void clearEffect() { m_thing = nullptr; }
    const EffectPtr& getEffect() const { return m_thing; }
    int getEffectId() const { return getThingId(); }

    void setEffectVisible(bool visible) { m_thingVisible = visible; }
    bool isEffectVisible() const { return m_thingVisible; }

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;
};
