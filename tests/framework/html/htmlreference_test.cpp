// Whole trees against the rectangles headless Chromium gives the same documents (see
// reference/README.md), built by hand as the builder would build them: every element's size text
// is given, "auto" where the document gives none. Positions and sizes must agree within a pixel.
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "htmllayoutfixture.h"

namespace {

// One row per element, written in document order, with a parent above its children. The struct
// stays an aggregate so a row can stop early: margins, auto flags and alignment that are left out
// are zero or false. Because rows are filled by position, a new field belongs at the end, with a
// default.
struct Element
{
    const char* id;
    // Must be the id of an earlier row. The lookup uses operator[] on the map, so an unknown id
    // would quietly insert a null widget instead of reporting a bad row.
    const char* parent; // nullptr: the document's #root
    DisplayType display;
    // Size texts give the content box, while expected rectangles include the padding: "400px" with
    // 20 and 40 of side padding is expected 460 wide. An "auto" block keeps its padding inside the
    // width it fills, so "padded" stays 800.
    const char* width;
    const char* height;
    // In "outer", { 10, 20, 30, 40 } puts the first child at x 40, y 10, and its auto height is 10
    // + 50 + 30 + 30 = 120.
    int padding[4]; // top, right, bottom, left
    // Same order as the padding. Between stacked blocks the larger margin counts, not the sum: "a"
    // ends at 65 with 20 below, "b" asks for 30 above, so "b" starts at 95 and not at 115.
    int margin[4]{};
    // Takes the free space left of the box: 800 - 200 = 600 for "c", and 550 for "d", whose fixed
    // right margin of 50 is taken off first. With both sides auto the box is centred with its
    // padding counted: "f" is 240 + 20 = 260 wide and starts at (800 - 260) / 2 = 270.
    bool autoLeft{ false };
    bool autoRight{ false };
    // Inline-level children line up from the left edge (the widget default centres them).
    bool alignLeft{ false };
};

// One page, built in a tree of its own. Ids have to be unique within a document, since both the
// widgets and the expected rectangles are keyed by them, but may recur in other documents.
struct Document
{
    const char* name;
    std::vector<Element> elements;
    // Nested elements are measured from #root too, not from their parent: "inner3" is at the top
    // of "box2" and still has y 100. Only the ids listed here are compared.
    std::map<std::string, Rect> expected; // relative to #root
};

using ReferenceLayoutTest = HtmlLayoutFixture;

TEST_F(ReferenceLayoutTest, RectanglesMatchTheReferenceDocuments)
{
    using D = DisplayType;
    // The less obvious numbers: in "18-inline-block" a 330 line holds three boxes of 100 and the
    // fourth would need 400, so it wraps. In "04-percent" the base is the parent's content box, so
    // 25% of 600 is 150 and the container's padding does not count. In "09-table-fixed" the second
    // row's auto cells take the column widths of the first, 100 + 150 + 200 = 450, and the height
    // of their tallest neighbour, 40.
    const Document documents[] = {
        { "01-block-stack",
            { { "a", nullptr, D::Block, "auto", "40px", {} }, { "b", nullptr, D::Block, "auto", "60px", {} }, { "c", nullptr, D::Block, "auto", "25px", {} } },
            { { "a", Rect(0, 0, 800, 40) }, { "b", Rect(0, 40, 800, 60) }, { "c", Rect(0, 100, 800, 25) } } },
        { "02-fixed-sizes",
            { { "box1", nullptr, D::Block, "300px", "100px", {} },
                { "inner1", "box1", D::Block, "120px", "30px", {} },
                { "inner2", "box1", D::Block, "200px", "40px", {} },
                { "box2", nullptr, D::Block, "500px", "50px", {} },
                { "inner3", "box2", D::Block, "50px", "50px", {} } },
            { { "box1", Rect(0, 0, 300, 100) },
                { "box2", Rect(0, 100, 500, 50) },
                { "inner1", Rect(0, 0, 120, 30) },
                { "inner2", Rect(0, 30, 200, 40) },
                { "inner3", Rect(0, 100, 50, 50) } } },
        { "03-padding",
            { { "outer", nullptr, D::Block, "400px", "auto", { 10, 20, 30, 40 } },
                { "fill", "outer", D::Block, "auto", "50px", {} },
                { "fixed", "outer", D::Block, "100px", "20px", { 5, 5, 5, 5 } },
                { "after", nullptr, D::Block, "auto", "10px", {} },
                { "padded", nullptr, D::Block, "auto", "30px", { 15, 15, 15, 15 } },
                { "child", "padded", D::Block, "auto", "30px", {} } },
            { { "after", Rect(0, 120, 800, 10) },
                { "child", Rect(15, 145, 770, 30) },
                { "fill", Rect(40, 10, 400, 50) },
                { "fixed", Rect(40, 60, 110, 30) },
                { "outer", Rect(0, 0, 460, 120) },
                { "padded", Rect(0, 130, 800, 60) } } },
        { "06-margins-vertical",
            { { "box", nullptr, D::Block, "auto", "300px", { 10, 10, 10, 10 } },
                { "a", "box", D::Block, "auto", "50px", {}, { 5, 0, 20, 0 } },
                { "b", "box", D::Block, "auto", "50px", {}, { 30, 0, 0, 0 } },
                { "c", "box", D::Block, "auto", "40px", {}, { 10, 0, 25, 0 } },
                { "d", "box", D::Block, "auto", "20px", {}, { 15, 0, 0, 0 } },
                { "next", nullptr, D::Block, "auto", "10px", {}, { 8, 0, 0, 0 } } },
            { { "a", Rect(10, 15, 780, 50) },
                { "b", Rect(10, 95, 780, 50) },
                { "box", Rect(0, 0, 800, 320) },
                { "c", Rect(10, 155, 780, 40) },
                { "d", Rect(10, 220, 780, 20) },
                { "next", Rect(0, 328, 800, 10) } } },
        { "07-margins-horizontal",
            { { "a", nullptr, D::Block, "200px", "20px", {}, { 0, 0, 0, 30 } },
                { "b", nullptr, D::Block, "200px", "20px", {}, {}, true, true },
                { "c", nullptr, D::Block, "200px", "20px", {}, {}, true },
                { "d", nullptr, D::Block, "200px", "20px", {}, { 0, 50, 0, 0 }, true },
                { "e", nullptr, D::Block, "300px", "20px", {}, { 10, 0, 0, 20 } },
                { "f", nullptr, D::Block, "240px", "20px", { 0, 10, 0, 10 }, {}, true, true } },
            { { "a", Rect(30, 0, 200, 20) },
                { "b", Rect(300, 20, 200, 20) },
                { "c", Rect(600, 40, 200, 20) },
                { "d", Rect(550, 60, 200, 20) },
                { "e", Rect(20, 90, 300, 20) },
                { "f", Rect(270, 110, 260, 20) } } },
        { "08-auto-height",
            { { "outer", nullptr, D::Block, "auto", "auto", { 8, 8, 8, 8 } },
                { "p", "outer", D::Block, "auto", "40px", {} },
                { "inner", "outer", D::Block, "auto", "auto", { 5, 5, 5, 5 }, { 10, 0, 0, 0 } },
                { "x", "inner", D::Block, "auto", "30px", {} },
                { "y", "inner", D::Block, "auto", "20px", {}, { 5, 0, 0, 0 } },
                { "q", "outer", D::Block, "auto", "25px", {}, { 12, 0, 0, 0 } },
                { "tail", nullptr, D::Block, "auto", "10px", {} } },
            { { "inner", Rect(8, 58, 784, 65) },
                { "outer", Rect(0, 0, 800, 168) },
                { "p", Rect(8, 8, 784, 40) },
                { "q", Rect(8, 135, 784, 25) },
                { "tail", Rect(0, 168, 800, 10) },
                { "x", Rect(13, 63, 774, 30) },
                { "y", Rect(13, 98, 774, 20) } } },
        { "18-inline-block",
            { { "l1", nullptr, D::Block, "330px", "auto", {}, {}, false, false, true },
                { "a1", "l1", D::InlineBlock, "100px", "40px", {} },
                { "a2", "l1", D::InlineBlock, "100px", "40px", {} },
                { "a3", "l1", D::InlineBlock, "100px", "40px", {} },
                { "a4", "l1", D::InlineBlock, "100px", "40px", {} },
                { "a5", "l1", D::InlineBlock, "100px", "40px", {} },
                { "l2", nullptr, D::Block, "340px", "auto", {}, {}, false, false, true },
                { "b1", "l2", D::InlineBlock, "100px", "40px", {}, { 0, 10, 0, 0 } },
                { "b2", "l2", D::InlineBlock, "100px", "40px", {}, { 0, 10, 0, 0 } },
                { "b3", "l2", D::InlineBlock, "100px", "40px", {}, { 0, 10, 0, 0 } },
                { "b4", "l2", D::InlineBlock, "100px", "40px", {}, { 0, 10, 0, 0 } },
                { "after", nullptr, D::Block, "auto", "10px", {} } },
            { { "a1", Rect(0, 0, 100, 40) },
                { "a2", Rect(100, 0, 100, 40) },
                { "a3", Rect(200, 0, 100, 40) },
                { "a4", Rect(0, 40, 100, 40) },
                { "a5", Rect(100, 40, 100, 40) },
                { "after", Rect(0, 160, 800, 10) },
                { "b1", Rect(0, 80, 100, 40) },
                { "b2", Rect(110, 80, 100, 40) },
                { "b3", Rect(220, 80, 100, 40) },
                { "b4", Rect(0, 120, 100, 40) },
                { "l1", Rect(0, 0, 330, 80) },
                { "l2", Rect(0, 80, 340, 80) } } },
        { "04-percent",
            { { "p", nullptr, D::Block, "50%", "25%", {} },
                { "container", nullptr, D::Block, "600px", "200px", { 20, 20, 20, 20 } },
                { "q", "container", D::Block, "25%", "50%", {} },
                { "r", "container", D::Block, "100%", "10%", {} },
                { "s", "container", D::Block, "75%", "20px", {} } },
            { { "container", Rect(0, 150, 640, 240) },
                { "p", Rect(0, 0, 400, 150) },
                { "q", Rect(20, 170, 150, 100) },
                { "r", Rect(20, 270, 600, 20) },
                { "s", Rect(20, 290, 450, 20) } } },
        { "09-table-fixed",
            { { "above", nullptr, D::Block, "auto", "20px", {} },
                { "t", nullptr, D::Table, "auto", "auto", {} },
                { "body", "t", D::TableRowGroup, "auto", "auto", {} },
                { "r1", "body", D::TableRow, "auto", "auto", {} },
                { "c11", "r1", D::TableCell, "100px", "30px", {} },
                { "c12", "r1", D::TableCell, "150px", "30px", {} },
                { "c13", "r1", D::TableCell, "200px", "30px", {} },
                { "r2", "body", D::TableRow, "auto", "auto", {} },
                { "c21", "r2", D::TableCell, "auto", "auto", {} },
                { "c22", "r2", D::TableCell, "auto", "40px", {} },
                { "c23", "r2", D::TableCell, "auto", "auto", {} },
                { "below", nullptr, D::Block, "auto", "10px", {} } },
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
        // Ids such as "a" occur in several documents, so a failure needs the document's name to be
        // found.
        SCOPED_TRACE(document.name);
        const auto viewport = htmlWidget(DisplayType::Block, nullptr, "viewport");
        viewport->setRect(Rect(0, 0, 800, 600));
        const auto root = htmlWidget(DisplayType::Block, viewport, "root");
        // Definite sizes on #root give percentages a base: "25%" of its 600 height makes "p" 150
        // high.
        root->setWidth("800px");
        root->setHeight("600px");
        // Seeded with #root so that top-level rows resolve their parent through the same lookup as
        // nested ones.
        std::map<std::string, UIWidgetPtr> widgets{ { "root", root } };
        for (const Element& e : document.elements) {
            const auto w = htmlWidget(e.display, widgets[e.parent ? e.parent : "root"], e.id);
            // Padding goes in before the size texts, because setting a pixel size adds the padding
            // present at that moment.
            w->setPaddingTop(e.padding[0]);
            w->setPaddingRight(e.padding[1]);
            w->setPaddingBottom(e.padding[2]);
            w->setPaddingLeft(e.padding[3]);
            w->setMarginTop(e.margin[0]);
            w->setMarginRight(e.margin[1]);
            w->setMarginBottom(e.margin[2]);
            w->setMarginLeft(e.margin[3]);
            // The fixed margins above are written for every element, zeros included, so the auto
            // flags are applied after them.
            if (e.autoLeft)
                w->setMarginLeftAuto();
            if (e.autoRight)
                w->setMarginRightAuto();
            if (e.alignLeft)
                w->setTextAlign(Fw::AlignLeft);
            w->setWidth(e.width);
            w->setHeight(e.height);
            // Registered for the rows below, which may name this element as their parent.
            widgets[e.id] = w;
        }
        // Runs the queued layout once the whole tree stands, since auto heights and table columns
        // depend on elements added later.
        poll();
        for (const auto& [id, rect] : document.expected) {
            // Every expected id must also be an element's id: a misspelt one would yield a null
            // widget here.
            const Rect actual = widgets[id]->getRect();
            // Subtracting #root's own position makes the result independent of where it lies. The
            // tolerance is inclusive, so a difference of exactly 1 passes, and a mismatch does not
            // stop the remaining checks.
            EXPECT_NEAR(actual.x() - root->getRect().x(), rect.x(), 1) << id;
            EXPECT_NEAR(actual.y() - root->getRect().y(), rect.y(), 1) << id;
            EXPECT_NEAR(actual.width(), rect.width(), 1) << id;
            EXPECT_NEAR(actual.height(), rect.height(), 1) << id;
        }
    }
}

} // namespace
