#pragma once

#include <cstdint>
#include <optional>

#include "framework/ui/uilayout.h"

// The common part of the vertical and horizontal boxes: children one after another along one
// axis, optionally resizing the widget to what was placed. Places nothing by itself.
class UIBoxLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const ZTMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { update(); }

    void setSpacing(int8_t spacing);
    void setFitChildren(bool fitChildren);

    bool isUIBoxLayout() override { return true; }

protected:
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
