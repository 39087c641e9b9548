#include "framework/ui/uiboxlayout.h"

#include <algorithm>

#include "framework/core/saturatedsum.h"
#include "framework/services/eventdispatcher.h"
#include "framework/ui/uistylevalues.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

void UIBoxLayout::applyStyle(const ZTMLNodePtr& styleNode)
{
    for (const auto& node : styleNode->children()) {
        if (node->tag() == "spacing")
            setSpacing(static_cast<int8_t>(uistyle::readLength<int>(*node)));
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
            rect.setBottom(sumClamped(rect.top(), *self->m_fitSize, -1));
        else
            rect.setRight(sumClamped(rect.left(), *self->m_fitSize, -1));
        self->m_fitSize.reset();
        parent->setRect(rect);
    });
}

int UIBoxLayout::centredStart(int start, int end, int marginBefore, int marginAfter, int length)
{
    const int64_t room = int64_t{ end } - marginBefore - marginAfter - (int64_t{ length } - 1) - start;
    return std::max(start, sumClamped(start, room / 2));
}

bool UIBoxLayout::placeChildren(bool vertical, bool alignEnd, FixedAcross fixedAcross)
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    // Margins before and after a widget along an axis.
    const auto before = [](const UIWidget& widget, bool alongY) { return alongY ? widget.getMarginTop() : widget.getMarginLeft(); };
    const auto after = [](const UIWidget& widget, bool alongY) { return alongY ? widget.getMarginBottom() : widget.getMarginRight(); };
    const auto length = [](const Rect& rect, bool alongY) { return alongY ? rect.height() : rect.width(); };
    const auto start = [](const Rect& rect, bool alongY) { return alongY ? rect.top() : rect.left(); };
    const auto end = [](const Rect& rect, bool alongY) { return alongY ? rect.bottom() : rect.right(); };

    // Handlers run by setRect may change the tree; the walk re-checks each child.
    UIWidgetList children = parent->getChildren();
    if (alignEnd)
        std::reverse(children.begin(), children.end());

    const Rect content = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    int pos = alignEnd ? end(content, vertical) : start(content, vertical);
    // What the children take in the ordinary direction: their lengths, margins and the spacings
    // between them. Aligned to the far end, they take the same room from the other end.
    int extent = 0;
    bool placedAny = false;
    bool changed = false;

    for (const auto& child : children) {
        if (child->isDestroyed() || child->getParent() != parent || !child->isExplicitlyVisible())
            continue;

        const int last = sumClamped(length(child->getRect(), vertical), -1);
        // Huge margins push the children far out, never around.
        pos = alignEnd ? sumClamped(pos, -int64_t{ last } - 1, -int64_t{ after(*child, vertical) }) : sumClamped(pos, before(*child, vertical));

        int across;
        int size;
        if (child->isFixedSize()) {
            std::tie(across, size) = fixedAcross(*child, content);
        } else {
            const int64_t margins = int64_t{ before(*child, !vertical) } + after(*child, !vertical);
            size = sumClamped(length(content, !vertical), -margins);
            across = sumClamped(start(content, !vertical), margins / 2);
        }

        const int acrossEnd = sumClamped(across, size, -1);
        const Rect rect = vertical ? Rect::fromEdges(across, pos, acrossEnd, sumClamped(pos, last))
                                   : Rect::fromEdges(pos, across, sumClamped(pos, last), acrossEnd);
        changed = child->setRect(rect.translated(-int64_t{ offset.x }, -int64_t{ offset.y })) || changed;

        const int newLength = length(child->getRect(), vertical);
        pos = alignEnd ? sumClamped(pos, -int64_t{ before(*child, vertical) }, -m_spacing) : sumClamped(pos, after(*child, vertical), newLength, m_spacing);
        extent = sumClamped(extent, before(*child, vertical), newLength, after(*child, vertical), m_spacing);
        placedAny = true;
    }

    // No spacing follows the last child; with no child there is none to take back. Placed from
    // the far end, the last child stops one pixel short of the content's edge: one pixel more
    // keeps the first child inside the content box.
    if (placedAny)
        extent = sumClamped(extent, alignEnd ? 1 : 0, -m_spacing);
    if (m_fitChildren)
        fitParentLater(vertical ? sumClamped(extent, parent->getPaddingTop(), parent->getPaddingBottom())
                                : sumClamped(extent, parent->getPaddingLeft(), parent->getPaddingRight()),
            vertical);

    return changed;
}
