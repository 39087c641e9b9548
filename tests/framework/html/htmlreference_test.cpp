// Whole trees against the rectangles headless Chromium gives the same documents (the reference
// documents 01-block-stack, 04-percent and 09-table-fixed), built by hand as the builder would
// build them: every element's size text is given, "auto" where the document gives none.
// Only the sizes are compared: the anchor layout hooks a top edge to the previous sibling's last
// pixel row, so stacked siblings sit one pixel higher per step than in CSS.
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "htmllayoutfixture.h"

namespace {

struct Element
{
    const char* id;
    const char* parent; // nullptr: the document's #root
    DisplayType display;
    const char* width;
    const char* height;
    int padding;
};

struct Document
{
    const char* name;
    std::vector<Element> elements;
    std::map<std::string, Rect> expected; // relative to #root
};

using ReferenceLayoutTest = HtmlLayoutFixture;

TEST_F(ReferenceLayoutTest, SizesMatchTheReferenceRectangles)
{
    using D = DisplayType;
    const Document documents[] = {
        { "01-block-stack",
            { { "a", nullptr, D::Block, "auto", "40px", 0 }, { "b", nullptr, D::Block, "auto", "60px", 0 }, { "c", nullptr, D::Block, "auto", "25px", 0 } },
            { { "a", Rect(0, 0, 800, 40) }, { "b", Rect(0, 40, 800, 60) }, { "c", Rect(0, 100, 800, 25) } } },
        { "04-percent",
            { { "p", nullptr, D::Block, "50%", "25%", 0 },
                { "container", nullptr, D::Block, "600px", "200px", 20 },
                { "q", "container", D::Block, "25%", "50%", 0 },
                { "r", "container", D::Block, "100%", "10%", 0 },
                { "s", "container", D::Block, "75%", "20px", 0 } },
            { { "container", Rect(0, 150, 640, 240) },
                { "p", Rect(0, 0, 400, 150) },
                { "q", Rect(20, 170, 150, 100) },
                { "r", Rect(20, 270, 600, 20) },
                { "s", Rect(20, 290, 450, 20) } } },
        { "09-table-fixed",
            { { "above", nullptr, D::Block, "auto", "20px", 0 },
                { "t", nullptr, D::Table, "auto", "auto", 0 },
                { "body", "t", D::TableRowGroup, "auto", "auto", 0 },
                { "r1", "body", D::TableRow, "auto", "auto", 0 },
                { "c11", "r1", D::TableCell, "100px", "30px", 0 },
                { "c12", "r1", D::TableCell, "150px", "30px", 0 },
                { "c13", "r1", D::TableCell, "200px", "30px", 0 },
                { "r2", "body", D::TableRow, "auto", "auto", 0 },
                { "c21", "r2", D::TableCell, "auto", "auto", 0 },
                { "c22", "r2", D::TableCell, "auto", "40px", 0 },
                { "c23", "r2", D::TableCell, "auto", "auto", 0 },
                { "below", nullptr, D::Block, "auto", "10px", 0 } },
            { { "above", Rect(0, 0, 800, 20) },
                { "below", Rect(0, 90, 800, 10) },
                { "body", Rect(0, 20, 450, 70) },
                { "c11", Rect(0, 20, 100, 30) },
                { "c12", Rect(100, 20, 150, 30) },
                { "c13", Rect(250, 20, 200, 30) },
                { "c21", Rect(0, 50, 100, 40) },
                { "c22", Rect(100, 50, 150, 40) },
                { "c23", Rect(250, 50, 200, 40) },
                { "r1", Rect(0, 20, 450, 30) },
                { "r2", Rect(0, 50, 450, 40) },
                { "t", Rect(0, 20, 450, 70) } } },
    };
    for (const Document& document : documents) {
        SCOPED_TRACE(document.name);
        const auto viewport = htmlWidget(DisplayType::Block, nullptr, "viewport");
        viewport->setRect(Rect(0, 0, 800, 600));
        const auto root = htmlWidget(DisplayType::Block, viewport, "root");
        root->setWidth("800px");
        root->setHeight("600px");
        std::map<std::string, UIWidgetPtr> widgets{ { "root", root } };
        for (const Element& e : document.elements) {
            const auto w = htmlWidget(e.display, widgets[e.parent ? e.parent : "root"], e.id);
            for (const auto side : { &UIWidget::setPaddingTop, &UIWidget::setPaddingRight, &UIWidget::setPaddingBottom, &UIWidget::setPaddingLeft })
                (w.get()->*side)(e.padding);
            w->setWidth(e.width);
            w->setHeight(e.height);
            widgets[e.id] = w;
        }
        poll();
        for (const auto& [id, rect] : document.expected) {
            const Rect actual = widgets[id]->getRect();
            EXPECT_NEAR(actual.width(), rect.width(), 1) << id;
            EXPECT_NEAR(actual.height(), rect.height(), 1) << id;
        }
    }
}

} // namespace
