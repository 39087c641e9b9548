/*
 * Checks how ZTML handles deep nesting: 256 levels must parse, write, copy, merge and read back,
 * while deeper input must end in a ZTML error rather than an exhausted stack. Two helpers build
 * the same chain n0, n1, ..., once as indented text that goes through the parser and once as nodes
 * joined in memory that bypass it, so the bound is tested on both routes. Other tests cover what
 * must not count as nesting: long variable chains, deep indentation inside a block and bracketed
 * text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "framework/core/stringutils.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlexception.h"
#include "ztmltesthelpers.h"

using ztmltest::parseText;

namespace {

// levels nested lines "n0", "  n1", ... each one level deeper than the one before.
std::string nestedText(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += std::string(2 * static_cast<size_t>(i), ' ') + "n" + std::to_string(i) + "\n";
    return text;
}

// Joins nodes with addChild alone, so the parser's check does not apply and the chain may be
// deeper than the parser would accept. Only the top is returned; a count of 0 still yields n0.
ZTMLNodePtr nestedNodes(int levels)
{
    ZTMLNodePtr top = ZTMLNode::create("n0", false);
    ZTMLNodePtr current = top;
    for (int i = 1; i < levels; ++i) {
        ZTMLNodePtr child = ZTMLNode::create("n" + std::to_string(i), false);
        current->addChild(child);
        current = child;
    }
    return top;
}

} // namespace

TEST(ZTMLDepth, ParserAcceptsTheBoundAndRejectsOneLevelMore)
{
    const ZTMLDocumentPtr deepest = parseText(nestedText(ZTML_MAX_DEPTH));
    ZTMLNodePtr node = deepest;
    for (int i = 0; i < ZTML_MAX_DEPTH; ++i)
        node = node->at("n" + std::to_string(i));
    EXPECT_EQ(node->size(), 0u);

    // Everything the parser accepts can be written, copied and read again.
    const std::string text = deepest->emit();
    EXPECT_EQ(text, nestedText(ZTML_MAX_DEPTH));
    EXPECT_EQ(parseText(text)->emit(), text);
    EXPECT_EQ(ztmltest::dump(*deepest->clone()), ztmltest::dump(*deepest));
    ZTMLDocumentPtr target = ZTMLDocument::create();
    target->merge(deepest);
    EXPECT_EQ(target->emit(), text);

    EXPECT_EQ(ztmltest::exceptionText([] { parseText(nestedText(ZTML_MAX_DEPTH + 1)); }),
        "ZTML error in 'test.ztml' at line 257: nesting depth exceeds 256 levels");
}

TEST(ZTMLDepth, InlineListItemsAreALevelOfTheirOwn)
{
    // The deepest line may hold a value, but not list items: they would lie past the bound and
    // could not be written back.
    const std::string deepest = nestedText(ZTML_MAX_DEPTH - 1) + std::string(2 * (ZTML_MAX_DEPTH - 1), ' ');
    EXPECT_EQ(ztmltest::exceptionText([&] { parseText(deepest + "a: [[[x]]]\n"); }),
        "ZTML error in 'test.ztml' at line 256: nesting depth exceeds 256 levels");

    for (const std::string line : { "a: x", "a: []" }) {
        const ZTMLDocumentPtr read = parseText(deepest + line + "\n");
        EXPECT_EQ(parseText(read->emit())->emit(), read->emit()) << line;
    }
    // One level up the same list is read and written back.
    const std::string shallower = nestedText(ZTML_MAX_DEPTH - 2) + std::string(2 * (ZTML_MAX_DEPTH - 2), ' ') + "a: [x, y]\n";
    // Here a is at level 255 and its items x and y are at level 256, exactly the bound.
    const ZTMLDocumentPtr read = parseText(shallower);
    EXPECT_EQ(parseText(read->emit())->emit(), read->emit());
}

TEST(ZTMLDepth, HostileNestingFailsEarlyWithoutExhaustingTheStack)
{
    EXPECT_THAT(ztmltest::exceptionText([] { parseText(nestedText(3000)); }), testing::HasSubstr("nesting depth exceeds 256 levels"));

    // Deep indentation inside a text block is text, not nesting.
    const std::string block = "v: |-\n" + std::string(1000000, ' ') + "x\n";
    // Two of the million blanks are the block's own indentation; the other 999,998 and the x are
    // the value.
    EXPECT_EQ(parseText(block)->at("v")->rawValue().size(), 1000000u - 2 + 1);
}

TEST(ZTMLDepth, LongVariableChainsResolveWithoutRecursion)
{
    // Outer variables are stored as written, so the whole chain is followed at the use.
    const int count = 50000;
    ZTMLVariableMap chain;
    for (int i = 0; i < count; ++i)
        chain["v" + std::to_string(i)] = "$v" + std::to_string(i + 1);
    chain["v" + std::to_string(count)] = "end";

    // The capture must exist before the parse whose messages it collects. It serves both parses,
    // so the first has to leave it empty for the single line expected below.
    ztmltest::LogCapture log;
    EXPECT_EQ(parseText("use: $v0", chain)->at("use")->rawValue(), "end");
    EXPECT_TRUE(log.lines().empty());

    // Closing the chain into a ring leaves the reference as written and logs one error naming v0,
    // where the use began.
    chain["v" + std::to_string(count)] = "$v0";
    EXPECT_EQ(parseText("use: $v0", chain)->at("use")->rawValue(), "$v0");
    EXPECT_THAT(log.lines(), testing::ElementsAre("error: Circular ZTML variable reference: v0"));
}

TEST(ZTMLDepth, TreesBuiltInMemoryBeyondTheBoundAreRefused)
{
    // This makes 258 nodes, one more than clone still accepts at the end of this test.
    const ZTMLNodePtr tooDeep = nestedNodes(ZTML_MAX_DEPTH + 2);
    const std::string error = "ZTML error: nesting depth exceeds 256 levels";

    EXPECT_EQ(ztmltest::exceptionText([&] { tooDeep->emit(); }), error);
    EXPECT_EQ(ztmltest::exceptionText([&] { tooDeep->clone(); }), error);

    ZTMLNodePtr target = ZTMLNode::create("target", false);
    target->addChild(ZTMLNode::create("kept", false));
    EXPECT_EQ(ztmltest::exceptionText([&] { target->merge(tooDeep); }), error);
    // A failed merge leaves the receiving node as it was.
    EXPECT_EQ(target->tag(), "target");
    EXPECT_EQ(target->size(), 1u);

    ZTMLDocumentPtr doc = ZTMLDocument::create();
    doc->addChild(tooDeep);
    EXPECT_EQ(ztmltest::exceptionText([&] { doc->emit(); }), error);

    // The unique rule merges through clones too.
    ZTMLNodePtr parent = ZTMLNode::create();
    ZTMLNodePtr first = ZTMLNode::create("x", true);
    first->addChild(tooDeep);
    parent->addChild(first);
    ZTMLNodePtr second = ZTMLNode::create("x", true);
    second->addChild(ZTMLNode::create("y", false));
    // The tag x is unique and already taken by first, so adding second joins the two nodes, and
    // the deep children under first make that fail.
    EXPECT_EQ(ztmltest::exceptionText([&] { parent->addChild(second); }), error);

    EXPECT_NO_THROW(nestedNodes(ZTML_MAX_DEPTH)->emit());
    // A document is itself a node above level 1, so copying one with 256 levels takes 257 nodes;
    // clone has to allow one more than the text has levels.
    EXPECT_NO_THROW(nestedNodes(ZTML_MAX_DEPTH + 1)->clone());
}

TEST(ZTMLDepth, TextItemsThatLookLikeListsAreWrittenSoTheyReadBackAsText)
{
    const auto brackets = [](int count, std::string_view inner) {
        return std::string(static_cast<size_t>(count), '[') + std::string(inner) + std::string(static_cast<size_t>(count), ']');
    };
    // Puts the line below n0 to n(depth - 1): depth 2 places it on level 3 behind four blanks.
    const auto atDepth = [](int depth, const std::string& line) {
        return nestedText(depth) + std::string(2 * static_cast<size_t>(depth), ' ') + line + "\n";
    };
    // Each holds one text item that reads as an inline list when written bare: read again it
    // would gain a level, past the bound near it.
    const struct
    {
        const char* name;
        std::string text;
        int depth; // of the line "a"
        std::string item;
    } cases[] = {
        { "257 brackets at the top", "a: " + brackets(257, ""), 0, brackets(256, "") },
        { "an empty pair", "a: [[]]", 0, "[]" },
        { "the deepest line that may hold items", atDepth(ZTML_MAX_DEPTH - 2, "a: [[[x]]]"), ZTML_MAX_DEPTH - 2, "[[x]]" },
        { "one pair inside", atDepth(ZTML_MAX_DEPTH - 2, "a: [[x]]"), ZTML_MAX_DEPTH - 2, "[x]" },
        { "quotes and backslashes", "a: [ [\"q\" \\ 'p' \\\\ ] ]", 0, "[\"q\" \\ 'p' \\\\ ]" },
        { "a block", "a: |-\n  [[x\n   y]]\n", 0, "[x\n y]" },
        { "a block line of blanks alone after the bracket", "a: [ \"[x\\n]\\n \" ]", 0, "[x\n]\n " },
    };
    // In the first case the outermost of the 257 pairs makes the list, and the other 256 pairs are
    // the text of its one item.
    for (const auto& c : cases) {
        const ZTMLDocumentPtr read = parseText(c.text);
        const std::string written = read->emit();
        ZTMLDocumentPtr reread;
        ASSERT_NO_THROW(reread = parseText(written)) << c.name;
        EXPECT_EQ(reread->emit(), written) << c.name;

        // The first tree shows that the item was parsed as text, the second that writing kept it
        // so.
        std::vector<ZTMLDocumentPtr> trees = { read, reread };
        for (const ZTMLDocumentPtr& tree : trees) {
            ZTMLNodePtr node = tree;
            for (int i = 0; i < c.depth; ++i)
                node = node->at("n" + std::to_string(i));
            const ZTMLNodePtr list = node->at("a");
            ASSERT_EQ(list->size(), 1u) << c.name;
            const ZTMLNodePtr item = list->atIndex(0);
            EXPECT_EQ(item->value(), c.item) << c.name;
            EXPECT_EQ(item->size(), 0u) << c.name;
        }
    }
}

TEST(ZTMLDepth, ListLikeTextWithBackslashesIsWrittenInQuotesThatHoldIt)
{
    // Inside quotes an escaped backslash stays one, also before "n".
    const struct
    {
        const char* text;
        const char* path;
        std::string value;
    } cases[] = {
        { "top\n  a: [ [x\\ny] ]\n", "top/a/0", "[x\\ny]" },
        { "&v: '[x\\ny]'\nb: $v\n", "b", "[x\\ny]" },
    };
    // The C++ literal "[x\\ny]" holds a backslash and an n. Unescaping it once too often would
    // turn them into a line end, which the comparison catches.
    for (const auto& c : cases) {
        const ZTMLDocumentPtr read = parseText(c.text);
        const ZTMLDocumentPtr reread = parseText(read->emit());
        for (const ZTMLDocumentPtr& tree : { read, reread }) {
            ZTMLNodePtr node = tree;
            // The path top/a/0 means at("top"), at("a"), atIndex(0), so a tag starting with a
            // digit cannot be named here. The cast is needed because isdigit is undefined for
            // negative char values.
            for (const std::string& step : stdext::split(c.path, "/"))
                node = std::isdigit(static_cast<unsigned char>(step[0])) ? node->atIndex(std::stoi(step)) : node->at(step);
            EXPECT_EQ(node->value(), c.value) << c.text;
        }
    }
}
