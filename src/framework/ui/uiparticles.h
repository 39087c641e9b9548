#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "framework/core/point.h"
#include "framework/graphics/particles/particledeclarations.h"
#include "framework/ui/uiwidget.h"

// A widget that draws particle effects inside its padding rectangle. The effects run in
// g_particles on their own; the widget only holds and draws them.
class UIParticles : public UIWidget
{
public:
    UIParticles() = default;
    // Releases the widget's references only: g_particles keeps running the effects.
    ~UIParticles() override;

    void drawSelf(DrawPoolType drawPane) override;

    void addEffect(std::string_view name);
    void setEffect(std::string_view name);
    void clearEffects();

    const std::vector<ParticleEffectPtr>& getEffects() const { return m_effects; }
    // Fractions of the widget's width and height; both negative means the centre.
    const PointF& getReferencePos() const { return m_referencePos; }
    // Where the effects' origin lies for the widget's current rectangle.
    Point getEffectsOrigin() const;

    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;

private:
    std::vector<ParticleEffectPtr> m_effects;
    PointF m_referencePos{ -1, -1 };
};

using UIParticlesPtr = std::shared_ptr<UIParticles>;
