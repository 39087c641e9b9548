#pragma once

#include <cstdint>
#include <string>

#include "client/declarations.h"
#include "client/outfit.h"
#include "framework/core/position.h"
#include "framework/ui/uiwidget.h"

// Shows one creature, or an outfit on a creature of its own, outside the map. Logic thread, but
// for drawSelf, which runs on the UI pass's worker thread and only reads: the setters give the
// creature the widget's outfit and mark.
class UICreature : public UIWidget
{
public:
    UICreature();
    ~UICreature() override;

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() override;
    // A colour other than white marks the shown creature with it.
    void setImageColor(const Color& color) override;

    void setCreature(const CreaturePtr& creature);
    const CreaturePtr& getCreature() const { return m_creature; }
    void setOutfit(const Outfit& outfit);
    const Outfit& getOutfit() const { return m_outfit; }
    // Also makes the widget a square of that side at its top-left corner.
    void setCreatureSize(uint8_t size);
    uint8_t getCreatureSize() const { return m_creatureSize; }
    // The shown creature's direction; InvalidDirection without one.
    Lmc::Direction getDirection() const;
    void setDirection(Lmc::Direction direction);
    void setCenter(bool centered) { m_centered = centered; }
    bool isCentered() const { return m_centered; }

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;

private:
    void applyShader();
    void syncMark();

    std::string m_shaderName;
    CreaturePtr m_creature;
    uint8_t m_creatureSize{ 0 };
    Lmc::Direction m_direction{ Lmc::South };
    Outfit m_outfit;
    bool m_centered{ true };
};
