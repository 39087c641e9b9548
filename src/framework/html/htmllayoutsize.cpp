#include "framework/html/htmllayout.h"

void HtmlLayout::refreshSize(UIWidget& widget)
{
    if (!widget.m_inHtmlFlow || !widget.m_parent)
        return;
    if (widget.hasChildren() && isFlexDisplay(widget.m_displayType))
        widget.layoutFlex();
}
