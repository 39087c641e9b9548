/*
 * Turns HTML text into a tree of widgets and keeps a record of each loaded document under a
 * numeric id. A whole document and a later fragment take the same path: parse the text, collect
 * style sheets and script, build widgets parent first, apply the sheets to the node tree, then
 * merge each node's styles and attributes into its widget. Node and widget point at each other, so
 * that link has to be undone when a widget dies. Lua hooks run during building and may add nodes
 * or destroy widgets, which is why lists are copied before they are walked and isDestroyed() is
 * tested again between steps.
 */
#include "framework/html/htmlmanager.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>
#include <utility>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/html/csscascade.h"
#include "framework/html/htmllayout.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ui/uihtmllayouthooks.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

HtmlManager g_html;

namespace {

using stdext::trimmed;

std::string normalised(std::string_view text)
{
    return stdext::lowered(trimmed(text));
}

// Copies the attributes into a map ordered by name, so a walk over the copy has a fixed order,
// with names starting in '*' ahead of those starting in a letter, and isn't disturbed by edits to
// the node.
std::map<std::string, std::string> attributeTable(const HtmlNode& node)
{
    return { node.attributes.begin(), node.attributes.end() };
}

// Hook arguments made only when the hook is there to take them: most widgets of a page have no
// such hook, and an element's HTML holds its whole subtree.
struct ElementHtml
{
    // A reference, not a copy: the node must stay alive until the Lua call has pushed its
    // arguments.
    const HtmlNode& node;
};
// Found through its argument's type, which sits in the same namespace. The leading :: picks the
// global overloads for the converted value, since the unqualified name would find only the ones
// declared here first.
int luavalue_push(const ElementHtml& html) { return ::luavalue_push(html.node.toHtml()); }

struct ElementAttributes
{
    const HtmlNode& node;
};
int luavalue_push(const ElementAttributes& attributes) { return ::luavalue_push(attributeTable(attributes.node)); }

// Maps attribute names of an img element to the widget's image properties, for use by
// processDirectives(). The table is built on the first call and shared after that. Apart from
// "*src", names with a leading '*' have no entry and pass through unchanged.
const HtmlStringMap<std::string>& imageAttributeStyles()
{
    static const HtmlStringMap<std::string> styles = {
        { "offset-x", "image-offset-x" },
        { "offset-y", "image-offset-y" },
        { "offset", "image-offset" },
        { "width", "image-width" },
        { "height", "image-height" },
        { "size", "image-size" },
        { "rect", "image-rect" },
        { "clip", "image-clip" },
        { "fixed-ratio", "image-fixed-ratio" },
        { "repeated", "image-repeated" },
        { "smooth", "image-smooth" },
        { "color", "image-color" },
        { "border-top", "image-border-top" },
        { "border-right", "image-border-right" },
        { "border-bottom", "image-border-bottom" },
        { "border-left", "image-border-left" },
        { "border", "image-border" },
        { "auto-resize", "image-auto-resize" },
        { "individual-animation", "image-individual-animation" },
        { "src", "image-source" },
        { "*src", "*image-source" },
    };
    return styles;
}

bool isBlockTag(std::string_view tag)
{
    static constexpr std::array<std::string_view, 8> blocks = { "p", "div", "h1", "h2", "h3", "h4", "h5", "h6" };
    return std::ranges::find(blocks, tag) != blocks.end();
}

// A weak declaration came from a universal selector or from an ancestor and isn't marked
// important. Inherited values and presentational attributes may replace a weak one, but give way
// to a strong one.
bool isWeak(const CssStyleValue& value) { return !value.important && (value.universal || !value.inheritedFrom.empty()); }

// "$name" values of the style files' variables; the chain is followed a bounded number of times.
void resolveVariables(const ZTMLNodePtr& node, const std::unordered_map<std::string, std::string>& variables)
{
    // Only leaves are resolved; a node with children is entered but keeps its own value. With gap
    // = "$unit" and unit = "4px", the value "$gap" takes two hops to become "4px".
    node->forEachChild([&variables](const ZTMLNodePtr& child) {
        if (child->hasChildren()) {
            resolveVariables(child, variables);
            return;
        }
        std::string value = child->value();
        // The limit ends a cycle such as a = "$b", b = "$a", which would otherwise loop forever.
        // An unknown name stops the chain early and leaves the "$name" text in place.
        for (int hop = 0; hop < 16 && value.starts_with('$'); ++hop) {
            const auto it = variables.find(trimmed(std::string_view(value).substr(1)));
            if (it == variables.end())
                break;
            value = it->second;
        }
        child->setValue(value);
    });
}

std::string htmlIdOf(const UIWidgetPtr& widget) { return widget ? widget->getHtmlId() : std::string(); }

// Widget-side helpers, reached by the widget system through its hooks.
UIWidgetPtr widgetQuerySelector(UIWidget& widget, const std::string& selectors)
{
    const HtmlNodePtr node = widget.getHtmlNode();
    if (!node)
        return nullptr;
    const HtmlNodePtr found = node->querySelector(selectors);
    return found ? found->widget : nullptr;
}

// Returns only matches that have a widget, so the list can be shorter than the number of matching
// nodes. A widget without an HTML node gives an empty list.
UIWidgetList widgetQuerySelectorAll(UIWidget& widget, const std::string& selectors)
{
    UIWidgetList result;
    const HtmlNodePtr node = widget.getHtmlNode();
    if (!node)
        return result;
    for (const HtmlNodePtr& found : HtmlNode::querySelectorAll(node, selectors)) {
        if (found->widget)
            result.push_back(found->widget);
    }
    return result;
}

void widgetReleaseNode(UIWidget& widget, bool detach)
{
    // This local pointer keeps the node alive through the calls below, even if the widget held the
    // last other reference. In detach mode only the node's place in the tree is given up; the link
    // between node and widget stays.
    const HtmlNodePtr node = widget.getHtmlNode();
    if (!node)
        return;
    if (detach) {
        HtmlNode::detach(*node);
        return;
    }
    // The end of the widget's destruction: the pair lets go of each other, so that a destroyed
    // widget still held by a script or a queued task keeps no part of the document alive.
    if (node->widget.get() == &widget)
        node->widget.reset();
    widget.setHtmlNode(nullptr);
}

UIWidgetPtr widgetCreateFromHtml(const std::string& html, const UIWidgetPtr& parent, uint32_t documentId)
{
    return g_html.createWidgetFromHTML(html, parent, documentId);
}

} // namespace

void HtmlManager::init()
{
    HtmlLayout::install();
}

void HtmlManager::terminate()
{
    // Drops the records without calling destroy() on their widgets. For a document whose widgets
    // must go too, destroy() has to be called earlier, while its record still exists.
    m_documents.clear();
    m_globalStyleSheets.clear();
    HtmlLayout::clearQueue();
}

// Fills in the hook table through which widget code reaches the HTML side. Entries other than
// these four are left as they were.
void htmlInstallWidgetHelpers(UIHtmlLayoutHooks& hooks)
{
    hooks.querySelector = &widgetQuerySelector;
    hooks.querySelectorAll = &widgetQuerySelectorAll;
    hooks.createWidgetFromHTML = &widgetCreateFromHtml;
    hooks.releaseHtmlNode = &widgetReleaseNode;
}

// Builds the absolute path of a module's file, resolving "." and ".." by text alone, and returns
// nullopt with a logged error if the result leaves the module's folder. For module "shop",
// "img/../a.css" gives "/modules/shop/a.css", while "../bank/a.css" gives "/modules/bank/a.css"
// and is refused.
std::optional<std::string> HtmlManager::resolveModulePath(std::string_view module, std::string_view relative)
{
    const auto refuse = [&]() -> std::optional<std::string> {
        g_logger.error("refusing path '{}' outside the folder of module '{}'", relative, module);
        return std::nullopt;
    };
    // The module name must be a single plain folder name, because it becomes part of the prefix
    // that the result is compared with at the end. Backslashes are refused since the loop below
    // splits on '/' only.
    if (module.empty() || module.find_first_of("/\\") != std::string_view::npos || module == "." || module == ".."
        || relative.find('\\') != std::string_view::npos || relative.find('\0') != std::string_view::npos)
        return refuse();

    const std::string folder = "/modules/" + std::string(module) + "/";
    std::vector<std::string_view> parts;
    // The parts are views into this string, so it has to outlive them.
    const std::string full = folder + std::string(relative);
    std::string_view rest(full);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty parts vanish, so a leading slash in the relative path doesn't make it absolute:
        // "/a.css" still lands in the module's folder.
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Popping past the top is refused at once. Climbing out of the folder without passing
            // the top is caught by the prefix test after the loop.
            if (parts.empty())
                return refuse();
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string path;
    for (const std::string_view part : parts) {
        path += '/';
        path += part;
    }
    // The folder ends in '/', so a neighbour that merely shares the start of the name, such as
    // "/modules/shop2/a.css" for "shop", doesn't pass. Nor does the folder itself, because the
    // rebuilt path has no trailing slash.
    if (!path.starts_with(folder) || path.size() == folder.size())
        return refuse();
    return path;
}

css::StyleSheet HtmlManager::readStyleSheet(const std::string& path) { return css::parse(g_resources.readFileContents(path)); }

// Returns the new document's id, or 0 when the path is refused or the file yields no nodes.
// Nesting that is too deep throws, as does a failure while building. Without a parent the widgets
// go under the UI's root widget.
uint32_t HtmlManager::load(const std::string& module, const std::string& file, const UIWidgetPtr& parent)
{
    const std::optional<std::string> path = resolveModulePath(module, file);
    if (!path)
        return 0;
    const HtmlNodePtr root = parseHtmlWithinDepth(g_resources.readFileContents(*path));
    if (!root)
        throw stdext::exception("'{}' nests elements deeper than {} levels", *path, kMaxHtmlDepth);
    if (root->children.empty())
        return 0;

    const UIWidgetPtr parentWidget = parent ? parent : g_ui.getRootWidget();
    const uint32_t id = ++m_nextDocumentId;
    auto record = std::make_unique<HtmlDocument>();
    record->root = root;
    record->module = module;
    // The reference stays good after the move below, since only the pointer moves and the record
    // itself stays where it is. The record is registered before building so that hooks can already
    // use the id, for example to create fragments.
    HtmlDocument& document = *record;
    m_documents[id] = std::move(record);
    try {
        processDocument(document, parentWidget, module, id);
    } catch (...) {
        // A failed build leaves nothing behind: its widgets went with processDocument, and the
        // record must not outlive them.
        destroy(id);
        throw;
    }
    return id;
}

// Builds widgets from a piece of HTML inside a loaded document and returns the last top-level one,
// or null if the id is unknown or nothing was built. Throws when the piece is nested too deeply.
UIWidgetPtr HtmlManager::createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t documentId)
{
    const auto it = m_documents.find(documentId);
    if (it == m_documents.end())
        return nullptr;
    std::string text = trimmed(html);
    // processDocument() makes widgets only from the children of a top-level html element, so a
    // bare fragment needs this wrapper to produce anything.
    if (!text.starts_with("<html>"))
        text = "<html>" + text + "</html>";

    // A temporary record that shares the real document's root, so the sheets can be applied to the
    // fragment in its surroundings. A set fragmentRoot is what switches processDocument() to
    // fragment mode. The sheet list is a copy: a style element in the fragment adds its sheet for
    // this call only.
    HtmlDocument fragment;
    fragment.root = it->second->root;
    fragment.module = it->second->module;
    fragment.styleSheets = it->second->styleSheets;
    fragment.radioGroups = it->second->radioGroups;
    fragment.fragmentRoot = parseHtmlWithinDepth(text);
    if (!fragment.fragmentRoot)
        throw stdext::exception("HTML fragment nests elements deeper than {} levels", kMaxHtmlDepth);
    const std::string module = fragment.module;
    return processDocument(fragment, parent, module, documentId);
}

// Runs the stages in a fixed order: build all widgets, pass on the script, attach the fragment,
// apply the sheets, finish each widget. Returns the last top-level widget, or null if there is
// none, in which case the later stages are skipped. On an exception the widgets made so far are
// destroyed and the exception goes on to the caller.
UIWidgetPtr HtmlManager::processDocument(HtmlDocument& document, const UIWidgetPtr& parent, const std::string& module, uint32_t documentId)
{
    const bool fragmentMode = document.fragmentRoot != nullptr;
    const HtmlNodePtr top = fragmentMode ? document.fragmentRoot : document.root;
    // Read before any child is created, so it reflects the parent as the caller left it. A
    // negative value means no position was asked for.
    const int32_t insertIndex = parent ? parent->getInsertIndex() : -1;

    std::vector<UIWidgetPtr> created;
    UIWidgetPtr result;
    std::string scriptText;
    std::string scriptHtml;

    try {
        // The loop may see hooks add nodes; walk a copy of the top-level list.
        const HtmlNodeList topLevel = top->children;
        for (const HtmlNodePtr& node : topLevel) {
            if (node->type != HtmlNodeType::Element)
                continue;
            if (node->tag == "style") {
                document.styleSheets.push_back(css::parse(node->getText()));
            } else if (node->tag == "link" && node->hasAttribute("href")) {
                if (const auto path = resolveModulePath(module, node->getAttribute("href")))
                    document.styleSheets.push_back(readStyleSheet(*path));
            } else if (node->tag == "script") {
                // Each script element overwrites the one before, so only the last top-level script
                // is passed on.
                scriptText = node->text;
                scriptHtml = node->toHtml();
            } else if (node->tag == "html") {
                const HtmlNodeList children = node->children;
                for (const HtmlNodePtr& child : children) {
                    // The fragment isn't part of the document tree yet, so what its children
                    // inherit from the parent is copied in by hand, for the plain styles and for
                    // each state.
                    if (fragmentMode && parent && parent->getHtmlNode()) {
                        const HtmlNodePtr& parentNode = parent->getHtmlNode();
                        child->inheritedStyles = parentNode->inheritedStyles;
                        const std::string source = parent->getHtmlId();
                        for (const auto& [stateKey, values] : child->inheritedStyles) {
                            for (const auto& [property, value] : values) {
                                CssStyleGroup& group = child->styles[stateKey];
                                const auto current = group.find(property);
                                // A strong declaration of the child's own beats an inherited one;
                                // a missing or weak one is replaced. The new value carries the
                                // parent's html id as its origin, which makes it weak in turn.
                                if (current != group.end() && !isWeak(current->second))
                                    continue;
                                group[property] = CssStyleValue{ value, source, false, false };
                                // Property writes to styles or inlineStyle made directly in this
                                // code are each followed by this call; keep the pair together when
                                // adding another.
                                HtmlNode::stylesChanged();
                                inheritDeclaration(source, *child, stateKey, property, value);
                            }
                        }
                    }
                    if (UIWidgetPtr widget = createWidgetFromNode(child, parent, documentId, module, created))
                        result = std::move(widget);
                }
            }
        }

        if (!result)
            return nullptr;

        // At this point the widgets exist, but neither the sheets nor the attributes have been
        // applied to them.
        if (!scriptText.empty())
            result->callLuaField("__scriptHtml", module, scriptText, scriptHtml);

        // Must come before the sheets, which are applied from document.root: a fragment that isn't
        // yet under that root would not be reached.
        if (fragmentMode && parent && parent->getHtmlNode() && result->getHtmlNode()) {
            const HtmlNodePtr& parentNode = parent->getHtmlNode();
            size_t position = parentNode->children.size();
            if (insertIndex >= 0) {
                // The insert index counts from 1 and the child list from 0, so index 3 becomes
                // position 2. Index 0 gives -1 and, like an index past the end, leaves the node
                // appended. The signed 64-bit type keeps that -1 from wrapping.
                const int64_t wanted = static_cast<int64_t>(insertIndex) - 1;
                if (wanted >= 0 && wanted < static_cast<int64_t>(parentNode->children.size()))
                    position = static_cast<size_t>(wanted);
            }
            HtmlNode::insertChild(parentNode, result->getHtmlNode(), position);
        }

        const auto widgetIdOf = [](const HtmlNode& node) -> std::optional<std::string> {
            if (!node.widget)
                return std::nullopt;
            return node.widget->getHtmlId();
        };
        // Global sheets go first and the document's own after them, following the CSS rule that
        // among equal declarations the later one wins. The sheets go over the whole document, not
        // just the new fragment.
        for (const css::StyleSheet& sheet : m_globalStyleSheets)
            css::applyStyleSheet(document.root, sheet, widgetIdOf);
        for (const css::StyleSheet& sheet : document.styleSheets)
            css::applyStyleSheet(document.root, sheet, widgetIdOf);

        // Parents stand before their children in this list, so a parent's inline declarations are
        // passed to inheritDeclaration() before its children merge their styles. A hook run for
        // one widget may destroy others, hence the test on each turn.
        for (const UIWidgetPtr& widget : created) {
            if (widget->isDestroyed() || !widget->getHtmlNode())
                continue;
            const HtmlNodePtr node = widget->getHtmlNode();
            finishWidget(widget, node, document.radioGroups, module);
            widget->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
            widget->callLuaField("onCreateByHTML", node->tag, ElementAttributes{ *node }, module, ElementHtml{ *node });
        }
    } catch (...) {
        // Nothing half built stays in the tree.
        for (auto it = created.rbegin(); it != created.rend(); ++it) {
            if (!(*it)->isDestroyed())
                (*it)->destroy();
        }
        throw;
    }

    // Left until last, when styles and attributes of the whole fragment are in place. A creation
    // hook may have destroyed the widget by now.
    if (fragmentMode && !result->isDestroyed())
        result->updateHtmlAutoSize(insertIndex >= 0);
    return result;
}

// Destroys a document's widgets and radio groups. An unknown id is ignored, and since the entry is
// erased before any widget goes, a nested call with the same id does nothing.
void HtmlManager::destroy(uint32_t documentId)
{
    const auto it = m_documents.find(documentId);
    if (it == m_documents.end())
        return;
    // Keeps the record alive while widget destruction runs hooks that may call back in.
    const std::unique_ptr<HtmlDocument> record = std::move(it->second);
    m_documents.erase(it);
    const HtmlNodePtr html = record->root->querySelector("html");
    // The whole tree goes: dropping its indexes at once spares each destroyed widget's node a
    // search through them (which made destroying a large document quadratic).
    record->root->idIndex.clear();
    record->root->classIndex.clear();
    record->root->tagIndex.clear();
    if (html) {
        // A copy, because destroying a widget can detach its node and so change the list being
        // walked.
        const HtmlNodeList children = html->children;
        for (const HtmlNodePtr& child : children) {
            if (const UIWidgetPtr widget = child->widget)
                widget->destroy();
        }
    }
    for (const auto& [name, group] : record->radioGroups) {
        if (group)
            group->destroy();
    }
}

void HtmlManager::addGlobalStyle(const std::string& path) { m_globalStyleSheets.push_back(readStyleSheet(path)); }

// Gives the widget of the first child of the html element, or null when the id is unknown, there
// is no such child or it has no widget.
UIWidgetPtr HtmlManager::getRootWidget(uint32_t documentId)
{
    const auto it = m_documents.find(documentId);
    if (it == m_documents.end())
        return nullptr;
    const HtmlNodePtr node = it->second->root->querySelector("html > :first");
    return node ? node->widget : nullptr;
}

// The manager keeps ownership: the pointer is valid only until destroy() is called for this id or
// terminate() runs. Unknown ids give null.
const HtmlDocument* HtmlManager::getDocument(uint32_t documentId) const
{
    const auto it = m_documents.find(documentId);
    return it == m_documents.end() ? nullptr : it->second.get();
}

// ---- builder --------------------------------------------------------------------------------

std::string HtmlManager::styleNameForTag(const HtmlNode& node)
{
    // Picks the widget style for a tag. Other tags are returned as they are, and
    // createWidgetFromNode() falls back to "UIHTML" when the UI knows no style for the name.
    if (node.tag == "select")
        return "QtComboBox";
    if (node.tag == "hr")
        return "HorizontalSeparator";
    if (node.tag == "input") {
        // The type is compared exactly as written, and a missing or unlisted type gives a text
        // field.
        const std::string type = node.getAttribute("type");
        return (type == "checkbox" || type == "radio") ? "QtCheckBox" : "TextEdit";
    }
    if (node.tag == "textarea")
        return "MultilineTextEdit";
    if (node.tag == "table")
        return "UIHTML";
    return node.tag;
}

// Rewrites an attribute name in place to the one the widget side expects; names without a rule are
// left alone. On an img element "src" becomes "image-source" and "width" becomes "image-width".
void HtmlManager::processDirectives(std::string_view styleTag, std::string_view nodeTag, std::string& name)
{
    if (name == "*style")
        name = "*mergeStyle";
    else if (name == "*if")
        name = "*condition-if";
    // These two styles keep "value" as a property of its own; for the others it is the displayed
    // text.
    if (styleTag != "CheckBox" && styleTag != "ComboBox") {
        if (name == "*value")
            name = "*text";
        else if (name == "value")
            name = "text";
    }
    if (nodeTag == "img") {
        const auto& styles = imageAttributeStyles();
        if (const auto it = styles.find(name); it != styles.end())
            name = it->second;
    }
}

// Adds "px" to plain digits and otherwise only trims: "20" becomes "20px", while "50%", "1.5" and
// an empty string are left without a unit.
std::string HtmlManager::toCssLength(std::string_view value)
{
    std::string text = trimmed(value);
    if (!text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        text += "px";
    return text;
}

// Splits "name: value" pairs at semicolons and adds them to out. For "color: red;width:10px" the
// first piece ends at index 10 and the second starts at 11. A piece lacking a name or a value is
// dropped, and a repeated name keeps its last value.
void HtmlManager::parseInlineStyle(std::string_view text, CssValueMap& out)
{
    size_t start = 0;
    // At the last piece end equals the text's size, so start becomes size + 1 and the loop ends.
    // The same step ends the inner loop.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string_view> parts;
        size_t from = 0;
        while (from <= piece.size()) {
            const size_t colon = std::min(piece.find(':', from), piece.size());
            if (colon > from)
                parts.push_back(piece.substr(from, colon - from));
            from = colon + 1;
        }
        if (parts.size() >= 2) {
            std::string name = trimmed(parts[0]);
            if (!name.empty())
                out[std::move(name)] = trimmed(parts[1]);
        }
    }
}

// Builds the widget for a node, then recurses into its children, listing parents before children
// in created. Styles and attributes other than the id are left to finishWidget(). Returns null
// when the node gets no widget here, as with comments, declarations, loop templates and options.
UIWidgetPtr HtmlManager::createWidgetFromNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t documentId, const std::string& module, std::vector<UIWidgetPtr>& created)
{
    if (!processForLoop(node, parent, module))
        return nullptr;
    if (node->type == HtmlNodeType::Comment || node->type == HtmlNodeType::Declaration)
        return nullptr;

    std::string styleName = g_ui.getStyleName(styleNameForTag(*node));
    if (styleName.empty())
        styleName = "UIHTML";
    const UIWidgetPtr widget = g_ui.createWidget(styleName, parent);
    if (!widget)
        return nullptr;

    // Recorded straight away, so that processDocument() can destroy this widget if a later step
    // throws.
    created.push_back(widget);
    node->widget = widget;
    widget->setHtmlNode(node);
    widget->setHtmlDocumentId(documentId);
    widget->assignHtmlId();

    if (node->type == HtmlNodeType::Text) {
        // Text gets a widget of its own, which should take neither focus nor mouse input away from
        // the element around it.
        widget->setTextAlign(static_cast<Fw::AlignmentFlag>(Fw::AlignLeft | Fw::AlignTop));
        widget->setFocusable(false);
        widget->setPhantom(true);
    }
    // Storing the expression as a "*text" attribute sends it through the same binding path in
    // finishWidget() as attributes written in the markup.
    if (node->isExpression)
        node->attributes["*text"] = node->text;

    // Loop hooks called for a child may insert further nodes under this one, so the original list
    // can't be walked directly.
    const HtmlNodeList children = node->children;
    for (const HtmlNodePtr& child : children) {
        if (widget->isDestroyed())
            break;
        createWidgetFromNode(child, widget, documentId, module, created);
    }
    return widget;
}

// Returns true if the node should be built in the normal way, false if Lua has taken it over.
// Parents without an HTML node are left out, so neither rule applies to nodes placed directly
// under a plain widget.
bool HtmlManager::processForLoop(const HtmlNodePtr& node, const UIWidgetPtr& parent, const std::string& module)
{
    if (!parent || !parent->getHtmlNode())
        return true;
    if (!node->getAttribute("*for").empty()) {
        const std::string forValue = node->getAttribute("*for");
        const std::string finished = node->getAttribute("*for-finished");
        // Removed before toHtml() is called, so the template given to Lua is free of the loop.
        // Otherwise each copy built from it would start the loop again.
        node->removeAttribute("*for");
        node->removeAttribute("*for-finished");
        // The number of children built so far tells Lua where in the parent the repeated items
        // belong.
        const int32_t childCount = parent->getChildCount();
        parent->callLuaField("__childFor", module, forValue, node->toHtml(), childCount, finished);
        return false;
    }
    // Children of a select become options of the combo box instead of widgets.
    if (parent->getHtmlNode()->tag == "select") {
        parent->callLuaField("addOptionFromHtml", node->getText(), node->getAttribute("value"));
        return false;
    }
    return true;
}

// Translates old layout attributes such as align, bgcolor and cellpadding into inline style
// declarations. Returns the attribute names dealt with here, so that finishWidget() doesn't apply
// them a second time. It relies on the style attribute having been parsed into inlineStyle
// already.
std::set<std::string> HtmlManager::applyPresentationalAttributes(const UIWidgetPtr& widget, const HtmlNodePtr& node)
{
    std::set<std::string> consumed;
    if (node->type != HtmlNodeType::Element)
        return consumed;
    const std::string& tag = node->tag;
    const bool isTable = tag == "table";
    const bool isCell = tag == "td" || tag == "th";
    const bool isRow = tag == "tr";
    const bool isImg = tag == "img";
    const bool isBlock = isBlockTag(tag);
    if (!isTable && !isCell && !isRow && !isImg && !isBlock)
        return consumed;

    std::vector<std::pair<std::string, std::string>> pairs;
    // An absent attribute gives nullopt, an empty one an empty string. Either way a present
    // attribute counts as consumed by default, even if its value leads to no declaration.
    const auto take = [&](std::string_view name, bool consume = true) -> std::optional<std::string> {
        const auto it = node->attributes.find(name);
        if (it == node->attributes.end())
            return std::nullopt;
        if (consume)
            consumed.emplace(name);
        return normalised(it->second);
    };

    if (isTable || isCell) {
        if (const auto width = take("width"); width && !width->empty())
            pairs.emplace_back("width", toCssLength(*width));
    }
    if (isTable || isCell || isRow) {
        if (const auto height = take("height"); height && !height->empty())
            pairs.emplace_back("height", toCssLength(*height));
        if (const auto color = take("bgcolor"); color && !color->empty())
            pairs.emplace_back("background-color", *color);
    }
    if (const auto align = take("align")) {
        const std::string& value = *align;
        // The same word means different things by tag: align="left" floats a table or an image,
        // but aligns the text inside a cell, row or block.
        if ((isTable || isImg) && (value == "left" || value == "right"))
            pairs.emplace_back("float", value);
        else if (isTable && value == "center") {
            // Automatic margins on both sides are how CSS centres a block.
            pairs.emplace_back("margin-left", "auto");
            pairs.emplace_back("margin-right", "auto");
        } else if (isImg && (value == "middle" || value == "top" || value == "bottom"))
            pairs.emplace_back("vertical-align", value);
        else if ((isCell || isRow || isBlock) && (value == "left" || value == "right" || value == "center" || value == "justify"))
            pairs.emplace_back("text-align", value);
    }
    if (isCell || isRow) {
        if (const auto valign = take("valign"); valign && !valign->empty())
            pairs.emplace_back("vertical-align", *valign);
    }
    if (isImg) {
        for (const std::string_view name : { std::string_view("width"), std::string_view("height") }) {
            // Not consumed, so the attribute also reaches the attribute loop, where it sets the
            // image size: width="50" gives both width 50px and image-width 50. Zero and negative
            // sizes make no declaration.
            if (const auto value = take(name, false); value && stdext::parseRoundedInt(*value) > 0)
                pairs.emplace_back(std::string(name), toCssLength(*value));
        }
        if (const auto hspace = take("hspace"); hspace && !hspace->empty()) {
            pairs.emplace_back("margin-left", toCssLength(*hspace));
            pairs.emplace_back("margin-right", toCssLength(*hspace));
        }
        if (const auto vspace = take("vspace"); vspace && !vspace->empty()) {
            pairs.emplace_back("margin-top", toCssLength(*vspace));
            pairs.emplace_back("margin-bottom", toCssLength(*vspace));
        }
    }
    if (isTable) {
        // Only marked as handled here; the cells read cellpadding from the table themselves,
        // further down.
        if (node->hasAttribute("cellpadding"))
            consumed.emplace("cellpadding");
        if (node->hasAttribute("cellspacing"))
            consumed.emplace("cellspacing");
        if (const auto border = take("border"); border && stdext::parseRoundedInt(*border) > 0) {
            pairs.emplace_back("border-width", toCssLength(*border));
            pairs.emplace_back("border-color", "#808080");
        }
    }
    if (isCell) {
        // Looks up the nearest enclosing table, so in nested tables a cell follows the inner one.
        // A table with border="3" gets a 3px border, while its cells get 1px whatever the number.
        HtmlNodePtr table = node->getParent();
        while (table && !(table->type == HtmlNodeType::Element && table->tag == "table"))
            table = table->getParent();
        if (table) {
            if (const std::string padding = table->getAttribute("cellpadding"); !padding.empty())
                pairs.emplace_back("padding", toCssLength(padding));
            if (stdext::parseRoundedInt(normalised(table->getAttribute("border"))) > 0) {
                pairs.emplace_back("border-width", "1px");
                pairs.emplace_back("border-color", "#808080");
            }
        }
    }

    const std::string source = htmlIdOf(widget);
    for (const auto& [property, value] : pairs) {
        // The style attribute comes first, then strong sheet declarations, then these attributes.
        // For width="50" on a cell, a sheet rule for td keeps its own width, but one from a
        // universal selector yields to 50px.
        if (node->inlineStyle.contains(property))
            continue;
        if (const auto group = node->styles.find("styles"); group != node->styles.end()) {
            const auto current = group->second.find(property);
            if (current != group->second.end() && !isWeak(current->second))
                continue;
        }
        node->inlineStyle[property] = value;
        HtmlNode::stylesChanged();
        if (isInheritedProperty(property))
            inheritDeclaration(source, *node, "styles", property, value);
    }
    return consumed;
}

// Puts a radio button into the group that shares its name, creating the group through Lua on first
// use. Buttons without a name join no group.
void HtmlManager::addRadioGroup(const HtmlNodePtr& node, HtmlRadioGroups& radioGroups)
{
    const std::string name = node->getAttribute("name");
    if (name.empty() || !node->widget)
        return;
    UIWidgetPtr group;
    if (const auto it = radioGroups.find(name); it != radioGroups.end())
        group = it->second;
    else {
        group = g_lua.callGlobalField<UIWidgetPtr>("UIRadioGroup", "create");
        if (!group)
            return;
        radioGroups[name] = group;
    }
    group->callLuaField("addWidget", node->widget);
}

// Brings a node's styles, text and attributes together on its widget, in that order of
// preparation: style attribute, old layout attributes, text, merged style, then the remaining
// attributes one by one. It expects the sheets to have been applied to the node already.
void HtmlManager::finishWidget(const UIWidgetPtr& widget, const HtmlNodePtr& node, HtmlRadioGroups& radioGroups, const std::string& module)
{
    const std::string source = htmlIdOf(widget);

    // Has to come before applyPresentationalAttributes(), which skips properties it finds in
    // inlineStyle.
    if (const std::string style = node->getAttribute("style"); !style.empty()) {
        CssValueMap declared;
        parseInlineStyle(style, declared);
        for (const auto& [property, value] : declared) {
            node->inlineStyle[property] = value;
            HtmlNode::stylesChanged();
            if (isInheritedProperty(property))
                inheritDeclaration(source, *node, "styles", property, value);
        }
    }

    const std::set<std::string> consumed = applyPresentationalAttributes(widget, node);

    if (!node->text.empty())
        widget->setText(node->text);

    // The node's declarations become a markup style: the state blocks first, then the plain
    // declarations with the inline ones replacing those of the sheets.
    const ZTMLNodePtr styleNode = ZTMLNode::create("html-style");
    for (const auto& [stateKey, group] : node->styles) {
        if (stateKey == "styles")
            continue;
        const ZTMLNodePtr block = ZTMLNode::create(stateKey);
        for (const auto& [property, value] : group) {
            const ZTMLNodePtr entry = ZTMLNode::create(property);
            entry->setValue(value.value);
            block->addChild(entry);
        }
        styleNode->addChild(block);
    }
    std::map<std::string, CssStyleValue, std::less<>> merged;
    if (const auto group = node->styles.find("styles"); group != node->styles.end())
        merged.insert(group->second.begin(), group->second.end());
    // Inline entries carry no origin, so a property that was inherited but is also set inline
    // isn't reported as inherited at the end.
    for (const auto& [property, value] : node->inlineStyle)
        merged[property] = CssStyleValue{ value, {}, false, false };
    for (const auto& [property, value] : merged) {
        const ZTMLNodePtr entry = ZTMLNode::create(property);
        entry->setValue(value.value);
        styleNode->addChild(entry);
    }
    // Done once the state blocks and the plain declarations are all attached, so one pass covers
    // both.
    resolveVariables(styleNode, g_ui.getVariables());
    widget->mergeStyle(styleNode);

    if (node->tag == "input" && node->getAttribute("type") == "radio")
        addRadioGroup(node, radioGroups);

    const std::string styleTag = widget->getStyle() ? widget->getStyle()->tag() : std::string();
    // Hooks may edit the attributes; walk a copy.
    const std::map<std::string, std::string> attributes = attributeTable(*node);
    for (const auto& [originalName, value] : attributes) {
        if (widget->isDestroyed())
            break;
        std::string name = originalName;
        processDirectives(styleTag, node->tag, name);
        // Event handlers and loop directives aren't properties, so they don't go to the property
        // hook below.
        if (name.starts_with("on") || name.starts_with("*for"))
            continue;
        // Tested by the name as written, because processDirectives() may have changed name.
        if (consumed.contains(originalName))
            continue;
        if (name == "anchor" || name == "style" || name == "id")
            continue;
        if (name == "layout") {
            // A value in inline style form becomes a nested layout block: "spacing: 4" turns into
            // a layout node with a spacing entry.
            CssValueMap layout;
            parseInlineStyle(value, layout);
            const ZTMLNodePtr root = ZTMLNode::create();
            const ZTMLNodePtr block = ZTMLNode::create("layout");
            for (const auto& [property, setting] : layout) {
                const ZTMLNodePtr entry = ZTMLNode::create(property);
                entry->setValue(setting);
                block->addChild(entry);
            }
            root->addChild(block);
            widget->mergeStyle(root);
            continue;
        }
        // Besides matching sheet rules, each class word may name a style of the UI, which is
        // merged in the order written. Words without such a style are skipped.
        if (name == "class") {
            for (const std::string& word : stdext::split(value, " ")) {
                if (word.empty())
                    continue;
                if (const ZTMLNodePtr style = g_ui.getStyle(word))
                    widget->mergeStyle(style);
            }
            continue;
        }
        if (name == "image-source" && node->tag == "img" && !value.empty() && value.find("://") == std::string::npos) {
            // A file of the document: it must stay inside the module's folder.
            const bool absolute = value.starts_with('/');
            const std::string relative = absolute ? std::string() : value;
            std::optional<std::string> path;
            // An absolute path must begin with the module's folder, and the rest is resolved
            // again, so "/modules/shop/../bank/a.png" is refused too. The resolved path only
            // decides whether the attribute goes on; the value is handed over as written.
            if (absolute) {
                const std::string folder = "/modules/" + module + "/";
                if (value.starts_with(folder))
                    path = resolveModulePath(module, value.substr(folder.size()));
                else
                    g_logger.error("refusing path '{}' outside the folder of module '{}'", value, module);
            } else
                path = resolveModulePath(module, relative);
            if (!path)
                continue;
        }
        // The '*' marks a bound attribute and isn't part of the property's name, so it is cut off
        // before the inheritance test: "*color" is looked up as "color".
        const std::string_view bare = std::string_view(name).starts_with('*') ? std::string_view(name).substr(1) : std::string_view(name);
        widget->callLuaField("__applyOrBindHtmlAttribute", name, value, isInheritedProperty(bare), module, ElementHtml{ *node });
    }

    // Tells Lua which inherited properties came from which widget, by html id. Only values that
    // survived the merge are listed.
    std::map<std::string, std::string> inheritedSources;
    for (const auto& [property, value] : merged) {
        if (!value.inheritedFrom.empty() && isInheritedProperty(property))
            inheritedSources[property] = value.inheritedFrom;
    }
    if (!widget->isDestroyed())
        widget->callLuaField("__onHtmlProcessFinished", inheritedSources);
    // Comes after the attributes and the finish hook, since both can still change the widget's
    // size, and is skipped if either destroyed it.
    if (node->type == HtmlNodeType::Element && !widget->isDestroyed())
        HtmlLayout::applyInitialSizes(*widget);

    node->stylesApplied = true;
}
