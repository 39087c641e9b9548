/*
 * Turns ztui documents into named styles and into trees of widgets. Style declarations are merged
 * onto a copy of their base and kept in m_styles, while document variables gather in m_variables
 * and are handed to later parses. Layout loading imports a document's declarations first, lets
 * device and operating-system variants override them, and then builds the main widget recursively
 * from the resulting node. Styles are looked up at build time, so a base must be imported before
 * the styles that derive from it, and a style before the widgets that use it. The file and string
 * loaders log exceptions and return false or null, while createWidget and createWidgetFromZTML let
 * them reach the caller.
 */
#include <sstream>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/lua/luacalls.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uisharedstyles.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

constexpr std::string_view ZTUI_TYPE = "ztui";

// Folds ASCII letters alone, independent of the locale; other bytes, such as those of UTF-8
// sequences, pass through unchanged.
std::string toLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank or empty text has no first character to keep, so it becomes an empty string before the
    // substr arithmetic below.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

bool isVariableDefinition(std::string_view tag) { return tag.starts_with('&'); }

// The '<' may stand anywhere in the tag, so this also accepts malformed declarations;
// importStyleFromZTML rejects those with more than one '<'.
bool isStyleDeclaration(std::string_view tag) { return !tag.empty() && tag.find('<') != std::string_view::npos; }

bool isMainWidget(std::string_view tag) { return !isVariableDefinition(tag) && !isStyleDeclaration(tag); }

// "/ui/window.ztui" with "mobile" gives "/ui/mobile.window": style variants carry the name in front.
std::string styleVariantFile(const std::string& file, const std::string& shortName)
{
    const auto slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    std::string rest = slash == std::string::npos ? file : file.substr(slash + 1);
    // The directory is already cut off, so a dot in a folder name is never taken for the
    // extension.
    if (const auto dot = rest.rfind('.'); dot != std::string::npos)
        rest.resize(dot);
    return dir + shortName + "." + rest;
}

// "/ui/window.ztui" with "mobile" gives "/ui/window.mobile": layout variants carry the name behind.
std::string layoutVariantFile(const std::string& file, const std::string& shortName)
{
    const auto slash = file.rfind('/');
    const auto dot = file.rfind('.');
    std::string base = file;
    // A dot before the last slash belongs to a folder: "/ui.v2/window" with "mobile" keeps its
    // whole path and gives "/ui.v2/window.mobile".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        base.resize(dot);
    return base + "." + shortName;
}

// A name already present is overwritten, so the document imported last decides a variable's value.
void copyVariables(const ZTMLDocumentPtr& document, std::unordered_map<std::string, std::string>& variables)
{
    for (const auto& [name, value] : document->globalVariables())
        variables[name] = value;
}

}

void UIManager::clearStyles()
{
    m_styles.clear();
    m_variables.clear();
}

// Splits the tag into name and base, then stores a merged copy of both. It throws on a malformed
// tag or an unknown base, which ends the import of the rest of that document.
void UIManager::importStyleFromZTML(const ZTMLNodePtr& styleNode)
{
    const std::string tag = styleNode->tag();
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        const auto pos = tag.find('<', start);
        // "Button < UIButton" gives the two pieces "Button " and " UIButton", trimmed below;
        // "A<B<C" gives three and is refused. The pieces are views into the local tag, which has
        // to outlive them.
        pieces.push_back(std::string_view(tag).substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            break;
        start = pos + 1;
    }
    if (pieces.size() != 2)
        throw ZTMLException(*styleNode, "not a valid style declaration");

    std::string name = trim(pieces[0]);
    const std::string base = trim(pieces[1]);

    // A leading '#' marks the style unique. The mark is written into the declaration itself, so
    // the merge below carries it into the stored style, where later imports look for it.
    const bool unique = name.starts_with('#');
    if (unique) {
        name = trim(std::string_view(name).substr(1));
        styleNode->setTag(name);
        styleNode->writeAt("__unique", "true");
    }

    // A unique style is replaced only by another unique declaration.
    if (const auto it = m_styles.find(name); it != m_styles.end() && it->second->valueAt<bool>("__unique", false) && !unique)
        return;

    // The base is resolved before the new style is stored, so a style may name itself as base and
    // thereby extend its previous definition.
    const ZTMLNodePtr baseStyle = getStyle(base);
    if (!baseStyle)
        throw stdext::exception("base style '{}', is not defined", base);

    // Working on a clone leaves the base untouched. It is also a snapshot: redeclaring the base
    // later does not change styles already derived from it.
    const ZTMLNodePtr style = baseStyle->clone();
    style->merge(styleNode);
    style->setTag(name);

    m_styles[name] = style;
    // Lookup is case-sensitive, so this second key lets "Button" be found as "button" too, though
    // not as "BUTTON". Names that differ only in case share the lowercase key, and the last one
    // stored holds it.
    m_styles[toLower(name)] = style;
}

// Returns the stored node itself, not a copy; callers that want to change it must clone it first,
// or they alter the style for later users.
ZTMLNodePtr UIManager::getStyle(std::string_view styleName)
{
    const std::string name(styleName);
    if (const auto it = m_styles.find(name); it != m_styles.end())
        return it->second;

    // Every class is a valid base without a declaration of its own.
    if (name.size() >= 2 && name.starts_with("UI")) {
        // Nothing here checks that the class exists. A misspelt "UI" name still yields a style,
        // and the mistake shows up when buildWidgetFromZTML tries to create the widget.
        const ZTMLNodePtr style = ZTMLNode::create(name, false);
        style->writeAt("__class", name);
        m_styles[name] = style;
        m_styles[toLower(name)] = style;
        return style;
    }
    return nullptr;
}

// Gives the name as declared, so "button" returns "Button" when that is the style stored under the
// lowercase key. An unknown style gives an empty string.
std::string UIManager::getStyleName(std::string_view styleName)
{
    const ZTMLNodePtr style = getStyle(styleName);
    return style ? style->tag() : std::string();
}

// The class is set on the "UI" style at the root of a chain and reaches derived styles through the
// cloning of their bases.
std::string UIManager::getStyleClass(std::string_view styleName)
{
    const ZTMLNodePtr style = getStyle(styleName);
    return style ? style->valueAt<std::string>("__class", {}) : std::string();
}

// The result speaks for the main file alone. On failure, declarations imported before the faulty
// one stay in place, but the document's variables are not taken over.
bool UIManager::importStyle(const std::string& fileName, bool checkDeviceStyles)
{
    try {
        const ZTMLDocumentPtr document = ZTMLDocument::parse(ResourceManager::guessFilePath(fileName, ZTUI_TYPE), m_variables);
        for (const ZTMLNodePtr& node : document->children()) {
            // Main widgets in a style file are passed over silently; no widget is created here.
            if (!isVariableDefinition(node->tag()) && isStyleDeclaration(node->tag()))
                importStyleFromZTML(node);
        }
        copyVariables(document, m_variables);
    } catch (const std::exception& e) {
        g_logger.error("Failed to import UI styles from '{}': {}", fileName, e.what());
        return false;
    }

    if (checkDeviceStyles) {
        // A missing variant is reported by the inner import and does not fail this one.
        for (const std::string& shortName : { g_platform.getDeviceShortName(), g_platform.getOsShortName() }) {
            // Passing false keeps the inner import from searching for variants of the variant. The
            // operating-system file comes second, so its declarations are applied over the
            // device's.
            if (!shortName.empty())
                importStyle(styleVariantFile(fileName, shortName), false);
        }
    }
    return true;
}

void UIManager::importStylesFromDocument(const ZTMLDocumentPtr& document)
{
    for (const ZTMLNodePtr& node : document->children()) {
        if (!isVariableDefinition(node->tag()) && isStyleDeclaration(node->tag()))
            importStyleFromZTML(node);
    }
    copyVariables(document, m_variables);
}

// Returns null when the document declares styles or variables alone; callers treat that as having
// no widget, not as an error.
ZTMLNodePtr UIManager::getMainWidgetNode(const ZTMLDocumentPtr& document)
{
    ZTMLNodePtr widgetNode;
    for (const ZTMLNodePtr& node : document->children()) {
        if (!isMainWidget(node->tag()))
            continue;
        if (widgetNode)
            throw stdext::exception("cannot have multiple main widgets in ztui files");
        widgetNode = node;
    }
    return widgetNode;
}

ZTMLNodePtr UIManager::importLayoutDocument(const ZTMLDocumentPtr& document)
{
    // One pass in document order: declarations before a second main widget stay imported.
    ZTMLNodePtr widgetNode;
    for (const ZTMLNodePtr& node : document->children()) {
        const std::string& tag = node->tag();
        if (isVariableDefinition(tag))
            continue;
        if (isStyleDeclaration(tag)) {
            importStyleFromZTML(node);
            continue;
        }
        if (widgetNode)
            throw stdext::exception("cannot have multiple main widgets in ztui files");
        widgetNode = node;
    }
    copyVariables(document, m_variables);
    return widgetNode;
}

// A failure to find, parse or import the variant is logged at trace level and leaves widgetNode as
// it was, since variants are optional.
void UIManager::applyLayoutVariant(const std::string& file, const std::string& shortName, bool device, ZTMLNodePtr& widgetNode)
{
    try {
        const ZTMLDocumentPtr document = ZTMLDocument::parse(ResourceManager::guessFilePath(layoutVariantFile(file, shortName), ZTUI_TYPE), m_variables);
        if (device)
            g_logger.info("Found device style '{}' for '{}'", shortName, file);
        else
            g_logger.info("Found os style '{}' for '{}'", shortName, file);
        // Styles come in even if the variant has no main widget. The widget is built after this,
        // so the main file's own layout then picks up the variant's styles.
        importStylesFromDocument(document);
        // The variant's main widget replaces the earlier one whole; the two are not merged.
        if (ZTMLNodePtr variantNode = getMainWidgetNode(document))
            widgetNode = std::move(variantNode);
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        if (device)
            g_logger.log(Fw::LogTrace, fmt::format("No device ui found for '{}', reason: '{}'", file, reason));
        else
            g_logger.log(Fw::LogTrace, fmt::format("No os ui found for '{}', reason: '{}'", file, reason));
    }
}

UIWidgetPtr UIManager::loadUI(const std::string& file, const UIWidgetPtr& parent)
{
    try {
        const ZTMLDocumentPtr document = ZTMLDocument::parse(ResourceManager::guessFilePath(file, ZTUI_TYPE), m_variables);
        ZTMLNodePtr widgetNode = importLayoutDocument(document);

        // The operating-system variant comes last and so wins over the device variant.
        applyLayoutVariant(file, g_platform.getDeviceShortName(), true, widgetNode);
        applyLayoutVariant(file, g_platform.getOsShortName(), false, widgetNode);

        if (!widgetNode) {
            g_logger.debug("Failed to load a widget from '{}'", file);
            return nullptr;
        }
        // Building waits until both variants have been applied, so no widget is made from a node
        // that is then replaced.
        return createWidgetFromZTML(widgetNode, parent);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load UI from '{}': {}", file, e.what());
        return nullptr;
    }
}

// Works like loadUI but applies no variants, as there is no file name to derive theirs from.
UIWidgetPtr UIManager::loadUIFromString(const std::string& data, const UIWidgetPtr& parent)
{
    try {
        std::istringstream in(data);
        const ZTMLDocumentPtr document = ZTMLDocument::parse(in, "(string)", m_variables);
        const ZTMLNodePtr widgetNode = importLayoutDocument(document);
        if (!widgetNode) {
            g_logger.debug("Failed to load a widget from '{}'", "(string)");
            return nullptr;
        }
        return createWidgetFromZTML(widgetNode, parent);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load UI from string: {}", e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::displayUI(const std::string& file) { return loadUI(file, m_rootWidget); }

// The bare node carries just a tag, so the widget gets exactly what the style defines. An
// undefined style throws to the caller.
UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    return createWidgetFromZTML(ZTMLNode::create(styleName, false), parent);
}

UIWidgetPtr UIManager::createWidgetFromZTML(const ZTMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    // Every widget made for the declaration, in creation order. Whatever refuses it, at any
    // depth, takes all of them: the caller gets no widget to reach them by, and a widget no
    // parent holds and its layout would keep each other alive.
    std::vector<UIWidgetPtr> built;
    try {
        return buildWidgetFromZTML(widgetNode, parent, built);
    } catch (...) {
        // The top one goes with everything attached under it; refused or moved ones on their own.
        for (const UIWidgetPtr& widget : built) {
            if (!widget->isDestroyed())
                widget->destroy();
        }
        throw;
    }
}

// Recurses depth first. For a window holding a panel holding a label, onCreate runs window, panel,
// label, while onSetup runs label, panel, window.
UIWidgetPtr UIManager::buildWidgetFromZTML(const ZTMLNodePtr& widgetNode, const UIWidgetPtr& parent, std::vector<UIWidgetPtr>& built)
{
    const ZTMLNodePtr style = getStyle(widgetNode->tag());
    if (!style)
        throw stdext::exception("'{}' is not a defined style", widgetNode->tag());

    // The clone protects the shared style from the merge here and from the removal of child
    // declarations further down.
    const ZTMLNodePtr widgetStyle = style->clone();
    widgetStyle->merge(widgetNode);

    const std::string className = widgetStyle->at("__class")->value();
    const UIWidgetPtr widget = g_lua.callGlobalField<UIWidgetPtr>(className, "create");
    if (!widget)
        throw stdext::exception("unable to create widget of type '{}'", className);
    // Recorded before it is attached, so that a widget its parent refuses is still destroyed by
    // createWidgetFromZTML.
    built.push_back(widget);

    if (parent) {
        if (parent->m_insertIndex >= 0) {
            // The index serves one insertion: with 2, this widget goes in at position 2, the index
            // returns to -1, and the parent's next child is appended.
            const int32_t index = std::exchange(parent->m_insertIndex, -1);
            parent->insertChild(index, widget);
        } else {
            parent->addChild(widget);
        }
        // The tree refuses children of destroyed widgets and beyond its depth bound; going on
        // would build the rest of the declaration detached from everything.
        if (widget->getParent() != parent)
            throw stdext::exception("unable to add widget of style '{}' to '{}'", widgetNode->tag(), parent->getId());
    }

    // At this point the widget already has its parent but neither its style nor its declared
    // children; handlers that need those belong in onSetup.
    widget->callLuaField("onCreate");

    widget->applyStyle(widgetStyle);
    widget->m_style = widgetStyle;
    widget->updateStyle();

    // Child declarations become widgets once; later applications of the style must not see them.
    // They leave it together: taken out one by one, each would shift the rest of a long list.
    std::unordered_set<const ZTMLNode*> declarations;
    // Walks the merged node, not widgetNode, so child declarations that come from the style become
    // widgets as well. Unique nodes are skipped and stay in the style.
    for (const ZTMLNodePtr& child : widgetStyle->children()) {
        if (child->isUnique())
            continue;
        buildWidgetFromZTML(child, widget, built);
        declarations.insert(child.get());
    }
    // Nodes are matched by address, so exactly those built above go. The raw pointers hold because
    // widgetStyle keeps its children until this call.
    if (!declarations.empty())
        widgetStyle->removeChildrenIf([&declarations](const ZTMLNodePtr& child) { return declarations.contains(child.get()); });
    // Done with: alike widgets hold one tree.
    if (widget->m_style == widgetStyle)
        widget->m_style = UISharedStyles::share(widgetStyle);

    // Runs after the subtree is built and set up, so the handler can reach the declared children.
    widget->callLuaField("onSetup");
    return widget;
}
