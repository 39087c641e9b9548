#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/html/cssparser.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/declarations.h"

using HtmlRadioGroups = HtmlStringMap<UIWidgetPtr>;

// One loaded document.
struct HtmlDocument
{
    HtmlNodePtr root;
    // Set only in the temporary record of a fragment build.
    HtmlNodePtr fragmentRoot;
    std::string module;
    std::vector<css::StyleSheet> styleSheets;
    HtmlRadioGroups radioGroups;
};

// Loads HTML documents of the modules into widget trees and builds fragments into them.
// Logic thread only.
class HtmlManager
{
public:
    // Hooks the HTML layout and the widget-side helpers into the widget system.
    void init();
    // Forgets every document (their widgets stay with their parents) and drops queued relayouts.
    void terminate();

    uint32_t load(const std::string& module, const std::string& file, const UIWidgetPtr& parent);
    UIWidgetPtr createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t documentId);
    void destroy(uint32_t documentId);
    void addGlobalStyle(const std::string& path);
    UIWidgetPtr getRootWidget(uint32_t documentId);
    const HtmlDocument* getDocument(uint32_t documentId) const;
    size_t documentCount() const { return m_documents.size(); }

    // The file path "/modules/<module>/<relative>" with "." and ".." resolved, or nothing (and an
    // error logged) when the result would lie outside the module's folder.
    static std::optional<std::string> resolveModulePath(std::string_view module, std::string_view relative);

    // ---- builder ----------------------------------------------------------------------------
    static std::string styleNameForTag(const HtmlNode& node);
    static void processDirectives(std::string_view styleTag, std::string_view nodeTag, std::string& name);
    static std::string toCssLength(std::string_view value);
    static void parseInlineStyle(std::string_view text, CssValueMap& out);

    UIWidgetPtr createWidgetFromNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t documentId, const std::string& module, std::vector<UIWidgetPtr>& created);
    bool processForLoop(const HtmlNodePtr& node, const UIWidgetPtr& parent, const std::string& module);
    void finishWidget(const UIWidgetPtr& widget, const HtmlNodePtr& node, HtmlRadioGroups& radioGroups, const std::string& module);
    std::set<std::string> applyPresentationalAttributes(const UIWidgetPtr& widget, const HtmlNodePtr& node);
    void addRadioGroup(const HtmlNodePtr& node, HtmlRadioGroups& radioGroups);

private:
    UIWidgetPtr processDocument(HtmlDocument& document, const UIWidgetPtr& parent, const std::string& module, uint32_t documentId);
    css::StyleSheet readStyleSheet(const std::string& path);

    // Records are held by pointer: hooks may load documents while one is being built.
    std::unordered_map<uint32_t, std::unique_ptr<HtmlDocument>> m_documents;
    uint32_t m_nextDocumentId{ 0 };
    std::vector<css::StyleSheet> m_globalStyleSheets;
};

extern HtmlManager g_html;

struct UIHtmlLayoutHooks;
// Fills the widget-side helper hooks (selector queries, fragments); part of HtmlLayout::install.
void htmlInstallWidgetHelpers(UIHtmlLayoutHooks& hooks);
