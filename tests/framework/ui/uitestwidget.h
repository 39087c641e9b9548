#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/uilayout.h"
#include "framework/ui/uiwidget.h"
#include "uifixture.h"

// A widget whose tree, focus, style and states are set directly, so that the geometry,
// property and state tests see only the code they test. Records its visibility changes.
class TestWidget : public UIWidget
{
public:
    using Ptr = std::shared_ptr<TestWidget>;

    explicit TestWidget(std::vector<std::string>* visibilityLog = nullptr) :
        m_visibilityLog(visibilityLog) { }

    void attach(const Ptr& child)
    {
        child->m_parent = asUIWidget();
        m_children.push_back(child);
        child->m_childNumber = m_childNumberBase + static_cast<int32_t>(m_children.size());
    }

    void setIdDirectly(const std::string& id) { m_id = id; }
    void focusDirectly(const UIWidgetPtr& child) { m_focusedChild = child; }
    void setStyleNode(const ZTMLNodePtr& style) { m_style = style; }
    void setStates(int32_t states) { m_states = states; }
    void setMinSizeDirectly(const Size& size) { m_minSize = size; }
    void setRectDirectly(const Rect& rect) { m_rect = rect; }
    const Sides<CssLength>& cssOffsets() const { return m_cssOffset; }
    const CssLength& lineHeight() const { return m_lineHeight; }

    // Widgets, parents and layouts hold each other: the test breaks the cycles at its end.
    void release()
    {
        for (const auto& child : m_children)
            std::static_pointer_cast<TestWidget>(child)->release();
        m_children.clear();
        m_parent = nullptr;
        m_focusedChild = nullptr;
        if (m_layout)
            m_layout->setParent(nullptr);
        m_layout = nullptr;
    }

    void onVisibilityChange(bool visible) override
    {
        if (m_visibilityLog)
            m_visibilityLog->push_back(m_id + (visible ? " shown" : " hidden"));
    }

private:
    std::vector<std::string>* m_visibilityLog;
};

class WidgetTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<TestWidget, UIWidget>();
    }

    void TearDown() override
    {
        for (const auto& widget : made)
            widget->release();
        made.clear();
        UIFixture::TearDown();
    }

    TestWidget::Ptr node(const std::string& id = {}, const Rect& rect = {})
    {
        auto widget = std::make_shared<TestWidget>(&visibilityLog);
        widget->setIdDirectly(id);
        widget->setRectDirectly(rect);
        made.push_back(widget);
        return widget;
    }

    TestWidget::Ptr child(const TestWidget::Ptr& parent, const std::string& id = {}, const Rect& rect = {})
    {
        auto widget = node(id, rect);
        parent->attach(widget);
        return widget;
    }

    // Logged errors without the traceback lines. The log reaches the fixture through the
    // dispatcher, so this polls first.
    std::vector<std::string> errors()
    {
        poll();
        std::vector<std::string> texts = logged(Fw::LogError);
        for (auto& text : texts)
            text = text.substr(0, text.find('\n'));
        return texts;
    }

    std::vector<TestWidget::Ptr> made;
    std::vector<std::string> visibilityLog;
};
