/*
 * Applies the children of a style node to a widget in two passes over one list. The first pass
 * stores the "@" and "&" entries as Lua fields. The second walks the same list in node order and
 * turns the remaining tags into setter calls, mostly through a table that maps a property name to
 * a small function. "size", "layout" and the "anchors." tags are handled outside that table,
 * because they can end the pass or need the node pointer. Since properties take effect one after
 * another, a later entry can override an earlier one, and an exception leaves the earlier ones
 * applied.
 */
#include <algorithm>
#include <array>
#include <unordered_map>

#include "framework/core/exception.h"
#include "framework/core/stringutils.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uiflexvalues.h"
#include "framework/ui/uigridlayout.h"
#include "framework/ui/uihorizontallayout.h"
#include "framework/ui/uistylevalues.h"
#include "framework/ui/uiverticallayout.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

using PropertyHandler = void (*)(UIWidget& widget, const ZTMLNode& node);

// Lengths are held within ±2^24, with an error naming the text past it.
int roundedLength(const ZTMLNode& node) { return uistyle::parseRoundedLength(node.value()); }

// Keeps the low byte, as the draw-order setters do, and the last list of the pool.
uint8_t drawOrder(const ZTMLNode& node)
{
    // The mask comes before the limit, so a large number wraps instead of landing on the last
    // list: 256 becomes 0 and 257 becomes 1, while -1 becomes 255 and is then held at FIFTH.
    return std::min<uint8_t>(static_cast<uint8_t>(node.value<int>() & 0xFF), DrawOrder::FIFTH);
}

// The whole text has to be the keyword once lowered; "auto 4" is not a match and would go on to be
// read as a length.
bool isAuto(std::string_view value) { return uistyle::lowered(value, true) == "auto"; }

// Grow and shrink: the whole text as a number, else what the node's typed read makes of it.
float flexNumber(const ZTMLNode& node)
{
    // The condition of the ?: is finished before either branch is evaluated, so number is read
    // only after a successful parse has filled it. The typed read runs only when that parse fails.
    float number = 0;
    return uistyle::parseWholeFloat(node.value(), number) ? number : node.value<float>();
}

// Lua treats a chunk name that starts with "@" as a file name and prints the rest as it stands in
// error messages. A tag "@onClick" from source "main" gives "@main: [@onClick]", so a script error
// points to the style entry it came from.
std::string luaChunkName(const ZTMLNode& node) { return "@" + node.source() + ": [" + node.tag() + "]"; }

}

// Applies every entry of styleNode that is recognised here; a null node changes nothing. It may
// run many times on one widget, and isFirstOnStyle() marks the first application, which alone
// binds "@" functions and treats an anchor without a parent as an error. Nothing is rolled back
// when an entry throws: entries before it stay applied and those after it are not reached. Tags
// that match no branch and no table key are skipped without an error, so a misspelt property
// simply has no effect.
void UIWidget::parseBaseStyle(const ZTMLNodePtr& styleNode)
{
    if (!styleNode)
        return;
    // A local list, so both passes see the same entries in the same order even if a script
    // expression or a setter changes the children of the style node in the meantime.
    const std::vector<ZTMLNodePtr> properties = styleNode->children();

    // Lua fields first, so that every property below already sees them.
    for (const ZTMLNodePtr& node : properties) {
        const std::string& tag = node->tag();
        // The first character alone decides the kind: "@" holds the source of a function, "&"
        // holds an expression or a colour text. Other tags are left to the second pass.
        if (tag.starts_with('@')) {
            // Functions are bound once: later applications keep what scripts may have replaced.
            if (!isFirstOnStyle())
                continue;
            g_lua.loadFunction(node->value(), luaChunkName(*node));
            // The value travels over the Lua stack: the call above puts it there and setLuaField
            // stores it under the tag without its prefix, so "@onClick" fills the field "onClick".
            // Keep the two calls adjacent, with nothing pushed between them.
            setLuaField(std::string_view(tag).substr(1));
        } else if (tag.starts_with('&')) {
            // Trimmed in a copy, so that blanks before a "#" do not send a colour text to the Lua
            // evaluator.
            std::string value = node->value();
            stdext::trim(value);
            // "#..." is a colour text, which is no Lua expression.
            if (value.starts_with('#'))
                g_lua.pushString(value);
            else
                g_lua.evalLuaExpression(value, luaChunkName(*node));
            // Both branches above supply one value for this call. Unlike the "@" functions, these
            // fields are written on each application, so a value a script stored under the same
            // name is overwritten when the style is applied again.
            setLuaField(std::string_view(tag).substr(1));
        }
    }

    // Lambdas local to a member function may reach the protected fields they store.
    static const auto applyMarginSide = [](UIWidget& w, int side, const std::string& value) {
        using Setter = void (UIWidget::*)(int);
        using AutoSetter = void (UIWidget::*)();
        // The side index means 0 top, 1 right, 2 bottom, 3 left. This table, the two below and the
        // order of the box sides used by "margin" must agree; swapping entries in only one of them
        // would set the wrong side.
        static constexpr std::array<Setter, 4> setters{ &UIWidget::setMarginTop, &UIWidget::setMarginRight,
            &UIWidget::setMarginBottom, &UIWidget::setMarginLeft };
        static constexpr std::array<AutoSetter, 4> autoSetters{ &UIWidget::setMarginTopAuto, &UIWidget::setMarginRightAuto,
            &UIWidget::setMarginBottomAuto, &UIWidget::setMarginLeftAuto };
        // Not static like the setter tables, because these addresses belong to the widget of this
        // call.
        const std::array<int32_t*, 4> fields{ &w.m_margin.top, &w.m_margin.right, &w.m_margin.bottom, &w.m_margin.left };

        // The stored number is cleared before the side is made automatic, so an earlier length
        // does not linger: with "margin-left" 12 followed by "auto", the field goes from 12 to 0
        // and then setMarginLeftAuto runs. The field is written directly, without going through
        // the numeric setter.
        if (isAuto(value)) {
            *fields[side] = 0;
            (w.*autoSetters[side])();
        } else
            (w.*setters[side])(uistyle::parseRoundedLength(value));
    };

    // Handles both ways of writing a layout: the type as the value of the node, or as a child
    // named "type" next to further settings. A new layout is installed first and the children are
    // applied to it afterwards.
    static const auto applyLayout = [](UIWidget& w, const ZTMLNodePtr& node) {
        std::string type = node->value();
        // The value of the node wins; the "type" child is looked at only when that value is empty.
        if (type.empty())
            type = node->valueAt<std::string>("type", "");

        // With no type given at all, the widget keeps its current layout and the children below
        // only adjust it.
        if (!type.empty()) {
            // Type names are compared exactly, including case: "horizontalBox" is accepted, while
            // "horizontalbox" reaches the throw at the end of the chain.
            if (type == "horizontalBox")
                w.setLayout(std::make_shared<UIHorizontalLayout>(w.asUIWidget()));
            else if (type == "verticalBox")
                w.setLayout(std::make_shared<UIVerticalLayout>(w.asUIWidget()));
            else if (type == "grid")
                w.setLayout(std::make_shared<UIGridLayout>(w.asUIWidget()));
            else if (type == "anchor")
                w.setLayout(std::make_shared<UIAnchorLayout>(w.asUIWidget()));
            else
                throw ZTMLException(*node, "cannot determine layout type");
        }

        // Has to follow the type branch, since m_layout is then the new layout; applied earlier,
        // the settings would go to the one being replaced. If there is neither a type nor an
        // existing layout, the children are ignored.
        if (node->hasChildren() && w.m_layout)
            w.m_layout->applyStyle(node);
    };

    // Turns one "anchors." entry into a call on the widget. The parent must already have an anchor
    // layout at this moment, so the layout of the parent has to be set before its children are
    // styled.
    static const auto applyAnchor = [](UIWidget& w, const ZTMLNodePtr& node) {
        if (!w.m_parent) {
            // A re-applied style of a widget that left its parent keeps its anchors for later.
            if (w.isFirstOnStyle())
                throw ZTMLException(*node, "cannot create anchor, there is no parent widget!");
            return;
        }

        const UILayoutPtr& parentLayout = w.m_parent->getLayout();
        // Checked on each application, not only the first: a widget moved to a parent with another
        // kind of layout throws here when its style is applied again.
        if (!parentLayout || !parentLayout->isUIAnchorLayout())
            throw ZTMLException(*node, "cannot create anchor, the parent widget doesn't use anchor layout!");

        // 8 is the length of "anchors.", so "anchors.left" gives "left". The caller has tested for
        // that prefix, which guarantees at least 8 characters and keeps substr from throwing.
        const std::string edgeName = node->tag().substr(8);
        const std::string value = node->value();
        // "fill" and "centerIn" name a whole target widget and no edge of it, so they are dealt
        // with before the value is split at a dot.
        if (edgeName == "fill") {
            w.fill(value);
            return;
        }
        if (edgeName == "centerIn") {
            w.centerIn(value);
            return;
        }

        const Fw::AnchorEdge edge = Fw::translateAnchorEdge(edgeName);
        // "none" has no target part, so it must be caught before the split, which would reject it
        // as an invalid description.
        if (value == "none") {
            w.removeAnchor(edge);
            return;
        }

        // The value has to be a target and an edge: "parent.left" splits into "parent" and "left".
        // A value without a dot gives one part and throws, and so does "a.b.left" with three.
        const std::vector<std::string> parts = stdext::split(value, ".");
        if (parts.size() != 2)
            throw ZTMLException(*node, "invalid anchor description");
        const Fw::AnchorEdge hookedEdge = Fw::translateAnchorEdge(parts[1]);
        // Both edges are translated before either is tested, and the edge of the widget itself is
        // reported first when both are unknown.
        if (edge == Fw::AnchorNone)
            throw ZTMLException(*node, "invalid anchor edge");
        if (hookedEdge == Fw::AnchorNone)
            throw ZTMLException(*node, "invalid anchor target edge");
        // For "anchors.left" with the value "prev.right", this ties the left edge of the widget to
        // the right edge of "prev". The target is passed on as text and is not looked up here.
        w.addAnchor(edge, parts[0], hookedEdge);
    };

    // Built once, on the first call that gets this far, and shared by all widgets. The keys are
    // views of string literals, which live as long as the program, so a new key must not point
    // into a temporary string. The entries must not capture anything, or they would no longer
    // convert to the plain function pointer; they can still use applyMarginSide because it is
    // static. Several names may share a setter, such as "background" and "background-color". The
    // order of the table has no effect on the order in which properties are applied.
    static const std::unordered_map<std::string_view, PropertyHandler> handlers{
        { "x", [](UIWidget& w, const ZTMLNode& n) { w.setX(uistyle::readLength<int>(n)); } },
        { "y", [](UIWidget& w, const ZTMLNode& n) { w.setY(uistyle::readLength<int>(n)); } },
        { "pos", [](UIWidget& w, const ZTMLNode& n) { w.setPosition(uistyle::readLength<Point>(n)); } },
        { "width", [](UIWidget& w, const ZTMLNode& n) { w.setWidth(n.value()); } },
        { "height", [](UIWidget& w, const ZTMLNode& n) { w.setHeight(n.value()); } },
        { "min-width", [](UIWidget& w, const ZTMLNode& n) { w.setMinWidth(roundedLength(n)); } },
        { "max-width", [](UIWidget& w, const ZTMLNode& n) { w.setMaxWidth(roundedLength(n)); } },
        { "min-height", [](UIWidget& w, const ZTMLNode& n) { w.setMinHeight(roundedLength(n)); } },
        { "max-height", [](UIWidget& w, const ZTMLNode& n) { w.setMaxHeight(roundedLength(n)); } },
        { "rect", [](UIWidget& w, const ZTMLNode& n) { w.setRect(uistyle::readLength<Rect>(n)); } },
        { "fixed-size", [](UIWidget& w, const ZTMLNode& n) { w.setFixedSize(n.value<bool>()); } },
        { "min-size", [](UIWidget& w, const ZTMLNode& n) { w.setMinSize(uistyle::readLength<Size>(n)); } },
        { "max-size", [](UIWidget& w, const ZTMLNode& n) { w.setMaxSize(uistyle::readLength<Size>(n)); } },
        { "color", [](UIWidget& w, const ZTMLNode& n) { w.setColor(n.value<Color>()); } },
        { "shader", [](UIWidget& w, const ZTMLNode& n) { w.setShader(n.value()); } },
        { "opacity", [](UIWidget& w, const ZTMLNode& n) { w.setOpacity(n.value<float>()); } },
        { "rotation", [](UIWidget& w, const ZTMLNode& n) { w.setRotation(n.value<float>()); } },
        { "clipping", [](UIWidget& w, const ZTMLNode& n) { w.setClipping(n.value<bool>()); } },
        { "background-draw-order", [](UIWidget& w, const ZTMLNode& n) { w.m_backgroundDrawOrder = drawOrder(n); } },
        { "image-draw-order", [](UIWidget& w, const ZTMLNode& n) { w.m_imageDrawOrder = drawOrder(n); } },
        { "icon-draw-order", [](UIWidget& w, const ZTMLNode& n) { w.m_iconDrawOrder = drawOrder(n); } },
        { "border-draw-order", [](UIWidget& w, const ZTMLNode& n) { w.m_borderDrawOrder = drawOrder(n); } },
        { "text-draw-order", [](UIWidget& w, const ZTMLNode& n) { w.m_textDrawOrder = drawOrder(n); } },

        { "background", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundColor(n.value<Color>()); } },
        { "background-color", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundColor(n.value<Color>()); } },
        { "background-offset-x", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundOffsetX(uistyle::readLength<int>(n)); } },
        { "background-offset-y", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundOffsetY(uistyle::readLength<int>(n)); } },
        { "background-offset", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundOffset(uistyle::readLength<Point>(n)); } },
        { "background-width", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundWidth(uistyle::readLength<int>(n)); } },
        { "background-height", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundHeight(uistyle::readLength<int>(n)); } },
        { "background-size", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundSize(uistyle::readLength<Size>(n)); } },
        { "background-rect", [](UIWidget& w, const ZTMLNode& n) { w.setBackgroundRect(uistyle::readLength<Rect>(n)); } },
        { "icon", [](UIWidget& w, const ZTMLNode& n) { w.setIcon(stdext::resolvePath(n.value(), n.source())); } },
        { "icon-source", [](UIWidget& w, const ZTMLNode& n) { w.setIcon(stdext::resolvePath(n.value(), n.source())); } },
        { "icon-color", [](UIWidget& w, const ZTMLNode& n) { w.setIconColor(n.value<Color>()); } },
        { "icon-offset-x", [](UIWidget& w, const ZTMLNode& n) { w.setIconOffsetX(uistyle::readLength<int>(n)); } },
        { "icon-offset-y", [](UIWidget& w, const ZTMLNode& n) { w.setIconOffsetY(uistyle::readLength<int>(n)); } },
        { "icon-offset", [](UIWidget& w, const ZTMLNode& n) { w.setIconOffset(uistyle::readLength<Point>(n)); } },
        { "icon-width", [](UIWidget& w, const ZTMLNode& n) { w.setIconWidth(uistyle::readLength<int>(n)); } },
        { "icon-height", [](UIWidget& w, const ZTMLNode& n) { w.setIconHeight(uistyle::readLength<int>(n)); } },
        { "icon-size", [](UIWidget& w, const ZTMLNode& n) { w.setIconSize(uistyle::readLength<Size>(n)); } },
        { "icon-rect", [](UIWidget& w, const ZTMLNode& n) { w.setIconRect(uistyle::readLength<Rect>(n)); } },
        { "icon-clip", [](UIWidget& w, const ZTMLNode& n) { w.setIconClip(uistyle::readLength<Rect>(n)); } },
        { "icon-align", [](UIWidget& w, const ZTMLNode& n) { w.setIconAlign(Fw::translateAlignment(n.value())); } },

        { "enabled", [](UIWidget& w, const ZTMLNode& n) { w.setEnabled(n.value<bool>()); } },
        { "visible", [](UIWidget& w, const ZTMLNode& n) { w.setVisible(n.value<bool>()); } },
        { "visibility", [](UIWidget& w, const ZTMLNode& n) { w.setVisible(n.value() == "visible"); } },
        { "checked", [](UIWidget& w, const ZTMLNode& n) { w.setChecked(n.value<bool>()); } },
        { "draggable", [](UIWidget& w, const ZTMLNode& n) { w.setDraggable(n.value<bool>()); } },
        { "on", [](UIWidget& w, const ZTMLNode& n) { w.setOn(n.value<bool>()); } },
        { "focusable", [](UIWidget& w, const ZTMLNode& n) { w.setFocusable(n.value<bool>()); } },
        { "auto-focus", [](UIWidget& w, const ZTMLNode& n) { w.setAutoFocusPolicy(Fw::translateAutoFocusPolicy(n.value())); } },
        { "phantom", [](UIWidget& w, const ZTMLNode& n) { w.setPhantom(n.value<bool>()); } },
        { "pointer-events", [](UIWidget& w, const ZTMLNode& n) { w.setPhantom(n.value() == "none"); } },
        { "click-sound", [](UIWidget& w, const ZTMLNode& n) { w.setClickSound(n.value<int>()); } },
        { "display-sound", [](UIWidget& w, const ZTMLNode& n) { w.addSound(2, n.value<int>()); } },

        { "border",
            [](UIWidget& w, const ZTMLNode& n) {
                const auto border = uistyle::parseBorder(n.value());
                // Tested before either setter runs, so a border text that cannot be read leaves
                // both the width and the colour as they were.
                if (!border)
                    throw ZTMLException(n, "border param must include width and color");
                w.setBorderWidth(border->width);
                w.setBorderColor(border->color);
            } },
        { "border-width", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidth(roundedLength(n)); } },
        { "border-width-top", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidthTop(roundedLength(n)); } },
        { "border-top-width", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidthTop(roundedLength(n)); } },
        { "border-width-right", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidthRight(roundedLength(n)); } },
        { "border-right-width", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidthRight(roundedLength(n)); } },
        { "border-width-bottom", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidthBottom(roundedLength(n)); } },
        { "border-bottom-width", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidthBottom(roundedLength(n)); } },
        { "border-width-left", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidthLeft(roundedLength(n)); } },
        { "border-left-width", [](UIWidget& w, const ZTMLNode& n) { w.setBorderWidthLeft(roundedLength(n)); } },
        { "border-color", [](UIWidget& w, const ZTMLNode& n) { w.setBorderColor(n.value<Color>()); } },
        { "border-color-top", [](UIWidget& w, const ZTMLNode& n) { w.setBorderColorTop(n.value<Color>()); } },
        { "border-color-right", [](UIWidget& w, const ZTMLNode& n) { w.setBorderColorRight(n.value<Color>()); } },
        { "border-color-bottom", [](UIWidget& w, const ZTMLNode& n) { w.setBorderColorBottom(n.value<Color>()); } },
        { "border-color-left", [](UIWidget& w, const ZTMLNode& n) { w.setBorderColorLeft(n.value<Color>()); } },

        { "top", [](UIWidget& w, const ZTMLNode& n) { w.setCssOffset("top", uistyle::lowered(n.value(), true)); } },
        { "bottom", [](UIWidget& w, const ZTMLNode& n) { w.setCssOffset("bottom", uistyle::lowered(n.value(), true)); } },
        { "left", [](UIWidget& w, const ZTMLNode& n) { w.setCssOffset("left", uistyle::lowered(n.value(), true)); } },
        { "right", [](UIWidget& w, const ZTMLNode& n) { w.setCssOffset("right", uistyle::lowered(n.value(), true)); } },
        { "display",
            [](UIWidget& w, const ZTMLNode& n) {
                // Kept in a variable because the error below quotes it; the message therefore
                // shows the lowered keyword and not the spelling in the style.
                const std::string keyword = uistyle::lowered(n.value());
                const auto display = uistyle::translateDisplay(keyword);
                // "display" rejects an unknown keyword here, whereas "position", "float" and
                // "clear" hand the result of their translation straight to the setter.
                if (!display)
                    throw ZTMLException(n, stdext::format("Invalid display value '{}'", keyword));
                w.setDisplay(*display);
            } },
        { "position", [](UIWidget& w, const ZTMLNode& n) { w.setPositionType(uistyle::translatePosition(uistyle::lowered(n.value()))); } },
        { "float", [](UIWidget& w, const ZTMLNode& n) { w.setFloat(uistyle::translateFloat(uistyle::lowered(n.value()))); } },
        { "clear", [](UIWidget& w, const ZTMLNode& n) { w.setClear(uistyle::translateClear(uistyle::lowered(n.value()))); } },
        { "justify-items", [](UIWidget& w, const ZTMLNode& n) { w.setJustifyItems(uistyle::translateJustifyItems(n.value())); } },
        { "overflow", [](UIWidget& w, const ZTMLNode& n) { w.setOverflow(n.value()); } },
        { "line-height", [](UIWidget& w, const ZTMLNode& n) { w.parseCssValue(n.value()); } },
        { "margin-top", [](UIWidget& w, const ZTMLNode& n) { applyMarginSide(w, 0, n.value()); } },
        { "margin-right", [](UIWidget& w, const ZTMLNode& n) { applyMarginSide(w, 1, n.value()); } },
        { "margin-bottom", [](UIWidget& w, const ZTMLNode& n) { applyMarginSide(w, 2, n.value()); } },
        { "margin-left", [](UIWidget& w, const ZTMLNode& n) { applyMarginSide(w, 3, n.value()); } },
        { "margin",
            [](UIWidget& w, const ZTMLNode& n) {
                const auto sides = uistyle::parseBoxSides(n.value(), true);
                // A text that yields no sides leaves all four margins unchanged and raises no
                // error at this point.
                if (!sides)
                    return;
                // The sides come as top, right, bottom, left, matching the index of
                // applyMarginSide. The vertical pair is set first, then the horizontal one. Each
                // side is decided separately: for the sides "0", "auto", "0", "auto", top and
                // bottom become 0 while right and left take the automatic path.
                applyMarginSide(w, 0, (*sides)[0]);
                applyMarginSide(w, 2, (*sides)[2]);
                applyMarginSide(w, 1, (*sides)[1]);
                applyMarginSide(w, 3, (*sides)[3]);
            } },
        { "padding-top", [](UIWidget& w, const ZTMLNode& n) { w.setPaddingTop(uistyle::parseRoundedLength(n.value())); } },
        { "padding-right", [](UIWidget& w, const ZTMLNode& n) { w.setPaddingRight(uistyle::parseRoundedLength(n.value())); } },
        { "padding-bottom", [](UIWidget& w, const ZTMLNode& n) { w.setPaddingBottom(uistyle::parseRoundedLength(n.value())); } },
        { "padding-left", [](UIWidget& w, const ZTMLNode& n) { w.setPaddingLeft(uistyle::parseRoundedLength(n.value())); } },
        { "padding",
            [](UIWidget& w, const ZTMLNode& n) {
                const auto sides = uistyle::parseBoxSides(n.value(), false);
                // As with margins, an unreadable list leaves the present padding alone.
                if (!sides)
                    return;
                // Padding has no automatic form, so each side is read as a length directly, in the
                // order top, right, bottom, left.
                w.setPaddingTop(uistyle::parseRoundedLength((*sides)[0]));
                w.setPaddingRight(uistyle::parseRoundedLength((*sides)[1]));
                w.setPaddingBottom(uistyle::parseRoundedLength((*sides)[2]));
                w.setPaddingLeft(uistyle::parseRoundedLength((*sides)[3]));
            } },

        { "flex-direction", [](UIWidget& w, const ZTMLNode& n) { w.setFlexDirection(uistyle::translateFlexDirection(n.value())); } },
        { "flex-wrap", [](UIWidget& w, const ZTMLNode& n) { w.setFlexWrap(uistyle::translateFlexWrap(n.value())); } },
        { "flex-flow",
            [](UIWidget& w, const ZTMLNode& n) {
                // The words may come in either order, because each is recognised by itself: "wrap
                // column" and "column wrap" have the same result. If two words of one kind are
                // given, the last one counts.
                for (const std::string& part : stdext::split(n.value(), " ")) {
                    const std::string token = uistyle::lowered(part, true);
                    // Words are checked against fixed lists before they are translated, so an
                    // unknown word is skipped and does not reach a translator. A part that is not
                    // mentioned keeps its current value: "column" alone leaves the wrap setting
                    // untouched.
                    if (token == "row" || token == "row-reverse" || token == "column" || token == "column-reverse")
                        w.setFlexDirection(uistyle::translateFlexDirection(token));
                    else if (token == "wrap" || token == "nowrap" || token == "wrap-reverse")
                        w.setFlexWrap(uistyle::translateFlexWrap(token));
                }
            } },
        { "justify-content", [](UIWidget& w, const ZTMLNode& n) { w.setJustifyContent(uistyle::translateJustifyContent(n.value())); } },
        { "align-items", [](UIWidget& w, const ZTMLNode& n) { w.setAlignItems(uistyle::translateAlignItems(n.value())); } },
        { "align-content", [](UIWidget& w, const ZTMLNode& n) { w.setAlignContent(uistyle::translateAlignContent(n.value())); } },
        { "align-self", [](UIWidget& w, const ZTMLNode& n) { w.setAlignSelf(uistyle::translateAlignSelf(n.value())); } },
        { "gap",
            [](UIWidget& w, const ZTMLNode& n) {
                // The whole text is read as one length and used for both directions; differing
                // gaps need "row-gap" and "column-gap", placed after "gap" so that it does not
                // overwrite them.
                const int gap = uistyle::parseGapLength(n.value());
                w.setGap(gap, gap);
            } },
        { "row-gap", [](UIWidget& w, const ZTMLNode& n) { w.setRowGap(uistyle::parseGapLength(n.value())); } },
        { "column-gap", [](UIWidget& w, const ZTMLNode& n) { w.setColumnGap(uistyle::parseGapLength(n.value())); } },
        { "flex", [](UIWidget& w, const ZTMLNode& n) { w.setFlex(n.value()); } },
        { "flex-grow", [](UIWidget& w, const ZTMLNode& n) { w.setFlexGrow(flexNumber(n)); } },
        { "flex-shrink", [](UIWidget& w, const ZTMLNode& n) { w.setFlexShrink(flexNumber(n)); } },
        { "flex-basis", [](UIWidget& w, const ZTMLNode& n) { w.setFlexBasis(uistyle::parseFlexBasis(n.value())); } },
        { "order",
            [](UIWidget& w, const ZTMLNode& n) {
                int order = 0;
                // Works like flexNumber: order is used only when the whole text parses as an
                // integer, otherwise the typed read of the node decides.
                w.setOrder(uistyle::parseWholeInt(n.value(), order) ? order : n.value<int>());
            } },

        { "events",
            [](UIWidget& w, const ZTMLNode& n) {
                for (const std::string& name : stdext::split(n.value(), " ")) {
                    // A word that names no event translates to EVENT_NONE and is skipped, so one
                    // unknown name does not stop the rest of the list. Nothing here turns a
                    // listener off, so leaving a name out of a later style does not remove it.
                    if (const WidgetEvents kind = uistyle::translateEventListener(name); kind != EVENT_NONE)
                        w.setEventListener(kind);
                }
            } },
    };

    // Node order is what decides between overlapping properties: "margin" followed by
    // "margin-left" keeps the specific left side, while the reverse order overwrites it. The "@"
    // and "&" entries come past again, but no table key starts with those characters, so they fall
    // through.
    for (const ZTMLNodePtr& node : properties) {
        const std::string& tag = node->tag();
        // Where "size" stands matters for an HTML widget: with "color", "size", "opacity" in that
        // order, the colour is applied and the opacity is not. The Lua fields are unaffected,
        // since the first pass has already stored them all.
        if (tag == "size") {
            // The HTML layer sizes its widgets itself; what follows is left to it as well.
            if (isOnHtml())
                return;
            setSize(uistyle::readLength<Size>(*node));
        } else if (tag == "layout")
            applyLayout(*this, node);
        else if (tag.starts_with("anchors."))
            applyAnchor(*this, node);
        else if (const auto it = handlers.find(tag); it != handlers.end())
            it->second(*this, *node);
    }
}
