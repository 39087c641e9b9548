#pragma once

#include "framework/ui/uiboxlayout.h"

// Stacks the visible children top to bottom, or from the bottom up with align bottom.
class UIVerticalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const ZTMLNodePtr& styleNode) override;

    void setAlignBottom(bool alignBottom);
    bool isAlignBottom() const { return m_alignBottom; }

    bool isUIVerticalLayout() override { return true; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignBottom{ false };
};
