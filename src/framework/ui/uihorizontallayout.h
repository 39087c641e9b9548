#pragma once

#include "framework/ui/uiboxlayout.h"

// Lines the visible children up left to right, or from the right with align right.
class UIHorizontalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const ZTMLNodePtr& styleNode) override;

    void setAlignRight(bool alignRight);

    bool isUIHorizontalLayout() override { return true; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignRight{ false };
};
