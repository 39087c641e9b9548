#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "framework/core/platform.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stringutils.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/ui/uilayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

namespace {

constexpr std::array<std::pair<std::string_view, Fw::WidgetState>, 14> STATE_NAMES{ {
    { "active", Fw::ActiveState },
    { "focus", Fw::FocusState },
    { "hover", Fw::HoverState },
    { "pressed", Fw::PressedState },
    { "disabled", Fw::DisabledState },
    { "checked", Fw::CheckedState },
    { "on", Fw::OnState },
    { "first", Fw::FirstState },
    { "middle", Fw::MiddleState },
    { "last", Fw::LastState },
    { "alternate", Fw::AlternateState },
    { "dragging", Fw::DraggingState },
    { "hidden", Fw::HiddenState },
    { "mobile", Fw::MobileState },
} };

// One "$" tag condition: a state name, "!" in front for its absence. An unknown name is a
// state no widget has.
bool conditionHolds(const UIWidget& widget, std::string_view condition)
{
    bool negated = false;
    if (!condition.empty() && condition.front() == '!') {
        negated = true;
        condition.remove_prefix(1);
    }
    const Fw::WidgetState state = UIWidget::translateState(condition);
    return widget.hasState(state) != negated;
}

}

Fw::WidgetState UIWidget::translateState(std::string_view name)
{
    std::string key(name);
    stdext::tolower(key);
    stdext::trim(key);
    for (const auto& [stateName, state] : STATE_NAMES) {
        if (stateName == key)
            return state;
    }
    return Fw::InvalidState;
}

void UIWidget::updateState(Fw::WidgetState state, bool value)
{
    if (isDestroyed())
        return;

    bool newStatus = false;
    bool inherited = false;
    switch (state) {
    case Fw::ActiveState: {
        newStatus = true;
        for (const UIWidget* widget = this; widget; widget = widget->m_parent.get()) {
            const UIWidget* parent = widget->m_parent.get();
            if (!widget->isExplicitlyEnabled() || (parent && parent->m_focusedChild.get() != widget)) {
                newStatus = false;
                break;
            }
        }
        inherited = true;
        break;
    }
    case Fw::FocusState:
        newStatus = m_parent && m_parent->m_focusedChild.get() == this;
        break;
    case Fw::HoverState:
        newStatus = isOnHtml() ? value : g_ui.getHoveredWidget().get() == this && !hasState(Fw::DisabledState);
        break;
    case Fw::PressedState:
        newStatus = isOnHtml() ? value : g_ui.getPressedWidget().get() == this;
        break;
    case Fw::DisabledState:
        for (const UIWidget* widget = this; widget && !newStatus; widget = widget->m_parent.get())
            newStatus = !widget->isExplicitlyEnabled();
        inherited = true;
        break;
    case Fw::FirstState:
        newStatus = m_parent && ownIndex() == 1;
        break;
    case Fw::MiddleState:
        newStatus = !m_parent || (ownIndex() != 1 && ownIndex() != m_parent->getChildCount());
        break;
    case Fw::LastState:
        newStatus = m_parent && ownIndex() == m_parent->getChildCount();
        break;
    case Fw::AlternateState:
        newStatus = m_parent && ownIndex() % 2 == 1;
        break;
    case Fw::DraggingState:
        newStatus = g_ui.getDraggingWidget().get() == this;
        break;
    case Fw::HiddenState:
        for (const UIWidget* widget = this; widget && !newStatus; widget = widget->m_parent.get())
            newStatus = !widget->isExplicitlyVisible();
        inherited = true;
        break;
    case Fw::MobileState:
        newStatus = g_platform.isMobile();
        break;
    default:
        // Checked and On are set directly; -1 and combined bits name no single state.
        return;
    }

    // Children read their inherited state through us: they change first, so a hidden
    // subtree reports its visibility change bottom-up.
    if (inherited && newStatus != hasState(state)) {
        const UIWidgetList children = m_children;
        for (const auto& child : children)
            child->updateState(state);
    }

    const int32_t oldStates = m_states;
    m_states = newStatus ? (m_states | state) : (m_states & ~state);
    if (m_states == oldStates)
        return;
    invalidateDrawing();

    updateStyle();

    if (state == Fw::DisabledState && !newStatus && hasState(Fw::HoverState))
        g_ui.updateHoveredWidget();
    else if (state == Fw::HiddenState)
        onVisibilityChange(!newStatus);
}

void UIWidget::updateStates()
{
    if (isDestroyed())
        return;
    for (int32_t state = Fw::ActiveState; state != Fw::LastWidgetState; state <<= 1)
        updateState(static_cast<Fw::WidgetState>(state));
}

void UIWidget::updateStyle()
{
    if (isDestroyed())
        return;

    // A rebuild asked for from inside a style application waits until that one is done.
    if (hasFlag(FlagStyleApplying) && !hasFlag(FlagStyleUpdatePending)) {
        setFlag(FlagStyleUpdatePending, true);
        g_dispatcher.deferEvent([self = asUIWidget()] {
            self->setFlag(FlagStyleUpdatePending, false);
            self->updateStyle();
        });
        return;
    }

    if (!m_style)
        return;

    // Most widgets have no conditional style: an empty state style would change nothing, so
    // they build none (a large list would keep one empty node per widget) and a state change
    // of theirs costs nothing here.
    if (!m_stateStyle || !m_stateStyle->hasChildren()) {
        bool conditional = false;
        m_style->forEachChild([&conditional](const ZTMLNodePtr& child) { conditional = conditional || child->tag().starts_with('$'); });
        if (!conditional)
            return;
    }

    const ZTMLNodePtr newStateStyle = ZTMLNode::create();

    // What the previous state style changed goes back to the normal style's value.
    if (m_stateStyle) {
        m_stateStyle->forEachChild([&](const ZTMLNodePtr& child) {
            if (const auto original = m_style->get(child->tag()))
                newStateStyle->addChild(original->clone());
        });
    }

    m_style->forEachChild([&](const ZTMLNodePtr& conditional) {
        const std::string& tag = conditional->tag();
        if (tag.empty() || tag.front() != '$')
            return;
        const auto conditions = stdext::split(std::string_view(tag).substr(1), " ");
        const bool match = std::all_of(conditions.begin(), conditions.end(),
            [this](const std::string& condition) { return conditionHolds(*this, condition); });
        if (match)
            newStateStyle->merge(conditional);
    });
    // Merging takes the conditional node's tag; a state style has none of its own.
    newStateStyle->setTag("");
    newStateStyle->setSource("");

    applyStyle(newStateStyle);
    m_stateStyle = newStateStyle;
}

void UIWidget::updateChildrenIndexStates()
{
    if (isDestroyed() || hasFlag(FlagChildIndexStatesPending))
        return;
    setFlag(FlagChildIndexStatesPending, true);
    g_dispatcher.deferEvent([self = asUIWidget()] {
        const UIWidgetList children = self->m_children;
        for (const auto& child : children) {
            child->updateState(Fw::FirstState);
            child->updateState(Fw::MiddleState);
            child->updateState(Fw::LastState);
            child->updateState(Fw::AlternateState);
        }
        self->setFlag(FlagChildIndexStatesPending, false);
    });
}

void UIWidget::move(int x, int y)
{
    if (x == m_rect.left() && y == m_rect.top())
        return;
    if (!hasFlag(FlagMovePending)) {
        setFlag(FlagMovePending, true);
        // Clamping, layouts and geometry events run once for a whole batch of moves.
        g_dispatcher.deferEventEx(EventDispatcher::DEFER_NAME, [self = asUIWidget()] {
            const Rect rect = self->m_rect;
            self->m_rect = Rect();
            self->setRect(rect);
            self->setFlag(FlagMovePending, false);
        });
    }
    m_rect.moveTo(x, y);
    invalidateDrawing();
}

void UIWidget::setShader(const std::string& name)
{
    if (name.empty()) {
        m_shader = nullptr;
        invalidateDrawing();
        return;
    }
    // A weak pointer: the shader alone must not keep a released widget alive.
    g_dispatcher.addEventEx("Event", [weak = std::weak_ptr(asUIWidget()), name] {
        if (const auto self = weak.lock()) {
            self->m_shader = g_shaders.getShader(name);
            invalidateDrawing();
        }
    });
}

void UIWidget::disableUpdateTemporarily()
{
    if (hasFlag(FlagUpdateDisabledTemporarily) || !m_layout)
        return;
    setFlag(FlagUpdateDisabledTemporarily, true);
    m_layout->disableUpdates();
    g_dispatcher.deferEvent([self = asUIWidget()] {
        // The widget may have changed its layout meanwhile: the one it has now catches up.
        if (self->m_layout) {
            self->m_layout->enableUpdates();
            self->updateLayout();
        }
        self->setFlag(FlagUpdateDisabledTemporarily, false);
    });
}
