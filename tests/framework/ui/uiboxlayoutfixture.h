#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/uifixture.h"
#include "framework/ui/uilayout.h"
#include "framework/ztml/ztmlnode.h"

// A parent at (10, 10) of 100 × 100 whose children a box or grid layout places. The parent,
// its layout and its children hold each other; TearDown breaks those references.
class UIBoxLayoutFixture : public UIFixture
{
protected:
    class ParentWidget : public UIWidget
    {
    public:
        void release()
        {
            m_children.clear();
            m_childrenById.clear();
            m_layout.reset();
        }
        void onLayoutUpdate() override
        {
            layoutRunHeights.push_back(m_rect.height());
            UIWidget::onLayoutUpdate();
        }
        // The widget's height at the end of each run of its layout.
        std::vector<int> layoutRunHeights;
    };

    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<ParentWidget, UIWidget>();
        parent = std::make_shared<ParentWidget>();
        parent->setId("box");
        parent->setRect(Rect(10, 10, 100, 100));
    }

    void TearDown() override
    {
        if (const auto& layout = parent->getLayout())
            layout->setParent(nullptr);
        parent->destroy();
        parent->release();
        parent.reset();
        UIFixture::TearDown();
    }

    template<class Layout>
    std::shared_ptr<Layout> install()
    {
        auto layout = std::make_shared<Layout>(parent);
        parent->setLayout(layout);
        return layout;
    }

    // Children get their size before they join, so that no run sees them empty.
    std::vector<UIWidgetPtr> addChildren(int count, const Size& size)
    {
        std::vector<UIWidgetPtr> children;
        for (int i = 0; i < count; ++i) {
            auto child = make("c" + std::to_string(i));
            child->setRect(Rect(0, 0, size.width(), size.height()));
            parent->addChild(child);
            children.push_back(child);
        }
        return children;
    }

    static void setPadding(UIWidget& widget, int padding)
    {
        widget.setPaddingTop(padding);
        widget.setPaddingRight(padding);
        widget.setPaddingBottom(padding);
        widget.setPaddingLeft(padding);
    }

    // A "layout" style node: its value names the type, its children are the layout's settings.
    static ZTMLNodePtr layoutNode(const std::string& type, const std::vector<std::pair<std::string, std::string>>& settings)
    {
        auto node = ZTMLNode::create("layout");
        node->setValue(type);
        for (const auto& [tag, value] : settings) {
            auto child = ZTMLNode::create(tag);
            child->setValue(value);
            node->addChild(child);
        }
        return node;
    }

    std::shared_ptr<ParentWidget> parent;
};
