#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "framework/core/rect.h"

#include "framework/ui/uilayout.h"

// The common part of the vertical and horizontal boxes: children one after another along one
// axis, optionally resizing the widget to what was placed. Places nothing by itself.
class UIBoxLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const ZTMLNodePtr& styleNode) override;
    // Each run places every child: children that come, go or change are placed once per
    // dispatcher pass, however many, rather than once each.
    void addWidget(const UIWidgetPtr& /*widget*/) override { updateLater(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { updateLater(); }
    void childChanged(const UIWidgetPtr& /*child*/) override { updateLater(); }

    void setSpacing(int8_t spacing);
    void setFitChildren(bool fitChildren);

    bool isUIBoxLayout() override { return true; }

    // Where a child of `length` starts when centred between the content's edges `start` and
    // `end` less its margins; never before `start`.
    static int centredStart(int start, int end, int marginBefore, int marginAfter, int length);

protected:
    // Start and size, across the box's axis, of a child of fixed size in the content rectangle.
    using FixedAcross = std::pair<int, int> (*)(const UIWidget& child, const Rect& content);

    // One run of the box: the visible children one after another along the axis, from the far
    // end with `alignEnd`; children of fixed size are placed across by `fixedAcross`, the others
    // stretched over the content. Returns whether a child's rectangle changed.
    bool placeChildren(bool vertical, bool alignEnd, FixedAcross fixedAcross);

    // Called by each run of a box with fit children: when the parent's size along the box's axis
    // differs from `size`, it takes that size one dispatcher pass later. Several runs before
    // that pass queue one resize, to the size of the last run.
    void fitParentLater(int size, bool vertical);

    bool m_fitChildren{ false };
    int8_t m_spacing{ 0 };

private:
    bool m_fitScheduled{ false };
    // Empty while the last run needed no resize.
    std::optional<int> m_fitSize;
};
