/*
 * Checks how ZTML text becomes a document: first how lines, quoted tags, byte-order marks, text
 * blocks and indentation are read, then how $ references are replaced by the values of &
 * definitions. Most tests parse a short text and compare dump() of the result with an expected
 * tree, while LogCapture collects the messages that variable handling logs instead of throwing.
 * One test goes through real files, which needs PhysicsFS initialised and a search path added
 * before parsing. The last tests bound the number of resolution steps on long chains and compare
 * the parser with PlainResolution, a simple model of the same rules, on random documents.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <physfs.h>

#include "framework/core/stringutils.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlparser.h"
#include "ztmltesthelpers.h"

using ztmltest::dump;
using ztmltest::LogCapture;
using ztmltest::parseText;

namespace {

// One row of a table: the name is printed when the row fails, the text is parsed, and the tree is
// the dump expected from it.
struct ParseCase
{
    const char* name;
    const char* text;
    const char* tree;
};

// Gives the message of the parse error, or a marker that is no error message, so a text that was
// wrongly accepted shows up as a mismatch. Exceptions other than ZTMLException pass through to the
// test.
std::string parseError(std::string_view text)
{
    try {
        parseText(text);
    } catch (const ZTMLException& e) {
        return e.what();
    }
    return "<parsed>";
}

} // namespace

TEST(ZTMLParser, Lines)
{
    const ParseCase cases[] = {
        { "empty text", "", "" },
        { "tag without colon is plain", "key", "[key]\n" },
        { "tag with colon is unique", "key:", "[key] u\n" },
        { "further colons belong to the value", "key: a: b", "[key]=a: b u\n" },
        { "tag may hold blanks", "two words: v", "[two words]=v u\n" },
        { "tag and value are trimmed", "  \t\n", "" },
        { "list item", "- a", "[]=a\n" },
        { "list item with colon is unique", "- a: b", "[]=a: b u\n" },
        { "bare dash is an empty list item", "-", "[]\n" },
        { "null value", "icon: ~", "[icon] u n\n" },
        { "null list item", "- ~", "[] n\n" },
        { "comments take whole lines only", "// c\n# c\nk: v // not a comment # nor this", "[k]=v // not a comment # nor this u\n" },
        { "comment deeper than the previous node", "a\n      // deep comment\nb", "[a]\n[b]\n" },
        { "blank lines never change depth", "a\n  b\n\n    \n  c", "[a]\n  [b]\n  [c]\n" },
        { "dedent several levels", "a\n  b\n    c\n      d\ne", "[a]\n  [b]\n    [c]\n      [d]\n[e]\n" },
        { "carriage returns are trimmed from ordinary lines", "a: 1\r\nb\r\n", "[a]=1 u\n[b]\n" },
        { "text without final newline", "a: 1\nb: 2", "[a]=1 u\n[b]=2 u\n" },
        { "link without separator is all tag", "http://host/x:8", "[http://host/x:8]\n" },
        { "link ending in colon is unique", "https://host/x:", "[https://host/x] u\n" },
        { "link separated by colon blank", "http://host:80/p: v: w", "[http://host:80/p]=v: w u\n" },
        { "link separated by colon tab", "http://host/p:\tv", "[http://host/p]=v u\n" },
        { "second unique line replaces the first in place and drops its children",
            "a: 1\n  child\nb\na: 2", "[a]=2 u\n[b]\n" },
        { "plain lines with one tag coexist", "a\na", "[a]\n[a]\n" },
        { "inline list", "deps: [ core, ui ]", "[deps] u\n  []=core\n  []=ui\n" },
        { "inline list drops empty pieces", "deps: [a,,b,]", "[deps] u\n  []=a\n  []=b\n" },
        { "inline list of one blank", "deps: [ ]", "[deps] u\n  []\n" },
        { "empty inline list", "deps: []", "[deps] u\n" },
        { "quotes are kept in the raw value", "s: \"a b\"", "[s]=\"a b\" u\n" },
        { "tab after the indentation is content", "a:\tb", "[a]=b u\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(*parseText(c.text)), c.tree) << c.name;
}

TEST(ZTMLParser, TagsInQuotes)
{
    // Inside the quotes a colon, a dash, # or // has no special meaning. The closing quote must be
    // followed by a colon or the end of the line; otherwise the quotes are kept as part of the
    // tag, which then ends at the first colon as usual.
    const ParseCase cases[] = {
        { "any text between the quotes", R"("a: b # c": v)", "[a: b # c]=v u\n" },
        { "escapes", R"("\t\n\x41\"\\x": v)", "[\t\nA\"\\x]=v u\n" },
        { "without separator the node is plain", R"("-x")", "[-x]\n" },
        { "separator without value", R"("  ":)", "[  ] u\n" },
        { "an empty tag", R"("": v)", "[]=v u\n" },
        { "with children", "\"#k\":\n  \"//c\": 1", "[#k] u\n  [//c]=1 u\n" },
        { "a block", "\"k\": |\n  a\n", "[k]=a\n u\n" },
        // Anything else after the closing quote reads as before: the quotes belong to the tag.
        { "text after the quotes", R"("a"b: v)", "[\"a\"b]=v u\n" },
        { "a blank before the separator", R"("a" : v)", "[\"a\"]=v u\n" },
        { "no closing quote", R"("a: v)", "[\"a]=v u\n" },
        { "a quoted value", R"(k: "v")", "[k]=\"v\" u\n" },
        { "a quoted list item", R"(- "v")", "[]=\"v\"\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(*parseText(c.text)), c.tree) << c.name;
    // The tag holds a zero byte, so the lookup needs a view with an explicit length of 3; a plain
    // literal would end after "a".
    EXPECT_EQ(parseText("\"a\\x00b\": v")->at(std::string_view("a\0b", 3))->rawValue(), "v");
}

TEST(ZTMLParser, AByteOrderMarkBeforeTheTextIsSkipped)
{
    // The three bytes that encode the byte-order mark in UTF-8.
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(dump(*parseText(bom + "key: v\n")), "[key]=v u\n");
    EXPECT_EQ(dump(*parseText(bom + "a\n  b: |\n    x\n")), "[a]\n  [b]=x\n u\n");
    // Three blanks must give the same error with the mark as without it: the mark may neither hide
    // the indentation nor add to it.
    EXPECT_EQ(parseError(bom + "   a"), parseError("   a")) << "the line's indentation counts as without it";
    EXPECT_EQ(dump(*parseText(bom)), "");
    // Only in front of the text.
    EXPECT_EQ(dump(*parseText("a: 1\n" + bom + "b: 2\n")), "[a]=1 u\n[" + bom + "b]=2 u\n");
    EXPECT_EQ(dump(*parseText("a: " + bom)), "[a]=" + bom + " u\n");
}

// A parent with many children finds the ones a unique line replaces through an index: its lines
// read as they do under a parent with few.
TEST(ZTMLParser, ManySiblingsReadAsFew)
{
    // Takes in plain, unique and null lines, inline lists, nested children and list items, so that
    // each kind of replacement happens at least once.
    const std::string lines = "x\ny\nx\nx: 1\nz: 2\nz\nw\nw: [ p, q ]\nw: [ r ]\nn: ~\nn: 3\n"
                              "s: 1\n  t: 1\ns\n  u: 2\n- item\n- item\n";
    std::string filler;
    for (int i = 0; i < 40; ++i)
        filler += "f" + std::to_string(i % 30) + ": " + std::to_string(i) + "\n";

    const std::string few = dump(*parseText(lines));
    // The two w lists merge into p, q, r because an inline list already has its children when the
    // line is added. The second s drops t, since its own child u is only read after the
    // replacement.
    EXPECT_EQ(few, "[x]=1 u\n[y]\n[z] u\n[w] u\n  []=p\n  []=q\n  []=r\n[n]=3 u\n[s] u\n  [u]=2 u\n[]=item\n[]=item\n");
    // The filler is repeated at the end, where each of its lines replaces a child in place. The
    // result has the same values as after the first pass, so the dump is the filler's followed by
    // that of the lines.
    const std::string many = dump(*parseText(filler + lines + filler));
    const std::string fillerDump = dump(*parseText(filler));
    ASSERT_TRUE(many.starts_with(fillerDump));
    EXPECT_EQ(many.substr(fillerDump.size()), few);

    // Under a nested parent too, and the parent's later siblings go on as usual.
    std::string nested = "Top\n";
    for (const std::string& text : { filler, lines }) {
        // Indents each line by one level. Both texts must end in a newline: otherwise find() would
        // return npos, end + 1 would wrap to 0 and the loop would start over.
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            nested += "  " + text.substr(start, end - start) + "\n";
        }
    }
    const ZTMLDocumentPtr document = parseText(nested + "Next: last\n");
    ASSERT_EQ(document->size(), 2u);
    // dump() starts at the children of the node it is given, so the nested tree can be compared
    // with one read at the top level.
    EXPECT_EQ(dump(*document->atIndex(0)), fillerDump + few);
    EXPECT_EQ(document->atIndex(1)->rawValue(), "last");
}

TEST(ZTMLParser, TextBlocks)
{
    // The block's indentation is taken from its node: under a v indented by 2, each line loses 4
    // blanks, so 5 blanks before x leave one. A dump prints the newlines of a value as they are,
    // which puts the u flag of a block ending in a newline on a line of its own. Whether a value
    // is an inline list is decided after the block has been gathered.
    const ParseCase cases[] = {
        { "| keeps one final newline", "v: |\n  a\n\n  b\nn", "[v]=a\n\nb\n u\n[n]\n" },
        { "|- keeps none", "v: |-\n  a\n\n  b\nn", "[v]=a\n\nb u\n[n]\n" },
        { "|+ keeps every newline read", "v: |+\n  a\n\n  b\n\n\nn", "[v]=a\n\nb\n\n\n u\n[n]\n" },
        { "| directly followed by a node", "v: |\nn", "[v]=\n u\n[n]\n" },
        { "|- directly followed by a node", "v: |-\nn", "[v] u\n[n]\n" },
        { "|+ directly followed by a node", "v: |+\nn", "[v] u\n[n]\n" },
        { "deeper indentation is kept", "a\n  v: |\n     x\n  n", "[a]\n  [v]= x\n u\n  [n]\n" },
        { "lines inside a block are not parsed", "v: |-\n  # x\n  // y\n  - z: w", "[v]=# x\n// y\n- z: w u\n" },
        { "block lines keep carriage returns", "v: |-\r\n  a\r\n  b\r\nn\r\n", "[v]=a\r\nb\r u\n[n]\n" },
        { "block at the end of the text", "v: |+\n  a\n", "[v]=a\n u\n" },
        { "block without final newline", "v: |+\n  a", "[v]=a\n u\n" },
        { "a block may hold tabs and odd indentation deeper than the node", "v: |-\n  \tx\n   y", "[v]=\tx\n y u\n" },
        { "block under a list item", "- |-\n  a\n  b", "[]=a\nb\n" },
        { "block text can read as an inline list", "v: |-\n  [a, b]", "[v] u\n  []=a\n  []=b\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(*parseText(c.text)), c.tree) << c.name;
}

// A node with a block is reported at the line of its tag, here 3. Blank lines and block lines
// still count, so the node after the block is at 6.
TEST(ZTMLParser, NodesKnowTheirSourceLine)
{
    const ZTMLDocumentPtr doc = parseText("a\n\n  b: |\n    x\n    y\n  c: 1\n", {}, "/ui/style.ztui");
    EXPECT_EQ(doc->source(), "/ui/style.ztui");
    EXPECT_EQ(doc->at("a")->source(), "/ui/style.ztui:1");
    EXPECT_EQ(doc->at("a")->at("b")->source(), "/ui/style.ztui:3");
    EXPECT_EQ(doc->at("a")->at("c")->source(), "/ui/style.ztui:6");
    EXPECT_EQ(doc->tag(), "");
}

TEST(ZTMLParser, ErrorsNameSourceAndLine)
{
    // Comment lines are checked for odd indentation too, although their depth does not matter
    // otherwise. An orphaned node with a block is reported at its own line, not at the last line
    // of the block. In a block, a line that is not indented deeply enough ends it and is then
    // judged like any other line.
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        { "a\n   // odd comment", "ZTML error in 'test.ztml' at line 2: must indent every 2 spaces" },
        { "a\n b", "ZTML error in 'test.ztml' at line 2: must indent every 2 spaces" },
        { "a\n\tb", "ZTML error in 'test.ztml' at line 2: indentation with tabs are not allowed" },
        { "a\n  \tb", "ZTML error in 'test.ztml' at line 2: indentation with tabs are not allowed" },
        { "a\n\n    b", "ZTML error in 'test.ztml' at line 3: invalid indentation depth, are you indenting correctly?" },
        { "  first", "ZTML error in 'test.ztml' at line 1: orphaned node detected (indentation error?): 'first'" },
        { "\n  first: |\n    text", "ZTML error in 'test.ztml' at line 2: orphaned node detected (indentation error?): 'first'" },
        { "a\n  b\n c", "ZTML error in 'test.ztml' at line 3: must indent every 2 spaces" },
        { "v: |\n  a\n b", "ZTML error in 'test.ztml' at line 3: must indent every 2 spaces" },
        { "v: |\n  a\n\tb", "ZTML error in 'test.ztml' at line 3: indentation with tabs are not allowed" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(c.text), c.error) << c.text;
}

TEST(ZTMLParser, UnreadableStreamIsAnError)
{
    std::istringstream in("a: 1");
    // The stream is put into a failed state before parsing starts, so the error has no line to
    // name.
    in.setstate(std::ios::failbit);
    try {
        ZTMLDocument::parse(in, "broken.ztml");
        FAIL() << "parsed a failed stream";
    } catch (const ZTMLException& e) {
        EXPECT_STREQ(e.what(), "ZTML error in 'broken.ztml': cannot read from input stream");
    }
}

// unquote() trims blanks and removes one pair of matching quotes, single or double. Unlike a
// node's value(), it does not decode escapes, so \" inside stays two characters, and a lone quote
// is returned as it is.
TEST(ZTMLParser, Unquote)
{
    EXPECT_EQ(ZTMLParser::unquote(" \"a b\" "), "a b");
    EXPECT_EQ(ZTMLParser::unquote("'a b'"), "a b");
    EXPECT_EQ(ZTMLParser::unquote("\"a'"), "\"a'");
    EXPECT_EQ(ZTMLParser::unquote("\""), "\"");
    EXPECT_EQ(ZTMLParser::unquote("\"a\\\"\""), "a\\\"");
}

TEST(ZTMLVariables, WorkedExample)
{
    LogCapture log;
    const ZTMLDocumentPtr doc = parseText(ztmltest::WORKED_EXAMPLE);
    EXPECT_EQ(dump(*doc), "[Module]\n"
                          "  [name]=chat u\n"
                          "  [&base]=/data u\n"
                          "  [path]=/data u\n"
                          "  [dependencies] u\n"
                          "    []=core\n"
                          "    []=ui\n"
                          "  []=extra\n"
                          "  [@onLoad]=print(1)\nprint(2)\n u\n"
                          "  [icon] u n\n");
    // The dump lists icon, but it is null-flagged, so a lookup by tag does not find it.
    EXPECT_EQ(doc->at("Module")->get("icon"), nullptr);
    // The example defines its variable under Module; only definitions at the top level become
    // global variables of the document.
    EXPECT_TRUE(doc->globalVariables().empty());
    EXPECT_TRUE(log.lines().empty());
}

// A level's definitions are all read before its references, so a line may use a variable defined
// further down. Inner levels see the outer ones and may hide them, and what a defines is gone
// again in b. Variables passed in by the caller lie outside the document's own.
TEST(ZTMLVariables, Scopes)
{
    LogCapture log;
    const ZTMLVariableMap outer = { { "outer", "from caller" }, { "hidden", "outer value" } };
    const ZTMLDocumentPtr doc = parseText("early: $late\n"
                                          "&late: \"quoted value\"\n"
                                          "&hidden: 'inner value'\n"
                                          "a\n"
                                          "  &local: x\n"
                                          "  &same: $local\n"
                                          "  use: $same\n"
                                          "  deep\n"
                                          "    use: $hidden\n"
                                          "b\n"
                                          "  use: $local\n"
                                          "  other: $outer\n"
                                          "  amp: $&late\n"
                                          "  mid: a$late\n"
                                          "  &late: local late",
        outer);
    EXPECT_EQ(doc->at("early")->rawValue(), "quoted value");
    EXPECT_EQ(doc->at("a")->at("use")->rawValue(), "x");
    EXPECT_EQ(doc->at("a")->at("deep")->at("use")->rawValue(), "inner value");
    // An undefined reference is logged and keeps its text instead of failing the parse.
    EXPECT_EQ(doc->at("b")->at("use")->rawValue(), "$local");
    EXPECT_EQ(doc->at("b")->at("other")->rawValue(), "from caller");
    // A reference may repeat the & of the definition, and the late defined under b hides the one
    // at the top level.
    EXPECT_EQ(doc->at("b")->at("amp")->rawValue(), "local late");
    // A $ in the middle of a value is plain text; only a value that starts with it is a reference.
    EXPECT_EQ(doc->at("b")->at("mid")->rawValue(), "a$late");
    // Definition nodes keep their text; only the stored variable is unquoted.
    EXPECT_EQ(doc->at("&late")->rawValue(), "\"quoted value\"");

    const ZTMLVariableMap expectedGlobals = { { "late", "quoted value" }, { "hidden", "inner value" } };
    // Only what the document defines itself is listed: outer from the caller is missing, and
    // hidden has the document's value.
    EXPECT_EQ(doc->globalVariables(), expectedGlobals);
    EXPECT_EQ(outer.at("hidden"), "outer value");
    EXPECT_EQ(outer.size(), 2u);
    EXPECT_THAT(log.lines(), testing::ElementsAre("error: Undefined ZTML variable: local"));
}

TEST(ZTMLVariables, ChainsAndErrorsAreLoggedAndKeepTheText)
{
    LogCapture log;
    // Definitions are handled first, in document order, and the remaining lines after them. &b: $a
    // reaches a, which holds "$b", and b is not defined yet, so b is reported a second time. By
    // the time use: $a is read both exist, and the walk a, b, a is a cycle.
    const ZTMLDocumentPtr doc = parseText("&a: $b\n"
                                          "&b: $a\n"
                                          "use: $a\n"
                                          "&: nameless\n"
                                          "&one: $&two\n"
                                          "&two: \"$three\"\n"
                                          "&three: end\n"
                                          "chain: $one\n"
                                          "& three : again\n"
                                          "missing: $nowhere\n");
    EXPECT_EQ(doc->at("use")->rawValue(), "$a");
    // The walk goes from one to two to three. The blanks in "& three " are trimmed, so that line
    // defines three anew and its value wins, with a warning.
    EXPECT_EQ(doc->at("chain")->rawValue(), "again");
    EXPECT_EQ(doc->at("missing")->rawValue(), "$nowhere");
    EXPECT_EQ(doc->at("&")->isUnique(), true);
    // The order of the messages is part of the check: six come from the definitions, the last two
    // from the references.
    EXPECT_THAT(log.lines(), testing::ElementsAre("error: Undefined ZTML variable: b", "error: Undefined ZTML variable: b", "error: Malformed ZTML variable: &", "error: Undefined ZTML variable: two", "error: Undefined ZTML variable: three", "warning: Overriding global ZTML variable: three", "error: Circular ZTML variable reference: a", "error: Undefined ZTML variable: nowhere"));
}

TEST(ZTMLDocumentFile, ParsesThroughTheVirtualFileSystem)
{
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ztml_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "ui");
    // Each stream is a temporary, so it is closed and its text written by the end of the
    // statement, before anything is parsed.
    std::ofstream(dir / "ui" / "style.ztui") << "Button\n  size: 3 4\n  text: $caption\n";
    std::ofstream(dir / "ui" / "bad.ztui") << "Button\n   size: 3 4\n";
    std::ofstream(dir / "ui" / "empty.ztui");
    std::ofstream(dir / "ui" / "bom.ztui") << "\xEF\xBB\xBF"
                                              "Button\n  size: 3 4\n";

    // PhysicsFS has to be initialised before a search path can be added. These are assertions that
    // end the test, as nothing below works without them.
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_TRUE(g_resources.addSearchPath(dir.string()));

    const ZTMLDocumentPtr doc = ZTMLDocument::parse("ui/style.ztui", { { "caption", "OK" } });
    // The path was given without a leading slash, but the source, and so every node's source and
    // error message, uses the absolute form.
    EXPECT_EQ(doc->source(), "/ui/style.ztui");
    EXPECT_EQ(doc->at("Button")->at("size")->source(), "/ui/style.ztui:2");
    EXPECT_EQ(dump(*doc), "[Button]\n  [size]=3 4 u\n  [text]=OK u\n");
    EXPECT_EQ(dump(*ZTMLDocument::parse("ui/bom.ztui")), "[Button]\n  [size]=3 4 u\n") << "the byte-order mark is no part of the tag";

    try {
        ZTMLDocument::parse("/ui/bad.ztui");
        ADD_FAILURE() << "parsed a malformed file";
    } catch (const ZTMLException& e) {
        EXPECT_STREQ(e.what(), "ZTML error in '/ui/bad.ztui' at line 2: must indent every 2 spaces");
    }
    // The file layer reports an empty file as end of input already.
    EXPECT_THROW(ZTMLDocument::parse("/ui/empty.ztui"), ZTMLException);
    // The file layer's own errors come through unchanged.
    try {
        ZTMLDocument::parse("/ui/missing.ztui");
        ADD_FAILURE() << "parsed a missing file";
    } catch (const ZTMLException&) {
        ADD_FAILURE() << "a missing file is the file layer's error";
    } catch (const stdext::exception& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("/ui/missing.ztui"));
    }

    // Undone in reverse order: the directory leaves the search path and PhysicsFS is shut down
    // before the files are deleted.
    g_resources.removeSearchPath(dir.string());
    PHYSFS_deinit();
    std::filesystem::remove_all(dir);
}

namespace {

std::string variable(int i) { return "v" + std::to_string(i); }

// A reference to each of `count` variables, one level down (where the document's scope holds).
std::string usesOf(int count)
{
    std::string text = "uses\n";
    for (int i = 0; i < count; ++i)
        text += "  u" + std::to_string(i) + ": $" + variable(i) + "\n";
    return text;
}

// `count` variables, each defined by the next one, the last by a value or, as a cycle, by the
// first; with `probes`, a definition after each that refers to the chain as far as it is
// defined yet. Every definition's reference is undefined when it is read, so the chain stays
// to be walked by the references after it.
std::string chainOfDefinitions(int count, bool cycle, bool probes)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string next = "end";
        // The remainder matters only for a cycle, where the last variable points back to the
        // first. With 3 variables: v0 is $v1, v1 is $v2, and v2 is "end" or, in a cycle, $v0.
        if (i + 1 < count || cycle)
            next = "$" + variable((i + 1) % count);
        text += "&" + variable(i) + ": " + next + "\n";
        // Each probe starts at v0 and walks up to the first name that is still undefined, so
        // walking afresh every time would make the cost grow with the square of the count.
        if (probes)
            text += "&w" + std::to_string(i) + ": $v0\n";
    }
    return text + usesOf(count);
}

// The counter is read before and after, so earlier parses do not matter and only the difference is
// returned. The document comes back through the reference, for the test to check the values as
// well.
uint64_t stepsToParse(const std::string& text, const ZTMLVariableMap& variables, ZTMLDocumentPtr& doc)
{
    const uint64_t before = ZTMLParser::resolutionSteps();
    doc = parseText(text, variables);
    return ZTMLParser::resolutionSteps() - before;
}

// Counts newlines, which is the number of lines only for a text that ends in one, as those built
// above do.
size_t linesOf(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

} // namespace

// Bounds the work by counting steps instead of measuring time, so the result does not depend on
// the machine. The limit is 4 steps for each line and each variable passed in, which only holds if
// the outcome of one walk serves the next.
TEST(ZTMLVariables, ResolvingCostsStepsInProportionToTheDocument)
{
    ZTMLDocumentPtr doc;
    {
        // The caller's variables are stored as written: every reference to the chain meets it unresolved.
        constexpr int COUNT = 40000;
        // Chain and text have 40001 entries and lines, so the limit is 320008 steps. Walking the
        // whole chain anew for each reference would take about 800 million.
        ZTMLVariableMap chain;
        for (int i = 0; i < COUNT; ++i)
            chain[variable(i)] = "$" + variable(i + 1);
        chain[variable(COUNT)] = "end";
        LogCapture log;
        const std::string text = usesOf(COUNT);
        EXPECT_LE(stepsToParse(text, chain, doc), 4 * (chain.size() + linesOf(text)));
        for (const int i : { 0, COUNT / 2, COUNT - 1 })
            EXPECT_EQ(doc->at("uses")->at("u" + std::to_string(i))->rawValue(), "end");
        EXPECT_TRUE(log.lines().empty());
    }

    // Each of these logs an error per definition: fewer of them.
    for (const bool probes : { false, true }) {
        const int count = probes ? 2000 : 4000;
        const std::string text = chainOfDefinitions(count, false, probes);
        LogCapture log;
        EXPECT_LE(stepsToParse(text, {}, doc), 4 * linesOf(text)) << (probes ? "with probes" : "a chain");
        for (const int i : { 0, count / 2, count - 1 })
            EXPECT_EQ(doc->at("uses")->at("u" + std::to_string(i))->rawValue(), "end");
        if (probes) {
            // The last probe comes after the definition of the chain's end, yet its node still
            // shows $v0: resolving changes the stored variable, not the text of a definition node.
            EXPECT_EQ(doc->at("&w" + std::to_string(count - 1))->rawValue(), "$v0") << "resolved as far as the chain went";
        }
    }

    {
        constexpr int COUNT = 2000;
        const std::string text = chainOfDefinitions(COUNT, true, false);
        LogCapture log;
        EXPECT_LE(stepsToParse(text, {}, doc), 4 * linesOf(text));
        for (const int i : { 0, COUNT / 2, COUNT - 1 })
            EXPECT_EQ(doc->at("uses")->at("u" + std::to_string(i))->rawValue(), "$" + variable(i)) << "a reference into a cycle keeps its text";
        // Each definition finds the next one undefined yet; each reference is reported, naming
        // the name that its walk found again first: its own.
        ASSERT_EQ(log.lines().size(), 2 * static_cast<size_t>(COUNT));
        // The last definition refers to v0 and walks the chain up to its own name, which is not
        // stored until the definition has been read.
        EXPECT_EQ(log.lines()[COUNT - 1], "error: Undefined ZTML variable: " + variable(COUNT - 1));
        EXPECT_EQ(log.lines()[COUNT], "error: Circular ZTML variable reference: v0");
        EXPECT_EQ(log.lines().back(), "error: Circular ZTML variable reference: " + variable(COUNT - 1));
    }
}

namespace {

// The resolution rules walked plainly, each reference along its whole chain: what the parser
// must give, for documents small enough.
class PlainResolution
{
public:
    // Only what the rules need: no flags or sources, because the documents compared here consist
    // of "tag: value" lines alone.
    struct Node
    {
        std::string tag;
        std::string value;
        std::vector<Node> children;
    };

    // Messages in the order in which the parser is expected to log them.
    std::vector<std::string> log;

    // Works in three passes over the children: take in the definitions, replace the references,
    // then descend. The values are changed in place, so the tree has to be dumped after this call.
    void resolve(Node& node, const ZTMLVariableMap& scope)
    {
        // A copy, so that definitions reach this level and those below it but not the siblings of
        // the node.
        ZTMLVariableMap local = scope;
        for (Node& child : node.children) {
            if (!child.tag.starts_with('&'))
                continue;
            // Only one & is removed and the rest trimmed: "& a" defines a, while "&&b" defines a
            // variable named "&b".
            const std::string name = stdext::trimmed(std::string_view(child.tag).substr(1));
            if (name.empty()) {
                log.push_back("error: Malformed ZTML variable: " + child.tag);
                continue;
            }
            std::string text = ZTMLParser::unquote(child.value);
            const auto [isReference, resolved] = reference(text, local);
            // If the reference fails, the text is stored with its $, and later references walk on
            // through it to names that may be defined by then.
            if (isReference && resolved)
                text = *resolved;
            local[name] = text;
        }
        for (Node& child : node.children) {
            if (child.tag.starts_with('&'))
                continue;
            // Only a resolved reference is unquoted here. An ordinary value keeps its quotes, and
            // a failed reference keeps its text.
            if (const auto [isReference, resolved] = reference(child.value, local); resolved)
                child.value = ZTMLParser::unquote(*resolved);
        }
        // Children of definition nodes are resolved as well, with the same variables as the
        // others.
        for (Node& child : node.children)
            resolve(child, local);
    }

private:
    // The first part tells whether the text is a reference at all, the second holds the value if
    // the walk got to one. A reference that fails is logged here and gives true with no value.
    std::pair<bool, std::optional<std::string>> reference(const std::string& text, const ZTMLVariableMap& scope)
    {
        std::string name(ZTMLParser::referencedName(text));
        if (name.empty())
            return { false, std::nullopt };
        std::set<std::string> visiting;
        for (;;) {
            // The name can be empty here, though not on the first pass: a variable whose value
            // starts with $ but names nothing leads back to this check.
            if (name.empty() || !scope.contains(name)) {
                log.push_back("error: Undefined ZTML variable: " + name);
                return { true, std::nullopt };
            }
            // Meeting a name for the second time means a cycle; without this check the walk would
            // never end.
            if (!visiting.insert(name).second) {
                log.push_back("error: Circular ZTML variable reference: " + name);
                return { true, std::nullopt };
            }
            const std::string value = ZTMLParser::unquote(scope.at(name));
            if (!value.starts_with('$'))
                return { true, value };
            name = std::string(ZTMLParser::referencedName(value));
        }
    }
};

// Writes the format of dump(), so the two can be compared as text. Each node gets u because every
// generated line has a colon, which makes its node unique.
void dumpPlain(std::string& out, const PlainResolution::Node& node, int depth)
{
    for (const auto& child : node.children) {
        out += std::string(2 * static_cast<size_t>(depth), ' ') + "[" + child.tag + "]" + (child.value.empty() ? "" : "=" + child.value) + " u\n";
        dumpPlain(out, child, depth + 1);
    }
}

} // namespace

TEST(ZTMLVariables, ChainsCycleAndRedefinitionsResolveAsAPlainWalkDoes)
{
    // "&a" and "& a" are different tags for one variable, so both lines stay in the document and
    // the later one overrides the earlier.
    static const char* const TAGS[] = { "&a", "&b", "&c", "&d", "& a", "&&b", "&", "x", "y", "z" };
    static const char* const VALUES[] = { "$a", "$b", "$c", "$d", "$&b", "'$c'", "\"$d\"", "$ a", "1", "two", "$nowhere", "$" };
    std::mt19937 random(3);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // d leads to a, so a document that defines its own a also changes what the caller's d gives.
    const ZTMLVariableMap outer = { { "d", "$a" }, { "a", "outer" } };

    int documents = 0;
    for (; documents < 3000; ++documents) {
        PlainResolution::Node root;
        std::string text;
        // Each parent holds every tag at most once: lines with one tag would replace each other.
        const std::function<void(PlainResolution::Node&, int)> fill = [&](PlainResolution::Node& parent, int depth) {
            std::set<std::string> used;
            const int count = 1 + pick(depth == 0 ? 8 : 4);
            for (int i = 0; i < count; ++i) {
                const std::string tag = TAGS[pick(std::size(TAGS))];
                if (!used.insert(tag).second)
                    continue;
                PlainResolution::Node child{ tag, VALUES[pick(std::size(VALUES))], {} };
                // The line is written before the children are filled in, since in the text a
                // parent stands above its children.
                text += std::string(2 * static_cast<size_t>(depth), ' ') + child.tag + ": " + child.value + "\n";
                if (depth < 3 && pick(3) == 0)
                    fill(child, depth + 1);
                // Comes after the children have been added, because the node is moved into its
                // parent here.
                parent.children.push_back(std::move(child));
            }
        };
        fill(root, 0);

        PlainResolution plain;
        plain.resolve(root, outer);
        std::string expected;
        dumpPlain(expected, root, 0);

        LogCapture log;
        const ZTMLDocumentPtr doc = parseText(text, outer);
        std::vector<std::string> errors;
        // The model keeps no record of overrides, so the parser's warnings about them are left
        // out; the errors must agree in number, text and order.
        for (const std::string& line : log.lines()) {
            if (!line.starts_with("warning: Overriding"))
                errors.push_back(line);
        }
        ASSERT_EQ(dump(*doc), expected) << text;
        ASSERT_EQ(errors, plain.log) << text;
    }
    std::printf("%d documents resolved\n", documents);
}
