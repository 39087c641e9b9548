#include "client/world/widgets/uieffect.h"

#include <algorithm>

#include "client/data/gameconfig.h"
#include "client/world/model/effect.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/ztml/ztmlnode.h"

namespace {
constexpr float MIN_VISIBLE_ALPHA = 0.003f;
}

UIEffect::UIEffect() { setDraggable(true); }

UIEffect::~UIEffect() = default;

void UIEffect::setEffectId(int id)
{
    if (id == 0) {
        m_effect = nullptr;
        return;
    }
    if (!m_effect)
        m_effect = Effect::create();
    // An id without effect type leaves the effect as it was.
    m_effect->setId(static_cast<uint32_t>(id));
    m_effect->setShader(m_shaderName);
}

int UIEffect::getEffectId() const { return m_effect ? static_cast<int>(m_effect->getId()) : 0; }

void UIEffect::setShader(const std::string& name)
{
    m_shaderName = name;
    if (m_effect)
        m_effect->setShader(name);
}

bool UIEffect::hasShader() { return m_effect && m_effect->getShaderId() != 0 && g_shaders.getShaderById(m_effect->getShaderId()); }

void UIEffect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);

    DrawPool* pool = g_drawPool.getCurrentPool();
    if (m_effectVisible && m_effect && pool)
        m_effect->drawThroughFrameBuffer(*pool, m_effect->getExactSize(0, 0, 0, 0, 0), getPaddingRect());

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIEffect::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "effect-id")
            setEffectId(node->value<int>());
        else if (tag == "effect-visible")
            setEffectVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
    }

    UIWidget::onStyleApply(styleName, styleNode);
}
