#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/html/htmllayout.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uifixture.h"

// HTML widgets made by hand (no builder): each gets a node of its own, a display and, for
// parents, an anchor layout. The layout hooks are installed for every test.
class HtmlLayoutFixture : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        HtmlLayout::install();
    }

    void TearDown() override
    {
        // Runs what is still queued so that no widget outlives the test through the queue.
        poll();
        for (const auto& root : m_roots)
            root->destroy();
        m_roots.clear();
        UIFixture::TearDown();
    }

    UIWidgetPtr htmlWidget(DisplayType display, const UIWidgetPtr& parent = nullptr, std::string_view id = {}, std::string_view tag = "div")
    {
        auto widget = make(id);
        auto node = HtmlNode::create();
        node->tag = std::string(tag);
        widget->setHtmlNode(node);
        widget->setLayout(std::make_shared<UIAnchorLayout>(widget));
        widget->setDisplay(display);
        if (parent) {
            parent->addChild(widget);
            HtmlNode::appendChild(parent->getHtmlNode(), node);
        } else
            m_roots.push_back(widget);
        return widget;
    }

    // A text node's widget, not yet in a parent: glyphs 10 apart and 12 high, laid out from the
    // top left, wrapped. `Widget` sets the font (useFont).
    template<typename Widget>
    static std::shared_ptr<Widget> gridTextWidget()
    {
        const auto text = std::make_shared<Widget>();
        auto node = HtmlNode::create();
        node->type = HtmlNodeType::Text;
        text->setHtmlNode(node);
        text->useFont(fonttest::gridFont(10, 12));
        text->setTextAlign(Fw::AlignTopLeft);
        text->setTextWrap(true);
        return text;
    }

    // The anchors of a widget in its parent's layout, as "edge>id.edge" texts.
    static std::vector<std::string> anchorsOf(const UIWidgetPtr& widget)
    {
        std::vector<std::string> result;
        const auto layout = widget->getAnchoredLayout();
        if (!layout)
            return result;
        const auto group = layout->getAnchorGroup(widget);
        if (!group)
            return result;
        for (const auto& anchor : group->getAnchors())
            result.push_back(edgeName(anchor->getAnchoredEdge()) + ">" + anchor->getHookedWidgetId() + "." + edgeName(anchor->getHookedEdge()));
        return result;
    }

    static std::string edgeName(Fw::AnchorEdge edge)
    {
        switch (edge) {
        case Fw::AnchorTop:
            return "top";
        case Fw::AnchorBottom:
            return "bottom";
        case Fw::AnchorLeft:
            return "left";
        case Fw::AnchorRight:
            return "right";
        case Fw::AnchorVerticalCenter:
            return "vcenter";
        case Fw::AnchorHorizontalCenter:
            return "hcenter";
        default:
            return "none";
        }
    }

    std::vector<UIWidgetPtr> m_roots;
};
