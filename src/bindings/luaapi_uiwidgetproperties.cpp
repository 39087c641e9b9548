/*
 * Publishes the geometry, styling, image, text and event members of UIWidget to Lua, one g_lua
 * call for each name. Where a single C++ member does the job, its address is bound directly. Where
 * a Lua call has to write several sides or read part of a rectangle, a small lambda is wrapped by
 * onObject, which lets it take the widget by reference. The four CSS offset setters come from one
 * factory: they store the offset, queue HTML work if the widget is on an HTML page, and then
 * update the layout. The only state held here is what those closures capture.
 */
#include "bindings/luaapi.h"

#include <string>
#include <string_view>

#include "bindings/luaapi_uiaccess.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiwidget.h"

namespace {

// A CSS position offset in pixels; the HTML layer picks it up at its next pass.
auto cssOffsetSetter(std::string_view side)
{
    // The closure copies the view, not the characters behind it, so the text passed as side must
    // outlive the Lua binding. The callers below pass string literals, which last for the whole
    // program; a temporary std::string would leave the closure pointing at freed memory.
    return [side](UIWidget& widget, int pixels) {
        // The number becomes CSS text with a fixed unit: 12 is stored as "12px", -5 as "-5px", and
        // 0 as "0px" rather than as an empty value. Since the parameter is an int, percentages and
        // keywords such as auto cannot be set through this path.
        widget.setCssOffset(side, std::to_string(pixels) + "px");
        // The offset is stored before any update is queued, so the work requested here finds the
        // new value. A widget that is not on HTML skips the queue and gets only the layout update
        // below.
        if (widget.isOnHtml()) {
            widget.scheduleHtmlUpdate(UIWidget::FlagHtmlSizeRefreshQueued);
            // Size refresh and relayout are separate flags, each requested by its own call.
            // Dropping one of them would leave that part of the HTML work unrequested by this
            // setter.
            widget.scheduleHtmlUpdate(UIWidget::FlagHtmlRelayoutQueued);
        }
        // Runs for both kinds of widget and comes last, so an HTML widget reaches the layout
        // update with its pending work already recorded.
        widget.updateLayout();
    };
}

} // namespace

// Adds members to UIWidget without declaring the class itself. Each string is the name scripts
// use, and nothing checks it against the C++ identifier beside it. Renaming a C++ method stops the
// build until the pointer is corrected, whereas a changed string still compiles and shows up only
// when a script uses the old name.
void luaapi::registerUIWidgetProperties()
{
    using luaapi::onObject;

    // The arguments and result of the Lua call follow from the type of the member pointer, so
    // changing a parameter in UIWidget changes what scripts must pass. The address must also name
    // a single function: adding an overload to a method bound this way makes the pointer
    // ambiguous, and the line then needs a cast.
    g_lua.exposeClassMethod<UIWidget>("setX", &UIWidget::setX);
    g_lua.exposeClassMethod<UIWidget>("setY", &UIWidget::setY);
    g_lua.exposeClassMethod<UIWidget>("setWidth", &UIWidget::setWidth);
    g_lua.exposeClassMethod<UIWidget>("setHeight", &UIWidget::setHeight);
    g_lua.exposeClassMethod<UIWidget>("setSize", &UIWidget::setSize);
    g_lua.exposeClassMethod<UIWidget>("setMinWidth", &UIWidget::setMinWidth);
    g_lua.exposeClassMethod<UIWidget>("setMaxWidth", &UIWidget::setMaxWidth);
    g_lua.exposeClassMethod<UIWidget>("setMinHeight", &UIWidget::setMinHeight);
    g_lua.exposeClassMethod<UIWidget>("setMaxHeight", &UIWidget::setMaxHeight);
    g_lua.exposeClassMethod<UIWidget>("setMinSize", &UIWidget::setMinSize);
    g_lua.exposeClassMethod<UIWidget>("setMaxSize", &UIWidget::setMaxSize);
    g_lua.exposeClassMethod<UIWidget>("setPosition", &UIWidget::setPosition);
    g_lua.exposeClassMethod<UIWidget>("setColor", &UIWidget::setColor);
    g_lua.exposeClassMethod<UIWidget>("setBackgroundColor", &UIWidget::setBackgroundColor);
    g_lua.exposeClassMethod<UIWidget>("setBackgroundOffsetX", &UIWidget::setBackgroundOffsetX);
    g_lua.exposeClassMethod<UIWidget>("setBackgroundOffsetY", &UIWidget::setBackgroundOffsetY);
    g_lua.exposeClassMethod<UIWidget>("setBackgroundOffset", &UIWidget::setBackgroundOffset);
    g_lua.exposeClassMethod<UIWidget>("setBackgroundWidth", &UIWidget::setBackgroundWidth);
    g_lua.exposeClassMethod<UIWidget>("setBackgroundHeight", &UIWidget::setBackgroundHeight);
    g_lua.exposeClassMethod<UIWidget>("setBackgroundSize", &UIWidget::setBackgroundSize);
    g_lua.exposeClassMethod<UIWidget>("setBackgroundRect", &UIWidget::setBackgroundRect);
    // The icon itself can be set but has no reader in this function; what scripts can read back is
    // its colour, rectangle, size, clip and alignment.
    g_lua.exposeClassMethod<UIWidget>("setIcon", &UIWidget::setIcon);
    g_lua.exposeClassMethod<UIWidget>("setIconColor", &UIWidget::setIconColor);
    g_lua.exposeClassMethod<UIWidget>("setIconOffsetX", &UIWidget::setIconOffsetX);
    g_lua.exposeClassMethod<UIWidget>("setIconOffsetY", &UIWidget::setIconOffsetY);
    g_lua.exposeClassMethod<UIWidget>("setIconOffset", &UIWidget::setIconOffset);
    g_lua.exposeClassMethod<UIWidget>("setIconWidth", &UIWidget::setIconWidth);
    g_lua.exposeClassMethod<UIWidget>("setIconHeight", &UIWidget::setIconHeight);
    g_lua.exposeClassMethod<UIWidget>("setIconSize", &UIWidget::setIconSize);
    g_lua.exposeClassMethod<UIWidget>("setIconRect", &UIWidget::setIconRect);
    g_lua.exposeClassMethod<UIWidget>("setIconClip", &UIWidget::setIconClip);
    g_lua.exposeClassMethod<UIWidget>("setIconAlign", &UIWidget::setIconAlign);
    // The call for the whole border is bound straight to its own member, unlike setMargin and
    // setPadding below. How one width spreads over the four sides is therefore decided inside
    // UIWidget and not in this function.
    g_lua.exposeClassMethod<UIWidget>("setBorderWidth", &UIWidget::setBorderWidth);
    // The word order differs between writing and reading: a side is set with setBorderWidthTop but
    // read with getBorderTopWidth, and the colours follow the same pattern. Scripts find members
    // by the exact string, so making the two alike here would break the callers of the old name.
    g_lua.exposeClassMethod<UIWidget>("setBorderWidthTop", &UIWidget::setBorderWidthTop);
    g_lua.exposeClassMethod<UIWidget>("setBorderWidthRight", &UIWidget::setBorderWidthRight);
    g_lua.exposeClassMethod<UIWidget>("setBorderWidthBottom", &UIWidget::setBorderWidthBottom);
    g_lua.exposeClassMethod<UIWidget>("setBorderWidthLeft", &UIWidget::setBorderWidthLeft);
    g_lua.exposeClassMethod<UIWidget>("setBorderColor", &UIWidget::setBorderColor);
    g_lua.exposeClassMethod<UIWidget>("setBorderColorTop", &UIWidget::setBorderColorTop);
    g_lua.exposeClassMethod<UIWidget>("setBorderColorRight", &UIWidget::setBorderColorRight);
    g_lua.exposeClassMethod<UIWidget>("setBorderColorBottom", &UIWidget::setBorderColorBottom);
    g_lua.exposeClassMethod<UIWidget>("setBorderColorLeft", &UIWidget::setBorderColorLeft);
    // One number from the script is handed to all four side setters, so setMargin(4) after
    // setMarginLeft(10) replaces the 10 with 4. The sides stay separate values, which is why the
    // readers below work side by side and there is no getMargin.
    g_lua.exposeClassFunction<UIWidget>("setMargin", onObject<UIWidget>([](UIWidget& widget, int margin) {
        widget.setMarginTop(margin);
        widget.setMarginRight(margin);
        widget.setMarginBottom(margin);
        widget.setMarginLeft(margin);
    }));
    // Writes the right and left margins only: after setMargin(2), a call with 6 gives 6 on both
    // sides and keeps 2 at the top and bottom.
    g_lua.exposeClassFunction<UIWidget>("setMarginHorizontal", onObject<UIWidget>([](UIWidget& widget, int margin) {
        widget.setMarginRight(margin);
        widget.setMarginLeft(margin);
    }));
    // Shares no side with setMarginHorizontal, so the two can be called in either order and
    // together cover all four margins.
    g_lua.exposeClassFunction<UIWidget>("setMarginVertical", onObject<UIWidget>([](UIWidget& widget, int margin) {
        widget.setMarginTop(margin);
        widget.setMarginBottom(margin);
    }));
    // The lambdas above call these same members, so a change in how UIWidget handles one side
    // reaches the grouped and the single calls alike.
    g_lua.exposeClassMethod<UIWidget>("setMarginTop", &UIWidget::setMarginTop);
    g_lua.exposeClassMethod<UIWidget>("setMarginRight", &UIWidget::setMarginRight);
    g_lua.exposeClassMethod<UIWidget>("setMarginBottom", &UIWidget::setMarginBottom);
    g_lua.exposeClassMethod<UIWidget>("setMarginLeft", &UIWidget::setMarginLeft);
    // Each side goes through its own setter, one after another. Whatever a padding setter triggers
    // can therefore happen four times in one Lua call, and the later setters run when the earlier
    // sides have already changed.
    g_lua.exposeClassFunction<UIWidget>("setPadding", onObject<UIWidget>([](UIWidget& widget, int padding) {
        widget.setPaddingTop(padding);
        widget.setPaddingRight(padding);
        widget.setPaddingBottom(padding);
        widget.setPaddingLeft(padding);
    }));
    // Replaces left and right without looking at their old values: with a padding of 1 on all
    // sides, a call with 5 leaves 1 above and below and 5 at the left and right.
    g_lua.exposeClassFunction<UIWidget>("setPaddingHorizontal", onObject<UIWidget>([](UIWidget& widget, int padding) {
        widget.setPaddingLeft(padding);
        widget.setPaddingRight(padding);
    }));
    // Leaves left and right alone. A script that wants different values for the two axes can call
    // setPadding first and this afterwards; in the reverse order setPadding would overwrite the
    // result.
    g_lua.exposeClassFunction<UIWidget>("setPaddingVertical", onObject<UIWidget>([](UIWidget& widget, int padding) {
        widget.setPaddingTop(padding);
        widget.setPaddingBottom(padding);
    }));
    g_lua.exposeClassMethod<UIWidget>("setPaddingTop", &UIWidget::setPaddingTop);
    g_lua.exposeClassMethod<UIWidget>("setPaddingRight", &UIWidget::setPaddingRight);
    g_lua.exposeClassMethod<UIWidget>("setPaddingBottom", &UIWidget::setPaddingBottom);
    g_lua.exposeClassMethod<UIWidget>("setPaddingLeft", &UIWidget::setPaddingLeft);
    g_lua.exposeClassMethod<UIWidget>("setOpacity", &UIWidget::setOpacity);
    g_lua.exposeClassMethod<UIWidget>("setRotation", &UIWidget::setRotation);
    // The four closures have the same type and differ only in the captured side. That literal goes
    // to setCssOffset as it stands, so a misspelt side would still compile. These offsets are
    // separate from the margins: setTop stores CSS text, while setMarginTop calls the margin
    // setter with a plain number.
    g_lua.exposeClassFunction<UIWidget>("setTop", onObject<UIWidget>(cssOffsetSetter("top")));
    g_lua.exposeClassFunction<UIWidget>("setBottom", onObject<UIWidget>(cssOffsetSetter("bottom")));
    g_lua.exposeClassFunction<UIWidget>("setRight", onObject<UIWidget>(cssOffsetSetter("right")));
    g_lua.exposeClassFunction<UIWidget>("setLeft", onObject<UIWidget>(cssOffsetSetter("left")));
    g_lua.exposeClassMethod<UIWidget>("setPlacement", &UIWidget::setPlacement);
    g_lua.exposeClassMethod<UIWidget>("getX", &UIWidget::getX);
    g_lua.exposeClassMethod<UIWidget>("getY", &UIWidget::getY);
    g_lua.exposeClassMethod<UIWidget>("getPosition", &UIWidget::getPosition);
    // The centre and the full rectangle can be read but have no setter of the same name here;
    // scripts place a widget through its position and size instead.
    g_lua.exposeClassMethod<UIWidget>("getCenter", &UIWidget::getCenter);
    g_lua.exposeClassMethod<UIWidget>("getWidth", &UIWidget::getWidth);
    g_lua.exposeClassMethod<UIWidget>("getHeight", &UIWidget::getHeight);
    g_lua.exposeClassMethod<UIWidget>("getSize", &UIWidget::getSize);
    g_lua.exposeClassMethod<UIWidget>("getRect", &UIWidget::getRect);
    g_lua.exposeClassMethod<UIWidget>("getMinWidth", &UIWidget::getMinWidth);
    g_lua.exposeClassMethod<UIWidget>("getMaxWidth", &UIWidget::getMaxWidth);
    g_lua.exposeClassMethod<UIWidget>("getMinHeight", &UIWidget::getMinHeight);
    g_lua.exposeClassMethod<UIWidget>("getMaxHeight", &UIWidget::getMaxHeight);
    g_lua.exposeClassMethod<UIWidget>("getMinSize", &UIWidget::getMinSize);
    g_lua.exposeClassMethod<UIWidget>("getMaxSize", &UIWidget::getMaxSize);
    g_lua.exposeClassMethod<UIWidget>("getColor", &UIWidget::getColor);
    g_lua.exposeClassMethod<UIWidget>("getBackgroundColor", &UIWidget::getBackgroundColor);
    g_lua.exposeClassMethod<UIWidget>("getBackgroundOffsetX", &UIWidget::getBackgroundOffsetX);
    g_lua.exposeClassMethod<UIWidget>("getBackgroundOffsetY", &UIWidget::getBackgroundOffsetY);
    g_lua.exposeClassMethod<UIWidget>("getBackgroundOffset", &UIWidget::getBackgroundOffset);
    g_lua.exposeClassMethod<UIWidget>("getBackgroundWidth", &UIWidget::getBackgroundWidth);
    g_lua.exposeClassMethod<UIWidget>("getBackgroundHeight", &UIWidget::getBackgroundHeight);
    g_lua.exposeClassMethod<UIWidget>("getBackgroundSize", &UIWidget::getBackgroundSize);
    g_lua.exposeClassMethod<UIWidget>("getBackgroundRect", &UIWidget::getBackgroundRect);
    g_lua.exposeClassMethod<UIWidget>("getIconColor", &UIWidget::getIconColor);
    // The icon offset that setIconOffset* store is not readable: these read the icon rectangle.
    g_lua.exposeClassFunction<UIWidget>("getIconOffsetX", onObject<UIWidget>([](UIWidget& widget) { return widget.getIconRect().left(); }));
    // For an icon rectangle whose top left corner is at (3, 5), this returns 5 and getIconOffsetX
    // returns 3.
    g_lua.exposeClassFunction<UIWidget>("getIconOffsetY", onObject<UIWidget>([](UIWidget& widget) { return widget.getIconRect().top(); }));
    // The lambda declares no return type, so the result is deduced by value and the script gets a
    // copy of the point. A returned reference could point into a temporary rectangle that is gone
    // once the lambda ends.
    g_lua.exposeClassFunction<UIWidget>("getIconOffset", onObject<UIWidget>([](UIWidget& widget) { return widget.getIconRect().topLeft(); }));
    g_lua.exposeClassMethod<UIWidget>("getIconWidth", &UIWidget::getIconWidth);
    g_lua.exposeClassMethod<UIWidget>("getIconHeight", &UIWidget::getIconHeight);
    g_lua.exposeClassMethod<UIWidget>("getIconSize", &UIWidget::getIconSize);
    g_lua.exposeClassMethod<UIWidget>("getIconRect", &UIWidget::getIconRect);
    g_lua.exposeClassMethod<UIWidget>("getIconClip", &UIWidget::getIconClip);
    g_lua.exposeClassMethod<UIWidget>("getIconAlign", &UIWidget::getIconAlign);
    // Colours and widths are read one side at a time. The sides can be set separately, so no
    // single value would describe the whole border.
    g_lua.exposeClassMethod<UIWidget>("getBorderTopColor", &UIWidget::getBorderTopColor);
    g_lua.exposeClassMethod<UIWidget>("getBorderRightColor", &UIWidget::getBorderRightColor);
    g_lua.exposeClassMethod<UIWidget>("getBorderBottomColor", &UIWidget::getBorderBottomColor);
    g_lua.exposeClassMethod<UIWidget>("getBorderLeftColor", &UIWidget::getBorderLeftColor);
    g_lua.exposeClassMethod<UIWidget>("getBorderTopWidth", &UIWidget::getBorderTopWidth);
    g_lua.exposeClassMethod<UIWidget>("getBorderRightWidth", &UIWidget::getBorderRightWidth);
    g_lua.exposeClassMethod<UIWidget>("getBorderBottomWidth", &UIWidget::getBorderBottomWidth);
    g_lua.exposeClassMethod<UIWidget>("getBorderLeftWidth", &UIWidget::getBorderLeftWidth);
    // Listed apart from the other image members, but a script finds it by its name, not by its
    // place in this list.
    g_lua.exposeClassMethod<UIWidget>("getImageSource", &UIWidget::getImageSource);
    g_lua.exposeClassMethod<UIWidget>("getMarginTop", &UIWidget::getMarginTop);
    g_lua.exposeClassMethod<UIWidget>("getMarginRight", &UIWidget::getMarginRight);
    g_lua.exposeClassMethod<UIWidget>("getMarginBottom", &UIWidget::getMarginBottom);
    g_lua.exposeClassMethod<UIWidget>("getMarginLeft", &UIWidget::getMarginLeft);
    g_lua.exposeClassMethod<UIWidget>("getPaddingTop", &UIWidget::getPaddingTop);
    g_lua.exposeClassMethod<UIWidget>("getPaddingRight", &UIWidget::getPaddingRight);
    g_lua.exposeClassMethod<UIWidget>("getPaddingBottom", &UIWidget::getPaddingBottom);
    g_lua.exposeClassMethod<UIWidget>("getPaddingLeft", &UIWidget::getPaddingLeft);
    g_lua.exposeClassMethod<UIWidget>("getOpacity", &UIWidget::getOpacity);
    g_lua.exposeClassMethod<UIWidget>("getRotation", &UIWidget::getRotation);
    g_lua.exposeClassMethod<UIWidget>("setImageSource", &UIWidget::setImageSource);
    g_lua.exposeClassMethod<UIWidget>("setImageClip", &UIWidget::setImageClip);
    g_lua.exposeClassMethod<UIWidget>("setImageOffsetX", &UIWidget::setImageOffsetX);
    g_lua.exposeClassMethod<UIWidget>("setImageOffsetY", &UIWidget::setImageOffsetY);
    g_lua.exposeClassMethod<UIWidget>("setImageOffset", &UIWidget::setImageOffset);
    g_lua.exposeClassMethod<UIWidget>("setImageWidth", &UIWidget::setImageWidth);
    g_lua.exposeClassMethod<UIWidget>("setImageHeight", &UIWidget::setImageHeight);
    g_lua.exposeClassMethod<UIWidget>("setImageSize", &UIWidget::setImageSize);
    g_lua.exposeClassMethod<UIWidget>("setImageRect", &UIWidget::setImageRect);
    g_lua.exposeClassMethod<UIWidget>("setImageColor", &UIWidget::setImageColor);
    g_lua.exposeClassMethod<UIWidget>("setImageFixedRatio", &UIWidget::setImageFixedRatio);
    // The repeat setting is write-only in this function, while fixed ratio, smoothing and
    // automatic resizing each have a reader below. A script that needs the value later has to
    // remember what it set.
    g_lua.exposeClassMethod<UIWidget>("setImageRepeated", &UIWidget::setImageRepeated);
    g_lua.exposeClassMethod<UIWidget>("setImageSmooth", &UIWidget::setImageSmooth);
    g_lua.exposeClassMethod<UIWidget>("setImageAutoResize", &UIWidget::setImageAutoResize);
    g_lua.exposeClassMethod<UIWidget>("setImageBorderTop", &UIWidget::setImageBorderTop);
    g_lua.exposeClassMethod<UIWidget>("setImageBorderRight", &UIWidget::setImageBorderRight);
    g_lua.exposeClassMethod<UIWidget>("setImageBorderBottom", &UIWidget::setImageBorderBottom);
    g_lua.exposeClassMethod<UIWidget>("setImageBorderLeft", &UIWidget::setImageBorderLeft);
    // Bound to a member of its own, like setBorderWidth, so UIWidget decides how the value is
    // applied to the four image borders that the calls above set singly.
    g_lua.exposeClassMethod<UIWidget>("setImageBorder", &UIWidget::setImageBorder);
    g_lua.exposeClassMethod<UIWidget>("getImageClip", &UIWidget::getImageClip);
    g_lua.exposeClassMethod<UIWidget>("getImageOffsetX", &UIWidget::getImageOffsetX);
    g_lua.exposeClassMethod<UIWidget>("getImageOffsetY", &UIWidget::getImageOffsetY);
    g_lua.exposeClassMethod<UIWidget>("getImageOffset", &UIWidget::getImageOffset);
    g_lua.exposeClassMethod<UIWidget>("getImageWidth", &UIWidget::getImageWidth);
    g_lua.exposeClassMethod<UIWidget>("getImageHeight", &UIWidget::getImageHeight);
    g_lua.exposeClassMethod<UIWidget>("getImageSize", &UIWidget::getImageSize);
    g_lua.exposeClassMethod<UIWidget>("getImageRect", &UIWidget::getImageRect);
    g_lua.exposeClassMethod<UIWidget>("getImageColor", &UIWidget::getImageColor);
    // These readers start with "is", so their names cannot be formed from the setters by swapping
    // "set" for "get".
    g_lua.exposeClassMethod<UIWidget>("isImageFixedRatio", &UIWidget::isImageFixedRatio);
    g_lua.exposeClassMethod<UIWidget>("isImageSmooth", &UIWidget::isImageSmooth);
    g_lua.exposeClassMethod<UIWidget>("isImageAutoResize", &UIWidget::isImageAutoResize);
    g_lua.exposeClassMethod<UIWidget>("getImageBorderTop", &UIWidget::getImageBorderTop);
    g_lua.exposeClassMethod<UIWidget>("getImageBorderRight", &UIWidget::getImageBorderRight);
    g_lua.exposeClassMethod<UIWidget>("getImageBorderBottom", &UIWidget::getImageBorderBottom);
    g_lua.exposeClassMethod<UIWidget>("getImageBorderLeft", &UIWidget::getImageBorderLeft);
    // The texture's dimensions are read-only here and are bound apart from getImageWidth and
    // getImageHeight, which do have setters. Scripts should not assume that the two pairs agree.
    g_lua.exposeClassMethod<UIWidget>("getImageTextureWidth", &UIWidget::getImageTextureWidth);
    g_lua.exposeClassMethod<UIWidget>("getImageTextureHeight", &UIWidget::getImageTextureHeight);
    g_lua.exposeClassMethod<UIWidget>("resizeToText", &UIWidget::resizeToText);
    g_lua.exposeClassMethod<UIWidget>("clearText", &UIWidget::clearText);
    g_lua.exposeClassMethod<UIWidget>("setText", &UIWidget::setText);
    g_lua.exposeClassMethod<UIWidget>("setTextAlign", &UIWidget::setTextAlign);
    g_lua.exposeClassMethod<UIWidget>("setTextOffset", &UIWidget::setTextOffset);
    g_lua.exposeClassMethod<UIWidget>("setTextWrap", &UIWidget::setTextWrap);
    g_lua.exposeClassMethod<UIWidget>("setTextAutoResize", &UIWidget::setTextAutoResize);
    g_lua.exposeClassMethod<UIWidget>("setTextVerticalAutoResize", &UIWidget::setTextVerticalAutoResize);
    g_lua.exposeClassMethod<UIWidget>("setTextHorizontalAutoResize", &UIWidget::setTextHorizontalAutoResize);
    // Only the font has a reader in this function, getFont below; the scale, the TTF font and the
    // stroke can be set but not read back.
    g_lua.exposeClassMethod<UIWidget>("setFont", &UIWidget::setFont);
    g_lua.exposeClassMethod<UIWidget>("setFontScale", &UIWidget::setFontScale);
    g_lua.exposeClassMethod<UIWidget>("setTTFFont", &UIWidget::setTTFFont);
    g_lua.exposeClassMethod<UIWidget>("setStroke", &UIWidget::setStroke);
    g_lua.exposeClassMethod<UIWidget>("setShader", &UIWidget::setShader);
    g_lua.exposeClassMethod<UIWidget>("getText", &UIWidget::getText);
    g_lua.exposeClassMethod<UIWidget>("getDrawText", &UIWidget::getDrawText);
    g_lua.exposeClassMethod<UIWidget>("getTextAlign", &UIWidget::getTextAlign);
    g_lua.exposeClassMethod<UIWidget>("getTextOffset", &UIWidget::getTextOffset);
    g_lua.exposeClassMethod<UIWidget>("getFont", &UIWidget::getFont);
    g_lua.exposeClassMethod<UIWidget>("getTextSize", &UIWidget::getTextSize);
    g_lua.exposeClassMethod<UIWidget>("hasShader", &UIWidget::hasShader);
    g_lua.exposeClassMethod<UIWidget>("disableUpdateTemporarily", &UIWidget::disableUpdateTemporarily);
    g_lua.exposeClassMethod<UIWidget>("getNextWidget", &UIWidget::getNextWidget);
    g_lua.exposeClassMethod<UIWidget>("getPrevWidget", &UIWidget::getPrevWidget);
    g_lua.exposeClassMethod<UIWidget>("hasAnchoredLayout", &UIWidget::hasAnchoredLayout);
    // This is the test that the CSS offset setters make before they queue HTML work, so a script
    // can use it to learn whether setTop and its siblings will request a refresh and a relayout.
    g_lua.exposeClassMethod<UIWidget>("isOnHtml", &UIWidget::isOnHtml);
    g_lua.exposeClassMethod<UIWidget>("getHtmlId", &UIWidget::getHtmlId);
    // The draw order of each layer is set by a separate call and none of the five has a reader
    // here, so a script that changes an order for a while must keep the value it wants to restore.
    g_lua.exposeClassMethod<UIWidget>("setBackgroundDrawOrder", &UIWidget::setBackgroundDrawOrder);
    g_lua.exposeClassMethod<UIWidget>("setImageDrawOrder", &UIWidget::setImageDrawOrder);
    g_lua.exposeClassMethod<UIWidget>("setIconDrawOrder", &UIWidget::setIconDrawOrder);
    g_lua.exposeClassMethod<UIWidget>("setTextDrawOrder", &UIWidget::setTextDrawOrder);
    g_lua.exposeClassMethod<UIWidget>("setBorderDrawOrder", &UIWidget::setBorderDrawOrder);
    g_lua.exposeClassMethod<UIWidget>("getTextByPos", &UIWidget::getTextByPos);
    g_lua.exposeClassMethod<UIWidget>("setEventListener", &UIWidget::setEventListener);
    g_lua.exposeClassMethod<UIWidget>("removeEventListener", &UIWidget::removeEventListener);
    g_lua.exposeClassMethod<UIWidget>("hasEventListener", &UIWidget::hasEventListener);
    // Length and character are set by separate calls, so a script that wants to change both has to
    // make two.
    g_lua.exposeClassMethod<UIWidget>("setTextOverflowLength", &UIWidget::setTextOverflowLength);
    g_lua.exposeClassMethod<UIWidget>("setTextOverflowCharacter", &UIWidget::setTextOverflowCharacter);
}
