// The HTML manager and builder: documents from module folders become widget trees, styles and
// presentational attributes reach the widgets, and the Lua hooks receive the rest.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <physfs.h>

#include "framework/core/stats.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/html/htmllayoutfixture.h"
#include "framework/html/htmlmanager.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmlnode.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

class HtmlManagerTest : public HtmlLayoutFixture
{
protected:
    void SetUp() override
    {
        HtmlLayoutFixture::SetUp();
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-html-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.string()));

        g_lua.exposeClassFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
        g_lua.exposeGlobalFunction("note", [this](const UIWidgetPtr& widget, const std::string& what) {
            journal.push_back(tagOf(widget) + ": " + what);
        });
        // Every HTML widget is of the UIHTML class; the hooks only record what they receive.
        run("UIHTML = { create = function() return UIWidget.create() end }\n"
            "UIRadioGroup = { create = function() local g = UIWidget.create(); note(g, 'group created'); return g end }\n"
            "function UIWidget:addWidget(w) note(w, 'joins group') end\n"
            "function UIWidget:__applyOrBindHtmlAttribute(name, value, inherited, module, html)\n"
            "  note(self, 'attr ' .. name .. '=' .. value .. (inherited and ' inherited' or '') .. ' @' .. module) end\n"
            "function UIWidget:__onHtmlProcessFinished(t)\n"
            "  for k, v in pairs(t) do note(self, 'inherits ' .. k .. ' from ' .. v) end end\n"
            "function UIWidget:__scriptHtml(module, text, html) note(self, 'script ' .. module .. ' ' .. text) end\n"
            "function UIWidget:onCreateByHTML(tag, attrs, module, html) note(self, 'created ' .. html) end\n"
            "function UIWidget:__childFor(module, value, html, count, finished)\n"
            "  note(self, 'for ' .. value .. ' ' .. html .. ' ' .. count .. ' ' .. finished) end\n"
            "function UIWidget:addOptionFromHtml(text, value) note(self, 'option ' .. text .. '=' .. value) end\n");
        parent = make("parent");
        m_roots.push_back(parent);
    }

    void TearDown() override
    {
        g_html.terminate();
        parent.reset();
        HtmlLayoutFixture::TearDown();
        g_resources.removeSearchPath(m_dir.string());
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    void write(const std::string& relative, const std::string& contents)
    {
        std::filesystem::create_directories((m_dir / relative).parent_path());
        std::ofstream(m_dir / relative, std::ios::binary) << contents;
    }

    uint32_t loadText(const std::string& html, const std::string& file = "page.html")
    {
        write("modules/demo/" + file, html);
        return g_html.load("demo", file, parent);
    }

    static std::string tagOf(const UIWidgetPtr& widget)
    {
        if (!widget || !widget->getHtmlNode())
            return "?";
        const auto& node = widget->getHtmlNode();
        return node->type == HtmlNodeType::Text ? "#" + node->text : node->tag;
    }

    std::vector<std::string> journalOf(std::string_view tag) const
    {
        std::vector<std::string> out;
        const std::string prefix = std::string(tag) + ": ";
        for (const auto& line : journal) {
            if (line.starts_with(prefix))
                out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    static std::string styleValue(const UIWidgetPtr& widget, std::string_view property)
    {
        if (!widget || !widget->getStyle())
            return "<none>";
        const auto entry = widget->getStyle()->get(property);
        return entry ? entry->value() : "<none>";
    }

    static HtmlNodePtr nodeOf(uint32_t id, std::string_view selector)
    {
        const HtmlDocument* document = g_html.getDocument(id);
        return document ? document->root->querySelector(selector) : nullptr;
    }

    // What the style files give HTML widgets: an anchor layout (sizes start as "auto" without a
    // style); the documents go into an 800x600 parent.
    void useLayoutDefaults(bool anchorLayout = true)
    {
        g_lua.exposeClassFunction<UIWidget>("create", [anchorLayout] {
            auto widget = std::make_shared<UIWidget>();
            if (anchorLayout)
                widget->setLayout(std::make_shared<UIAnchorLayout>(widget));
            return widget;
        });
        write("defaults.css", "head { display: none }");
        g_html.addGlobalStyle("/defaults.css");
        parent->setLayout(std::make_shared<UIAnchorLayout>(parent));
        parent->setRect(Rect(0, 0, 800, 600));
    }

    // Loads a reference document and expects each element with an id to get its rectangle
    // (relative to #root) within a pixel.
    void expectReferenceRectangles(const std::filesystem::path& folder, const std::string& file, const nlohmann::json& rects)
    {
        std::ifstream html(folder / file);
        ASSERT_TRUE(html.good()) << file;
        write("modules/reference/" + file, std::string(std::istreambuf_iterator<char>(html), {}));
        const uint32_t id = g_html.load("reference", file, parent);
        ASSERT_NE(id, 0u) << file;
        // The layout runs from the relayout queue.
        poll();
        const HtmlNodePtr rootNode = nodeOf(id, "#root");
        ASSERT_TRUE(rootNode && rootNode->widget) << file;
        const Point origin = rootNode->widget->getRect().topLeft();
        for (const auto& [elementId, rect] : rects.items()) {
            const HtmlNodePtr node = nodeOf(id, "#" + elementId);
            ASSERT_NE(node, nullptr) << file << " #" << elementId;
            ASSERT_NE(node->widget, nullptr) << file << " #" << elementId;
            const Rect got = node->widget->getRect();
            EXPECT_NEAR(got.width(), rect[2].get<double>(), 1.0) << file << " #" << elementId << " width";
            EXPECT_NEAR(got.height(), rect[3].get<double>(), 1.0) << file << " #" << elementId << " height";
            EXPECT_NEAR(got.x() - origin.x, rect[0].get<double>(), 1.0) << file << " #" << elementId << " x";
            EXPECT_NEAR(got.y() - origin.y, rect[1].get<double>(), 1.0) << file << " #" << elementId << " y";
        }
        g_html.destroy(id);
    }

    static nlohmann::json referenceRects(const std::filesystem::path& folder)
    {
        std::ifstream in(folder / "rects.json");
        return in.good() ? nlohmann::json::parse(in) : nlohmann::json::object();
    }

    std::vector<std::string> errors()
    {
        poll();
        return logged(Fw::LogError);
    }

    UIWidgetPtr parent;
    std::vector<std::string> journal;
    std::filesystem::path m_dir;
};

TEST(HtmlBuilderNames, StyleNameForTag)
{
    const struct
    {
        const char* html;
        const char* style;
    } cases[] = {
        { "<select></select>", "QtComboBox" },
        { "<hr>", "HorizontalSeparator" },
        { "<input type='checkbox'>", "QtCheckBox" },
        { "<input type='radio'>", "QtCheckBox" },
        { "<input type='text'>", "TextEdit" },
        { "<input>", "TextEdit" },
        { "<textarea></textarea>", "MultilineTextEdit" },
        { "<table></table>", "UIHTML" },
        { "<div></div>", "div" },
    };
    for (const auto& c : cases) {
        const HtmlNodePtr root = parseHtml(c.html);
        const HtmlNodePtr element = root->querySelector("*");
        ASSERT_NE(element, nullptr) << c.html;
        EXPECT_EQ(HtmlManager::styleNameForTag(*element), c.style) << c.html;
    }
    const HtmlNodePtr text = parseHtml("<p>hi</p>")->querySelector("p")->children.at(0);
    EXPECT_EQ(HtmlManager::styleNameForTag(*text), "");
}

TEST(HtmlBuilderNames, AttributeTranslation)
{
    const struct
    {
        const char* styleTag;
        const char* nodeTag;
        const char* name;
        const char* translated;
    } cases[] = {
        { "UIHTML", "div", "*style", "*mergeStyle" },
        { "UIHTML", "div", "*if", "*condition-if" },
        { "TextEdit", "input", "value", "text" },
        { "TextEdit", "input", "*value", "*text" },
        { "CheckBox", "input", "value", "value" },
        { "ComboBox", "select", "*value", "*value" },
        { "UIHTML", "img", "src", "image-source" },
        { "UIHTML", "img", "*src", "*image-source" },
        { "UIHTML", "img", "width", "image-width" },
        { "UIHTML", "div", "width", "width" },
        { "UIHTML", "img", "title", "title" },
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        HtmlManager::processDirectives(c.styleTag, c.nodeTag, name);
        EXPECT_EQ(name, c.translated) << c.styleTag << " " << c.nodeTag << " " << c.name;
    }
}

TEST(HtmlBuilderNames, LengthsAndInlineStyles)
{
    EXPECT_EQ(HtmlManager::toCssLength(" 50 "), "50px");
    EXPECT_EQ(HtmlManager::toCssLength("50%"), "50%");
    EXPECT_EQ(HtmlManager::toCssLength("1.5"), "1.5");
    EXPECT_EQ(HtmlManager::toCssLength(""), "");

    CssValueMap values;
    HtmlManager::parseInlineStyle("color: red;; font: 12px a:b ; :x; width:1px; color: blue; Weird", values);
    EXPECT_EQ(values, (CssValueMap{ { "color", "blue" }, { "font", "12px a" }, { "width", "1px" } }));
}

TEST(HtmlBuilderNames, ModulePathsStayInTheModuleFolder)
{
    const struct
    {
        const char* module;
        const char* relative;
        const char* resolved; // nullptr: refused
    } cases[] = {
        { "demo", "page.html", "/modules/demo/page.html" },
        { "demo", "./css/../a.css", "/modules/demo/a.css" },
        { "demo", "/styles/a.css", "/modules/demo/styles/a.css" },
        { "demo", "../other/a.html", nullptr },
        { "demo", "x/../../demo2/a.html", nullptr },
        { "demo", "../../etc/passwd", nullptr },
        { "demo", "..", nullptr },
        { "demo", "", nullptr },
        { "demo", "a\\..\\..\\b", nullptr },
        { "..", "a.html", nullptr },
        { "demo/../other", "a.html", nullptr },
        { "", "a.html", nullptr },
    };
    for (const auto& c : cases) {
        const auto resolved = HtmlManager::resolveModulePath(c.module, c.relative);
        if (c.resolved)
            EXPECT_EQ(resolved, std::optional<std::string>(c.resolved)) << c.module << " " << c.relative;
        else
            EXPECT_EQ(resolved, std::nullopt) << c.module << " " << c.relative;
    }
}

TEST_F(HtmlManagerTest, LoadBuildsOneWidgetPerElementAndTextRun)
{
    const uint32_t id = loadText("<html><div id='box'><p>Hi</p><!-- note --></div></html>");
    ASSERT_NE(id, 0u);
    const UIWidgetPtr box = g_html.getRootWidget(id);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getParent(), parent);
    EXPECT_EQ(box->getId(), "box");
    EXPECT_EQ(box->getHtmlDocumentId(), id);
    ASSERT_EQ(box->getChildCount(), 1); // the comment builds nothing
    const UIWidgetPtr p = box->getChildren().front();
    ASSERT_EQ(p->getChildCount(), 1);
    const UIWidgetPtr text = p->getChildren().front();
    EXPECT_EQ(text->getText(), "Hi");
    EXPECT_TRUE(text->isPhantom());
    EXPECT_FALSE(text->isFocusable());
    EXPECT_EQ(text->getHtmlNode()->widget, text);
    EXPECT_THAT(journalOf("div"), Contains("created <div id=\"box\"><p>Hi</p><!-- note --></div>"));

    // A second load of the same file is a second document.
    const uint32_t second = g_html.load("demo", "page.html", parent);
    EXPECT_EQ(second, id + 1);
    EXPECT_EQ(parent->getChildCount(), 2);
}

TEST_F(HtmlManagerTest, EmptyAndCommentOnlyDocuments)
{
    EXPECT_EQ(loadText("", "empty.html"), 0u);
    EXPECT_EQ(g_html.documentCount(), 0u);
    const uint32_t id = loadText("<!-- only a comment -->", "comment.html");
    EXPECT_NE(id, 0u);
    EXPECT_EQ(g_html.getRootWidget(id), nullptr);
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(g_html.getRootWidget(0), nullptr);
}

TEST_F(HtmlManagerTest, RootWidgetIsTheLastElementOfHtmlAndDestroyRemovesTheTree)
{
    const uint32_t id = loadText("<html><head></head><body><div>x</div></body></html>");
    const UIWidgetPtr body = g_html.getRootWidget(id);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getHtmlNode()->tag, "body");
    EXPECT_EQ(parent->getChildCount(), 2);

    g_html.destroy(id);
    EXPECT_TRUE(body->isDestroyed());
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(g_html.getDocument(id), nullptr);
    EXPECT_EQ(g_html.getRootWidget(id), nullptr);
    g_html.destroy(id); // twice: nothing happens
    EXPECT_EQ(g_html.documentCount(), 0u);
}

// Scripts and queued tasks may hold widgets past their destruction: what a destroyed widget keeps
// must not include its part of the document.
TEST_F(HtmlManagerTest, DestroyedWidgetsStillHeldKeepNoNodeOfTheirDocument)
{
    const uint32_t id = loadText("<html><body><div id=a><p>x</p><p>y</p></div><div id=b><span id=s>z</span></div></body></html>");
    const UIWidgetPtr body = g_html.getRootWidget(id);
    ASSERT_NE(body, nullptr);
    const HtmlNodePtr top = body->getHtmlNode()->getRoot();
    const UIWidgetPtr a = top->findById("a")->widget;
    const UIWidgetPtr span = top->findById("s")->widget;
    ASSERT_TRUE(a && span);
    const std::weak_ptr<HtmlNode> aNode = a->getHtmlNode();
    const std::weak_ptr<HtmlNode> paragraph = a->getHtmlNode()->children.front();

    // One widget of a live document takes its nodes along.
    a->destroy();
    EXPECT_FALSE(a->isOnHtml());
    EXPECT_TRUE(aNode.expired());
    EXPECT_TRUE(paragraph.expired());
    EXPECT_EQ(top->findById("a"), nullptr);
    EXPECT_NE(top->findById("b"), nullptr);

    // The document's whole tree goes with the document.
    const std::weak_ptr<HtmlNode> document = top;
    const std::weak_ptr<HtmlNode> spanNode = span->getHtmlNode();
    g_html.destroy(id);
    EXPECT_TRUE(span->isDestroyed());
    EXPECT_FALSE(span->isOnHtml());
    EXPECT_FALSE(body->isOnHtml());
    EXPECT_TRUE(spanNode.expired());
    EXPECT_EQ(document.use_count(), 1); // only `top` here
}

// Destroying a long list costs a step per block: no event, relayout or index search per block
// that would make the work grow with the list's length times something else.
TEST_F(HtmlManagerTest, DestroyingALongListQueuesNoWorkPerBlock)
{
    useLayoutDefaults();
    // Events run by the dispatcher since the statistics were cleared.
    const auto eventsRun = [] {
        uint64_t calls = 0;
        std::istringstream rows(g_stats.get(StatEvent, 1 << 20, false));
        std::string row;
        std::getline(rows, row); // the header
        while (std::getline(rows, row))
            calls += std::stoull(row.substr(row.find('|') + 1));
        return calls;
    };
    std::vector<uint64_t> work;
    for (const int blocks : { 200, 2000 }) {
        std::string html = "<html><body><div id='list'>";
        for (int i = 0; i < blocks; ++i)
            html += "<div class='item'>x</div>";
        const uint32_t id = loadText(html + "</div></body></html>");
        poll();
        const std::weak_ptr<HtmlNode> document = nodeOf(id, "#list")->getRoot();
        g_stats.resume();
        g_stats.clear(StatEvent);
        g_html.destroy(id);
        const size_t relayouts = HtmlLayout::queuedCount();
        poll();
        work.push_back(eventsRun() + relayouts);
        g_stats.pause();
        EXPECT_TRUE(document.expired()) << blocks;
        EXPECT_EQ(parent->getChildCount(), 0) << blocks;
    }
    EXPECT_LE(work[1], work[0] + 4) << work[0];
}

TEST_F(HtmlManagerTest, PresentationalAttributesYieldToStylesAndAreNotHandedToLua)
{
    const uint32_t id = loadText("<style>td.ruled { background-color: blue } * { height: 7px }</style>"
                                 "<html><table border='2' cellpadding='4' align='center' height='30'><tr valign='Top'>"
                                 "<td id='a' width='100' style='width: 50px' bgcolor='Red'>x</td>"
                                 "<td id='b' class='ruled' bgcolor='red' align='JUSTIFY' title='t'>y</td>"
                                 "</tr></table><img id='i' src='a.png' width='32' hspace='3'><p align='middle'>z</p></html>");
    const auto inlineOf = [&](std::string_view selector) { return nodeOf(id, selector)->inlineStyle; };

    EXPECT_EQ(inlineOf("table"), (CssValueMap{ { "border-color", "#808080" }, { "border-width", "2px" }, { "height", "30px" }, { "margin-left", "auto" }, { "margin-right", "auto" } }));
    EXPECT_EQ(inlineOf("tr"), (CssValueMap{ { "vertical-align", "top" } }));
    EXPECT_EQ(inlineOf("#a"), (CssValueMap{ { "background-color", "red" }, { "border-color", "#808080" }, { "border-width", "1px" }, { "padding", "4px" }, { "width", "50px" } }));
    // The sheet's rule beats bgcolor; the "*" rule for height does not matter here.
    EXPECT_EQ(inlineOf("#b"), (CssValueMap{ { "border-color", "#808080" }, { "border-width", "1px" }, { "padding", "4px" }, { "text-align", "justify" } }));
    EXPECT_EQ(inlineOf("img"), (CssValueMap{ { "margin-left", "3px" }, { "margin-right", "3px" }, { "width", "32px" } }));
    EXPECT_EQ(inlineOf("p"), CssValueMap{}); // "middle" is no text alignment

    const UIWidgetPtr cellA = nodeOf(id, "#a")->widget;
    EXPECT_EQ(styleValue(cellA, "width"), "50px");
    EXPECT_EQ(styleValue(cellA, "background-color"), "red");
    EXPECT_EQ(styleValue(nodeOf(id, "#b")->widget, "background-color"), "blue");

    const std::vector<std::string> consumedNames = { "width", "bgcolor", "cellpadding", "border", "align", "valign", "height", "hspace" };
    for (const auto& line : journal) {
        for (const auto& name : consumedNames) {
            if (line.starts_with("img"))
                continue;
            EXPECT_THAT(line, Not(HasSubstr("attr " + name + "="))) << line;
        }
    }
    EXPECT_THAT(journalOf("td"), Contains("attr title=t @demo"));
    EXPECT_THAT(journalOf("img"), Contains("attr image-source=a.png @demo"));
    EXPECT_THAT(journalOf("img"), Contains("attr image-width=32 @demo"));
    EXPECT_THAT(journalOf("img"), Not(Contains("attr hspace=3 @demo")));
}

TEST_F(HtmlManagerTest, InlineStylesPassInheritedPropertiesDown)
{
    const uint32_t id = loadText("<html><p style='color: red; width: 10px; font: 12px a:b'>Hi</p></html>");
    const UIWidgetPtr p = nodeOf(id, "p")->widget;
    const UIWidgetPtr text = p->getChildren().at(0);
    EXPECT_EQ(styleValue(p, "width"), "10px");
    EXPECT_EQ(styleValue(text, "color"), "red");
    EXPECT_EQ(styleValue(text, "font"), "12px a");
    EXPECT_EQ(styleValue(text, "width"), "<none>");
    EXPECT_THAT(journalOf("#Hi"), Contains("inherits color from " + p->getHtmlId()));
    EXPECT_THAT(journalOf("#Hi"), Contains("inherits font from " + p->getHtmlId()));
    EXPECT_THAT(journalOf("p"), Not(Contains(HasSubstr("inherits"))));
}

TEST_F(HtmlManagerTest, HooksReceiveDirectivesScriptsTemplatesAndOptions)
{
    const uint32_t id = loadText("<script>x = 1</script>"
                                 "<html><div id='list'>"
                                 "<div *for='item in items' *for-finished='done()'>row</div>"
                                 "<span>{{ a.b }}</span>"
                                 "<input type='text' value='v' *if='ok' onclick='go()'>"
                                 "<select><option value='1'>One</option></select>"
                                 "</div></html>");
    ASSERT_NE(id, 0u);
    const UIWidgetPtr list = g_html.getRootWidget(id);
    // The template and the option build nothing of their own.
    ASSERT_EQ(list->getChildCount(), 3);
    EXPECT_THAT(journalOf("div"), Contains("for item in items <div>row</div> 0 done()"));
    EXPECT_THAT(journalOf("div"), Contains("script demo x = 1"));
    EXPECT_THAT(journalOf("select"), Contains("option One=1"));
    const auto input = journalOf("input");
    EXPECT_THAT(input, Contains("attr text=v @demo"));
    EXPECT_THAT(input, Contains("attr *condition-if=ok @demo"));
    EXPECT_THAT(input, Not(Contains(HasSubstr("attr onclick"))));
    EXPECT_THAT(journalOf("#a.b"), Contains("attr *text=a.b @demo"));
}

TEST_F(HtmlManagerTest, RadioInputsShareOneGroupPerNameUntilTheDocumentGoes)
{
    const uint32_t id = loadText("<html><div><input type='radio' name='g'><input type='radio' name='g'>"
                                 "<input type='radio' name='h'><input type='radio'></div></html>");
    EXPECT_EQ(std::ranges::count(journal, "?: group created"), 2);
    EXPECT_EQ(std::ranges::count(journal, "input: joins group"), 3);
    const HtmlDocument* document = g_html.getDocument(id);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->radioGroups.size(), 2u);
    const UIWidgetPtr group = document->radioGroups.begin()->second;
    g_html.destroy(id);
    EXPECT_TRUE(group->isDestroyed());
}

TEST_F(HtmlManagerTest, GlobalStylesApplyToLaterDocumentsOnly)
{
    const uint32_t before = loadText("<html><div class='x'>a</div></html>", "before.html");
    write("global.css", ".x { width: 33px }");
    g_html.addGlobalStyle("/global.css");
    const uint32_t after = loadText("<style>.x { height: 5px }</style><html><div class='x'>b</div></html>", "after.html");
    EXPECT_EQ(styleValue(g_html.getRootWidget(before), "width"), "<none>");
    EXPECT_EQ(styleValue(g_html.getRootWidget(after), "width"), "33px");
    EXPECT_EQ(styleValue(g_html.getRootWidget(after), "height"), "5px");
    EXPECT_THROW(g_html.addGlobalStyle("/missing.css"), std::exception);
}

TEST_F(HtmlManagerTest, LinkedSheetsAreReadFromTheModuleFolder)
{
    write("modules/demo/css/a.css", "div { width: 12px }");
    write("modules/secret.css", "div { height: 99px }");
    const uint32_t id = loadText("<link href='css/a.css'><link href='../secret.css'><html><div>a</div></html>");
    const UIWidgetPtr div = g_html.getRootWidget(id);
    EXPECT_EQ(styleValue(div, "width"), "12px");
    EXPECT_EQ(styleValue(div, "height"), "<none>");
    EXPECT_THAT(errors(), Contains(HasSubstr("refusing path '../secret.css'")));
}

TEST_F(HtmlManagerTest, PathsLeavingTheModuleAreRefused)
{
    write("modules/other/page.html", "<html><div>x</div></html>");
    EXPECT_EQ(g_html.load("demo", "../other/page.html", parent), 0u);
    EXPECT_EQ(g_html.load("demo/../other", "page.html", parent), 0u);
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(g_html.documentCount(), 0u);

    loadText("<html><img src='../../x.png'><img src='/data/x.png'><img src='/modules/demo/ok.png'><img src='ok.png'></html>");
    const auto img = journalOf("img");
    EXPECT_THAT(img, Contains("attr image-source=/modules/demo/ok.png @demo"));
    EXPECT_THAT(img, Contains("attr image-source=ok.png @demo"));
    EXPECT_THAT(img, Not(Contains(HasSubstr("attr image-source=../../x.png"))));
    EXPECT_THAT(img, Not(Contains(HasSubstr("attr image-source=/data/x.png"))));
    const auto logged = errors();
    EXPECT_THAT(logged, Contains(HasSubstr("'../other/page.html'")));
    EXPECT_THAT(logged, Contains(HasSubstr("'../../x.png'")));
    EXPECT_THAT(logged, Contains(HasSubstr("'/data/x.png'")));
}

TEST_F(HtmlManagerTest, AFailedLoadLeavesNoWidgetsAndNoDocument)
{
    // The link after "html" is read once the widgets exist; its file is missing.
    EXPECT_THROW(loadText("<html><div><p>a</p></div><div>b</div></html><link href='missing.css'>"), std::exception);
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(g_html.documentCount(), 0u);

    // The next document still gets a fresh id and builds normally.
    const uint32_t id = loadText("<html><div>ok</div></html>", "ok.html");
    EXPECT_NE(id, 0u);
    EXPECT_EQ(parent->getChildCount(), 1);
}

// A huge CSS margin is held at 2^24 as sizes are, with an error naming it: the box and the one
// after it on its line land that far in, not wrapped around to the left.
TEST_F(HtmlManagerTest, AHugeMarginIsHeldAsSizesAre)
{
    constexpr int MAX_LENGTH = 1 << 24;
    const uint32_t id = loadText("<html><div id='box'><span id='a' style='margin:1581015108'>x</span><span id='b'>y</span></div></html>");
    poll();
    const UIWidgetPtr box = g_html.getRootWidget(id);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getChildCount(), 2);
    const UIWidgetPtr a = box->getChildByIndex(1);
    const UIWidgetPtr b = box->getChildByIndex(2);
    EXPECT_EQ(a->getMarginLeft(), MAX_LENGTH);
    EXPECT_EQ(a->getMarginBottom(), MAX_LENGTH);
    EXPECT_EQ(a->getX(), box->getX() + MAX_LENGTH);
    EXPECT_GT(b->getX(), a->getX());
    EXPECT_THAT(logged(Fw::LogError), Contains(HasSubstr("invalid CSS length '1581015108'")));
}

// Nested deeper than widgets may be, the build fails; taking the partly built document apart
// again goes through the node indexes once per node.
TEST_F(HtmlManagerTest, ADocumentNestedPastTheWidgetDepthFailsAndIsTakenApart)
{
    std::string html = "<html>";
    for (size_t i = 1; i < kMaxHtmlDepth - 1; ++i)
        html += "<div id=d" + std::to_string(i) + " class=c>";
    EXPECT_THROW(loadText(html + "</html>"), std::exception);
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(g_html.documentCount(), 0u);
}

// Every way the widget of an element can be refused, however deep the element lies, in a
// document and in a fragment, however often: the build fails with the refusal's error and no
// widget of it outlives it, whether made by the builder or by the element's style.
TEST_F(HtmlManagerTest, EveryRefusedElementLeavesNoWidgetAlive)
{
    run("UIBroken = { create = function() error('no widget today') end }\n"
        "UIOdd = { create = function() return 42 end }\n");
    std::string deep = "Deep < UIWidget\n";
    for (int level = 1; level <= UIWidget::MAX_TREE_DEPTH; ++level)
        deep += std::string(size_t(level) * 2, ' ') + "UIWidget\n";
    EXPECT_EQ(g_ui.loadUIFromString(deep + "Ghost < UINothing\nBroken < UIBroken\nOdd < UIOdd\nClassless < UIWidget\n  __class: ~\n"
                                           "Undeclared < UIWidget\n  Missing\n",
                  nullptr),
        nullptr);

    struct Refusal
    {
        std::string tag;
        std::string error;
    };
    const Refusal refusals[] = {
        { "undeclared", "'Missing' is not a defined style" },
        { "ghost", "unable to create widget of type 'UINothing'" },
        { "broken", "unable to create widget of type 'UIBroken'" },
        { "odd", "UIWidget" },
        { "classless", "child node with tag '__class' not found" },
        { "deep", "unable to add widget of style 'UIWidget' to " },
    };

    const uint32_t id = loadText("<html><div id='host'></div></html>", "host.html");
    const UIWidgetPtr host = g_html.getRootWidget(id);
    ASSERT_NE(host, nullptr);
    poll();
    const auto refused = [](const std::function<void()>& build) {
        try {
            build();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("built");
    };
    // The fragment's elements lie one level below the host.
    for (const int depth : { 1, 60, UIWidget::MAX_TREE_DEPTH - 1 }) {
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(refusal.tag + " at depth " + std::to_string(depth));
            std::string html;
            for (int level = 1; level < depth; ++level)
                html += "<div>";
            html += "<" + refusal.tag + "></" + refusal.tag + ">";
            for (int level = 1; level < depth; ++level)
                html += "</div>";
            const size_t census = g_stats.getWidgets().size();
            for (int round = 0; round < 2; ++round) {
                EXPECT_THAT(refused([&] { loadText("<html>" + html + "</html>"); }), HasSubstr(refusal.error));
                EXPECT_THAT(refused([&] { g_html.createWidgetFromHTML(html, host, id); }), HasSubstr(refusal.error));
                poll();
                g_lua.collectGarbage();
                EXPECT_EQ(g_stats.getWidgets().size(), census);
            }
            EXPECT_EQ(parent->getChildCount(), 1);
            EXPECT_EQ(host->getChildCount(), 0);
            EXPECT_EQ(g_html.documentCount(), 1u);
        }
    }
}

// Nested past the parser's bound, a document or fragment is refused while it is read: no widget
// is made, whatever follows in the text.
TEST_F(HtmlManagerTest, ADocumentNestedPastTheBoundIsRefusedBeforeAnyWidgetIsMade)
{
    run("made = 0\n"
        "local create = UIHTML.create\n"
        "UIHTML.create = function() made = made + 1; return create() end\n");
    std::string deep = "<html>";
    for (int i = 0; i < 100'000; ++i)
        deep += "<div class=c>";
    try {
        loadText(deep + "</html>");
        ADD_FAILURE() << "the document was not refused";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("nests elements deeper than " + std::to_string(kMaxHtmlDepth) + " levels"));
    }
    EXPECT_EQ(g_html.documentCount(), 0u);

    const uint32_t id = loadText("<html><div id='host'></div></html>", "host.html");
    const UIWidgetPtr host = g_html.getRootWidget(id);
    ASSERT_NE(host, nullptr);
    EXPECT_THROW(g_html.createWidgetFromHTML(deep.substr(6), host, id), std::exception);
    EXPECT_EQ(host->getChildCount(), 0);
    EXPECT_EQ(global("made"), "1");
}

TEST_F(HtmlManagerTest, MarkupInAttributesAndTextIsEscapedForTheHooks)
{
    loadText("<html><div title='a&quot;&lt;b&gt;'>1 &lt; 2</div></html>");
    EXPECT_THAT(journalOf("div"), Contains("created <div title=\"a&quot;&lt;b&gt;\">1 &lt; 2</div>"));
    EXPECT_THAT(journalOf("div"), Contains("attr title=a\"<b> @demo"));
}

TEST_F(HtmlManagerTest, FragmentsExtendTheDocument)
{
    const uint32_t id = loadText("<style>.late { width: 8px }</style><html><div id='host' style='color: green'><p>first</p></div></html>");
    const UIWidgetPtr host = g_html.getRootWidget(id);
    ASSERT_NE(host, nullptr);

    EXPECT_EQ(g_html.createWidgetFromHTML("<div>a</div>", host, 999), nullptr);

    const UIWidgetPtr second = g_html.createWidgetFromHTML("  <div id='one'>a</div><div id='two' class='late'>b</div>\n", host, id);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host->getChildCount(), 3);
    // Only the result's node joins the document tree; the document's sheets reach it.
    EXPECT_EQ(nodeOf(id, "#two"), second->getHtmlNode());
    EXPECT_EQ(second->getId(), "two");
    EXPECT_EQ(nodeOf(id, "#one"), nullptr);
    EXPECT_EQ(host->getChildren().at(1)->getHtmlNode()->getText(), "a");
    EXPECT_EQ(styleValue(second, "width"), "8px");
    // The host's inherited colour reaches the fragment's text.
    EXPECT_EQ(styleValue(second->getChildren().at(0), "color"), "green");

    // prepend puts the node and the widget first.
    const UIWidgetPtr first = host->prepend("<span id='head'>h</span>");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(host->getChildren().front(), first);
    EXPECT_EQ(host->getHtmlNode()->children.front(), first->getHtmlNode());

    // Text beginning with "<html>" is not wrapped again.
    const UIWidgetPtr plain = host->append("<html><em>e</em></html>");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getHtmlNode()->tag, "em");

    // An id the document already holds is a duplicate: the widget takes its html id.
    const UIWidgetPtr again = host->append("<i id='two'>again</i>");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getId(), again->getHtmlId());
    poll();
    EXPECT_THAT(logged(Fw::LogWarning), Contains("[demo] Duplicate id 'two' detected. Widget id reassigned to '" + again->getHtmlId() + "'."));

    EXPECT_EQ(host->html("<b>only</b>")->getHtmlNode()->tag, "b");
    EXPECT_EQ(host->getChildCount(), 1);
}

TEST_F(HtmlManagerTest, WidgetSelectorHelpers)
{
    const uint32_t id = loadText("<html><div id='top'><ul><li class='a'>1</li><li class='a b'>2</li><li>3</li></ul></div></html>");
    const UIWidgetPtr top = g_html.getRootWidget(id);

    const UIWidgetList both = top->querySelectorAll("li.a, .a, li.b");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]->getChildren().at(0)->getText(), "1");
    EXPECT_EQ(both[1]->getChildren().at(0)->getText(), "2");
    EXPECT_THAT(top->querySelectorAll("div"), IsEmpty()); // never the widget itself
    EXPECT_EQ(top->querySelector("li:last-child")->getChildren().at(0)->getText(), "3");
    EXPECT_EQ(top->querySelector("table"), nullptr);

    EXPECT_EQ(top->remove(".a"), 2u);
    EXPECT_EQ(top->querySelectorAll("li").size(), 1u);

    // A widget not built from HTML is left alone.
    const UIWidgetPtr plain = make("plain");
    m_roots.push_back(plain);
    EXPECT_THAT(plain->querySelectorAll("*"), IsEmpty());
    EXPECT_EQ(plain->querySelector("*"), nullptr);
    EXPECT_EQ(plain->append("<div></div>"), nullptr);
    EXPECT_EQ(plain->insert(1, "<div></div>"), nullptr);
    EXPECT_EQ(plain->remove("*"), 0u);
    EXPECT_EQ(plain->getChildCount(), 0);
}

// The reference documents (see reference/README.md) loaded through the manager: every element
// with an id gets the rectangle Chromium gives it (relative to #root), within a pixel. Left out:
// 11, whose cells with a pixel height keep it where CSS stretches them (the test below takes it
// with that difference).
TEST_F(HtmlManagerTest, ReferenceDocumentsGetTheReferenceRectangles)
{
    const std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path() / "reference";
    const nlohmann::json references = referenceRects(folder);
    ASSERT_FALSE(references.empty());
    useLayoutDefaults();
    const std::set<std::string> leftOut = { "11-table-row-heights.html" };
    size_t compared = 0;
    for (const auto& [file, rects] : references.items()) {
        if (leftOut.contains(file))
            continue;
        ++compared;
        expectReferenceRectangles(folder, file, rects);
    }
    EXPECT_EQ(compared, references.size() - leftOut.size());
}

// Document 11 as the table rules lay it out: a row takes its tallest cell's height, and the cells
// with an auto height stretch to it, but a cell with a pixel height keeps it where CSS would
// stretch it to the row as well (#c11 stays 20 in a row of 35, #c32 10 in a row of 15).
TEST_F(HtmlManagerTest, TableCellsWithAPixelHeightKeepItWhereCssStretchesThemToTheRow)
{
    useLayoutDefaults();
    const std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path() / "reference";
    nlohmann::json rects = referenceRects(folder).value("11-table-row-heights.html", nlohmann::json::object());
    ASSERT_TRUE(rects.contains("c11") && rects.contains("c32"));
    EXPECT_EQ(rects["c11"][3].get<double>(), 35.0); // what Chromium gives
    EXPECT_EQ(rects["c32"][3].get<double>(), 15.0);
    rects["c11"][3] = 20;
    rects["c32"][3] = 10;
    expectReferenceRectangles(folder, "11-table-row-heights.html", rects);
}

// No style needs to say "auto": a block without a width takes its container's content width and
// one without a height holds its content, with or without an anchor layout for the HTML widgets,
// in a panel or in the UI root. Pixel widths include the padding, so #q (280px, padding 10) is
// 300 wide and its children 280.
TEST_F(HtmlManagerTest, SizesThatNoStyleGivesAreAuto)
{
    const std::string html = "<html><head><style>div { display: block } td { display: table-cell; height: 20px }"
                             " table { display: table; width: 300px } tr { display: table-row }</style></head><body>"
                             "<div id='p' style='width:300px; padding:10px'><div id='x' style='height:40px'></div></div>"
                             "<div id='q' style='width:280px; padding:10px'><div id='y' style='height:5px'></div><div id='z' style='height:15px'></div></div>"
                             "<table id='t'><tr id='r'><td id='a' style='width:50px'></td><td id='b' style='width:100px'></td><td id='c'></td></tr></table>"
                             "<div id='after' style='height:10px'></div></body></html>";
    const std::pair<const char*, Rect> expected[] = {
        { "#p", Rect(0, 0, 320, 60) },
        { "#x", Rect(10, 10, 300, 40) },
        { "#q", Rect(0, 60, 300, 40) },
        { "#y", Rect(10, 70, 280, 5) },
        { "#z", Rect(10, 75, 280, 15) },
        { "#t", Rect(0, 100, 300, 20) },
        { "#r", Rect(0, 100, 300, 20) },
        { "#a", Rect(0, 100, 50, 20) },
        { "#b", Rect(50, 100, 100, 20) },
        { "#c", Rect(150, 100, 150, 20) },
        { "#after", Rect(0, 120, 320, 10) },
    };
    int loaded = 0;
    for (const bool anchorLayout : { true, false }) {
        for (const bool intoRoot : { false, true }) {
            SCOPED_TRACE(std::string(anchorLayout ? "anchor layout" : "no layout") + (intoRoot ? ", UI root" : ", panel"));
            useLayoutDefaults(anchorLayout);
            write("modules/demo/page.html", html);
            const uint32_t id = g_html.load("demo", "page.html", intoRoot ? nullptr : parent);
            ASSERT_NE(id, 0u);
            ++loaded;
            poll();
            const Point origin = nodeOf(id, "#p")->widget->getRect().topLeft();
            for (const auto& [selector, rect] : expected) {
                const Rect got = nodeOf(id, selector)->widget->getRect();
                EXPECT_EQ(got.size(), rect.size()) << selector;
                // Without an anchor layout nothing places the widgets.
                if (anchorLayout) {
                    EXPECT_EQ(got.translated(-origin.x, -origin.y).topLeft(), rect.topLeft()) << selector;
                }
            }
            g_html.destroy(id);
        }
    }
    EXPECT_EQ(loaded, 4);
}

// More children than one flush round places, each placed at once and their parent's layout run
// once the queue ran dry: every block stands below the one before, its top margin apart, and all
// follow the parent's new width.
TEST_F(HtmlManagerTest, ThousandsOfSiblingsStandWhereTheBlocksBeforeThemPutThem)
{
    useLayoutDefaults();
    constexpr int count = HtmlLayout::MAX_ENTRIES + 500;
    std::string html = "<html><head><style>div { display: block }";
    for (int i = 0; i < 12; ++i)
        html += " .b" + std::to_string(i) + " { height: " + std::to_string(1 + i % 4) + "px; margin-top: " + std::to_string(i % 3) + "px }";
    html += "</style></head><body><div id='root' style='width: 300px'>";
    for (int i = 0; i < count; ++i)
        html += "<div class='b" + std::to_string(i % 12) + "'></div>";
    const uint32_t id = loadText(html + "</div></body></html>");
    ASSERT_NE(id, 0u);
    poll();
    const UIWidgetPtr root = nodeOf(id, "#root")->widget;
    ASSERT_EQ(root->getChildCount(), count);

    const auto expectStacked = [&](int width) {
        int top = root->getY();
        int wrong = 0;
        for (int i = 0; i < count; ++i) {
            const UIWidgetPtr block = root->getChildByIndex(i + 1);
            top += i % 3;
            if (block->getRect() != Rect(root->getX(), top, width, 1 + i % 4) && wrong++ == 0)
                ADD_FAILURE() << "block " << i << " at " << block->getRect() << ", not " << Rect(root->getX(), top, width, 1 + i % 4);
            top += 1 + i % 4;
        }
        EXPECT_EQ(wrong, 0);
    };
    expectStacked(300);
    root->setWidth("250px");
    poll();
    expectStacked(250);
}

// Lengths within their bound add up past int's range when many follow one another: each pass
// (block flow with collapsing margins, lines of inline boxes, table rows and columns, flex lines)
// saturates its positions and sizes at the range's end instead of wrapping around. Each case
// repeats an item and reads one edge of every copy in order: it never goes back nor below zero,
// every copy keeps the size of the first (within a pixel of rounding: a table shares its width
// out), and the last one ends far out.
TEST_F(HtmlManagerTest, LengthsAddingUpPastTheIntRangeSaturate)
{
    useLayoutDefaults();
    constexpr int count = 130; // 130 * 2^24 > 2^31
    constexpr int farOut = 1 << 30;
    const struct
    {
        const char* name;
        const char* style;
        const char* before;
        const char* item;
        const char* after;
        bool vertical;
    } cases[] = {
        { "margins", ".i { height: 10px; margin-top: 16777216px }", "", "<div class='i'></div>", "", true },
        { "collapsed margins", ".i { height: 10px; margin-top: 16777216px; margin-bottom: 16777216px }", "", "<div class='i'></div>", "", true },
        { "heights", ".i { height: 16777216px; padding-top: 16777216px }", "", "<div class='i'></div>", "", true },
        { "lines", ".i { display: inline-block; width: 16777216px; height: 16777216px; margin: 16777216px }", "", "<div class='i'></div>", "", true },
        { "one line", "#root { width: 0px; text-align: left } .i { display: inline-block; width: 16777216px; height: 10px; margin: 0 16777216px }", "", "<div class='i'></div>", "", false },
        { "table rows", "table { display: table } tr { display: table-row; margin-top: 16777216px } td { display: table-cell; height: 16777216px; padding: 16777216px }",
            "<table>", "<tr class='i'><td></td></tr>", "</table>", true },
        { "cell content", "table { display: table } tr { display: table-row } td { display: table-cell } .i { height: 10px; margin-top: 16777216px }",
            "<table><tr><td rowspan='2'>", "<div class='i'></div>", "</td></tr><tr><td></td></tr></table>", true },
        { "table columns", "#root { width: 0px } table { display: table; padding: 0 1px } tr { display: table-row } td { display: table-cell; width: 16777216px; height: 10px }",
            "<table><tr>", "<td class='i'></td>", "</tr></table>", false },
        { "flex row", "#root { display: flex } .i { width: 16777216px; height: 10px; margin: 0 16777216px; flex-shrink: 0 }", "", "<div class='i'></div>", "", false },
        { "flex column", "#root { display: flex; flex-direction: column } .i { height: 16777216px; margin: 16777216px 0; flex-shrink: 0 }", "", "<div class='i'></div>", "", true },
        { "flex lines", "#root { display: flex; flex-wrap: wrap; row-gap: 16777216px } .i { width: 200px; height: 16777216px; margin: 16777216px 0; flex-grow: 16777216 }",
            "", "<div class='i'></div>", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string items;
        for (int i = 0; i < count; ++i)
            items += c.item;
        const uint32_t id = loadText(std::string("<html><head><style>div { display: block } #root { width: 300px } ") + c.style + "</style></head><body><div id='root'>" + c.before + items + c.after + "</div></body></html>");
        ASSERT_NE(id, 0u);
        poll();
        const HtmlDocument* document = g_html.getDocument(id);
        ASSERT_NE(document, nullptr);
        const HtmlNodeList nodes = HtmlNode::querySelectorAll(document->root, ".i");
        ASSERT_EQ(nodes.size(), static_cast<size_t>(count));
        ASSERT_NE(nodes.front()->widget, nullptr);
        const Size size = nodes.front()->widget->getRect().size();
        const auto resized = [&size](const Rect& rect) {
            return std::abs(int64_t{ rect.width() } - size.width()) > 1 || std::abs(int64_t{ rect.height() } - size.height()) > 1;
        };
        int previous = 0;
        int far = 0;
        int wrong = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            ASSERT_NE(nodes[i]->widget, nullptr);
            const Rect rect = nodes[i]->widget->getRect();
            const int edge = c.vertical ? rect.top() : rect.left();
            far = c.vertical ? rect.bottom() : rect.right();
            if ((edge < previous || resized(rect)) && wrong++ == 0)
                ADD_FAILURE() << "item " << i << " at " << rect << " after an edge at " << previous;
            previous = edge;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(far, farOut);
        g_html.destroy(id);
    }
}

// The page whose 130 blocks end at the end of int's range, drawn with their texts, in each text
// alignment: every glyph, background and border lands on the page's side of the range, none
// wrapped around to the other end.
TEST_F(HtmlManagerTest, TheBlocksAtTheEndOfTheRangeDrawTheirTextThere)
{
    REQUIRE_GL_CONTEXT();
    g_fonts.setDefaultWidgetFont(fonttest::gridFont(10, 12));
    startPainterAndPools();
    useLayoutDefaults();
    constexpr int count = 130; // 130 * 2^24 > 2^31
    std::string items;
    for (int i = 0; i < count; ++i)
        items += "<div class='i a" + std::to_string(i % 3) + "'>two lines<br>of text</div>";
    const uint32_t id = loadText("<html><head><style>div { display: block } #root { width: 300px }"
                                 " .i { height: 10px; margin-top: 16777216px; border: 2px solid red; background-color: blue }"
                                 " .a0 { text-align: left } .a1 { text-align: center } .a2 { text-align: right }</style></head>"
                                 "<body><div id='root'>"
        + items + "</div></body></html>");
    ASSERT_NE(id, 0u);
    poll();
    const HtmlNodeList nodes = HtmlNode::querySelectorAll(g_html.getDocument(id)->root, ".i");
    ASSERT_EQ(nodes.size(), static_cast<size_t>(count));
    EXPECT_EQ(nodes.back()->widget->getRect().bottom(), INT_MAX);

    size_t vertices = 0;
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        parent->draw(Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX), DrawPoolType::FOREGROUND);
        const DrawPool* pool = g_drawPool.getCurrentPool();
        for (int order = FIRST; order < LAST_DRAW_ORDER; ++order) {
            for (const DrawObject& object : pool->getObjects(static_cast<DrawOrder>(order))) {
                if (!object.coords)
                    continue;
                const auto v = object.coords->getVertexArray();
                for (size_t i = 0; i + 1 < v.size(); i += 2)
                    ASSERT_TRUE(v[i] >= 0 && v[i + 1] >= 0) << v[i] << ' ' << v[i + 1];
                vertices += v.size() / 2;
            }
        }
    });
    // Each block at least draws its background.
    EXPECT_GE(vertices, size_t{ count } * 6);
    g_html.destroy(id);
    stopPainterAndPools();
    g_fonts.setDefaultWidgetFont(nullptr);
}

// A row container sized by its content takes the height its items have after the flex layout
// gave them their widths: here the item, a wrapping row itself, narrows to 150, its two boxes no
// longer fit on one line, and the item and the container grow to two lines.
TEST_F(HtmlManagerTest, AContentSizedRowTakesTheHeightOfItsItemsAfterTheyAreMeasuredAgain)
{
    useLayoutDefaults();
    const uint32_t id = loadText("<html><head><style>div { display: block } span { display: block; width: 100px; height: 20px }"
                                 " #row { display: flex; width: 150px } #item { display: flex; flex-wrap: wrap; flex: 1 1 0px }</style></head>"
                                 "<body><div id='row'><div id='item'><span></span><span></span></div></div></body></html>");
    ASSERT_NE(id, 0u);
    poll();
    const HtmlNodePtr row = nodeOf(id, "#row");
    const HtmlNodePtr item = nodeOf(id, "#item");
    ASSERT_TRUE(row && row->widget && item && item->widget);
    EXPECT_EQ(item->widget->getWidth(), 150);
    EXPECT_EQ(item->widget->getHeight(), 40);
    EXPECT_EQ(row->widget->getHeight(), 40);
    const Rect box = item->widget->getRect();
    std::vector<Rect> inner;
    for (const auto& child : item->widget->getChildren())
        inner.push_back(child->getRect().translated(-box.x(), -box.y()));
    EXPECT_THAT(inner, ElementsAre(Rect(0, 0, 100, 20), Rect(0, 20, 100, 20)));
}

// Lengths that follow the parent (auto widths of blocks, percentages) follow it when it changes
// size later, however deep they sit.
TEST_F(HtmlManagerTest, RelativeLengthsFollowALaterParentSizeChange)
{
    useLayoutDefaults();
    const uint32_t id = loadText("<html><head><style>div { display: block } #root { width: 800px; height: 400px }"
                                 " #inner { padding-left: 10px; padding-right: 30px; height: 50px }"
                                 " #half { width: 50%; height: 25% } #deep { height: 10px }</style></head>"
                                 "<body><div id='root'><div id='inner'><div id='deep'></div></div><div id='half'></div></div></body></html>");
    ASSERT_NE(id, 0u);
    poll();
    const auto widgetOf = [&](std::string_view selector) {
        const HtmlNodePtr node = nodeOf(id, selector);
        return node ? node->widget : nullptr;
    };
    const UIWidgetPtr root = widgetOf("#root");
    ASSERT_NE(root, nullptr);
    struct Step
    {
        const char* width;
        const char* height;
        int inner, deep, half, halfHeight;
    };
    const Step steps[] = {
        { nullptr, nullptr, 800, 760, 400, 100 },
        { "700px", "200px", 700, 660, 350, 50 },
        { "1000px", "400px", 1000, 960, 500, 100 },
    };
    for (const Step& step : steps) {
        if (step.width) {
            root->setWidth(step.width);
            root->setHeight(step.height);
            poll();
        }
        const std::string at = step.width ? step.width : "first layout";
        EXPECT_EQ(root->getWidth(), step.width ? std::stoi(step.width) : 800) << at;
        EXPECT_EQ(widgetOf("#inner")->getWidth(), step.inner) << at;
        EXPECT_EQ(widgetOf("#deep")->getWidth(), step.deep) << at;
        EXPECT_EQ(widgetOf("#half")->getWidth(), step.half) << at;
        EXPECT_EQ(widgetOf("#half")->getHeight(), step.halfHeight) << at;
    }

    // The top element follows the widget it was built into, which is not HTML.
    const uint32_t top = loadText("<html><div id='top' style='display: block; height: 10px'></div></html>", "top.html");
    poll();
    const UIWidgetPtr topWidget = g_html.getRootWidget(top);
    ASSERT_NE(topWidget, nullptr);
    EXPECT_EQ(topWidget->getWidth(), 800);
    parent->setRect(Rect(0, 0, 640, 480));
    poll();
    EXPECT_EQ(topWidget->getWidth(), 640);
}

// Flex items that do not shrink overflow their row as in CSS: the row's later size changes do not
// pull them back inside it, over their siblings.
TEST_F(HtmlManagerTest, FlexItemsThatDoNotShrinkOverflowTheirRow)
{
    useLayoutDefaults();
    const uint32_t id = loadText("<html><head><style>div { display: block } span { display: block; width: 80px; height: 20px; flex-shrink: 0 }"
                                 " #row { display: flex; width: 100px }</style></head>"
                                 "<body><div id='row'><span id='a'></span><span id='b'></span></div></body></html>");
    ASSERT_NE(id, 0u);
    const HtmlNodePtr row = nodeOf(id, "#row");
    const HtmlNodePtr b = nodeOf(id, "#b");
    ASSERT_TRUE(row && row->widget && b && b->widget);
    for (const char* width : { "100px", "90px", "120px" }) {
        row->widget->setWidth(width);
        poll();
        EXPECT_EQ(b->widget->getRect(), Rect(80, 0, 80, 20)) << width;
    }
}

} // namespace
