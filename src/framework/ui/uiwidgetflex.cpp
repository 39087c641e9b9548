/*
 * Turns flex style text into typed values and keeps those values on the widget. The uistyle
 * translators map a keyword to an enumerator and fall back to a default, while the whole-number
 * parsers report failure and leave their output untouched. The setters compare before they store,
 * so a style applied twice asks for no second layout. Container properties relayout the widget
 * itself; item properties relayout the parent, whose flex pass reads them. setFlex splits the
 * shorthand and goes through the item setters, and snapshotFlexStyle gathers the stored fields
 * into the one record the layout works from.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "framework/core/stringutils.h"
#include "framework/ui/uiflexvalues.h"
#include "framework/ui/uistylevalues.h"
#include "framework/ui/uiwidget.h"

namespace {

// Changes smaller than this are rounding noise of reapplied styles, not new values.
constexpr float FLEX_EPSILON = 0.000001f;

// Grow and shrink factors: not above 0 (NaN included) is 0, infinity the largest float, so that
// sums of factors in the layout stay finite.
float flexFactor(float value)
{
    // NaN fails each comparison, so the negated test catches it; `value <= 0` would let it
    // through.
    if (!(value > 0))
        return 0;
    return std::min(value, std::numeric_limits<float>::max());
}

// Unlike flexFactor this keeps negative values: minus infinity becomes the lowest float. NaN needs
// its own test because the clamp would hand it back unchanged.
float finiteOrZero(float value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
}

// strtof over the leading number of the text; `whole` tells whether nothing followed it.
float leadingFloat(const std::string& text, bool& whole)
{
    // strtof leaves `end` at the start of the text when it finds no number. So "12" gives 12 and
    // whole, "12px" gives 12 and not whole, and "abc" or an empty text gives 0 and not whole.
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    whole = !text.empty() && end == text.c_str() + text.size();
    return end == text.c_str() ? 0.0f : value;
}

}

namespace uistyle {

FlexDirection translateFlexDirection(std::string_view keyword)
{
    const std::string key = lowered(keyword);
    if (key == "row-reverse")
        return FlexDirection::RowReverse;
    if (key == "column")
        return FlexDirection::Column;
    if (key == "column-reverse")
        return FlexDirection::ColumnReverse;
    // "row" needs no test of its own: it ends here together with unknown keywords.
    return FlexDirection::Row;
}

FlexWrap translateFlexWrap(std::string_view keyword)
{
    const std::string key = lowered(keyword);
    if (key == "wrap")
        return FlexWrap::Wrap;
    if (key == "wrap-reverse")
        return FlexWrap::WrapReverse;
    return FlexWrap::NoWrap;
}

JustifyContent translateJustifyContent(std::string_view keyword)
{
    const std::string key = lowered(keyword);
    if (key == "flex-end" || key == "end" || key == "right")
        return JustifyContent::End;
    if (key == "center")
        return JustifyContent::Center;
    if (key == "space-between")
        return JustifyContent::SpaceBetween;
    if (key == "space-around")
        return JustifyContent::SpaceAround;
    if (key == "space-evenly")
        return JustifyContent::SpaceEvenly;
    // "flex-start", "start" and "left" arrive here as well as unknown text.
    return JustifyContent::Start;
}

AlignItems translateAlignItems(std::string_view keyword)
{
    const std::string key = lowered(keyword);
    if (key == "flex-start" || key == "start" || key == "top")
        return AlignItems::Start;
    if (key == "flex-end" || key == "end" || key == "bottom")
        return AlignItems::End;
    if (key == "center")
        return AlignItems::Center;
    if (key == "baseline")
        return AlignItems::Baseline;
    // "stretch" and "normal" share this default with unknown keywords.
    return AlignItems::Stretch;
}

AlignContent translateAlignContent(std::string_view keyword)
{
    const std::string key = lowered(keyword);
    if (key == "flex-start" || key == "start" || key == "top")
        return AlignContent::Start;
    if (key == "flex-end" || key == "end" || key == "bottom")
        return AlignContent::End;
    if (key == "center")
        return AlignContent::Center;
    if (key == "space-between")
        return AlignContent::SpaceBetween;
    if (key == "space-around")
        return AlignContent::SpaceAround;
    if (key == "space-evenly")
        return AlignContent::SpaceEvenly;
    return AlignContent::Stretch;
}

AlignSelf translateAlignSelf(std::string_view keyword)
{
    const std::string key = lowered(keyword);
    // Auto needs a test by name because the default below is Stretch. The layout resolves it
    // against the container's align-items in alignmentOf.
    if (key == "auto")
        return AlignSelf::Auto;
    if (key == "flex-start" || key == "start" || key == "top")
        return AlignSelf::Start;
    if (key == "flex-end" || key == "end" || key == "bottom")
        return AlignSelf::End;
    if (key == "center")
        return AlignSelf::Center;
    if (key == "baseline")
        return AlignSelf::Baseline;
    return AlignSelf::Stretch;
}

int parseGapLength(std::string_view text)
{
    std::string value(text);
    stdext::trim(value);
    if (value.empty() || lowered(value) == "normal")
        return 0;
    std::string_view number = value;
    // The length test keeps a bare "px" whole, so that the suffix is cut off only where something
    // stands before it: "8px" becomes "8".
    if (number.size() >= 3 && number.ends_with("px"))
        number.remove_suffix(2);
    return clampLength(stdext::parseRoundedInt(number), text);
}

// Keywords first, then a percentage, then pixels with or without the suffix. "50%" gives Percent
// 50, "120px" and "120" give Px 120, and a number with another unit such as "12em" falls back to
// Auto.
FlexBasis parseFlexBasis(std::string_view text)
{
    const std::string value = lowered(text, true);
    if (value == "auto")
        return { FlexBasis::Auto, 0 };
    if (value == "content")
        return { FlexBasis::Content, 0 };

    // Read by the last case alone. After a known suffix the leading number counts whatever `whole`
    // says, so "12 px" is 12 pixels.
    bool whole = false;
    if (value.ends_with("%"))
        return { FlexBasis::Percent, leadingFloat(value.substr(0, value.size() - 1), whole) };
    if (value.ends_with("px"))
        return { FlexBasis::Px, clampLength(leadingFloat(value.substr(0, value.size() - 2), whole), text) };
    const float number = leadingFloat(value, whole);
    if (whole)
        return { FlexBasis::Px, clampLength(number, text) };
    return { FlexBasis::Auto, 0 };
}

// Writes `value` on success and not otherwise; setFlex relies on this to keep its defaults for
// parts that are no plain number.
bool parseWholeFloat(std::string_view text, float& value)
{
    bool whole = false;
    const float number = leadingFloat(std::string(text), whole);
    if (!whole)
        return false;
    value = number;
    return true;
}

bool parseWholeInt(std::string_view text, int& value)
{
    const std::string copy(text);
    if (copy.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(copy.c_str(), &end, 10);
    if (end != copy.c_str() + copy.size())
        return false;
    // strtol saturates at the range of long, and the clamp brings that down to int where long is
    // wider. Too large a number ends at the limit of int instead of wrapping.
    value = static_cast<int>(std::clamp<long>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return true;
}

}

void UIWidget::setFlexDirection(FlexDirection direction)
{
    if (direction == m_flexDirection)
        return;
    m_flexDirection = direction;
    updateLayout();
}

void UIWidget::setFlexWrap(FlexWrap wrap)
{
    if (wrap == m_flexWrap)
        return;
    m_flexWrap = wrap;
    updateLayout();
}

void UIWidget::setJustifyContent(JustifyContent justify)
{
    if (justify == m_justifyContent)
        return;
    m_justifyContent = justify;
    updateLayout();
}

void UIWidget::setAlignItems(AlignItems align)
{
    if (align == m_alignItems)
        return;
    m_alignItems = align;
    updateLayout();
}

void UIWidget::setAlignContent(AlignContent align)
{
    if (align == m_alignContent)
        return;
    m_alignContent = align;
    updateLayout();
}

void UIWidget::setRowGap(int gap) { setGap(gap, m_columnGap); }

void UIWidget::setColumnGap(int gap) { setGap(m_rowGap, gap); }

// Both gaps go through one comparison and one layout, so setting the pair costs no more than
// setting one. Negative gaps count as 0 before the comparison.
void UIWidget::setGap(int rowGap, int columnGap)
{
    rowGap = std::max(0, rowGap);
    columnGap = std::max(0, columnGap);
    if (rowGap == m_rowGap && columnGap == m_columnGap)
        return;
    m_rowGap = rowGap;
    m_columnGap = columnGap;
    updateLayout();
}

void UIWidget::setOrder(int order)
{
    if (order == m_order)
        return;
    m_order = order;
    // The order matters to the siblings' places, which the parent's layout decides; the same holds
    // for the other item setters below.
    updateParentLayout();
}

void UIWidget::setFlexGrow(float grow)
{
    // Normalized before the comparison, so that a NaN or negative factor applied again equals the
    // stored 0 and causes no relayout.
    grow = flexFactor(grow);
    if (std::fabs(grow - m_flexGrow) < FLEX_EPSILON)
        return;
    m_flexGrow = grow;
    updateParentLayout();
}

void UIWidget::setFlexShrink(float shrink)
{
    shrink = flexFactor(shrink);
    if (std::fabs(shrink - m_flexShrink) < FLEX_EPSILON)
        return;
    m_flexShrink = shrink;
    updateParentLayout();
}

void UIWidget::setFlexBasis(const FlexBasis& basis)
{
    // Made finite before the comparison: infinity minus infinity is NaN, which is not below
    // FLEX_EPSILON, so reapplying such a basis would relayout each time.
    const FlexBasis stored{ basis.unit, finiteOrZero(basis.value) };
    // The unit is compared too, because 50px and 50% carry the same value.
    if (stored.unit == m_flexBasis.unit && std::fabs(stored.value - m_flexBasis.value) < FLEX_EPSILON)
        return;
    m_flexBasis = stored;
    updateParentLayout();
}

void UIWidget::setAlignSelf(AlignSelf align)
{
    if (align == m_alignSelf)
        return;
    m_alignSelf = align;
    updateParentLayout();
}

void UIWidget::setFlex(std::string_view value)
{
    std::vector<std::string> parts;
    for (std::string part : stdext::split(value, " ")) {
        stdext::trim(part);
        if (!part.empty())
            parts.push_back(std::move(part));
    }
    // Blank text leaves the current factors and basis as they are.
    if (parts.empty())
        return;

    if (parts.size() == 1) {
        const std::string keyword = uistyle::lowered(parts[0]);
        if (keyword == "auto" || keyword == "none") {
            // "auto" stands for 1 1 auto and "none" for 0 0 auto.
            const float factor = keyword == "auto" ? 1.0f : 0.0f;
            setFlexGrow(factor);
            setFlexShrink(factor);
            setFlexBasis({ FlexBasis::Auto, 0 });
            return;
        }
    }

    // These values stand for parts the text leaves out, and `position` advances past a part only
    // when it was read as a number. For "2 30px", grow becomes 2, "30px" is not a whole number so
    // shrink stays 1, and the same part is then read as the basis, 30 pixels. In "1 1 0" the third
    // part is the basis even without a unit.
    float grow = 0;
    float shrink = 1;
    FlexBasis basis{ FlexBasis::Px, 0 };
    size_t position = 0;
    if (uistyle::parseWholeFloat(parts[position], grow))
        ++position;
    if (position < parts.size() && uistyle::parseWholeFloat(parts[position], shrink))
        ++position;
    if (position < parts.size())
        basis = uistyle::parseFlexBasis(parts[position]);

    setFlexGrow(grow);
    setFlexShrink(shrink);
    setFlexBasis(basis);
}

// Refills and returns the widget's own record, so the reference shows the values of the latest
// snapshot. A caller that needs them to stay put while other code runs must copy them, as the flex
// pass does for its container.
const FlexStyle& UIWidget::snapshotFlexStyle()
{
    FlexStyle& style = m_flexStyle;
    style.display = m_displayType;
    style.position = m_positionType;
    style.direction = m_flexDirection;
    style.wrap = m_flexWrap;
    style.justifyContent = m_justifyContent;
    style.alignItems = m_alignItems;
    style.alignContent = m_alignContent;
    style.rowGap = m_rowGap;
    style.columnGap = m_columnGap;
    style.order = m_order;
    style.grow = m_flexGrow;
    style.shrink = m_flexShrink;
    style.basis = m_flexBasis;
    style.alignSelf = m_alignSelf;
    style.width = m_cssWidth;
    style.height = m_cssHeight;
    style.minWidth = m_minSize.width();
    style.minHeight = m_minSize.height();
    style.maxWidth = m_maxSize.width();
    style.maxHeight = m_maxSize.height();
    style.marginTopAuto = m_marginAuto.top;
    style.marginBottomAuto = m_marginAuto.bottom;
    style.marginLeftAuto = m_marginAuto.left;
    style.marginRightAuto = m_marginAuto.right;
    return style;
}
