#pragma once

#include <string>

#include "client/declarations.h"
#include "framework/core/position.h"
#include "framework/ui/uiwidget.h"

// Shows one missile in one direction outside the map. Draggable. Logic thread only.
class UIMissile : public UIWidget
{
public:
    UIMissile();
    ~UIMissile() override;

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() override;

    void setMissileId(int id);
    void setMissile(const MissilePtr& missile) { m_missile = missile; }
    void clearMissile() { m_missile = nullptr; }
    const MissilePtr& getMissile() const { return m_missile; }
    int getMissileId() const;

    void setMissileVisible(bool visible) { m_missileVisible = visible; }
    bool isMissileVisible() const { return m_missileVisible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }
    // Nothing without a missile; the direction belongs to the missile, not to the widget.
    void setDirection(Lmc::Direction direction);
    Lmc::Direction getDirection() const;

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;

private:
    std::string m_shaderName;
    MissilePtr m_missile;
    bool m_virtual{ false };
    bool m_missileVisible{ true };
};
