#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/ui/uiwidget.h"

// The HTML layout lives in the html library, which builds on this one; UIWidget reaches it only
// through these entry points, which that library installs. Without them HTML widgets keep the
// plain widget behaviour (nothing is queued, sizes are taken as given).
struct UIHtmlLayoutHooks
{
    void (*scheduleUpdate)(UIWidget& widget, uint64_t flag) = nullptr;
    void (*refreshSize)(UIWidget& widget) = nullptr;
    void (*updateLayout)(UIWidget& widget) = nullptr;
    void (*applyCssSize)(UIWidget& widget, bool isWidth, const std::string& text) = nullptr;
    void (*resolveCssSize)(UIWidget& widget, bool isWidth, CssLength::Unit unit, float value) = nullptr;
    void (*assignHtmlId)(UIWidget& widget) = nullptr;
    // The widget's rectangle changed size: lengths of its HTML children that follow it resolve
    // again (the widget itself need not be HTML); a new width also puts its inline children on
    // lines again.
    void (*sizeChanged)(UIWidget& widget, bool widthChanged) = nullptr;
    // An HTML child of the widget moved or changed size: true when the relayout queue takes the
    // run of the widget's layout on itself (it places widgets one by one and runs each parent's
    // layout once its queue ran dry), false to leave the run to the widget system.
    bool (*oweParentLayoutRun)(UIWidget& parent) = nullptr;
    // The computed value of a CSS property on the widget's node; empty when it has none.
    std::string (*getStyle)(const UIWidget& widget, std::string_view property) = nullptr;
    // The widget-side HTML helpers: selector queries on the widget's node and fragments built
    // under it by the HTML manager.
    UIWidgetPtr (*querySelector)(UIWidget& widget, const std::string& selectors) = nullptr;
    UIWidgetList (*querySelectorAll)(UIWidget& widget, const std::string& selectors) = nullptr;
    // A destroyed widget lets go of its node (and the node of it); `detach` also takes the node
    // out of its document tree.
    void (*releaseHtmlNode)(UIWidget& widget, bool detach) = nullptr;
    UIWidgetPtr (*createWidgetFromHTML)(const std::string& html, const UIWidgetPtr& parent, uint32_t documentId) = nullptr;
};

const UIHtmlLayoutHooks& htmlLayoutHooks();
void setHtmlLayoutHooks(const UIHtmlLayoutHooks& hooks);
