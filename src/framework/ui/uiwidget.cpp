#include "framework/ui/uiwidget.h"
#include "framework/ui/uihtmllayouthooks.h"

#include <array>
#include <atomic>
#include <exception>

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/core/prefetch.h"
#include "framework/core/stats.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/lua/luacalls.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uilayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uisharedstyles.h"
#include "framework/ztml/ztmlnode.h"

namespace {

std::atomic<uint32_t> g_widgetCounter{ 0 };
// Atomic like the counter above: a widget may be made off the logic thread, and a stamp must
// never be given twice.
std::atomic<uint64_t> g_childIdsStamps{ 0 };

// Widgets made by these library scripts are credited to the script that called the library.
bool isLibrarySource(std::string_view location)
{
    static constexpr std::array<std::string_view, 4> libraries{ "corelib", "gamelib", "game_bot/functions/ui", "[C]" };
    for (const auto library : libraries)
        if (location.find(library) != std::string_view::npos)
            return true;
    return false;
}

std::string findCreatorSource()
{
    if (!g_lua.hasState() || !LuaInterface::isOnLuaThread())
        return {};
    std::string candidate = g_lua.getSourceLocation(2);
    for (int level = 3; level <= 7 && isLibrarySource(candidate); ++level) {
        std::string location = g_lua.getSourceLocation(level);
        // A missing stack level gives a text of at most 3 characters.
        if (location.size() <= 3)
            break;
        candidate = std::move(location);
    }
    return candidate;
}

}

UIWidget::UIWidget() :
    m_creatorSource(findCreatorSource()), m_childIdsStamp(++g_childIdsStamps)
{
    m_font = g_fonts.getDefaultWidgetFont();
    m_id = fmt::format("widget{}", ++g_widgetCounter);
    g_stats.addWidget(this);
}

UIWidget::~UIWidget()
{
    forgetQueuedGeometryEvents();
    g_stats.removeWidget(this);
}

void UIWidget::childIdsChanged() { m_childIdsStamp = ++g_childIdsStamps; }

void UIWidget::setId(const std::string& id)
{
    if (id == m_id)
        return;

    setFlag(FlagCustomId, true);
    if (m_parent) {
        const auto self = asUIWidget();
        m_parent->clearLuaField(m_id);
        g_lua.pushObject(self);
        m_parent->setLuaField(id);
        m_parent->m_childrenById.erase(m_id);
        m_parent->m_childrenById.insert_or_assign(id, self);
        m_parent->childIdsChanged();
    }
    m_id = id;
    callLuaField("onIdChange", id);
}

void UIWidget::destroy()
{
    if (isDestroyed())
        g_logger.warning("Attempt to destroy widget '{}' ({}) two times", m_id, m_creatorSource);

    // Keeps the widget alive while its parent and the UI manager let go of it.
    const auto self = asUIWidget();
    setFlag(FlagDestroyed, true);

    if (m_parent)
        m_parent->removeChild(self);
    if (m_htmlNode && htmlLayoutHooks().releaseHtmlNode)
        htmlLayoutHooks().releaseHtmlNode(*this, true);

    internalDestroy();
}

void UIWidget::internalDestroy()
{
    // The parent's list, which held the widget for its queued events, lets go of it below.
    holdQueuedGeometryEvents();
    setFlag(FlagDestroyed, true);
    setFlag(FlagExplicitlyEnabled | FlagExplicitlyVisible, false);

    m_focusedChild = nullptr;
    if (m_layout) {
        m_layout->setParent(nullptr);
        m_layout = nullptr;
    }
    m_parent = nullptr;
    m_lockedChildren.clear();
    m_childrenById.clear();
    childIdsChanged();

    // Taken out of the list, as a child's "onDestroy" handler may still reach it (a destroyed
    // widget takes no new children). Each child is let go of as soon as it is destroyed, while
    // it is still in the cache: a long list is walked once, not once per step. The tree depth
    // bound keeps this recursion shallow.
    UIWidgetList children;
    children.swap(m_children);
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + 1 < children.size())
            children[i + 1]->prefetchForDestroy();
        children[i]->internalDestroy();
        children[i] = nullptr;
    }
    invalidateDrawing();

    auto callbacks = std::move(m_namedCallbacks);
    m_namedCallbacks.clear();
    for (auto& [name, callback] : callbacks)
        if (callback)
            callback();

    callLuaField("onDestroy");
    releaseLuaFieldsTable();
    // Before the node goes: the UI manager tells HTML widgets by it.
    g_ui.onWidgetDestroy(asUIWidget());
    // The node and its widget hold each other; the pair must not outlive the widget.
    if (m_htmlNode && htmlLayoutHooks().releaseHtmlNode)
        htmlLayoutHooks().releaseHtmlNode(*this, false);
}

void UIWidget::prefetchForDestroy() const
{
    prefetchShared(this, sizeof(UIWidget));
    if (m_layout)
        __builtin_prefetch(m_layout.get());
    if (m_htmlNode)
        __builtin_prefetch(m_htmlNode.get());
}

void UIWidget::applyStyle(const ZTMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode || !styleNode->hasChildren())
        return;

    setFlag(FlagStyleApplying, true);
    try {
        // Each "!" property is evaluated once: the node keeps the result, so a node shared
        // between widgets is not evaluated again.
        styleNode->forEachChild([](const ZTMLNodePtr& node) {
            if (!node->tag().starts_with('!'))
                return;
            // A copy: the tag is rewritten below from itself.
            const std::string tag = node->tag();
            const std::string code = "tostring(" + node->rawValue() + ")";
            g_lua.evalLuaExpression(code, "@" + node->source() + ": [" + tag + "]");
            const std::string value = g_lua.popString();
            node->setTag(std::string_view(tag).substr(1));
            node->setValue(value);
        });

        onStyleApply(styleNode->tag(), styleNode);
        callLuaField("onStyleApply", styleNode->tag(), styleNode);

        if (hasFlag(FlagFirstOnStyle)) {
            if (m_parent && isFocusable() && isExplicitlyVisible() && isExplicitlyEnabled()) {
                const auto policy = m_parent->getAutoFocusPolicy();
                const bool takeFocus = m_parent->getFocusedChild() ? policy == Fw::AutoFocusLast
                                                                   : (policy == Fw::AutoFocusFirst || policy == Fw::AutoFocusLast);
                if (takeFocus)
                    focus();
            }
            setFlag(FlagFirstOnStyle, false);
        }
    } catch (const std::exception& e) {
        g_logger.traceError(fmt::format("failed to apply style to widget '{}': {}", m_id, e.what()));
    }
    setFlag(FlagStyleApplying, false);
}

void UIWidget::mergeStyle(const ZTMLNodePtr& styleNode)
{
    if (!styleNode)
        return;
    applyStyle(styleNode);
    m_style = UISharedStyles::merged(m_style, styleNode);
    updateStyle();
}

void UIWidget::setStyle(const std::string& styleName)
{
    const ZTMLNodePtr styleNode = g_ui.getStyle(styleName);
    if (!styleNode) {
        g_logger.traceError(fmt::format("unable to retrieve style '{}': not a defined style", styleName));
        return;
    }
    // A copy, so that "!" evaluation and merges stay with this widget.
    const ZTMLNodePtr style = styleNode->clone();
    applyStyle(style);
    m_style = UISharedStyles::share(style);
    updateStyle();
}

void UIWidget::setStyleFromNode(const ZTMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}

std::string UIWidget::getStyleName() const { return m_style ? m_style->tag() : std::string(); }

void UIWidget::addNamedCallback(const std::string& name, std::function<void()> callback)
{
    m_namedCallbacks.insert_or_assign(name, std::move(callback));
}

void UIWidget::removeNamedCallback(const std::string& name)
{
    if (isDestroyed())
        return;
    m_namedCallbacks.erase(name);
}
