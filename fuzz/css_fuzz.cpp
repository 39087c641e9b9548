// Style sheets: parsed, every rule's selectors compiled and matched against a small document,
// the sheet cascaded onto it with inheritance; the text is read as an inline style too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/html/csscascade.h"
#include "framework/html/cssparser.h"
#include "framework/html/cssselector.h"
#include "framework/html/htmlmanager.h"
#include "framework/html/htmlnode.h"
#include "fuzzsupport.h"

namespace {

// Elements of the kinds the selectors and states look at: ids, classes, attributes, siblings,
// a table and form elements; "nowidget" elements have no widget for the cascade.
constexpr std::string_view DOCUMENT = R"(<html id=h><head><title>t</title></head><body id=b class="page main">
<div id=d class=box lang=en-GB><p id=p>text <span id=s class="x y">x</span></p><em id=e nowidget>y</em><p></p></div>
<ul><li>1</li><li class=odd>2</li><li>3</li></ul><a id=a href="http://x/y.png" hreflang=en>link</a>
<table><caption>c</caption><tr><th>h</th><td>1</td></tr><tr><td colspan=2>2</td></tr></table>
<form><input id=i type=checkbox checked><input type=text value=v><select><option>o</option></select><textarea>t</textarea></form>
<img src=a.png><hr><h1>h</h1><h2>h</h2></body></html>)";

std::optional<std::string> widgetIdOf(const HtmlNode& node)
{
    if (node.hasAttribute("nowidget"))
        return std::nullopt;
    return "w-" + node.getAttribute("id");
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const css::StyleSheet sheet = css::parse(text);

    const HtmlNodePtr document = parseHtml(DOCUMENT);
    for (const css::Rule& rule : sheet.rules) {
        for (const std::string& selector : rule.selectors)
            (void)HtmlNode::querySelectorAll(document, selector);
    }
    css::applyStyleSheet(document, sheet, widgetIdOf);
    for (const HtmlNodePtr& node : HtmlNode::querySelectorAll(document, "*"))
        (void)node->getStyle("width");

    CssValueMap inlineStyle;
    HtmlManager::parseInlineStyle(text, inlineStyle);
    (void)css::parseDeclarations(text);
    return 0;
}
