/*
 * Checks a text edit in two groups: one reads its text, cursor, selection, scroll offset and glyph
 * rectangles back through getters, the other records a drawn frame and compares its rectangles by
 * colour. The expected numbers rest on a fixed font grid: glyphs are 9 pixels wide and start 10
 * apart, and lines are 12 high. Positions are byte offsets into the text, so they can be worked
 * out by hand from that grid. Table tests build a new edit for each case, while the longer tests
 * carry one edit through successive steps, where each expectation depends on the state left by the
 * step before.
 */
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/ui/uitexteditfixture.h"

// Adds nothing to the fixture. It gives the tests that need no painter a suite of their own, so
// they don't depend on the GL context that the drawing suite asks for.
class UITextEditModel : public TextEditFixture
{ };

TEST_F(UITextEditModel, SetSelectionOrdersClampsAndReadsMinusOneAsTheEnd)
{
    struct Case
    {
        int start, end;
        int expectedStart, expectedEnd;
        const char* selected;
    };
    // The two ends treat -1 differently: as a start it means the text end, as an end it is clamped
    // to 0. So (3, -1) selects 0 to 3, not 3 to 7, and (-1, -1) becomes 7 and 0, which are then
    // ordered into the whole text.
    const Case cases[] = {
        { 5, 2, 2, 5, "cde" },
        { -1, -1, 0, 7, "abcdefg" },
        { 3, -1, 0, 3, "abc" },
        { 4, 99, 4, 7, "efg" },
        { 3, 3, 3, 3, "" },
    };
    for (const Case& c : cases) {
        auto edit = makeEdit("abcdefg");
        edit->setSelection(c.start, c.end);
        SCOPED_TRACE(testing::Message() << c.start << "," << c.end);
        EXPECT_EQ(edit->getSelectionStart(), c.expectedStart);
        EXPECT_EQ(edit->getSelectionEnd(), c.expectedEnd);
        EXPECT_EQ(edit->getSelection(), c.selected);
        // An empty range such as 3,3 keeps its position but doesn't count as a selection.
        EXPECT_EQ(edit->hasSelection(), c.expectedEnd > c.expectedStart);
    }

    auto edit = makeEdit("abcdefg");
    edit->selectAll();
    EXPECT_EQ(edit->getSelection(), "abcdefg");
    edit->clearSelection();
    EXPECT_FALSE(edit->hasSelection());
}

TEST_F(UITextEditModel, InsertionFiltersAndRefusesWhole)
{
    struct Case
    {
        const char* name;
        uint32_t maxLength;
        const char* valid;
        bool multiline;
        const char* text;
        int cursor;
        const char* inserted;
        const char* expected;
        int expectedCursor;
    };
    // Despite its name, appendText inserts at the cursor: "XY" at 2 in "abcd" gives "abXYcd" and
    // leaves the cursor at 4. A maximum length of 0 sets no limit. Text that breaks a rule is
    // refused whole, so "12a" doesn't leave "12" behind. Line breaks, tabs and carriage returns
    // are converted instead: a break becomes a space in a single line, a tab becomes four spaces
    // and a carriage return is dropped, so "a\tb\r" ends with the cursor at 1 + 4 + 1 = 6.
    const Case cases[] = {
        { "fits", 0, "", false, "abcd", 2, "XY", "abXYcd", 4 },
        { "max length exceeded", 5, "", false, "abcd", 4, "ef", "abcd", 4 },
        { "max length reached exactly", 5, "", false, "abcd", 4, "e", "abcde", 5 },
        { "a letter among digits", 0, "0123456789", false, "", 0, "12a", "", 0 },
        { "digits only", 0, "0123456789", false, "7", 1, "12", "712", 3 },
        { "line break in a single line", 0, "", false, "", 0, "a\nb", "a b", 3 },
        { "line break kept in multiline", 0, "", true, "", 0, "a\nb", "a\nb", 3 },
        { "tab and carriage return", 0, "", false, "", 0, "a\tb\r", "a    b", 6 },
        { "only a carriage return", 0, "", false, "x", 1, "\r", "x", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto edit = makeEdit(c.text);
        edit->setMaxLength(c.maxLength);
        edit->setValidCharacters(c.valid);
        edit->setMultiline(c.multiline);
        // The cursor is placed after the text and the limits are set, because it decides where the
        // appended text goes.
        edit->setCursorPos(c.cursor);
        edit->appendText(c.inserted);
        EXPECT_EQ(edit->getText(), c.expected);
        EXPECT_EQ(edit->getCursorPos(), c.expectedCursor);
    }
}

TEST_F(UITextEditModel, RefusedInsertionKeepsTheSelection)
{
    // The refusal has to be decided before the selected bytes are removed. Otherwise the rejected
    // "x" would still delete "23".
    auto edit = makeEdit("12345");
    edit->setValidCharacters("0123456789");
    edit->setSelection(1, 3);
    edit->appendText("x");
    EXPECT_EQ(edit->getText(), "12345");
    EXPECT_EQ(edit->getSelectionStart(), 1);
    EXPECT_EQ(edit->getSelectionEnd(), 3);

    // An accepted text replaces the selection.
    edit->setSelection(0, 2);
    // "9" takes the place of "12", and the cursor ends behind the inserted byte, at 0 + 1.
    edit->paste("9");
    EXPECT_EQ(edit->getText(), "9345");
    EXPECT_EQ(edit->getCursorPos(), 1);
    EXPECT_FALSE(edit->hasSelection());

    // The selected bytes count as room for the text that replaces them.
    auto full = makeEdit("abcde");
    // The length check uses the size after the replacement: 5 - 2 + 2 = 5 fits, while the next
    // attempt, 5 - 1 + 3 = 7, is over the limit and leaves both text and selection alone.
    full->setMaxLength(5);
    full->setSelection(1, 3);
    full->appendText("XY");
    EXPECT_EQ(full->getText(), "aXYde");
    full->setSelection(0, 1);
    full->appendText("123");
    EXPECT_EQ(full->getText(), "aXYde");
    EXPECT_EQ(full->getSelectionStart(), 0);
    EXPECT_EQ(full->getSelectionEnd(), 1);
}

TEST_F(UITextEditModel, EditsFireOnTextChangeWithNewAndOldText)
{
    auto edit = makeEdit("ab");
    expose("e", edit);
    // The handler keeps a count as well as the last pair of texts, so that a call which should not
    // have happened shows up even if it passes the same texts.
    run("changes = 0; e.onTextChange = function(self, text, old) changes = changes + 1; last = text .. '|' .. old end");
    edit->setCursorPos(-1);
    edit->appendText("c");
    EXPECT_EQ(global("last"), "abc|ab");
    edit->removeCharacter(false);
    EXPECT_EQ(global("last"), "ab|abc");
    // The text already holds two bytes, so one more would exceed the limit. The count stays at the
    // 2 calls made by the insertion and the removal.
    edit->setMaxLength(2);
    edit->appendText("z");
    EXPECT_EQ(global("changes"), "2") << "a refused insertion changes nothing";
}

TEST_F(UITextEditModel, RemovingAndDeleting)
{
    struct Case
    {
        const char* name;
        int cursor;
        int selStart, selEnd;
        int op; // 0 removeCharacter, 1 del, 2 cut
        bool right;
        const char* expected;
        int expectedCursor;
    };
    // Equal selection ends mean no selection. Removing to the right normally leaves the cursor
    // where it is, but at the text end there is nothing to the right, so the byte before the
    // cursor goes and the cursor steps back from 5 to 4. With a selection, del and cut ignore the
    // cursor and leave it at the selection's start.
    const Case cases[] = {
        { "right at the end removes the last byte", 5, 0, 0, 0, true, "abcd", 4 },
        { "left at the end", 5, 0, 0, 0, false, "abcd", 4 },
        { "right in the middle", 2, 0, 0, 0, true, "abde", 2 },
        { "left in the middle", 2, 0, 0, 0, false, "acde", 1 },
        { "left at the start removes nothing", 0, 0, 0, 0, false, "abcde", 0 },
        { "del with a selection", 4, 1, 3, 1, true, "ade", 1 },
        { "del without one", 1, 0, 0, 1, true, "acde", 1 },
        { "cut with a selection", 0, 2, 4, 2, false, "abe", 2 },
        { "cut without one removes before the cursor", 3, 0, 0, 2, false, "abde", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto edit = makeEdit("abcde");
        edit->setCursorPos(c.cursor);
        edit->setSelection(c.selStart, c.selEnd);
        // cut returns the selected text only. Without a selection it still removes the byte before
        // the cursor, as the last case shows, but returns an empty string.
        if (c.op == 0)
            edit->removeCharacter(c.right);
        else if (c.op == 1)
            edit->del(c.right);
        else
            EXPECT_EQ(edit->cut(), c.selEnd > c.selStart ? std::string("abcde").substr(c.selStart, c.selEnd - c.selStart) : "");
        EXPECT_EQ(edit->getText(), c.expected);
        EXPECT_EQ(edit->getCursorPos(), c.expectedCursor);
    }

    // Removing in either direction from an empty text must leave it empty, with no position before
    // 0 or past the end being touched.
    auto empty = makeEdit("");
    empty->removeCharacter(false);
    empty->del(true);
    EXPECT_EQ(empty->getText(), "");
    EXPECT_EQ(empty->copy(), "") << "nothing to copy without a selection";
}

TEST_F(UITextEditModel, CursorPositionsClampAndWrap)
{
    auto edit = makeEdit("abc");
    EXPECT_EQ(edit->getCursorPos(), 0);
    // -1 stands for the text end here, and larger positions are clamped to the length, 3.
    edit->setCursorPos(-1);
    EXPECT_EQ(edit->getCursorPos(), 3);
    edit->setCursorPos(99);
    EXPECT_EQ(edit->getCursorPos(), 3);

    edit->moveCursorHorizontally(true);
    EXPECT_EQ(edit->getCursorPos(), 0) << "right from the end wraps to the start";
    edit->moveCursorHorizontally(false);
    EXPECT_EQ(edit->getCursorPos(), 3) << "left from the start wraps to the end";
    edit->moveCursorHorizontally(false);
    EXPECT_EQ(edit->getCursorPos(), 2);

    // The cursor stands at 2, past the end of the new one-byte text, so it is brought back to 1.
    edit->setText("a");
    EXPECT_EQ(edit->getCursorPos(), 1) << "a shorter text pulls the cursor in";
}

TEST_F(UITextEditModel, HiddenTextShowsStarsAndEditsTheRealText)
{
    // The stars replace only what is displayed, one for each byte. Positions are therefore the
    // same in both strings, and cursor moves and insertions need no translation: "x" at 2 turns
    // "pwd" into "pwxd".
    auto edit = makeEdit("pwd");
    edit->setTextHidden(true);
    EXPECT_EQ(edit->getDisplayedText(), "***");
    EXPECT_EQ(edit->getText(), "pwd");
    // The point inside the second star is the position before it.
    EXPECT_EQ(edit->getTextPos(Point(14, 5)), 1);
    edit->setCursorPos(1);
    edit->moveCursorHorizontally(true);
    EXPECT_EQ(edit->getCursorPos(), 2);
    edit->appendText("x");
    EXPECT_EQ(edit->getText(), "pwxd");
    EXPECT_EQ(edit->getDisplayedText(), "****");
    edit->setTextHidden(false);
    EXPECT_EQ(edit->getDisplayedText(), "pwxd");
}

TEST_F(UITextEditModel, TextPositionOfAPoint)
{
    auto edit = makeEdit("ab\ncd", Size(200, 40));
    // The text is set again once the edit is multiline, so that the layout under test is one made
    // in that mode.
    edit->setMultiline(true);
    edit->setText("ab\ncde");
    struct Case
    {
        Point point;
        int expected;
    };
    // Glyphs: a 0-8, b 10-18 on the line 0-11; c 0-8, d 10-18, e 20-28 on the line 12-23.
    const Case cases[] = {
        { Point(-5, 3), 0 },   // left of the first line
        { Point(4, 3), 0 },    // inside "a" (its left edge is the line's left)
        { Point(12, 3), 1 },   // inside "b"
        { Point(50, 3), 2 },   // right of the line: before its line break
        { Point(15, 14), 4 },  // inside "d"
        { Point(100, 20), 6 }, // end of the last line
        { Point(5, 30), 6 },   // below every line
    };
    for (const Case& c : cases)
        EXPECT_EQ(edit->getTextPos(c.point), c.expected) << c.point.x << "," << c.point.y;

    EXPECT_EQ(makeEdit("")->getTextPos(Point(5, 5)), 0);
}

TEST_F(UITextEditModel, VerticalMovesKeepTheirColumn)
{
    auto edit = makeEdit("", Size(200, 60));
    edit->setMultiline(true);
    // Byte positions: the first line is 0 to 5 with its break at 6, "ab" is 7 and 8 with its break
    // at 9, and the last line runs from 10 to the text end at 16.
    edit->setText("abcdef\nab\nabcdef");
    edit->setCursorPos(4); // after "abcd"
    // False moves down and true moves up. The column of position 4 is remembered across the short
    // line, so the second move lands on 10 + 4 = 14 rather than under position 8.
    edit->moveCursorVertically(false);
    EXPECT_EQ(edit->getCursorPos(), 8) << "the short line stops before its last glyph";
    edit->moveCursorVertically(false);
    EXPECT_EQ(edit->getCursorPos(), 14) << "the remembered column comes back";
    edit->moveCursorVertically(false);
    EXPECT_EQ(edit->getCursorPos(), 16) << "below the last line: the text end";
    // From the text end, two moves up reach the first line and the third goes beyond it.
    edit->moveCursorVertically(true);
    edit->moveCursorVertically(true);
    edit->moveCursorVertically(true);
    EXPECT_EQ(edit->getCursorPos(), 0) << "above the first line: the start";

    auto empty = makeEdit("");
    empty->moveCursorVertically(false);
    EXPECT_EQ(empty->getCursorPos(), 0);
}

TEST_F(UITextEditModel, ScrollingFollowsTheCursorAndReportsTheArea)
{
    // 50 pixels show five glyphs; the text is 20 glyphs (199 pixels) wide.
    auto edit = makeEdit("", Size(50, 20));
    expose("e", edit);
    // Writes the reported offset, view size and total size into one string, so a single comparison
    // covers the whole notification.
    run("updates = 0; e.onTextAreaUpdate = function(self, offset, size, total) updates = updates + 1; "
        "area = offset.x .. ',' .. offset.y .. ' ' .. size.width .. 'x' .. size.height .. ' ' .. total.width .. 'x' .. total.height end");
    // Five glyphs take 49 pixels and fit into 50, so there is nothing to scroll.
    edit->setText("abcde");
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));

    edit->setText("abcdefghijklmnopqrst");
    edit->setCursorPos(-1);
    // The cursor at x 199 (right of the last glyph) shows in the last column.
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(150, 0));
    EXPECT_EQ(edit->getTextVirtualSize(), Size(50, 20));
    // The width is one more than the 199 pixels of text, which makes room for the cursor at x 199.
    // The height is that of the view, since the single line of 12 is lower.
    EXPECT_EQ(edit->getTextTotalSize(), Size(200, 20));
    EXPECT_EQ(global("area"), "150,0 50x20 200x20");
    EXPECT_TRUE(edit->isCursorInView());

    // Only the glyphs in view have quads: "p" (x 150) is the first.
    const auto& quads = edit->getGlyphQuads();
    // There is an entry for each byte, in view or not, so an index into the quads is a text
    // position. Entries outside the view hold an invalid rectangle: glyph 14 ends at x 148, left
    // of the offset 150.
    ASSERT_EQ(quads.size(), 20u);
    EXPECT_FALSE(quads[14].first.isValid());
    EXPECT_EQ(quads[15].first, Rect(0, 0, 9, 12));
    EXPECT_EQ(quads[19].first, Rect(40, 0, 9, 12));

    edit->setCursorPos(0);
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));

    // The cursor goes back to x 199 while the offset stays at 0, so it lies outside the 50 visible
    // pixels.
    edit->setAutoScroll(false);
    edit->setCursorPos(-1);
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0)) << "without auto scroll nothing moves";
    EXPECT_FALSE(edit->isCursorInView());

    edit->setTextVirtualOffset(Point(30, 0));
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(30, 0));
    // The string still holds the report from the scroll back to 0. Whoever sets the offset knows
    // it already, and an echo could start a loop between the edit and a scroll bar.
    EXPECT_EQ(global("area"), "0,0 50x20 200x20") << "an offset set from outside is not echoed back";
    EXPECT_EQ(edit->getGlyphQuads()[3].first, Rect(0, 0, 9, 12)) << "the quads follow it";
    // Auto scroll is still off here. The offset of 30 is dropped all the same, because "abc" is
    // only 29 pixels wide.
    edit->setText("abc");
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0)) << "a text that fits is never scrolled";
}

TEST_F(UITextEditModel, MultilineScrollsVerticallyByWholeRectangleHeight)
{
    // Five lines of 12 pixels in a 30 pixel high edit with 2 pixels of padding above and below.
    auto edit = makeEdit("", Size(100, 30));
    edit->setPaddings(2, 0, 2, 0);
    edit->setMultiline(true);
    // Each letter is followed by a line break, so the letters sit at the even positions: b is quad
    // 2, c is quad 4 and e is quad 8.
    edit->setText("a\nb\nc\nd\ne");
    edit->setCursorPos(-1);
    // The last line (48 to 59) ends at the rectangle's bottom: 59 - 29.
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 30));
    EXPECT_EQ(edit->getTextTotalSize(), Size(100, 60));
    // Line "c" (24 to 35) is cut at the padding's bottom edge (y 27).
    const auto& quads = edit->getGlyphQuads();
    EXPECT_FALSE(quads[2].first.isValid()) << "line b ends above the offset";
    // With offset 30 and top padding 2, line "c" would run from 24 - 30 + 2 = -4 to 7. The
    // padding's top edge at y 2 cuts off six of its twelve rows.
    EXPECT_EQ(quads[4].first, Rect::fromEdges(0, 2, 8, 7));
    EXPECT_EQ(quads[4].second.height(), 6) << "the source loses what the top loses";
    // Line "e" starts at 48 - 30 + 2 = 20 and would reach 31, so its lower rows are cut at y 27.
    EXPECT_EQ(quads[8].first, Rect::fromEdges(0, 20, 8, 27));

    // Three moves up from line "e" pass "d" and "c" and end on "b" at position 2. That line starts
    // at y 12, above the offset of 30, so the view scrolls just far enough to put its top at the
    // upper edge.
    edit->moveCursorVertically(true);
    edit->moveCursorVertically(true);
    edit->moveCursorVertically(true);
    EXPECT_EQ(edit->getCursorPos(), 2);
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 12)) << "scrolled up to line b";
}

TEST_F(UITextEditModel, AlignmentMovesTheDrawArea)
{
    auto edit = makeEdit("ab", Size(100, 40));
    edit->setPaddings(2, 2, 2, 2);
    // The area keeps its size and only its origin moves: (96 - 19) / 2 = 38 and (36 - 12) / 2 =
    // 12, each added to the padding of 2, give 40 and 14. Glyphs are placed from that origin.
    edit->setTextAlign(Fw::AlignCenter);
    // Padding 96 x 36, text 19 x 12: moved by 38 and 12.
    EXPECT_EQ(edit->getDrawArea(), Rect(40, 14, 96, 36));
    EXPECT_EQ(edit->getGlyphQuads()[0].first, Rect(40, 14, 9, 12));
}

TEST_F(UITextEditModel, WrappedTextMapsPositionsAroundTheBreak)
{
    auto edit = makeEdit("", Size(45, 40));
    edit->setMultiline(true);
    edit->setTextWrap(true);
    // "abc " takes 39 of the 45 pixels and a fifth glyph would end at x 48, so the line breaks
    // after the space.
    edit->setText("abc defg");
    const std::string& shown = edit->getDisplayedText();
    ASSERT_NE(shown.find('\n'), std::string::npos) << shown;
    EXPECT_EQ(shown, "abc \ndefg");
    EXPECT_EQ(edit->getText(), "abc defg") << "wrapping changes only the display";
    // The inserted break exists only in the displayed text, where "d" is byte 5. Positions must be
    // translated back to the real text, where it is byte 4. The end of the first line and the
    // start of the second are therefore the same position.
    EXPECT_EQ(edit->getTextPos(Point(2, 14)), 4) << "the second line starts after the space";
    EXPECT_EQ(edit->getTextPos(Point(32, 3)), 3) << "on the space: before it";
    EXPECT_EQ(edit->getTextPos(Point(44, 3)), 4) << "past the first line: its end";

    edit->wrapText();
    EXPECT_EQ(edit->getText(), shown) << "wrapText makes the wrapped form the text";
}

TEST_F(UITextEditModel, PlaceholderStyle)
{
    auto edit = makeEdit("");
    edit->onStyleApply("TextEdit", styleNode({ { "placeholder", "type here" }, { "placeholder-color", "#ff0000" } }));
    EXPECT_EQ(edit->getPlaceholder(), "type here");
    EXPECT_EQ(edit->getPlaceholderColor().rgba(), Color("#ff0000").rgba());
    // The style sets no placeholder alignment, so this is the default.
    EXPECT_EQ(edit->getPlaceholderAlign(), Fw::AlignLeftCenter);
}

TEST_F(UITextEditModel, StyleProperties)
{
    auto edit = makeEdit("", Size(200, 60));
    // The selection comes after the text because its range refers to that text. The later
    // properties, such as hiding the text, lay it out again and must not lose the range.
    edit->onStyleApply("TextEdit", styleNode({
                                       { "text-align", "center" },
                                       { "multiline", "true" },
                                       { "text", "hello" },
                                       { "max-length", "12" },
                                       { "editable", "false" },
                                       { "selectable", "true" },
                                       { "shift-navigation", "true" },
                                       { "cursor-visible", "false" },
                                       { "change-cursor-image", "false" },
                                       { "auto-scroll", "false" },
                                       { "text-hidden", "true" },
                                       { "selection", "1 3" },
                                   }));
    EXPECT_EQ(edit->getTextAlign(), Fw::AlignTopCenter) << "a multiline edit keeps to the top";
    EXPECT_EQ(edit->getText(), "hello");
    // Setting the text through a style puts the cursor at its end, and the selection from 1 to 3
    // doesn't move it.
    EXPECT_EQ(edit->getCursorPos(), 5);
    EXPECT_EQ(edit->getMaxLength(), 12u);
    EXPECT_FALSE(edit->isEditable());
    EXPECT_TRUE(edit->isShiftNavigation());
    EXPECT_FALSE(edit->isCursorVisible());
    EXPECT_FALSE(edit->isChangingCursorImage());
    EXPECT_FALSE(edit->isAutoScroll());
    EXPECT_EQ(edit->getDisplayedText(), "*****");
    EXPECT_EQ(edit->getSelectionStart(), 1);
    EXPECT_EQ(edit->getSelectionEnd(), 3) << "the re-layout keeps the style's selection";
}

// Drawing, recorded into the foreground UI pool and read back as rectangles by colour.
class UITextEditDraw : public TextEditFixture
{
protected:
    // The flag is set last. If the context check leaves this method early, it stays false and
    // TearDown doesn't stop a painter that was never started.
    void SetUp() override
    {
        TextEditFixture::SetUp();
        REQUIRE_GL_CONTEXT();
        startPainterAndPools();
        m_poolsReady = true;
    }

    void TearDown() override
    {
        // The painter and pools are stopped before the base fixture is torn down, the reverse of
        // the order in SetUp.
        if (m_poolsReady) {
            stopPainterAndPools();
        }
        TextEditFixture::TearDown();
    }

    // The rectangles of one colour that one frame of the edit records, in order.
    static std::vector<Rect> drawn(UITextEdit& edit, const Color& color)
    {
        std::vector<Rect> rects;
        // The objects are read inside the callback, while the pool being recorded is still the
        // current one. Every call draws a new frame, which matters for state that changes with
        // drawing, such as the cursor's blinking.
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
            edit.drawSelf(DrawPoolType::FOREGROUND);
            for (const DrawObject& object : g_drawPool.getCurrentPool()->getObjects(DrawOrder::FIRST)) {
                if (!object.coords || object.state.color.rgba() != color.rgba())
                    continue;
                // Each point is two floats, so a rectangle takes 6 x 2 = 12 values, with the
                // opposite corners at 0, 1 and 10, 11. Rect edges are inclusive while the vertices
                // lie one past them, hence the - 1: x values 10 and 19 give a width of 9.
                const auto& v = object.coords->getVertexArray();
                // Two triangles per rectangle: the first and the last point are opposite corners.
                for (size_t i = 0; i + 12 <= v.size(); i += 12)
                    rects.push_back(Rect::fromEdges(static_cast<int>(v[i]), static_cast<int>(v[i + 1]),
                        static_cast<int>(v[i + 10]) - 1, static_cast<int>(v[i + 11]) - 1));
            }
        });
        return rects;
    }

    bool m_poolsReady{ false };
};

namespace {
// The colours must differ from each other, because colour is all that drawn() uses to tell text,
// selected glyphs and highlight apart.
const Color TEXT_COLOUR(0xff0000ffu);
// Equal to "#00ff00", so the placeholder and coloured text tests, which use that value in a style
// or in markup, can filter by it too.
const Color SELECTED(0xff00ff00u);
const Color SELECTION_BACKGROUND(0xffff0000u);
}

TEST_F(UITextEditDraw, HiddenTextDrawsOneGlyphPerByte)
{
    auto edit = makeEdit("pwd");
    edit->setColor(TEXT_COLOUR);
    edit->setTextHidden(true);
    EXPECT_EQ(drawn(*edit, TEXT_COLOUR), (std::vector<Rect>{ Rect(0, 0, 9, 12), Rect(10, 0, 9, 12), Rect(20, 0, 9, 12) }));
}

TEST_F(UITextEditDraw, SelectionHighlightAndSelectedGlyphs)
{
    auto edit = makeEdit("ab d");
    edit->setColor(TEXT_COLOUR);
    edit->setSelectionColor(SELECTED);
    edit->setSelectionBackgroundColor(SELECTION_BACKGROUND);
    // Covers b, the space and d. The space has a highlight and a glyph rectangle like any other
    // byte.
    edit->setSelection(1, 4);
    // Each selected byte reaches to the next glyph; the last is as wide as its glyph.
    EXPECT_EQ(drawn(*edit, SELECTION_BACKGROUND), (std::vector<Rect>{ Rect(10, 0, 10, 12), Rect(20, 0, 10, 12), Rect(30, 0, 9, 12) }));
    EXPECT_EQ(drawn(*edit, SELECTED), (std::vector<Rect>{ Rect(10, 0, 9, 12), Rect(20, 0, 9, 12), Rect(30, 0, 9, 12) }));
    EXPECT_EQ(drawn(*edit, TEXT_COLOUR).size(), 4u) << "every glyph is drawn once in the text colour first";
}

TEST_F(UITextEditDraw, CursorBlinksOnlyInAnActiveEdit)
{
    auto edit = makeEdit("abcd");
    edit->setColor(TEXT_COLOUR);
    edit->setCursorPos(2);
    // The cursor is drawn in the text colour, so it is told from the 9 pixel wide glyphs by its
    // width of 1.
    const auto cursor = [&] {
        std::vector<Rect> thin;
        for (const Rect& rect : drawn(*edit, TEXT_COLOUR))
            if (rect.width() == 1)
                thin.push_back(rect);
        return thin;
    };
    edit->blinkCursor();
    EXPECT_TRUE(cursor().empty()) << "not active";

    edit->setActive(true);
    // The blink period is measured from here, so the times below are offsets from this start. The
    // cursor is at position 2, which puts it at x 20.
    const int64_t start = g_clock.micros();
    edit->blinkCursor();
    EXPECT_EQ(cursor(), (std::vector<Rect>{ Rect(20, 0, 1, 12) }));
    g_clock.setFrameMicros(start + 400'000);
    EXPECT_TRUE(cursor().empty()) << "the hidden half of the period";
    // The first frame after the period has run out still draws no cursor but starts the next
    // period. The second frame, at the same clock time, shows it, so the order of these two calls
    // matters.
    g_clock.setFrameMicros(start + 700'000);
    EXPECT_TRUE(cursor().empty()) << "the period ends and starts again";
    EXPECT_EQ(cursor().size(), 1u);

    // Restarting the blinking would show the cursor at once, so its absence can only come from the
    // visibility setting.
    edit->setCursorVisible(false);
    edit->blinkCursor();
    EXPECT_TRUE(cursor().empty());
}

TEST_F(UITextEditDraw, PlaceholderShowsOnlyWhileNothingIsDisplayed)
{
    auto edit = makeEdit("");
    edit->usePlaceholderFont(font);
    edit->onStyleApply("TextEdit", styleNode({ { "placeholder", "name" }, { "placeholder-color", "#00ff00" } }));
    // One rectangle for each glyph of "name", found by the placeholder's own colour. Once "x" is
    // displayed, that colour must vanish from the frame.
    EXPECT_EQ(drawn(*edit, SELECTED).size(), 4u);
    edit->setText("x");
    EXPECT_TRUE(drawn(*edit, SELECTED).empty());
}

TEST_F(UITextEditDraw, ColouredRunsAndTextEventUnderline)
{
    auto edit = makeEdit("", Size(200, 20));
    edit->setColor(TEXT_COLOUR);
    // The markup is not displayed: the shown text is "abcde", with "bc" in its own colour and "de"
    // as a text event.
    edit->setColoredText("a{bc, #00ff00}[text-event]de[/text-event]");
    EXPECT_EQ(drawn(*edit, SELECTED), (std::vector<Rect>{ Rect(10, 0, 9, 12), Rect(20, 0, 9, 12) }));
    // The glyphs of the default colour, then the dashes under "de" (x 30 to 47) in the text colour.
    std::vector<Rect> expected{ Rect(0, 0, 9, 12), Rect(30, 0, 9, 12), Rect(40, 0, 9, 12) };
    // Dashes are 2 pixels wide and start every 4, at 30, 34, 38, 42 and 46, on the last two rows
    // of the 12 pixel line.
    for (int x = 30; x <= 47; x += 4)
        expected.push_back(Rect::fromEdges(x, 10, x + 1, 11));
    EXPECT_EQ(drawn(*edit, TEXT_COLOUR), expected);

    // A selection draws its glyphs again in the selection colour, whatever their run.
    edit->setSelectionColor(SELECTION_BACKGROUND);
    // Selects "b", which belongs to the coloured run. The selected glyph is drawn over the rest,
    // so it is the last rectangle in its colour.
    edit->setSelection(1, 2);
    EXPECT_EQ(drawn(*edit, SELECTION_BACKGROUND).back(), Rect(10, 0, 9, 12));
}

namespace {
// Lets a test put a shader program straight into the widget, without going through a style.
class ShadedEdit : public TestTextEdit
{
public:
    void useShader(const PainterShaderProgramPtr& shader) { m_shader = shader; }
};
}

TEST_F(UITextEditDraw, ShaderCoversEverythingTheEditDraws)
{
    g_lua.declareClass<ShadedEdit, TestTextEdit>();
    auto edit = std::make_shared<ShadedEdit>();
    edit->useFont(font);
    edit->setRect(Rect(0, 0, 200, 20));
    poll();
    // This and the following calls each switch on another part of the drawing, so that the shader
    // is checked on background, text, selection and cursor together.
    edit->setBackgroundColor(Color::white);
    edit->setText("abc");
    edit->setSelection(0, 1);
    edit->setActive(true);
    edit->blinkCursor();
    // Only the pointer is compared, so the program needs no shader source.
    const auto shader = std::make_shared<PainterShaderProgram>();
    edit->useShader(shader);

    // Counted because the loop's check would also pass on a frame with no objects at all.
    size_t objects = 0;
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        edit->drawSelf(DrawPoolType::FOREGROUND);
        for (const DrawObject& object : g_drawPool.getCurrentPool()->getObjects(DrawOrder::FIRST)) {
            ++objects;
            EXPECT_EQ(object.state.shaderProgram, shader);
        }
        // A shader left on the pool would also apply to whatever is drawn into it next.
        EXPECT_FALSE(g_drawPool.getCurrentPool()->getShaderProgram()) << "reset after the edit";
    });
    // Background, glyphs, selection background, selected glyph, cursor.
    EXPECT_GE(objects, 4u);
}
