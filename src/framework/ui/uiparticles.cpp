/*
 * Draws particle effects clipped to the widget's padding rectangle and shifted to an origin worked
 * out from a pair of fractions. Styles and callers add effects by name; g_particles creates them,
 * and m_effects holds shared pointers that drawSelf renders in the order they were added. Clearing
 * also takes the effects out of g_particles, which destroying the widget does not do.
 */
#include "framework/ui/uiparticles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/ztml/ztmlnode.h"

UIParticles::~UIParticles() = default;

void UIParticles::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    UIWidget::drawSelf(drawPane);

    // The clip rectangle and the transform belong to the shared draw pool, so both are put back
    // below; otherwise later widgets would be drawn cut and shifted.
    const Rect oldClipRect = g_drawPool.getClipRect();
    g_drawPool.setClipRect(getPaddingRect());
    g_drawPool.pushTransformMatrix();
    g_drawPool.translate(getEffectsOrigin());

    for (const ParticleEffectPtr& effect : m_effects)
        effect->render();

    g_drawPool.popTransformMatrix();
    g_drawPool.setClipRect(oldClipRect);
}

Point UIParticles::getEffectsOrigin() const
{
    const Rect& rect = getRect();
    if (m_referencePos.x < 0 && m_referencePos.y < 0)
        return rect.center();

    // A single negative fraction is still a fraction: only both negative mean the centre. The
    // widget may span int's range: the point is worked out in doubles and held there.
    const auto at = [](int start, int end, float fraction) {
        // Edges are inclusive, hence the + 1: left 10, right 109 and fraction 0.5 give 10 + 100 *
        // 0.5 = 60.
        const double value = start + (static_cast<double>(end) - start + 1) * fraction;
        // NaN passes through std::clamp, and casting it to int is undefined, so it becomes the
        // start edge.
        return std::isnan(value) ? start : static_cast<int>(std::clamp(value, double{ INT_MIN }, double{ INT_MAX }));
    };
    return Point(at(rect.left(), rect.right(), m_referencePos.x), at(rect.top(), rect.bottom(), m_referencePos.y));
}

void UIParticles::addEffect(std::string_view name)
{
    // The manager logs why an effect could not be made.
    if (const ParticleEffectPtr effect = g_particles.createEffect(std::string(name)))
        m_effects.push_back(effect);
}

void UIParticles::setEffect(std::string_view name)
{
    clearEffects();
    addEffect(name);
}

void UIParticles::clearEffects()
{
    for (const ParticleEffectPtr& effect : m_effects)
        g_particles.removeEffect(effect);
    m_effects.clear();
}

void UIParticles::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);

    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "effect")
            addEffect(node->value());
        else if (node->tag() == "reference-pos")
            m_referencePos = node->value<PointF>();
    }
}
