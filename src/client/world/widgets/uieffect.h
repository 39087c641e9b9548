#pragma once

#include <string>

#include "client/declarations.h"
#include "framework/ui/uiwidget.h"

// Shows one effect outside the map. Draggable. Logic thread only.
class UIEffect : public UIWidget
{
public:
    UIEffect();
    ~UIEffect() override;

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() override;

    void setEffectId(int id);
    void setEffect(const EffectPtr& effect) { m_effect = effect; }
    void clearEffect() { m_effect = nullptr; }
    const EffectPtr& getEffect() const { return m_effect; }
    int getEffectId() const;

    void setEffectVisible(bool visible) { m_effectVisible = visible; }
    bool isEffectVisible() const { return m_effectVisible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;

private:
    std::string m_shaderName;
    EffectPtr m_effect;
    bool m_virtual{ false };
    bool m_effectVisible{ true };
};
