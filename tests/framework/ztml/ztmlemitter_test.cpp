#include <random>

#include <gtest/gtest.h>

#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlemitter.h"
#include "ztmltesthelpers.h"

using ztmltest::dump;
using ztmltest::node;
using ztmltest::parseText;

namespace {

} // namespace

TEST(ZTMLEmitter, WorkedExample)
{
    const ZTMLDocumentPtr doc = parseText(ztmltest::WORKED_EXAMPLE);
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
        { "list item", node("", "v", true), "- v" },
        { "bare list item", node(""), "-" },
        { "quotes and escapes are resolved", node("k", R"("a\tb")"), "k: a\tb" },
        { "a quoted empty value leaves the blank", node("k", R"("")"), "k: " },
        { "only a final newline gives |", node("k", "a\nb\n"), "k: |\n  a\n  b" },
        { "two final newlines give |+", node("k", "a\n\n"), "k: |+\n  a\n  " },
        { "no final newline gives |-", node("k", "a\nb"), "k: |-\n  a\n  b" },
        { "a lone newline", node("k", "\n"), "k: |\n  " },
        // Bare, these would read back as inline lists.
        { "a text in brackets is quoted", node("k", " [a, b] "), "k: \" [a, b] \"" },
        { "with escapes", node("", "[\"'\\\n]"), R"(- "[\"\'\\\n]")" },
        { "a block that does not end in the bracket stays", node("k", "[a\n]  "), "k: |-\n  [a\n  ]  " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.node->emit(), c.text) << c.name;
}

TEST(ZTMLEmitter, ChildrenIncludingNullOnes)
{
    ZTMLNodePtr root = node("root", "", true);
    ZTMLNodePtr inner = node("inner");
    inner->addChild(node("v", "line1\nline2\n\n\n"));
    root->addChild(inner);
    root->addChild(node("gone", "", true, true));

    EXPECT_EQ(root->emit(), "root:\n  inner\n    v: |+\n      line1\n      line2\n      \n      \n  gone: ~");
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
    explicit TreeGenerator(unsigned seed) :
        m_random(seed) { }

    ZTMLDocumentPtr document()
    {
        ZTMLDocumentPtr doc = ZTMLDocument::create();
        fill(*doc, 0);
        return doc;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::string word()
    {
        static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789_.@/#$-:'\"\\[]|~";
        std::string w;
        const int length = 1 + pick(8);
        for (int i = 0; i < length; ++i)
            w += letters[pick(static_cast<int>(letters.size()))];
        return w;
    }

    std::string safeLine()
    {
        std::string line = word();
        const int words = pick(4);
        for (int i = 0; i < words; ++i)
            line += (pick(5) == 0 ? "\t" : " ") + word();
        return line;
    }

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
                const int kind = pick(6);
                if (kind == 0)
                    continue; // an empty line
                if (kind == 1)
                    value += std::string(1 + pick(4), ' ');
                value += safeLine();
            }
            value += std::string(pick(4), '\n');
        } while (value.find('\n') == std::string::npos || !readsBackTheSame(value));
        return value;
    }

    std::string tag(bool forUnique)
    {
        static const char* plainTags[] = { "item", "entry", "Widget", "@onClick", "font-size" };
        if (!forUnique)
            return plainTags[pick(5)];
        static const char* prefixes[] = { "key", "a b", "x.y", "@on", "http://host/p", "https://h:8/q", "size", "&var" };
        return std::string(prefixes[pick(8)]) + std::to_string(m_counter++);
    }

    void fill(ZTMLNode& parent, int depth)
    {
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
                mayHaveChildren = false;
                break;
            case 5: { // list item
                child = ZTMLNode::create("", false);
                if (pick(4) != 0)
                    child->setValue(pick(3) == 0 ? multiLineValue() : singleLineValue());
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
        ZTMLDocumentPtr reread;
        ASSERT_NO_THROW(reread = parseText(text)) << "seed " << seed << "\n"
                                                  << text;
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
        const ZTMLDocumentPtr first = parseText(text);
        const std::string emitted = first->emit();
        const ZTMLDocumentPtr second = parseText(emitted);
        EXPECT_EQ(dump(*second), dump(*first)) << text << "\n---\n"
                                               << emitted;
        EXPECT_EQ(second->emit(), emitted) << text;
    }
}
