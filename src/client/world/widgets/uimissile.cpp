#include "client/world/widgets/uimissile.h"

#include <algorithm>

#include "client/data/gameconfig.h"
#include "client/world/model/missile.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/ztml/ztmlnode.h"

namespace {
constexpr float MIN_VISIBLE_ALPHA = 0.003f;
}

UIMissile::UIMissile() { setDraggable(true); }

UIMissile::~UIMissile() = default;

void UIMissile::setMissileId(int id)
{
    if (id == 0) {
        m_missile = nullptr;
        return;
    }
    if (!m_missile)
        m_missile = Missile::create();
    // Ids without missile type give id 0, which draws nothing.
    m_missile->setId(static_cast<uint32_t>(id));
    m_missile->setDirection(Lmc::South);
    m_missile->setShader(m_shaderName);
}

int UIMissile::getMissileId() const { return m_missile ? static_cast<int>(m_missile->getId()) : 0; }

void UIMissile::setDirection(Lmc::Direction direction)
{
    if (m_missile)
        m_missile->setDirection(direction);
}

Lmc::Direction UIMissile::getDirection() const { return m_missile ? m_missile->getDirection() : Lmc::InvalidDirection; }

void UIMissile::setShader(const std::string& name)
{
    m_shaderName = name;
    if (m_missile)
        m_missile->setShader(name);
}

bool UIMissile::hasShader() { return m_missile && m_missile->getShaderId() != 0 && g_shaders.getShaderById(m_missile->getShaderId()); }

void UIMissile::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);

    DrawPool* pool = g_drawPool.getCurrentPool();
    if (m_missileVisible && m_missile && pool)
        m_missile->drawThroughFrameBuffer(*pool, m_missile->getExactSize(0, 0, 0, 0, 0), getPaddingRect());

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIMissile::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "missile-id")
            setMissileId(node->value<int>());
        else if (tag == "missile-visible")
            setMissileVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "direction")
            setDirection(static_cast<Lmc::Direction>(node->value<int>()));
    }

    UIWidget::onStyleApply(styleName, styleNode);
}
