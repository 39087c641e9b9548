#pragma once

#include <string>
#include <vector>

#include "framework/core/stats.h"
#include "uifixture.h"

// The UI fixture for the widget object, tree and query tests. Parents and children own each
// other until destroy, so the trees a test leaves behind are destroyed at its end.
class UIWidgetCoreFixture : public UIFixture
{
protected:
    void TearDown() override
    {
        destroyLeftOverTrees();
        UIFixture::TearDown();
    }

    // Log lines reach the fixture through the dispatcher.
    std::vector<std::string> loggedNow(Fw::LogLevel level)
    {
        poll();
        return logged(level);
    }

private:
    static void destroyLeftOverTrees()
    {
        // Owning pointers first: destroying one tree may free widgets of the registry.
        std::vector<UIWidgetPtr> alive;
        for (UIWidget* widget : g_stats.getWidgets())
            alive.push_back(widget->asUIWidget());
        for (const auto& widget : alive)
            if (!widget->isDestroyed() && !widget->getParent() && widget != g_ui.getRootWidget())
                widget->destroy();
        poll();
    }
};
