/*
 * Checks the ZTML node as an in-memory tree: how a raw value reads as text or as a typed value,
 * how children are found, and how adding, merging, cloning and removing reshape the tree. Nodes
 * are built with node(tag, raw value, unique, null), and whole trees are compared as the text
 * dump() gives, in which u marks a unique child and n a null one. Tables of fixed cases state the
 * rules; seeded random tests then compare rawOf(), merge(), clone() and appendContentKey() with a
 * plainer way to the same result. The rule that addChild() applies to children with one tag
 * underlies most of the tree tests, because merging and cloning must end up with the same
 * children.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"
#include "ztmltesthelpers.h"

using ztmltest::dump;
using ztmltest::node;

namespace {

// Hands back the node it was given, not a copy, so a tree can be written as one nested expression.
// The children go through addChild() in list order, so the unique rule applies here too: a unique
// child later in the list replaces earlier ones with its tag.
ZTMLNodePtr withChildren(ZTMLNodePtr parent, std::initializer_list<ZTMLNodePtr> children)
{
    for (const auto& child : children)
        parent->addChild(child);
    return parent;
}

} // namespace

// A value is decoded only when a double quote stands both first and last; then the quotes go and
// the escapes are replaced. Without them the text stays as it is, so a\nb keeps its backslash, and
// so does a quoted text with blanks around it. A lone quote counts as both ends and gives an empty
// text.
TEST(ZTMLNodeValue, RemovesQuotesAndReplacesEscapesInOnePass)
{
    // An \x escape needs two hex digits, so \x4 followed by a blank stays as written. The expected
    // text for \x00 is built with an explicit length of 4, since a plain literal would end at its
    // zero byte.
    const struct
    {
        std::string raw;
        std::string expected;
    } cases[] = {
        { "plain", "plain" },
        { R"("")", "" },
        { R"(")", "" },
        { "'single'", "'single'" },
        { R"(a\nb)", R"(a\nb)" },
        { R"("a\nb")", "a\nb" },
        // An escaped backslash is not seen again by the escape after it.
        { R"("a\\nb")", R"(a\nb)" },
        { R"("C:\\new\\table")", R"(C:\new\table)" },
        { R"("\\\\")", R"(\\)" },
        { R"("say \"hi\"")", "say \"hi\"" },
        { R"("a\tb")", "a\tb" },
        { R"("it\'s")", "it's" },
        { R"("back\\slash")", "back\\slash" },
        { R"("\x00\x7f\xFF\x3a")", std::string("\0\x7f\xff:", 4) },
        // Anything else after a backslash stands for itself.
        { R"("\q \x4 \xg0 end\")", R"(\q \x4 \xg0 end\)" },
        { R"("open)", R"("open)" },
        { R"(  "x"  )", R"(  "x"  )" },
    };
    for (const auto& c : cases) {
        ZTMLNodePtr n = node("k", c.raw);
        EXPECT_EQ(n->value(), c.expected) << c.raw;
        // Reading the value must not rewrite the node: the raw text stays exactly as it was given.
        EXPECT_EQ(n->rawValue(), c.raw);
    }
}

// rawOf() is the inverse of valueOf(): whatever bytes a text holds, the raw form it gives must
// decode to the same text. The other way round need not hold, since several raw forms can read as
// one text.
TEST(ZTMLNodeValue, RawOfEveryTextReadsBackAsTheText)
{
    // A fixed seed, so that a failing text turns up again on the next run.
    std::mt19937 random(7);
    std::vector<std::string> texts = { "", "\"", "\"\"", "\"q\"", "plain", "\"open", "close\"", "\\\"", "\"\\n\"" };
    for (int i = 0; i < 2000; ++i) {
        std::string text(std::uniform_int_distribution<size_t>(0, 12)(random), '\0');
        for (char& c : text)
            c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        // Random bytes would hardly ever have a quote at both ends, and those are the texts that
        // valueOf() changes. Every second text is therefore wrapped in quotes.
        if (i % 2 == 0)
            text = "\"" + text + "\"";
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::string raw = ZTMLNode::rawOf(text);
        EXPECT_EQ(ZTMLNode::valueOf(raw), text);
        // Only a text that reads as something else is changed.
        if (ZTMLNode::valueOf(text) == text) {
            EXPECT_EQ(raw, text);
        }
    }
}

// Typed reads convert the raw text, not the unquoted one. An empty text gives 0 for an int, a size
// accepts a blank before its first number, and a colour without an alpha part comes out opaque,
// with alpha in the lowest byte: #ff0000 gives 0xFF0000FF.
TEST(ZTMLNodeValue, TypedConversionsOfTheRawValue)
{
    EXPECT_EQ(node("k", "-12")->value<int>(), -12);
    EXPECT_EQ(node("k", "")->value<int>(), 0);
    EXPECT_TRUE(node("k", "true")->value<bool>());
    EXPECT_FALSE(node("k", "false")->value<bool>());
    EXPECT_DOUBLE_EQ(node("k", "-.5")->value<double>(), -0.5);
    EXPECT_FLOAT_EQ(node("k", "3.25")->value<float>(), 3.25f);
    EXPECT_EQ(node("k", "3 4")->value<TSize<int>>(), TSize<int>(3, 4));
    EXPECT_EQ(node("k", " 3 4")->value<TSize<int>>(), TSize<int>(3, 4));
    EXPECT_EQ(node("k", "-1 2")->value<TPoint<int>>(), TPoint<int>(-1, 2));
    EXPECT_EQ(node("k", "1.5 2.25")->value<TPoint<float>>(), TPoint<float>(1.5f, 2.25f));
    EXPECT_EQ(node("k", "1 2 3 4")->value<TRect<int>>(), TRect<int>(1, 2, 3, 4));
    EXPECT_EQ(node("k", "#ff0000")->value<Color>().rgba(), 0xFF0000FFu);
}

TEST(ZTMLNodeValue, FailedConversionNamesValueTypeAndSource)
{
    ZTMLNodePtr n = node("k", "True");
    // With a source set, the message names it in quotes after "ZTML error in"; the table below
    // leaves the source unset and so expects that part to be missing.
    n->setSource("ui.ztui:7");
    EXPECT_EQ(ztmltest::exceptionText([&] { n->value<bool>(); }), "ZTML error in 'ui.ztui:7': failed to cast node value 'True' to type 'bool'");

    // Each row holds a raw text, a read that must fail and the type name the message must show.
    // The whole text has to convert: "3 4 " fails for its trailing blank, "\"5\"" for its quotes,
    // and 99999999999 because it is beyond the int range, which ends at 2147483647.
    const struct
    {
        std::string raw;
        std::function<void(const ZTMLNode&)> read;
        std::string type;
    } failures[] = {
        { "+5", [](const ZTMLNode& x) { x.value<int>(); }, "int" },
        { "\"5\"", [](const ZTMLNode& x) { x.value<int>(); }, "int" },
        { "99999999999", [](const ZTMLNode& x) { x.value<int>(); }, "int" },
        { "1e5", [](const ZTMLNode& x) { x.value<double>(); }, "double" },
        { "5.", [](const ZTMLNode& x) { x.value<float>(); }, "float" },
        { "TRUE", [](const ZTMLNode& x) { x.value<bool>(); }, "bool" },
        { "3 4 ", [](const ZTMLNode& x) { x.value<TSize<int>>(); }, "TSize<int>" },
        { "3x4", [](const ZTMLNode& x) { x.value<TSize<int>>(); }, "TSize<int>" },
        { "1", [](const ZTMLNode& x) { x.value<TPoint<int>>(); }, "TPoint<int>" },
        { "1.5 x", [](const ZTMLNode& x) { x.value<TPoint<float>>(); }, "TPoint<float>" },
        { "1 2 3", [](const ZTMLNode& x) { x.value<TRect<int>>(); }, "TRect<int>" },
        { "0-2147483648 2-2", [](const ZTMLNode& x) { x.value<TRect<int>>(); }, "TRect<int>" },
        { "nocolour", [](const ZTMLNode& x) { x.value<Color>(); }, "Color" },
        // The colour reader throws its own errors on bad digits; they still read as a failed cast.
        { "#zz0000", [](const ZTMLNode& x) { x.value<Color>(); }, "Color" },
        { "rgb(a, 0, 0)", [](const ZTMLNode& x) { x.value<Color>(); }, "Color" },
    };
    for (const auto& f : failures) {
        ZTMLNodePtr bad = node("k", f.raw);
        EXPECT_EQ(ztmltest::exceptionText([&] { f.read(*bad); }), "ZTML error: failed to cast node value '" + f.raw + "' to type '" + f.type + "'");
        // A failed read leaves the node as it was, so the caller can still use the raw text.
        EXPECT_EQ(bad->rawValue(), f.raw);
    }
}

// size() and atIndex() see all three children, while children(), get() and at() pass over the
// null-flagged one. An index taken from children() is therefore not an index for atIndex(): "seen"
// is at 1 in the first and at 2 in the second.
TEST(ZTMLNodeLookup, NullFlaggedChildrenAreSkippedByTagButCountedByIndex)
{
    ZTMLNodePtr parent = withChildren(ZTMLNode::create(),
        { node("x", "hidden", false, true), node("y", "1"), node("x", "seen") });
    parent->setSource("a.ztml:3");

    EXPECT_EQ(parent->size(), 3u);
    EXPECT_EQ(parent->children().size(), 2u);
    EXPECT_TRUE(parent->hasChildren());
    EXPECT_EQ(parent->get("x")->rawValue(), "seen");
    EXPECT_EQ(parent->at("x")->rawValue(), "seen");
    EXPECT_EQ(parent->atIndex(0)->rawValue(), "hidden");
    // For a tag that is not there get() returns a null pointer, while at() throws an error naming
    // the parent's source.
    EXPECT_EQ(parent->get("missing"), nullptr);

    EXPECT_EQ(ztmltest::exceptionText([&] { parent->at("size"); }), "ZTML error in 'a.ztml:3': child node with tag 'size' not found");
    EXPECT_EQ(ztmltest::exceptionText([&] { parent->atIndex(3); }), "ZTML error in 'a.ztml:3': child node with index '3' not found");
    // The index is signed, so a negative one has to be refused as well as one past the end.
    EXPECT_EQ(ztmltest::exceptionText([&] { parent->atIndex(-1); }), "ZTML error in 'a.ztml:3': child node with index '-1' not found");

    // A node whose only child is null-flagged counts as having no children, although its size()
    // would be 1.
    ZTMLNodePtr onlyNull = withChildren(ZTMLNode::create(), { node("x", "", false, true) });
    EXPECT_FALSE(onlyNull->hasChildren());
    EXPECT_TRUE(onlyNull->children().empty());
}

// The null-flagged "n" has an empty value, which would convert to the int 0. Getting 3 shows that
// the flag decides, not the text. Reading as std::string also removes the quotes, so "a b" comes
// back without them.
TEST(ZTMLNodeLookup, ValueAtFallsBackOnlyWhenTheChildIsMissingOrNull)
{
    ZTMLNodePtr parent = withChildren(ZTMLNode::create(),
        { node("n", "", true, true), node("i", "42", true), node("b", "true", true), node("s", R"("a b")", true) });
    EXPECT_EQ(parent->valueAt<int>("n", 3), 3);
    EXPECT_EQ(parent->valueAt<int>("missing", 3), 3);
    EXPECT_EQ(parent->valueAt<int>("i", 3), 42);
    EXPECT_TRUE(parent->valueAt<bool>("b", false));
    EXPECT_EQ(parent->valueAt<std::string>("s", "d"), "a b");
    EXPECT_EQ(parent->valueAt<std::string>("missing", "d"), "d");
    // A present child that does not convert is an error, not the default.
    EXPECT_THROW(parent->valueAt<bool>("i", false), ZTMLException);
}

// When the added child or one already there with its tag is unique, the new one takes their place
// and ends up unique; otherwise it is appended. Children with an empty tag are list items and are
// appended even when flagged unique, or a list could hold one item only.
TEST(ZTMLNodeAddChild, UniqueRule)
{
    const struct
    {
        const char* name;
        std::vector<ZTMLNodePtr> existing;
        ZTMLNodePtr added;
        std::string expected;
    } cases[] = {
        { "unique replaces every same tag at the first position",
            { node("x", "1"), node("y", "2"), node("x", "3") },
            node("x", "new", true),
            "[x]=new u\n[y]=2\n" },
        { "plain after unique replaces it and becomes unique",
            { node("y"), node("x", "1", true), node("z") },
            node("x", "new"),
            "[y]\n[x]=new u\n[z]\n" },
        { "plain next to plain appends",
            { node("x", "1") },
            node("x", "2"),
            "[x]=1\n[x]=2\n" },
        { "empty tag always appends",
            { node("", "a", true) },
            node("", "b", true),
            "[]=a u\n[]=b u\n" },
        { "null-flagged children take part in matching",
            { node("x", "", true, true), node("z") },
            node("x", "v"),
            "[x]=v u\n[z]\n" },
    };
    for (const auto& c : cases) {
        // A fresh parent for each row; the existing children are added in order first, so they
        // must not already replace one another.
        ZTMLNodePtr parent = ZTMLNode::create();
        for (const auto& child : c.existing)
            parent->addChild(child);
        parent->addChild(c.added);
        EXPECT_EQ(dump(*parent), c.expected) << c.name;
    }
}

TEST(ZTMLNodeAddChild, ReplacementRemovesSameTagChildrenOnBothSides)
{
    // Flags changed after insertion can leave a plain child before the unique one it shares a tag with.
    ZTMLNodePtr early = node("x", "0");
    ZTMLNodePtr parent = withChildren(ZTMLNode::create(), { early, node("y"), node("x", "1"), node("x", "2") });
    // The children are now x=0, y, x=1 (unique) and x=2, a mix that addChild() alone would not
    // leave behind.
    parent->atIndex(2)->setUnique(true);

    // The new node takes the place of the unique child, not of the first one with the tag. It
    // therefore lands after y, and both x=0 before it and x=2 behind it go.
    parent->addChild(node("x", "new"));
    EXPECT_EQ(dump(*parent), "[y]\n[x]=new u\n");
}

// When the old and the new node both have children, the old children come first and the new ones
// are added to them by the unique rule: a stays 1, b turns from 2 to 3, and c is appended.
TEST(ZTMLNodeAddChild, ReplacingNodeWithChildrenOnBothSidesMergesThem)
{
    ZTMLNodePtr parent = ZTMLNode::create();
    ZTMLNodePtr first = withChildren(node("style", "old", true), { node("a", "1", true), node("b", "2", true) });
    first->setSource("first:1");
    parent->addChild(first);

    ZTMLNodePtr second = withChildren(node("style", "new", true), { node("b", "3", true), node("c", "4") });
    second->setSource("second:9");
    parent->addChild(second);

    ASSERT_EQ(parent->size(), 1u);
    // The child in the tree is the very node that was passed in, now holding the merged content.
    // addChild() can thus change its argument, so a caller who still needs the node unchanged has
    // to pass a clone.
    EXPECT_EQ(parent->atIndex(0), second);
    // The merged copy carries the first node's value but the second node's tag and source.
    EXPECT_EQ(dump(*parent), "[style]=old u\n  [a]=1 u\n  [b]=3 u\n  [c]=4\n");
    EXPECT_EQ(second->source(), "second:9");

    // Without children on both sides nothing is merged: the new node replaces the old one as it is.
    ZTMLNodePtr third = node("style", "plain", true);
    parent->addChild(third);
    EXPECT_EQ(dump(*parent), "[style]=plain u\n");
}

// Merging and cloning add many children in one run, which finds the children the unique rule
// replaces through an index instead of a scan. A run must leave what one addChild after another
// leaves, also for children whose flags changed after they were added.
TEST(ZTMLNodeAddChild, RunsOfManyChildrenFollowTheRuleAsSingleAdditionsDo)
{
    // The fixed seed makes a failing round, whose number is printed, repeatable.
    std::mt19937 random(53);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const char* tags[] = { "", "a", "b", "c", "d", "e", "f", "g" };
    // A lambda cannot name itself in its own initializer, so it receives itself as an argument in
    // order to recurse. The depth falls by one on each level, which ends the recursion.
    const auto randomNode = [&](int depth, const auto& self) -> ZTMLNodePtr {
        ZTMLNodePtr n = node(tags[pick(8)], std::to_string(pick(5)), pick(3) == 0, pick(9) == 0);
        for (int i = depth > 0 ? pick(4) : 0; i > 0; --i)
            n->addChild(self(depth - 1, self));
        return n;
    };
    for (int round = 0; round < 200; ++round) {
        ZTMLNodePtr merged = ZTMLNode::create();
        ZTMLNodePtr added = ZTMLNode::create();
        for (int chunk = pick(4) + 1; chunk > 0; --chunk) {
            ZTMLNodePtr source = ZTMLNode::create();
            // Between 0 and 39 children spread over eight tags, so that short runs and long ones
            // with many replacements both occur.
            for (int i = pick(40); i > 0; --i)
                source->addChild(randomNode(2, randomNode));
            // Flags are changed after the children are in place, to reach mixes of plain and
            // unique children with one tag that the rule itself would have prevented.
            for (size_t i = 0; i < source->size(); ++i) {
                if (pick(6) == 0)
                    source->atIndex(static_cast<int>(i))->setUnique(pick(2) == 0);
            }
            // The plain way: one addChild() after another. Each child is cloned first, because
            // addChild() may write merged children into the node it is given and the same source
            // is merged afterwards.
            for (size_t i = 0; i < source->size(); ++i)
                added->addChild(source->atIndex(static_cast<int>(i))->clone());
            merged->merge(source);
        }
        ASSERT_EQ(dump(*merged), dump(*added)) << round;

        // clone() is held to the same standard: it must give what adding a clone of each child in
        // turn gives, including any replacement that the changed flags now cause.
        ZTMLNodePtr copied = ZTMLNode::create();
        for (size_t i = 0; i < merged->size(); ++i)
            copied->addChild(merged->atIndex(static_cast<int>(i))->clone());
        ASSERT_EQ(dump(*merged->clone()), dump(*copied)) << round;
    }
}

// A merge changes what the node is called, where it comes from and its children. Its own value and
// its unique and null flags stay, even where the other node's differ.
TEST(ZTMLNodeMerge, TakesTagSourceAndChildrenButKeepsValueAndFlags)
{
    ZTMLNodePtr target = withChildren(node("base", "kept", false, false), { node("a", "1", true), node("list") });
    target->setSource("base:1");
    ZTMLNodePtr other = withChildren(node("derived", "ignored", true, true),
        { node("a", "2", true), node("list"), node("gone", "", false, true) });
    other->setSource("derived:5");

    target->merge(other);
    EXPECT_EQ(target->tag(), "derived");
    EXPECT_EQ(target->source(), "derived:5");
    EXPECT_EQ(target->rawValue(), "kept");
    EXPECT_FALSE(target->isUnique());
    EXPECT_FALSE(target->isNull());
    EXPECT_EQ(dump(*target), "[a]=2 u\n[list]\n[list]\n[gone] n\n");

    // The merged children are copies.
    other->atIndex(0)->setValue("changed");
    EXPECT_EQ(target->at("a")->rawValue(), "2");

    // Merging a node into itself doubles its plain children and keeps one of each unique one.
    target->merge(target);
    // Only the children present at the start are added, each once: the unique a replaces itself,
    // while two list nodes and gone are appended, which makes 4 children into 7.
    EXPECT_EQ(dump(*target), "[a]=2 u\n[list]\n[list]\n[gone] n\n[list]\n[list]\n[gone] n\n");
}

TEST(ZTMLNodeClone, IsADeepIndependentCopy)
{
    ZTMLNodePtr original = withChildren(node("root", "v", true),
        { withChildren(node("inner"), { node("leaf", "1", true) }), node("n", "", true, true) });
    original->setSource("s:2");

    ZTMLNodePtr copy = original->clone();
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->tag(), "root");
    EXPECT_EQ(copy->rawValue(), "v");
    EXPECT_TRUE(copy->isUnique());
    EXPECT_EQ(copy->source(), "s:2");
    // The null-flagged child is copied too; the dump would show it missing.
    EXPECT_EQ(dump(*copy), dump(*original));

    // The change is made two levels down, since a copy that shared its inner nodes would pass a
    // check made on the root alone.
    copy->atIndex(0)->atIndex(0)->setValue("changed");
    EXPECT_EQ(original->atIndex(0)->atIndex(0)->rawValue(), "1");
}

// writeAt() makes a unique child, so the second write to volume changes the value in place, ahead
// of "first". writeIn() makes a plain child with an empty tag, and each call adds one more.
TEST(ZTMLNodeWrite, WriteAtReplacesWriteInAppends)
{
    ZTMLNodePtr parent = ZTMLNode::create();
    parent->writeAt("volume", "10");
    parent->writeIn("first");
    parent->writeAt("volume", "20");
    parent->writeIn("second");
    EXPECT_EQ(dump(*parent), "[volume]=20 u\n[]=first\n[]=second\n");
}

TEST(ZTMLNodeRemoveChild, RemovesByIdentityOnly)
{
    ZTMLNodePtr a = node("a", "1");
    ZTMLNodePtr lookalike = node("a", "1");
    ZTMLNodePtr parent = withChildren(ZTMLNode::create(), { a, node("b") });

    // The lookalike has the same tag and value but is another node, so nothing is removed and no
    // error is raised.
    parent->removeChild(lookalike);
    EXPECT_EQ(parent->size(), 2u);
    parent->removeChild(a);
    EXPECT_EQ(dump(*parent), "[b]\n");
    parent->clear();
    EXPECT_EQ(parent->size(), 0u);
}

TEST(ZTMLExceptionText, SourceAndLineAreWrittenOnlyWhenKnown)
{
    EXPECT_STREQ(ZTMLException(*ZTMLNode::create(), "boom").what(), "ZTML error: boom");

    ZTMLDocumentPtr document = ZTMLDocument::create();
    EXPECT_STREQ(ZTMLException(document, "boom", 4).what(), "ZTML error: boom");
    document->setSource("/a.ztml");
    EXPECT_STREQ(ZTMLException(document, "boom", 4).what(), "ZTML error in '/a.ztml' at line 4: boom");
    EXPECT_STREQ(ZTMLException(document, "boom", 0).what(), "ZTML error in '/a.ztml' at line 0: boom");
    EXPECT_STREQ(ZTMLException(document, "boom", -1).what(), "ZTML error in '/a.ztml': boom");
    EXPECT_STREQ(ZTMLException(ZTMLDocumentPtr(), "boom", 4).what(), "ZTML error: boom");

    const ZTMLException original(document, "boom", 2);
    const ZTMLException copy = original;
    EXPECT_STREQ(copy.what(), original.what());

    // Callers catch the family base.
    EXPECT_THROW(throw ZTMLException(document, "boom", 1), stdext::exception);
}

// Widgets share a style tree by this key, so two trees may share it only when clone() would
// make them equal. Trees of a small alphabet meet often; each copy differs from its tree in one
// field at some depth, or in nothing.
TEST(ZTMLNodeContentKey, TwoTreesShareTheKeyExactlyWhenTheyAreEqual)
{
    // Fixed seed. The few short texts make equal trees and near misses frequent, and a key that
    // did not mark where each field ends would mix them up.
    std::mt19937 random(91);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    // Texts that look like the key's own lengths and brackets.
    const char* texts[] = { "", "a", "1:a", "(", ")", "0(", "a1", "1" };
    const auto randomNode = [&](int depth, const auto& self) -> ZTMLNodePtr {
        ZTMLNodePtr n = node(texts[pick(8)], texts[pick(8)], pick(4) == 0, pick(6) == 0);
        n->setSource(texts[pick(3)]);
        for (int i = depth > 0 ? pick(3) : 0; i > 0; --i)
            n->addChild(self(depth - 1, self));
        return n;
    };
    // The plain definition of equality that the key is measured against: tag, raw value, source,
    // both flags and the children in order. Sizes are compared first, so atIndex() is never asked
    // for a child that one side lacks.
    const auto equal = [](const ZTMLNode& a, const ZTMLNode& b, const auto& self) -> bool {
        if (a.tag() != b.tag() || a.rawValue() != b.rawValue() || a.source() != b.source() || a.isUnique() != b.isUnique()
            || a.isNull() != b.isNull() || a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!self(*a.atIndex(static_cast<int>(i)), *b.atIndex(static_cast<int>(i)), self))
                return false;
        }
        return true;
    };
    const auto key = [](const ZTMLNodePtr& n, bool withRoot) {
        std::string text;
        n->appendContentKey(text, withRoot);
        return text;
    };
    // One field of one node of the copy, or nothing.
    const auto alter = [&](const ZTMLNodePtr& tree) {
        // Goes down one level with a chance of one half each time, so a change can hit the root,
        // an inner node or a leaf.
        ZTMLNodePtr at = tree;
        while (at->size() > 0 && pick(2) == 0)
            at = at->atIndex(pick(static_cast<int>(at->size())));
        // One outcome in seven changes nothing, and a setter may draw the text that is already
        // there. Whether the copy still equals its tree is therefore worked out by equal() and not
        // assumed.
        switch (pick(7)) {
        case 0:
            at->setTag(texts[pick(8)]);
            break;
        case 1:
            at->setValue(texts[pick(8)]);
            break;
        case 2:
            at->setSource(texts[pick(8)]);
            break;
        case 3:
            at->setUnique(!at->isUnique());
            break;
        case 4:
            at->setNull(!at->isNull());
            break;
        case 5:
            at->addChild(node(texts[pick(8)]));
            break;
        default:
            break;
        }
    };

    int equalPairs = 0;
    int differentPairs = 0;
    std::vector<ZTMLNodePtr> trees;
    for (int round = 0; round < 3000; ++round) {
        const ZTMLNodePtr tree = randomNode(3, randomNode);
        const ZTMLNodePtr copy = tree->clone();
        alter(copy);
        trees.push_back(tree);
        trees.push_back(copy);
    }
    for (size_t i = 0; i + 1 < trees.size(); ++i) {
        // Each tree against its copy and against the next pair's first tree.
        for (const size_t j : { i + 1, std::min(i + 2, trees.size() - 1) }) {
            const bool same = equal(*trees[i], *trees[j], equal);
            // Checked in both directions at once: equal trees must give one key, and different
            // trees must give different ones.
            ASSERT_EQ(key(trees[i], true) == key(trees[j], true), same) << dump(*trees[i]) << "---\n"
                                                                        << dump(*trees[j]);
            (same ? equalPairs : differentPairs) += 1;
            // Without the root only the children count.
            bool childrenSame = trees[i]->size() == trees[j]->size();
            for (size_t c = 0; childrenSame && c < trees[i]->size(); ++c)
                childrenSame = equal(*trees[i]->atIndex(static_cast<int>(c)), *trees[j]->atIndex(static_cast<int>(c)), equal);
            ASSERT_EQ(key(trees[i], false) == key(trees[j], false), childrenSame);
        }
    }
    // Guards the test itself: of the 11998 comparisons enough must fall on each side, or one half
    // of the rule would go almost unchecked.
    EXPECT_GT(equalPairs, 500);
    EXPECT_GT(differentPairs, 3000);
}
