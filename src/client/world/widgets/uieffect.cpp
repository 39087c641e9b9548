/*
 * Offers each non-null style node to applyThingStyle under the "effect" prefix before the base
 * widget reads them.
 */
#include "client/world/widgets/uieffect.h"

#include "framework/ztml/ztmlnode.h"

void UIEffect::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (!node->isNull())
            applyThingStyle("effect", node);
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
