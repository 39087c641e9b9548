/*
 * Binds the widget tree, state and geometry calls of UIWidget for scripts, and adds accessors that
 * have no C++ member of their own. Plain members are bound by pointer. The script-only ones are
 * lambdas over a UIWidget reference, which onObject wraps so that a nil receiver gives a warning
 * and a default value before the lambda is reached. Small helpers supply the shared parts: access
 * to the remembered display, a rectangle overlap test and a test for one state. The class itself
 * is declared by the caller, registerUIClasses, before this code runs.
 */
#include "bindings/luaapi.h"

#include <cstdint>

#include "bindings/luaapi_uiaccess.h"
#include "framework/core/rect.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uilayout.h"
#include "framework/ui/uiwidget.h"

namespace {

// The display that setConditionIf restores is widget state that only the accessors use.
struct RememberedDisplay : UIWidget
{
    // Reaches a member that is accessible to derived classes without needing a derived object. The
    // name is looked up through RememberedDisplay, which grants the access, but the member belongs
    // to UIWidget, so the resulting pointer has UIWidget as its class and applies to a plain
    // UIWidget with no cast. The result is a reference into the widget: assigning to it changes
    // the widget, and it must not be kept after the widget is gone.
    static DisplayType& of(UIWidget& widget) { return widget.*(&RememberedDisplay::m_rememberedDisplay); }
};

// Both rectangles with inclusive edges; touching edges count as overlap.
bool overlaps(const Rect& a, const Rect& b)
{
    // Looks for a gap on each of the four sides and reports overlap when there is none. The
    // comparisons are strict, which is what makes a shared edge count. If a ends at right 9 and b
    // starts at left 9, then 9 > 9 is false and the two overlap when their vertical ranges also
    // meet; with b starting at 10, 10 > 9 is true and they are apart. Changing to >= would lose
    // the shared-edge case.
    return !(b.right() < a.left() || b.left() > a.right() || b.bottom() < a.top() || b.top() > a.bottom());
}

// The state is a template argument, so the returned lambda captures nothing and each state gets
// its own lambda type. onObject reads the parameter list from the lambda's call operator, so a
// lambda passed to it must not be generic or mutable, and its first parameter has to be exactly
// UIWidget&, not a const reference.
template<Fw::WidgetState State>
auto stateTest()
{
    return [](UIWidget& widget) { return widget.hasState(State); };
}

} // namespace

// Adds entries to the existing UIWidget class and declares nothing. Two forms are used:
// exposeClassMethod takes a member pointer, while exposeClassFunction takes a callable whose first
// parameter is the object. In Lua, widget:setDisabled(true) passes the widget as the first
// argument, which is why both forms look the same to a script. A member bound by plain address
// must not be overloaded, since &UIWidget::name would then be ambiguous without a cast.
void luaapi::registerUIWidgetTree()
{
    using luaapi::onObject;

    g_lua.exposeClassMethod<UIWidget>("addChild", &UIWidget::addChild);
    g_lua.exposeClassMethod<UIWidget>("insertChild", &UIWidget::insertChild);
    g_lua.exposeClassMethod<UIWidget>("removeChild", &UIWidget::removeChild);
    g_lua.exposeClassMethod<UIWidget>("removeChildByIndex", &UIWidget::removeChildByIndex);
    g_lua.exposeClassMethod<UIWidget>("focusChild", &UIWidget::focusChild);
    g_lua.exposeClassMethod<UIWidget>("focusNextChild", &UIWidget::focusNextChild);
    g_lua.exposeClassMethod<UIWidget>("focusPreviousChild", &UIWidget::focusPreviousChild);
    g_lua.exposeClassMethod<UIWidget>("lowerChild", &UIWidget::lowerChild);
    g_lua.exposeClassMethod<UIWidget>("raiseChild", &UIWidget::raiseChild);
    g_lua.exposeClassMethod<UIWidget>("moveChildToIndex", &UIWidget::moveChildToIndex);
    g_lua.exposeClassMethod<UIWidget>("reorderChildren", &UIWidget::reorderChildren);
    g_lua.exposeClassMethod<UIWidget>("lockChild", &UIWidget::lockChild);
    g_lua.exposeClassMethod<UIWidget>("unlockChild", &UIWidget::unlockChild);
    g_lua.exposeClassMethod<UIWidget>("mergeStyle", &UIWidget::mergeStyle);
    g_lua.exposeClassMethod<UIWidget>("applyStyle", &UIWidget::applyStyle);
    g_lua.exposeClassMethod<UIWidget>("addAnchor", &UIWidget::addAnchor);
    g_lua.exposeClassMethod<UIWidget>("removeAnchor", &UIWidget::removeAnchor);
    g_lua.exposeClassMethod<UIWidget>("fill", &UIWidget::fill);
    g_lua.exposeClassMethod<UIWidget>("centerIn", &UIWidget::centerIn);
    g_lua.exposeClassMethod<UIWidget>("breakAnchors", &UIWidget::breakAnchors);
    g_lua.exposeClassMethod<UIWidget>("updateParentLayout", &UIWidget::updateParentLayout);
    g_lua.exposeClassMethod<UIWidget>("updateLayout", &UIWidget::updateLayout);
    g_lua.exposeClassMethod<UIWidget>("lock", &UIWidget::lock);
    g_lua.exposeClassMethod<UIWidget>("unlock", &UIWidget::unlock);
    g_lua.exposeClassMethod<UIWidget>("focus", &UIWidget::focus);
    g_lua.exposeClassMethod<UIWidget>("lower", &UIWidget::lower);
    g_lua.exposeClassMethod<UIWidget>("raise", &UIWidget::raise);
    g_lua.exposeClassMethod<UIWidget>("grabMouse", &UIWidget::grabMouse);
    g_lua.exposeClassMethod<UIWidget>("ungrabMouse", &UIWidget::ungrabMouse);
    g_lua.exposeClassMethod<UIWidget>("grabKeyboard", &UIWidget::grabKeyboard);
    g_lua.exposeClassMethod<UIWidget>("ungrabKeyboard", &UIWidget::ungrabKeyboard);
    g_lua.exposeClassMethod<UIWidget>("bindRectToParent", &UIWidget::bindRectToParent);
    g_lua.exposeClassMethod<UIWidget>("destroy", &UIWidget::destroy);
    g_lua.exposeClassMethod<UIWidget>("destroyChildren", &UIWidget::destroyChildren);
    g_lua.exposeClassMethod<UIWidget>("removeChildren", &UIWidget::removeChildren);
    g_lua.exposeClassMethod<UIWidget>("hideChildren", &UIWidget::hideChildren);
    g_lua.exposeClassMethod<UIWidget>("showChildren", &UIWidget::showChildren);
    g_lua.exposeClassMethod<UIWidget>("setId", &UIWidget::setId);
    // A second script name for the same member as setId; both entries have to be changed together.
    g_lua.exposeClassMethod<UIWidget>("setWidgetId", &UIWidget::setId);
    g_lua.exposeClassMethod<UIWidget>("setParent", &UIWidget::setParent);
    g_lua.exposeClassMethod<UIWidget>("setLayout", &UIWidget::setLayout);
    g_lua.exposeClassMethod<UIWidget>("setRect", &UIWidget::setRect);
    g_lua.exposeClassMethod<UIWidget>("setStyle", &UIWidget::setStyle);
    g_lua.exposeClassMethod<UIWidget>("setStyleFromNode", &UIWidget::setStyleFromNode);
    g_lua.exposeClassMethod<UIWidget>("setEnabled", &UIWidget::setEnabled);
    // Keeps no flag of its own: the argument is inverted and passed to setEnabled, so
    // setDisabled(true) does the same as setEnabled(false) and the two cannot drift apart.
    g_lua.exposeClassFunction<UIWidget>("setDisabled", onObject<UIWidget>([](UIWidget& widget, bool disabled) { widget.setEnabled(!disabled); }));
    g_lua.exposeClassMethod<UIWidget>("setVisible", &UIWidget::setVisible);
    g_lua.exposeClassMethod<UIWidget>("setClickSound", &UIWidget::setClickSound);
    g_lua.exposeClassMethod<UIWidget>("addSound", &UIWidget::addSound);
    g_lua.exposeClassMethod<UIWidget>("removeSound", &UIWidget::removeSound);
    g_lua.exposeClassMethod<UIWidget>("setDisplay", &UIWidget::setDisplay);
    g_lua.exposeClassMethod<UIWidget>("getDisplay", &UIWidget::getDisplay);
    g_lua.exposeClassMethod<UIWidget>("setOverflow", &UIWidget::setOverflow);
    g_lua.exposeClassMethod<UIWidget>("getOverflow", &UIWidget::getOverflow);
    // Switches a widget between "none" and the display it had before. Take a widget whose display
    // is D: a call with false stores D and sets None, and the next call with true finds None and
    // puts D back. The stored value lives in the widget, so each widget has its own and it lasts
    // between calls.
    g_lua.exposeClassFunction<UIWidget>("setConditionIf", onObject<UIWidget>([](UIWidget& widget, bool condition) {
        // Held as a reference, not a copy, because the assignment below has to reach the widget
        // for a later call to find it.
        DisplayType& remembered = RememberedDisplay::of(widget);
        // A widget that is already displayed is left alone. Without this test, a call with true
        // would replace a display set by other means since the last hide with an older remembered
        // one.
        if (condition && widget.getDisplay() != DisplayType::None)
            return;
        // A second false in a row remembers "none": the widget then stays hidden.
        if (!condition)
            remembered = widget.getDisplay();
        // Must come after the current display has been stored. With the two steps reversed,
        // getDisplay would already return None and the earlier display would be lost.
        widget.setDisplay(condition ? remembered : DisplayType::None);
    }));
    g_lua.exposeClassMethod<UIWidget>("setOn", &UIWidget::setOn);
    g_lua.exposeClassMethod<UIWidget>("setChecked", &UIWidget::setChecked);
    g_lua.exposeClassMethod<UIWidget>("setFocusable", &UIWidget::setFocusable);
    g_lua.exposeClassMethod<UIWidget>("setPhantom", &UIWidget::setPhantom);
    g_lua.exposeClassMethod<UIWidget>("setDraggable", &UIWidget::setDraggable);
    g_lua.exposeClassMethod<UIWidget>("setFixedSize", &UIWidget::setFixedSize);
    g_lua.exposeClassMethod<UIWidget>("setClipping", &UIWidget::setClipping);
    g_lua.exposeClassMethod<UIWidget>("setLastFocusReason", &UIWidget::setLastFocusReason);
    g_lua.exposeClassMethod<UIWidget>("setAutoFocusPolicy", &UIWidget::setAutoFocusPolicy);
    // Read as a full integer and kept modulo 65536; the binder would saturate a 16-bit argument.
    g_lua.exposeClassFunction<UIWidget>("setAutoRepeatDelay",
        onObject<UIWidget>([](UIWidget& widget, int delay) { widget.setAutoRepeatDelay(static_cast<uint16_t>(delay)); }));
    g_lua.exposeClassMethod<UIWidget>("setVirtualOffset", &UIWidget::setVirtualOffset);
    g_lua.exposeClassMethod<UIWidget>("isVisible", &UIWidget::isVisible);
    g_lua.exposeClassFunction<UIWidget>("isEffectivelyVisible",
        onObject<UIWidget>([](UIWidget& widget) { return widget.isVisible() || widget.getDisplay() != DisplayType::None; }));
    g_lua.exposeClassMethod<UIWidget>("isChildLocked", &UIWidget::isChildLocked);
    g_lua.exposeClassMethod<UIWidget>("hasChild", &UIWidget::hasChild);
    g_lua.exposeClassMethod<UIWidget>("getChildIndex", &UIWidget::getChildIndex);
    g_lua.exposeClassMethod<UIWidget>("getMarginRect", &UIWidget::getMarginRect);
    g_lua.exposeClassMethod<UIWidget>("getPaddingRect", &UIWidget::getPaddingRect);
    g_lua.exposeClassMethod<UIWidget>("getChildrenRect", &UIWidget::getChildrenRect);
    g_lua.exposeClassMethod<UIWidget>("getAnchoredLayout", &UIWidget::getAnchoredLayout);
    g_lua.exposeClassMethod<UIWidget>("getAnchors", &UIWidget::getAnchors);
    g_lua.exposeClassMethod<UIWidget>("getAnchorType", &UIWidget::getAnchorType);
    g_lua.exposeClassMethod<UIWidget>("getRootParent", &UIWidget::getRootParent);
    g_lua.exposeClassMethod<UIWidget>("getChildAfter", &UIWidget::getChildAfter);
    g_lua.exposeClassMethod<UIWidget>("getChildBefore", &UIWidget::getChildBefore);
    g_lua.exposeClassMethod<UIWidget>("getChildById", &UIWidget::getChildById);
    g_lua.exposeClassMethod<UIWidget>("getChildByPos", &UIWidget::getChildByPos);
    g_lua.exposeClassMethod<UIWidget>("getChildByIndex", &UIWidget::getChildByIndex);
    g_lua.exposeClassMethod<UIWidget>("getChildByState", &UIWidget::getChildByState);
    g_lua.exposeClassMethod<UIWidget>("getChildByStyleName", &UIWidget::getChildByStyleName);
    g_lua.exposeClassMethod<UIWidget>("getNearestChild", &UIWidget::getNearestChild);
    g_lua.exposeClassMethod<UIWidget>("recursiveGetChildById", &UIWidget::recursiveGetChildById);
    g_lua.exposeClassMethod<UIWidget>("recursiveGetChildByPos", &UIWidget::recursiveGetChildByPos);
    g_lua.exposeClassMethod<UIWidget>("recursiveGetChildByState", &UIWidget::recursiveGetChildByState);
    g_lua.exposeClassMethod<UIWidget>("recursiveGetChildren", &UIWidget::recursiveGetChildren);
    g_lua.exposeClassMethod<UIWidget>("recursiveGetChildrenByPos", &UIWidget::recursiveGetChildrenByPos);
    g_lua.exposeClassMethod<UIWidget>("recursiveGetChildrenByMarginPos", &UIWidget::recursiveGetChildrenByMarginPos);
    g_lua.exposeClassMethod<UIWidget>("recursiveGetChildrenByState", &UIWidget::recursiveGetChildrenByState);
    g_lua.exposeClassMethod<UIWidget>("recursiveGetChildrenByStyleName", &UIWidget::recursiveGetChildrenByStyleName);
    g_lua.exposeClassMethod<UIWidget>("backwardsGetWidgetById", &UIWidget::backwardsGetWidgetById);
    g_lua.exposeClassMethod<UIWidget>("querySelector", &UIWidget::querySelector);
    g_lua.exposeClassMethod<UIWidget>("querySelectorAll", &UIWidget::querySelectorAll);
    g_lua.exposeClassMethod<UIWidget>("insert", &UIWidget::insert);
    g_lua.exposeClassMethod<UIWidget>("prepend", &UIWidget::prepend);
    g_lua.exposeClassMethod<UIWidget>("append", &UIWidget::append);
    g_lua.exposeClassMethod<UIWidget>("html", &UIWidget::html);
    g_lua.exposeClassMethod<UIWidget>("remove", &UIWidget::remove);
    g_lua.exposeClassMethod<UIWidget>("resize", &UIWidget::resize);
    g_lua.exposeClassMethod<UIWidget>("move", &UIWidget::move);
    // Binds the shorter script name to setRotation. The float parameter in the lambda decides the
    // type to which the script's number is converted.
    g_lua.exposeClassFunction<UIWidget>("rotate", onObject<UIWidget>([](UIWidget& widget, float degrees) { widget.setRotation(degrees); }));
    g_lua.exposeClassMethod<UIWidget>("hide", &UIWidget::hide);
    g_lua.exposeClassMethod<UIWidget>("show", &UIWidget::show);
    // This and the enable entry below are setEnabled with a fixed argument, so they go through the
    // same path as setEnabled and setDisabled.
    g_lua.exposeClassFunction<UIWidget>("disable", onObject<UIWidget>([](UIWidget& widget) { widget.setEnabled(false); }));
    g_lua.exposeClassFunction<UIWidget>("enable", onObject<UIWidget>([](UIWidget& widget) { widget.setEnabled(true); }));
    g_lua.exposeClassMethod<UIWidget>("isActive", &UIWidget::isActive);
    g_lua.exposeClassMethod<UIWidget>("isEnabled", &UIWidget::isEnabled);
    // Asks for the disabled state itself and does not negate isEnabled. The difference shows with
    // a nil receiver: the wrapper returns a default value, so isDisabled does not report a missing
    // widget as disabled, whereas a negated test written in a script would.
    g_lua.exposeClassFunction<UIWidget>("isDisabled", onObject<UIWidget>(stateTest<Fw::DisabledState>()));
    g_lua.exposeClassMethod<UIWidget>("isFocused", &UIWidget::isFocused);
    g_lua.exposeClassMethod<UIWidget>("isHovered", &UIWidget::isHovered);
    g_lua.exposeClassMethod<UIWidget>("isChildHovered", &UIWidget::isChildHovered);
    g_lua.exposeClassMethod<UIWidget>("isPressed", &UIWidget::isPressed);
    // Position among siblings is not worked out here. The entries from isFirst to isAlternate only
    // read states already set on the widget, so they are as current as the last update of those
    // states.
    g_lua.exposeClassFunction<UIWidget>("isFirst", onObject<UIWidget>(stateTest<Fw::FirstState>()));
    g_lua.exposeClassFunction<UIWidget>("isMiddle", onObject<UIWidget>(stateTest<Fw::MiddleState>()));
    g_lua.exposeClassFunction<UIWidget>("isLast", onObject<UIWidget>(stateTest<Fw::LastState>()));
    g_lua.exposeClassFunction<UIWidget>("isAlternate", onObject<UIWidget>(stateTest<Fw::AlternateState>()));
    g_lua.exposeClassFunction<UIWidget>("isChecked", onObject<UIWidget>(stateTest<Fw::CheckedState>()));
    g_lua.exposeClassFunction<UIWidget>("isOn", onObject<UIWidget>(stateTest<Fw::OnState>()));
    g_lua.exposeClassFunction<UIWidget>("isDragging", onObject<UIWidget>(stateTest<Fw::DraggingState>()));
    // Reads the hidden state, while isVisible is a separate member; a change to one does not by
    // itself change how the other is computed.
    g_lua.exposeClassFunction<UIWidget>("isHidden", onObject<UIWidget>(stateTest<Fw::HiddenState>()));
    g_lua.exposeClassMethod<UIWidget>("isExplicitlyEnabled", &UIWidget::isExplicitlyEnabled);
    g_lua.exposeClassMethod<UIWidget>("isExplicitlyVisible", &UIWidget::isExplicitlyVisible);
    g_lua.exposeClassMethod<UIWidget>("isFocusable", &UIWidget::isFocusable);
    g_lua.exposeClassMethod<UIWidget>("isPhantom", &UIWidget::isPhantom);
    g_lua.exposeClassMethod<UIWidget>("isDraggable", &UIWidget::isDraggable);
    g_lua.exposeClassMethod<UIWidget>("isFixedSize", &UIWidget::isFixedSize);
    g_lua.exposeClassMethod<UIWidget>("isClipping", &UIWidget::isClipping);
    g_lua.exposeClassMethod<UIWidget>("isDestroyed", &UIWidget::isDestroyed);
    g_lua.exposeClassMethod<UIWidget>("isFirstOnStyle", &UIWidget::isFirstOnStyle);
    g_lua.exposeClassMethod<UIWidget>("isTextWrap", &UIWidget::isTextWrap);
    g_lua.exposeClassMethod<UIWidget>("hasChildren", &UIWidget::hasChildren);
    g_lua.exposeClassMethod<UIWidget>("containsMarginPoint", &UIWidget::containsMarginPoint);
    g_lua.exposeClassMethod<UIWidget>("containsPaddingPoint", &UIWidget::containsPaddingPoint);
    g_lua.exposeClassMethod<UIWidget>("containsPoint", &UIWidget::containsPoint);
    // Tests the widget's own rectangle; the two entries that follow differ only in using the
    // margin or the padding rectangle. The argument has to be in the same coordinates as getRect,
    // since nothing is converted. Because edges are inclusive, a rectangle that shares just one
    // edge position with the widget is a hit.
    g_lua.exposeClassFunction<UIWidget>("intersects",
        onObject<UIWidget>([](UIWidget& widget, const Rect& rect) { return overlaps(widget.getRect(), rect); }));
    g_lua.exposeClassFunction<UIWidget>("intersectsMargin",
        onObject<UIWidget>([](UIWidget& widget, const Rect& rect) { return overlaps(widget.getMarginRect(), rect); }));
    // With a nil receiver the wrapper returns false, as for the other two tests, so a script
    // cannot tell "no widget" from "no overlap" by the result alone.
    g_lua.exposeClassFunction<UIWidget>("intersectsPadding",
        onObject<UIWidget>([](UIWidget& widget, const Rect& rect) { return overlaps(widget.getPaddingRect(), rect); }));
    g_lua.exposeClassMethod<UIWidget>("getId", &UIWidget::getId);
    g_lua.exposeClassMethod<UIWidget>("getSource", &UIWidget::getSource);
    g_lua.exposeClassMethod<UIWidget>("getParent", &UIWidget::getParent);
    g_lua.exposeClassMethod<UIWidget>("getFocusedChild", &UIWidget::getFocusedChild);
    g_lua.exposeClassMethod<UIWidget>("getHoveredChild", &UIWidget::getHoveredChild);
    g_lua.exposeClassMethod<UIWidget>("getChildren", &UIWidget::getChildren);
    // Returns a new list, so the widget keeps its own child order and a script may change the
    // result freely. For children a, b, c the reverse iterators give c, b, a. A widget without
    // children gives an empty list, and so does a nil receiver, because the wrapper then returns a
    // default-constructed list.
    g_lua.exposeClassFunction<UIWidget>("getReverseChildren", onObject<UIWidget>([](UIWidget& widget) {
        const UIWidgetList& children = widget.getChildren();
        return UIWidgetList(children.rbegin(), children.rend());
    }));
    // Child indexes start at 1 here, as Lua sequences do, so the first child is index 1 and not 0.
    // No check for an empty widget is made first; that case is left to getChildByIndex.
    g_lua.exposeClassFunction<UIWidget>("getFirstChild", onObject<UIWidget>([](UIWidget& widget) { return widget.getChildByIndex(1); }));
    g_lua.exposeClassMethod<UIWidget>("getLastChild", &UIWidget::getLastChild);
    g_lua.exposeClassMethod<UIWidget>("getLayout", &UIWidget::getLayout);
    g_lua.exposeClassMethod<UIWidget>("getStyle", &UIWidget::getStyle);
    g_lua.exposeClassMethod<UIWidget>("getChildCount", &UIWidget::getChildCount);
    g_lua.exposeClassMethod<UIWidget>("getLastFocusReason", &UIWidget::getLastFocusReason);
    g_lua.exposeClassMethod<UIWidget>("getAutoFocusPolicy", &UIWidget::getAutoFocusPolicy);
    // The reading side of setAutoRepeatDelay, whose binding reduces the value to 16 bits before
    // storing. A script that sets 65546 has passed on 10, since 65546 - 65536 = 10.
    g_lua.exposeClassMethod<UIWidget>("getAutoRepeatDelay", &UIWidget::getAutoRepeatDelay);
    g_lua.exposeClassMethod<UIWidget>("getVirtualOffset", &UIWidget::getVirtualOffset);
    g_lua.exposeClassMethod<UIWidget>("getStyleName", &UIWidget::getStyleName);
    g_lua.exposeClassMethod<UIWidget>("getLastClickPosition", &UIWidget::getLastClickPosition);
}
