/*
 * Lets scripts and styles choose the missile a widget shows and turn it, acting on the m_thing
 * pointer inherited from UIThingWidget.
 */
#include "client/world/widgets/uimissile.h"

#include "client/world/model/missile.h"
#include "framework/ztml/ztmlnode.h"

void UIMissile::setMissileId(int id)
{
    setThingId(id);
    if (m_thing)
        m_thing->setDirection(Lmc::South);
}

void UIMissile::setDirection(Lmc::Direction direction)
{
    // Lasts until the next setMissileId, which turns the missile south again, so set the id first.
    if (m_thing)
        m_thing->setDirection(direction);
}

Lmc::Direction UIMissile::getDirection() const { return m_thing ? m_thing->getDirection() : Lmc::InvalidDirection; }

void UIMissile::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    for (const ZTMLNodePtr& node : styleNode->children()) {
        // Nodes taken by applyThingStyle are not examined further.
        if (node->isNull() || applyThingStyle("missile", node))
            continue;
        if (node->tag() == "direction")
            setDirection(static_cast<Lmc::Direction>(node->value<int>()));
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
