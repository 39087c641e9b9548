/*
 * Checks the text that ZTML trees are written as, and that parsing this text gives the tree back.
 * The first tests compare handmade nodes with exact expected text, including when a tag or value
 * needs quotes or a block, and which nodes have no faithful text form. The round-trip tests then
 * follow one path: obtain a tree from source text or a seeded generator, emit it, parse the
 * result, compare the dumps of both trees, and emit again to see that the text no longer changes.
 * Failure messages carry the seed or text needed to repeat a case.
 */
#include <algorithm>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlemitter.h"
#include "framework/ztml/ztmlescape.h"
#include "framework/ztml/ztmlparser.h"
#include "support/ztmltexts.h"
#include "ztmltesthelpers.h"

using ztmltest::dump;
using ztmltest::dumpValues;
using ztmltest::node;
using ztmltest::parseText;

namespace {

} // namespace

TEST(ZTMLEmitter, WorkedExample)
{
    const ZTMLDocumentPtr doc = parseText(ztmltest::WORKED_EXAMPLE);
    // The whole text is compared, so the order of nodes, two blanks per level and the final
    // newline all count.
    EXPECT_EQ(doc->emit(), "Module\n"
                           "  name: chat\n"
                           "  &base: /data\n"
                           "  path: /data\n"
                           "  dependencies:\n"
                           "    - core\n"
                           "    - ui\n"
                           "  - extra\n"
                           "  @onLoad: |\n"
                           "    print(1)\n"
                           "    print(2)\n"
                           "  icon: ~\n");
}

TEST(ZTMLEmitter, NodeLines)
{
    // A block header tells how the value ends: |- for no final newline, | for one, |+ for more.
    // With |+ the further newlines appear as lines holding only indentation, so "a\n\n" gives the
    // header, "  a" and "  ". A single node is emitted without a newline at its end, unlike a
    // document.
    const struct
    {
        const char* name;
        ZTMLNodePtr node;
        const char* text;
    } cases[] = {
        { "plain tag", node("key"), "key" },
        { "unique tag without value", node("key", "", true), "key:" },
        { "value makes the colon", node("key", "v"), "key: v" },
        { "null wins over the value", node("key", "v", false, true), "key: ~" },
        { "list item", node("", "v"), "- v" },
        { "unique list item with a colon", node("", "a: b", true), "- a: b" },
        { "bare list item", node(""), "-" },
        { "quotes and escapes are resolved", node("k", R"("a\tb")"), "k: a\tb" },
        { "a quoted empty value is written as none", node("k", R"("")", true), "k:" },
        { "only a final newline gives |", node("k", "a\nb\n"), "k: |\n  a\n  b" },
        { "two final newlines give |+", node("k", "a\n\n"), "k: |+\n  a\n  " },
        { "no final newline gives |-", node("k", "a\nb"), "k: |-\n  a\n  b" },
        { "a lone newline", node("k", "\n"), "k: |\n  " },
        // Bare, these would read back as inline lists.
        { "a text in brackets is quoted", node("k", " [a, b] "), "k: \" [a, b] \"" },
        { "with escapes", node("", "[\"'\\\n]"), R"(- "[\"'\\\n]")" },
        { "a block that does not end in the bracket stays", node("k", "[a\n]  "), "k: |-\n  [a\n  ]  " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.node->emit(), c.text) << c.name;
}

// Each of these reads back differently when written bare: in quotes they read back as they are.
TEST(ZTMLEmitter, TagsAndValuesThatReadBackOnlyInQuotes)
{
    // The value given to node is still raw, and its outer quotes are resolved before writing. The
    // raw value ""q"" therefore holds "q" with its quotes, and is written as "\"q\"". Plain values
    // such as x with a blank behind it are taken as they are.
    const struct
    {
        const char* name;
        ZTMLNodePtr node;
        std::string text;
    } cases[] = {
        { "blank at the end", node("k", "x ", true), R"(k: "x ")" },
        { "blank in front", node("k", " x", true), R"(k: " x")" },
        { "tab at the end", node("k", "x\t", true), R"(k: "x\t")" },
        { "a value in quotes", node("k", R"(""q"")", true), R"(k: "\"q\"")" },
        { "a lone quote", node("k", R"("\"")", true), R"(k: "\"")" },
        { "null marker", node("k", "~", true), R"(k: "~")" },
        { "block marker", node("k", "|-", true), R"(k: "|-")" },
        { "reference", node("k", "$v", true), R"(k: "$v")" },
        { "inline list", node("k", "[C:\\new]", true), R"(k: "[C:\\new]")" },
        { "control characters", node("k", std::string("a\0b\x01\x7f\x1b", 6), true), R"(k: "a\x00b\x01\x7f\x1b")" },
        { "bytes that are not UTF-8", node("k", "\xff\xc3 caf\xc3\xa9", true), "k: \"\\xff\\xc3 caf\xc3\xa9\"" },
        { "a line of blanks alone in a block", node("k", "a\n  \nb", true), R"(k: "a\n  \nb")" },
        { "a block that would end in a reference", node("k", "$a\nb", true), R"(k: "$a\nb")" },
        { "lines before children", [] {
             // Block lines and child lines are both indented one step below the tag, so after a
             // block the child c would be read as more text. Quotes keep the value on the tag's
             // own line.
             ZTMLNodePtr n = node("k", "a\nb", true);
             n->addChild(node("c", "1", true));
             return n;
         }(),
            "k: \"a\\nb\"\n  c: 1" },
        { "a colon on a plain list item", node("", "a: b"), R"(- "a\x3a b")" },
        { "a unique list item without a colon", node("", "v", true), R"("": v)" },
        { "a unique null list item", node("", "", true, true), R"("": ~)" },
        { "tag with a colon", node("a:b", "v", true), R"("a:b": v)" },
        { "tag with a leading dash", node("-x", "v", true), R"("-x": v)" },
        { "tag that starts a comment", node("#x"), R"("#x")" },
        { "tag of blanks", node(" ", "", true), R"(" ":)" },
        { "tag with a line end", node("a\nb", "v", true), R"("a\nb": v)" },
        { "tag in quotes", node("\"t\"", "v", true), R"("\"t\"": v)" },
        { "tag after a byte-order mark", node("\xEF\xBB\xBFk", "v", true), "\"\xEF\xBB\xBFk\": v" },
        { "link with a colon blank in its path", node("http://h/a: b", "v", true), R"("http://h/a: b": v)" },
        { "link ending in a colon without separator", node("http://h:"), R"("http://h:")" },
        { "link with a value ending in a colon", node("http://h/p", "v:", true), R"(http://h/p: "v:")" },
        // These read back bare.
        { "link", node("https://h:8/p", "v", true), "https://h:8/p: v" },
        { "link ending in a colon", node("http://h:", "v", true), "http://h:: v" },
        { "tab and quote inside", node("a\tb", "x \"y\" 'z' \\n", true), "a\tb: x \"y\" 'z' \\n" },
    };
    for (const auto& c : cases) {
        const std::string text = c.node->emit();
        EXPECT_EQ(text, c.text) << c.name;
        const ZTMLDocumentPtr reread = parseText(text);
        ASSERT_GE(reread->size(), 1u) << c.name;
        // The node is fetched by position because several cases have an empty tag.
        const ZTMLNodePtr back = reread->atIndex(0);
        EXPECT_EQ(back->tag(), c.node->tag()) << c.name;
        EXPECT_EQ(back->value(), c.node->value()) << c.name;
        EXPECT_EQ(back->isUnique(), c.node->isUnique()) << c.name;
        EXPECT_EQ(back->isNull(), c.node->isNull()) << c.name;
        EXPECT_EQ(dumpValues(*reread), dumpValues(*parseText(c.node->emit()))) << c.name;
    }
}

// whyNotWritable returns an empty string when a node can be written faithfully, else the reason.
// It is stricter than emit: node("key", "v") is emitted as "key: v" in NodeLines, yet it is
// reported here because the colon makes it unique when read back.
TEST(ZTMLEmitter, WhatNoTextCanSayIsNamed)
{
    const ZTMLNodePtr deep = ZTMLNode::create("deep", true);
    ZTMLNodePtr last = deep;
    // The top node is level 1 and the loop adds levels 2 to 256, so the chain holds 256 nodes.
    for (int level = 2; level <= ZTML_MAX_DEPTH; ++level) {
        const ZTMLNodePtr child = ZTMLNode::create("n", true);
        last->addChild(child);
        last = child;
    }
    EXPECT_EQ(ZTMLEmitter::whyNotWritable(*deep, 1), "");
    // The second argument is the level at which the node would stand. Started at 2, the chain ends
    // at level 257.
    EXPECT_EQ(ZTMLEmitter::whyNotWritable(*deep, 2), "nesting depth exceeds 256 levels");

    const struct
    {
        ZTMLNodePtr node;
        std::string why;
    } cases[] = {
        { node("k", "v"), "node 'k' holds a value but is not unique, and written it would be" },
        { node("k", "", false, true), "node 'k' holds a value but is not unique, and written it would be" },
        { node("", "v", false, true), "node '' is null and holds a value, and written it would lose the value" },
        { node("k", "", true), "" },
        { node("k", "", true, true), "" },
        { node("", "v"), "" },
        { node("", "", false, true), "" },
        { node("&v"), "node '&v' defines a variable but is not unique, and read back it would be" },
        { node("&v", "", false, true), "node '&v' holds a value but is not unique, and written it would be" },
        { node("&v", "", true), "" },
        { node("k"), "" },
    };
    // Each case is asked twice, alone and below a parent that is writable itself, so the check has
    // to descend and name the child at fault.
    for (const auto& c : cases) {
        EXPECT_EQ(ZTMLEmitter::whyNotWritable(*c.node, 1), c.why) << c.node->tag();
        ZTMLNodePtr parent = node("p", "", true);
        parent->addChild(c.node);
        EXPECT_EQ(ZTMLEmitter::whyNotWritable(*parent, 1), c.why) << "below " << c.node->tag();
    }
}

TEST(ZTMLEmitter, ChildrenIncludingNullOnes)
{
    ZTMLNodePtr root = node("root", "", true);
    ZTMLNodePtr inner = node("inner");
    // The value ends in three newlines: the first closes line2, and the other two become the
    // indented empty lines under |+.
    inner->addChild(node("v", "line1\nline2\n\n\n"));
    root->addChild(inner);
    root->addChild(node("gone", "", true, true));

    EXPECT_EQ(root->emit(), "root:\n  inner\n    v: |+\n      line1\n      line2\n      \n      \n  gone: ~");
    // Here the argument counts indentation steps, so 1 shifts each line by two blanks, the block's
    // empty lines included.
    EXPECT_EQ(ZTMLEmitter::emitNode(*root, 1), "  root:\n    inner\n      v: |+\n        line1\n        line2\n        \n        \n    gone: ~");

    ZTMLDocumentPtr doc = ZTMLDocument::create();
    EXPECT_EQ(doc->emit(), "\n");
    doc->addChild(root);
    doc->addChild(node("tail"));
    EXPECT_EQ(doc->emit(), root->emit() + "\ntail\n");
}

namespace {

// Builds trees that the text form can carry: values without blanks at either end, not
// enclosed in double quotes, not a reference, an inline list or a block marker; multi-line
// values only on nodes without children and without lines of blanks alone; valued and null
// tagged nodes unique; list items unique exactly when their one-line value holds a colon;
// no link-tagged value ending in a colon.
class TreeGenerator
{
public:
    // A seed gives the same tree again with the same standard library. The standard fixes the
    // output of mt19937 but not the algorithm of uniform_int_distribution, so elsewhere a seed may
    // give another tree.
    explicit TreeGenerator(unsigned seed) :
        m_random(seed) { }

    ZTMLDocumentPtr document()
    {
        ZTMLDocumentPtr doc = ZTMLDocument::create();
        fill(*doc, 0);
        return doc;
    }

private:
    // Returns 0 to n - 1; n must be at least 1, or the distribution's range would be invalid.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::string word()
    {
        // The set includes characters with a meaning in ZTML, such as $ : # - [ ] | ~ and quotes,
        // but no blank. With a length of 1 to 8 a word is never empty.
        static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789_.@/#$-:'\"\\[]|~";
        std::string w;
        const int length = 1 + pick(8);
        for (int i = 0; i < length; ++i)
            w += letters[pick(static_cast<int>(letters.size()))];
        return w;
    }

    std::string safeLine()
    {
        // Joins 1 to 4 words with single tabs or blanks. As words are never empty, the line has no
        // blank at either end.
        std::string line = word();
        const int words = pick(4);
        for (int i = 0; i < words; ++i)
            line += (pick(5) == 0 ? "\t" : " ") + word();
        return line;
    }

    // Filters out values whose bare form means something else. A lone double quote is rejected as
    // well, since it is both front and back. The $ is looked for behind leading blanks and line
    // ends, while ~ and the block markers matter only as the whole value: "~a" passes.
    static bool readsBackTheSame(const std::string& value)
    {
        if (value.empty())
            return true;
        if (value.front() == '"' && value.back() == '"')
            return false;
        const size_t first = value.find_first_not_of(" \t\n\r");
        if ((first != std::string::npos && value[first] == '$') || value == "~" || value == "|" || value == "|-" || value == "|+")
            return false;
        return !(value.front() == '[' && value.back() == ']');
    }

    std::string singleLineValue()
    {
        std::string value;
        do
            value = safeLine();
        while (!readsBackTheSame(value));
        return value;
    }

    std::string multiLineValue()
    {
        std::string value;
        do {
            value.clear();
            const int lines = 1 + pick(4);
            for (int i = 0; i < lines; ++i) {
                if (i > 0)
                    value += '\n';
                // Of six kinds, 0 leaves the line empty, 1 puts one to four blanks before the
                // text, and the others give plain text. Text follows the blanks, so no line
                // consists of blanks alone.
                const int kind = pick(6);
                if (kind == 0)
                    continue; // an empty line
                if (kind == 1)
                    value += std::string(1 + pick(4), ' ');
                value += safeLine();
            }
            // Up to three final newlines bring out all three block headers. A draw without any
            // newline is discarded and repeated, since it would be a single-line value.
            value += std::string(pick(4), '\n');
        } while (value.find('\n') == std::string::npos || !readsBackTheSame(value));
        return value;
    }

    std::string tag(bool forUnique)
    {
        static const char* plainTags[] = { "item", "entry", "Widget", "@onClick", "font-size" };
        if (!forUnique)
            return plainTags[pick(5)];
        // The counter runs through the whole tree, so no unique tag repeats and the unique rule
        // has nothing to join. Plain tags may repeat. The numbers passed to pick must match the
        // lengths of these arrays.
        static const char* prefixes[] = { "key", "a b", "x.y", "@on", "http://host/p", "https://h:8/q", "size", "&var" };
        return std::string(prefixes[pick(8)]) + std::to_string(m_counter++);
    }

    void fill(ZTMLNode& parent, int depth)
    {
        // The top level gets 3 to 8 children, levels down to depth 5 get 0 to 4, and deeper ones
        // at most one. Together with the one-in-three chance of descending below, this makes the
        // recursion die out.
        const int count = depth == 0 ? 3 + pick(6) : pick(depth > 5 ? 2 : 5);
        for (int i = 0; i < count; ++i) {
            ZTMLNodePtr child;
            bool mayHaveChildren = true;
            switch (pick(8)) {
            case 0: // plain tag, no value
                child = ZTMLNode::create(tag(false), false);
                break;
            case 1: // unique tag without value
                child = ZTMLNode::create(tag(true), true);
                break;
            case 2:
            case 3: { // keyed single-line value
                child = ZTMLNode::create(tag(true), true);
                std::string value = singleLineValue();
                // A link line that ends in a colon reads as a link tag without value.
                if (child->tag().starts_with("http") && value.back() == ':')
                    value += '.';
                child->setValue(value);
                break;
            }
            case 4: // keyed multi-line value
                child = ZTMLNode::create(tag(true), true);
                child->setValue(multiLineValue());
                // Child lines after a block would be read as part of its text.
                mayHaveChildren = false;
                break;
            case 5: { // list item
                child = ZTMLNode::create("", false);
                if (pick(4) != 0)
                    child->setValue(pick(3) == 0 ? multiLineValue() : singleLineValue());
                // An item with a one-line value, or none, may have children; one with a block may
                // not.
                mayHaveChildren = child->rawValue().find('\n') == std::string::npos;
                // Only a colon on the item's own line makes it unique, not one inside a block.
                if (mayHaveChildren && child->rawValue().find(':') != std::string::npos)
                    child->setUnique(true);
                break;
            }
            case 6: // null keyed node
                child = ZTMLNode::create(tag(true), true);
                child->setNull(true);
                break;
            default: // null list item
                child = ZTMLNode::create("", false);
                child->setNull(true);
                break;
            }
            // Null nodes keep mayHaveChildren set, so trees with children below a null node occur
            // too.
            if (mayHaveChildren && pick(3) == 0)
                fill(*child, depth + 1);
            parent.addChild(child);
        }
    }

    std::mt19937 m_random;
    int m_counter = 0;
};

} // namespace

TEST(ZTMLRoundTrip, GeneratedTreesParseBackFromTheirEmittedText)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const ZTMLDocumentPtr original = TreeGenerator(seed).document();
        const std::string text = original->emit();
        // Declared outside the macro, whose statement runs in a block of its own; a variable
        // declared in there would be gone before the comparisons.
        ZTMLDocumentPtr reread;
        ASSERT_NO_THROW(reread = parseText(text)) << "seed " << seed << "\n"
                                                  << text;
        // An ASSERT ends the test at the first bad seed, so the output shows one tree to look
        // into.
        ASSERT_EQ(dump(*reread), dump(*original)) << "seed " << seed << "\n"
                                                  << text;
        ASSERT_EQ(reread->emit(), text) << "seed " << seed;
    }
}

TEST(ZTMLRoundTrip, WrittenDocumentsParseBackToTheSameTree)
{
    const char* documents[] = {
        "",
        "a",
        "UIWidget < Panel\n  size: 100 200\n  anchors.top: parent.top\n  @onClick: |\n    self:hide()\n    return true\n  $pressed:\n    color: #ff0000\n",
        "Module\n  name: game\n  &root: /mods\n  path: $root\n  scripts: [ a.lua, b.lua ]\n  load-later:\n    - x\n    - y: z\n",
        "settings\n  volume: 10\n  missing: ~\n  - ~\n  text: |+\n    first\n\n    third\n\n\n  after: 1\n",
        "http://example.org/a: link value\nhttps://example.org:8080/x:\nmail: a:b:c\nwords with blanks: v # not a comment\n",
        "deep\n  a\n    b\n      c\n        d: |-\n          x\n            y\n        e\n  f\ng\n",
        "list\n  -\n    - nested\n    -\n      inner: 1\n  - last\n",
        "crlf: 1\r\nblock: |-\r\n  x\r\n  y\r\nend\r\n",
    };
    for (const char* text : documents) {
        // The written text need not match the source, since an inline list is held as child items
        // and written one per line. Hence the trees are compared, and only the second writing must
        // repeat the first exactly.
        const ZTMLDocumentPtr first = parseText(text);
        const std::string emitted = first->emit();
        const ZTMLDocumentPtr second = parseText(emitted);
        EXPECT_EQ(dump(*second), dump(*first)) << text << "\n---\n"
                                               << emitted;
        EXPECT_EQ(second->emit(), emitted) << text;
    }
}

TEST(ZTMLRoundTrip, ParsedTreesAreWrittenSoThatTheyReadBackTheSame)
{
    const char* texts[] = {
        // A quoted value that reads as nothing.
        ":\"",
        "k: \"\"\n- \"\"",
        // Definitions without a value are made unique by reading, after the unique rule ran.
        "&\n&",
        "&a\n  x\n&a\n  y\n& a\n",
        // Values that need quotes, from references and inline lists.
        "&v: ' x '\na: $v\nb: $nowhere\nc: [ $v, \"q\", ~, |, [x] ]",
        "- a:b\n- c\nl: [a:b]\n",
        "block: |\n  x\n  \t\n",
    };
    // Collects what parsing logs for the whole loop; the messages are not checked here.
    ztmltest::LogCapture quiet;
    for (const char* text : texts) {
        const ZTMLDocumentPtr first = parseText(text);
        const std::string written = first->emit();
        const ZTMLDocumentPtr second = parseText(written);
        // The spelling may change on the way: k: "" is written as k: without quotes, though both
        // hold an empty value. The comparison therefore uses dumpValues instead of dump.
        EXPECT_EQ(dumpValues(*second), dumpValues(*first)) << text << "\n---\n"
                                                           << written;
        EXPECT_EQ(second->emit(), written) << text;
    }
}

TEST(ZTMLRoundTrip, AnyTreeReadsBackWithItsTagsFlagsAndValues)
{
    constexpr unsigned TREES = 3000;
    int nodes = 0;
    ztmltest::LogCapture quiet;
    for (unsigned seed = 1; seed <= TREES; ++seed) {
        ztmltexts::TextGenerator texts(seed);
        const ZTMLDocumentPtr original = ZTMLDocument::create();
        nodes += ztmltexts::fillTree(*original, texts);
        // This is the precondition for the rest: a tree that no text can hold would make the
        // comparisons below fail for a reason that does not lie in the emitter. The document is
        // level 0, so its children stand at level 1.
        ASSERT_EQ(ZTMLEmitter::whyNotWritable(*original, 0), "") << "seed " << seed;
        const std::string text = original->emit();
        ASSERT_TRUE(ztmlIsPlainText(text, true)) << "seed " << seed << "\n"
                                                 << text;
        ZTMLDocumentPtr reread;
        ASSERT_NO_THROW(reread = parseText(text)) << "seed " << seed << "\n"
                                                  << text;
        ASSERT_EQ(dumpValues(*reread), dumpValues(*original)) << "seed " << seed << "\n"
                                                              << text;
        ASSERT_EQ(reread->emit(), text) << "seed " << seed;
    }
    // Reached only if no ASSERT has returned early, so the totals cover all 3000 trees.
    std::printf("%u trees of %d nodes read back\n", TREES, nodes);
}
