#pragma once

#include <cstdint>
#include <vector>
#include <memory>

class UIWidget;
class UILayout;
class UIAnchorLayout;
class UIManager;
class HtmlNode;

using UIWidgetPtr = std::shared_ptr<UIWidget>;
using UILayoutPtr = std::shared_ptr<UILayout>;
using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;
// Children, locked children, the UI manager's lists and the arrays handed to scripts. A vector:
// most lists are empty or short, and an empty vector costs no allocation (a deque allocates on
// construction, for every widget and every copy of its children).
using UIWidgetList = std::vector<UIWidgetPtr>;

namespace Fw {

// One bit each; scripts name them in style conditions ("$hover !disabled").
enum WidgetState : int32_t
{
    InvalidState = -1,
    DefaultState = 0,
    ActiveState = 1,
    FocusState = 2,
    HoverState = 4,
    PressedState = 8,
    DisabledState = 16,
    CheckedState = 32,
    OnState = 64,
    FirstState = 128,
    MiddleState = 256,
    LastState = 512,
    AlternateState = 1024,
    DraggingState = 2048,
    HiddenState = 4096,
    MobileState = 8192,
    LastWidgetState = 16384,
};

enum FocusReason : uint8_t
{
    MouseFocusReason = 0,
    KeyboardFocusReason = 1,
    ActiveFocusReason = 2,
    OtherFocusReason = 3,
};

enum AutoFocusPolicy : uint8_t
{
    AutoFocusNone = 0,
    AutoFocusFirst = 1,
    AutoFocusLast = 2,
};

enum AnchorEdge : uint8_t
{
    AnchorNone = 0,
    AnchorTop = 1,
    AnchorBottom = 2,
    AnchorLeft = 3,
    AnchorRight = 4,
    AnchorVerticalCenter = 5,
    AnchorHorizontalCenter = 6,
};

}

// Text events a widget listens to (bit mask).
enum WidgetEvents : uint8_t
{
    EVENT_NONE = 0,
    EVENT_TEXT_CLICK = 1,
    EVENT_TEXT_HOVER = 2,
};

// CSS display codes; widgets that do not come from HTML stay "inline" (2).
enum class DisplayType : uint8_t
{
    None = 0,
    Block = 1,
    Inline = 2,
    InlineBlock = 3,
    Flex = 4,
    InlineFlex = 5,
    Grid = 6,
    InlineGrid = 7,
    Table = 8,
    TableRowGroup = 9,
    TableHeaderGroup = 10,
    TableFooterGroup = 11,
    TableRow = 12,
    TableCell = 13,
    TableColumnGroup = 14,
    TableColumn = 15,
    TableCaption = 16,
    ListItem = 17,
    RunIn = 18,
    Contents = 19,
    Initial = 20,
    Inherit = 21,
};
inline bool isFlexDisplay(DisplayType display) { return display == DisplayType::Flex || display == DisplayType::InlineFlex; }


enum class OverflowType : uint8_t
{
    Visible = 0,
    Hidden = 1,
    Scroll = 2,
    Auto = 3,
    Clip = 4,
};

enum class PositionType : uint8_t
{
    Static = 0,
    Absolute = 1,
    Relative = 2,
};

enum class FloatType : uint8_t
{
    None = 0,
    Left = 1,
    Right = 2,
    InlineStart = 3,
    InlineEnd = 4,
};

enum class ClearType : uint8_t
{
    None = 0,
    Left = 1,
    Right = 2,
    Both = 3,
    InlineStart = 4,
    InlineEnd = 5,
};

enum class JustifyItemsType : uint8_t
{
    None = 0,
    Center = 1,
    Start = 2,
    End = 3,
};
