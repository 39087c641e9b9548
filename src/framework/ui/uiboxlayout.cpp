#include "framework/ui/uiboxlayout.h"

#include "framework/core/services/eventdispatcher.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

void UIBoxLayout::applyStyle(const ZTMLNodePtr& styleNode)
{
    for (const auto& node : styleNode->children()) {
        if (node->tag() == "spacing")
            setSpacing(static_cast<int8_t>(node->value<int>()));
        else if (node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}

void UIBoxLayout::setSpacing(int8_t spacing)
{
    m_spacing = spacing;
    update();
}

void UIBoxLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    // A resize still queued is no longer wanted.
    if (!fitChildren)
        m_fitSize.reset();
    update();
}

void UIBoxLayout::fitParentLater(int size, bool vertical)
{
    const Rect& rect = m_parentWidget->getRect();
    if ((vertical ? rect.height() : rect.width()) == size) {
        // A resize queued by an earlier run is no longer wanted.
        m_fitSize.reset();
        return;
    }

    m_fitSize = size;
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;

    const auto self = std::static_pointer_cast<UIBoxLayout>(shared_from_this());
    g_dispatcher.deferEventEx(EventDispatcher::DEFER_NAME, [self, vertical] {
        self->m_fitScheduled = false;
        const UIWidgetPtr parent = self->m_parentWidget;
        if (!self->m_fitSize || !parent || parent->isDestroyed())
            return;
        Rect rect = parent->getRect();
        if (vertical)
            rect.setHeight(*self->m_fitSize);
        else
            rect.setWidth(*self->m_fitSize);
        self->m_fitSize.reset();
        parent->setRect(rect);
    });
}
