#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/core/saturatedsum.h"
#include "framework/html/htmllayout.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/uianchorlayout.h"

// The placement pass: CSS flow expressed as anchors of the parent's anchor layout. Positions are
// left to that layout; sizes come from the size pass.

namespace {

using Edge = Fw::AnchorEdge;


struct HtmlFlowContext
{
    UIWidget* lastPlain{ nullptr };
    UIWidget* lastLeftFloat{ nullptr };
    UIWidget* lastRightFloat{ nullptr };
    UIWidget* lastSameFloat{ nullptr };
    int lastPlainIndex{ -1 };
    int lastLeftFloatIndex{ -1 };
    int lastRightFloatIndex{ -1 };
    bool hasLeftFloat{ false };
    bool hasRightFloat{ false };
    int lineWidth{ 0 };
    UIWidget* lineTallest{ nullptr };
};

// The flow before a widget as the walk over its siblings leaves it: the last sibling of each kind
// and where the open line of inline boxes starts; the line's width and tallest box are read when
// a context is made, so they hold the boxes' sizes of that moment.
struct FlowState
{
    static constexpr size_t NO_LINE = SIZE_MAX;
    UIWidget* lastPlain{ nullptr };
    UIWidget* lastLeftFloat{ nullptr };
    UIWidget* lastRightFloat{ nullptr };
    int lastPlainIndex{ -1 };
    int lastLeftFloatIndex{ -1 };
    int lastRightFloatIndex{ -1 };
    // The place of the line's first box among the parent's children.
    size_t lineStart{ NO_LINE };
    // A walk back that stopped early leaves older floats untold.
    bool floatsKnown{ true };
};

// The flow before the widget a flush placed last among a parent's children, so that the sibling
// after it steps over one sibling instead of walking all those before it. Kept for one flush
// only, as scripts may change the siblings between flushes; logic thread only.
struct FlowMemo
{
    const UIWidget* widget{ nullptr };
    size_t place{ 0 };
    FlowState state;
};
std::unordered_map<const UIWidget*, FlowMemo> g_flowMemos;

// 0 none, 1 left, 2 right.
int floatSide(const UIWidget& w)
{
    switch (HtmlLayout::floatOf(w)) {
    case FloatType::Left:
    case FloatType::InlineStart:
        return 1;
    case FloatType::Right:
    case FloatType::InlineEnd:
        return 2;
    default:
        return 0;
    }
}

bool inFlow(const UIWidget& w)
{
    return w.getDisplay() != DisplayType::None && w.isInHtmlFlow() && w.getPositionType() != PositionType::Absolute && !w.isDestroyed();
}

bool inlineLevel(const UIWidget& w) { return isInlineLevelDisplay(w.getDisplay()); }

// An anchor as the placement pass decides it.
struct AnchorRule
{
    Edge anchored;
    std::string hookedId;
    Edge hooked;
    bool operator==(const AnchorRule&) const = default;
};

// Decides the anchors of one widget; they are applied afterwards, all at once.
class Placer
{
public:
    Placer(UIWidget& widget, std::vector<AnchorRule>& rules) :
        w(widget), parent(*widget.getParent()), rules(rules) { }

    // An edge tied twice keeps the last tie, as in the anchor layout.
    void anchor(Edge edge, const std::string& target, Edge hooked)
    {
        for (AnchorRule& rule : rules) {
            if (rule.anchored == edge) {
                rule.hookedId = target;
                rule.hooked = hooked;
                return;
            }
        }
        rules.push_back({ edge, target, hooked });
    }
    void toParent(Edge edge, Edge hooked) { anchor(edge, "parent", hooked); }
    void toParent(Edge edge) { toParent(edge, edge); }
    void to(const UIWidget* other, Edge edge, Edge hooked) { anchor(edge, other->getId(), hooked); }

    // Whether the anchors the box has tie it beside the one before it on its line, as a box that
    // joins a line is placed; nothing when the box has no anchors yet.
    static std::optional<bool> joinsLineOf(const UIAnchorLayout& layout, const UIWidgetPtr& box, const UIWidget& previous)
    {
        const UIAnchorGroupPtr group = layout.getAnchorGroup(box);
        if (!group || std::as_const(*group).getAnchors().empty())
            return std::nullopt;
        for (const UIAnchorPtr& anchor : std::as_const(*group).getAnchors()) {
            if (anchor->getAnchoredEdge() == Edge::AnchorLeft)
                return anchor->getHookedEdge() == Edge::AnchorRight && anchor->getHookedWidgetId() == previous.getId();
        }
        return false;
    }

    // The widget's place among the parent's children, from its child index, or else from the
    // flow kept in this flush (an index not yet renumbered after a change); nothing when
    // neither tells.
    std::optional<size_t> placeInParent() const
    {
        const int32_t index = w.getChildIndex();
        const UIWidgetList& children = parent.getChildren();
        if (index >= 1 && static_cast<size_t>(index) <= children.size() && children[static_cast<size_t>(index) - 1].get() == &w)
            return static_cast<size_t>(index) - 1;
        const FlowMemo* memo = keptFlow();
        if (!memo)
            return std::nullopt;
        if (memo->widget == &w)
            return memo->place;
        if (memo->place + 1 < children.size() && children[memo->place + 1].get() == &w)
            return memo->place + 1;
        return std::nullopt;
    }

    // The flow this flush kept for the parent, while the widget it was kept for still stands
    // where it stood.
    const FlowMemo* keptFlow() const
    {
        if (!HtmlLayout::placesOneByOne())
            return nullptr;
        const auto it = g_flowMemos.find(&parent);
        if (it == g_flowMemos.end())
            return nullptr;
        const UIWidgetList& children = parent.getChildren();
        const FlowMemo& memo = it->second;
        return memo.place < children.size() && children[memo.place].get() == memo.widget ? &memo : nullptr;
    }

    // Placed in order, each sibling's flow comes from the one before it, stepping over that one.
    // Otherwise the walk back stops at the plain sibling before the widget and the line it
    // closes, unless the floats before it are asked for; only when neither tells (a line box
    // without anchors, a place the index cannot give) are all siblings before it walked.
    HtmlFlowContext collectFlowContext(int side, bool floats) const
    {
        if (w.getPositionType() == PositionType::Absolute)
            return HtmlFlowContext{};
        const UIWidgetList& children = parent.getChildren();
        if (const FlowMemo* memo = keptFlow(); memo && memo->place + 1 < children.size() && children[memo->place + 1].get() == &w
            && (memo->state.floatsKnown || !floats)) {
            FlowState state = memo->state;
            const size_t place = memo->place + 1;
            stepOver(state, place - 1);
            return contextOf(keep(state, place), place, side);
        }
        if (const std::optional<size_t> place = placeInParent()) {
            if (const std::optional<FlowState> state = walkBack(floats, *place))
                return contextOf(keep(*state, *place), *place, side);
        }
        FlowState state;
        size_t place = 0;
        for (; place < children.size() && children[place].get() != &w; ++place)
            stepOver(state, place);
        return contextOf(keep(state, place), place, side);
    }

    const FlowState& keep(const FlowState& state, size_t place) const
    {
        if (!HtmlLayout::placesOneByOne())
            return state;
        FlowMemo& memo = g_flowMemos[&parent];
        memo.widget = &w;
        memo.place = place;
        memo.state = state;
        return memo.state;
    }

    // The sibling at `place` added to the flow before it.
    void stepOver(FlowState& state, size_t place) const
    {
        const UIWidgetPtr& child = parent.getChildren()[place];
        if (!inFlow(*child))
            return;
        const int index = static_cast<int>(place);
        const UIWidget* previous = state.lastPlain;
        switch (floatSide(*child)) {
        case 1:
            state.lastLeftFloat = child.get();
            state.lastLeftFloatIndex = index;
            return;
        case 2:
            state.lastRightFloat = child.get();
            state.lastRightFloatIndex = index;
            return;
        default:
            state.lastPlain = child.get();
            state.lastPlainIndex = index;
            break;
        }
        if (!inlineLevel(*child)) {
            state.lineStart = FlowState::NO_LINE;
            return;
        }
        if (state.lineStart == FlowState::NO_LINE) {
            state.lineStart = place;
            return;
        }
        // Boxes centred on a taller one sit lower on the same line, so a line is told by how a
        // box was tied to the one before it; its top serves only before it is placed.
        const UIAnchorLayoutPtr anchors = w.getAnchoredLayout();
        const std::optional<bool> joined = previous && anchors ? joinsLineOf(*anchors, child, *previous) : std::nullopt;
        const int lineTop = parent.getChildren()[state.lineStart]->getRect().top();
        if (joined ? !*joined : child->getRect().top() > lineTop)
            state.lineStart = place;
    }

    // The context of the widget at `place` from the flow before it: the open line's width and
    // its first tallest box as the boxes stand now.
    HtmlFlowContext contextOf(const FlowState& state, size_t place, int side) const
    {
        HtmlFlowContext ctx;
        ctx.lastPlain = state.lastPlain;
        ctx.lastLeftFloat = state.lastLeftFloat;
        ctx.lastRightFloat = state.lastRightFloat;
        ctx.lastSameFloat = side == 1 ? state.lastLeftFloat : side == 2 ? state.lastRightFloat : state.lastPlain;
        ctx.lastPlainIndex = state.lastPlainIndex;
        ctx.lastLeftFloatIndex = state.lastLeftFloatIndex;
        ctx.lastRightFloatIndex = state.lastRightFloatIndex;
        ctx.hasLeftFloat = ctx.lastLeftFloat != nullptr;
        ctx.hasRightFloat = ctx.lastRightFloat != nullptr;
        if (state.lineStart == FlowState::NO_LINE)
            return ctx;
        const UIWidgetList& children = parent.getChildren();
        int tallest = -1;
        for (size_t at = state.lineStart; at < place; ++at) {
            const UIWidget& box = *children[at];
            if (!inFlow(box) || floatSide(box) != 0)
                continue;
            // The widget's size already holds its padding.
            const auto& mar = HtmlLayout::marginOf(box);
            ctx.lineWidth = sumClamped(ctx.lineWidth, box.getWidth(), mar.left, mar.right);
            const int outer = sumClamped(box.getHeight(), mar.top, mar.bottom);
            if (outer > tallest) {
                tallest = outer;
                ctx.lineTallest = children[at].get();
            }
        }
        return ctx;
    }

    // Walks back from the widget; nothing when a box of the line has no anchors yet, whose line
    // only the walk from the first child can tell.
    std::optional<FlowState> walkBack(bool floats, size_t place) const
    {
        FlowState state;
        const UIWidgetList& children = parent.getChildren();
        const UIAnchorLayoutPtr anchors = w.getAnchoredLayout();
        // The inline boxes after the last block, nearest first, until the one that starts the line.
        bool lineOpen = true;
        UIWidget* lineNext = nullptr;
        for (size_t at = place; at-- > 0;) {
            const UIWidgetPtr& child = children[at];
            if (!inFlow(*child))
                continue;
            const int childSide = floatSide(*child);
            const int index = static_cast<int>(at);
            if (childSide == 1 && !state.lastLeftFloat) {
                state.lastLeftFloat = child.get();
                state.lastLeftFloatIndex = index;
            } else if (childSide == 2 && !state.lastRightFloat) {
                state.lastRightFloat = child.get();
                state.lastRightFloatIndex = index;
            } else if (childSide == 0) {
                if (!state.lastPlain) {
                    state.lastPlain = child.get();
                    state.lastPlainIndex = index;
                }
                if (lineOpen && !inlineLevel(*child)) {
                    lineOpen = false;
                } else if (lineOpen) {
                    // The box after this one on the line starts the line unless it joins this one.
                    if (lineNext) {
                        const std::optional<bool> joined = anchors ? joinsLineOf(*anchors, lineNext->asUIWidget(), *child) : std::nullopt;
                        if (!joined)
                            return std::nullopt;
                        if (!*joined)
                            lineOpen = false;
                    }
                    if (lineOpen) {
                        lineNext = child.get();
                        state.lineStart = at;
                    }
                }
            }
            if (state.lastPlain && !lineOpen && (!floats || (state.lastLeftFloat && state.lastRightFloat))) {
                state.floatsKnown = at == 0 || (state.lastLeftFloat && state.lastRightFloat);
                break;
            }
        }
        return state;
    }

    int parentContentWidth() const
    {
        const auto& pad = HtmlLayout::paddingOf(parent);
        return std::max(0, lessPaddings(parent.getWidth(), pad.left, pad.right));
    }

    bool needsLineBreak(UIWidget*& tallestOut) const
    {
        tallestOut = nullptr;
        const int avail = parentContentWidth();
        if (avail == 0)
            return false;
        int lineUsed = 0;
        UIWidget* tallest = nullptr;
        UIWidget* previousTallest = nullptr;
        // Lines start over after every block: the walk starts after the last one before the widget.
        const UIWidgetList& children = parent.getChildren();
        auto from = children.begin();
        if (const std::optional<size_t> place = placeInParent()) {
            from += static_cast<std::ptrdiff_t>(*place);
            while (from != children.begin()) {
                const UIWidget& before = **std::prev(from);
                if (inFlow(before) && floatSide(before) == 0 && !inlineLevel(before))
                    break;
                --from;
            }
        }
        for (auto it = from; it != children.end(); ++it) {
            const UIWidgetPtr& child = *it;
            if (!inFlow(*child) || floatSide(*child) != 0)
                continue;
            if (!inlineLevel(*child)) {
                if (child.get() == &w)
                    return false;
                lineUsed = 0;
                tallest = previousTallest = nullptr;
                continue;
            }
            const auto& mar = HtmlLayout::marginOf(*child);
            const int width = sumClamped(std::max(child->getWidth(), 0), mar.left, mar.right);
            bool wrapped = false;
            if (lineUsed > 0 && sumClamped(lineUsed, width) > avail) {
                previousTallest = tallest;
                lineUsed = width;
                tallest = child.get();
                wrapped = true;
            } else {
                lineUsed = sumClamped(lineUsed, width);
                const auto outer = [](const UIWidget& c) {
                    const auto& m = HtmlLayout::marginOf(c);
                    return sumClamped(c.getHeight(), m.top, m.bottom);
                };
                if (!tallest || outer(*child) > outer(*tallest))
                    tallest = child.get();
            }
            if (child.get() == &w) {
                if (wrapped)
                    tallestOut = previousTallest;
                return wrapped && tallestOut;
            }
        }
        return false;
    }

    void placeFloat(const HtmlFlowContext& ctx, int side, bool clearAnchored)
    {
        if (const UIWidget* s = ctx.lastSameFloat) {
            if (side == 1)
                to(s, Edge::AnchorLeft, Edge::AnchorRight);
            else
                to(s, Edge::AnchorRight, Edge::AnchorLeft);
            if (!clearAnchored)
                to(s, Edge::AnchorTop, Edge::AnchorTop);
            return;
        }
        if (side == 1) {
            toParent(Edge::AnchorLeft);
            if (!clearAnchored)
                toParent(Edge::AnchorTop);
            return;
        }
        toParent(Edge::AnchorRight);
        if (clearAnchored)
            return;
        // A right float after a block that follows a left float lines up with that block.
        if (ctx.lastPlain && !inlineLevel(*ctx.lastPlain) && ctx.lastLeftFloatIndex >= 0 && ctx.lastPlainIndex > ctx.lastLeftFloatIndex)
            to(ctx.lastPlain, Edge::AnchorTop, Edge::AnchorTop);
        else
            toParent(Edge::AnchorTop);
    }

    void placeInRow(const HtmlFlowContext& ctx, bool clearAnchored)
    {
        if (!ctx.lastPlain) {
            toParent(Edge::AnchorLeft);
            toParent(Edge::AnchorTop);
            return;
        }
        to(ctx.lastPlain, Edge::AnchorLeft, Edge::AnchorRight);
        if (!clearAnchored)
            to(ctx.lastPlain, Edge::AnchorTop, Edge::AnchorTop);
    }

    void placeInline(const HtmlFlowContext& ctx, bool clearAnchored)
    {
        const int avail = parentContentWidth();
        const auto& mar = HtmlLayout::marginOf(w);
        const int need = sumClamped(w.getWidth(), mar.left, mar.right, ctx.lineWidth);
        if (avail > 0 && need > avail) {
            toParent(Edge::AnchorLeft);
            if (!clearAnchored) {
                // A new line starts below the tallest box of the line before, not its last.
                if (ctx.lastPlain && inlineLevel(*ctx.lastPlain) && ctx.lineTallest)
                    to(ctx.lineTallest, Edge::AnchorTop, Edge::AnchorBottom);
                else if (ctx.lastPlain)
                    to(ctx.lastPlain, Edge::AnchorTop, Edge::AnchorBottom);
                else
                    toParent(Edge::AnchorTop);
            }
            return;
        }
        if (const UIWidget* prev = ctx.lastPlain) {
            if (inlineLevel(*prev)) {
                to(prev, Edge::AnchorLeft, Edge::AnchorRight);
                if (!clearAnchored)
                    to(prev, Edge::AnchorTop, Edge::AnchorTop);
            } else {
                toParent(Edge::AnchorLeft);
                if (!clearAnchored)
                    to(prev, Edge::AnchorTop, Edge::AnchorBottom);
            }
            return;
        }
        if (ctx.hasLeftFloat) {
            to(ctx.lastLeftFloat, Edge::AnchorLeft, Edge::AnchorRight);
            if (!clearAnchored)
                toParent(Edge::AnchorTop);
        } else if (ctx.hasRightFloat) {
            toParent(Edge::AnchorRight);
            if (!clearAnchored)
                toParent(Edge::AnchorTop);
        } else {
            toParent(Edge::AnchorLeft);
            toParent(Edge::AnchorTop);
        }
    }

    void placeBlock(const HtmlFlowContext& ctx, bool clearAnchored)
    {
        if (const UIWidget* prev = ctx.lastPlain) {
            toParent(Edge::AnchorLeft);
            if (!clearAnchored) {
                if (inlineLevel(*prev) && ctx.lineTallest)
                    to(ctx.lineTallest, Edge::AnchorTop, Edge::AnchorBottom);
                else
                    to(prev, Edge::AnchorTop, Edge::AnchorBottom);
            }
            return;
        }
        if (ctx.hasLeftFloat) {
            to(ctx.lastLeftFloat, Edge::AnchorLeft, Edge::AnchorRight);
            toParent(Edge::AnchorRight);
        } else if (ctx.hasRightFloat) {
            toParent(Edge::AnchorRight);
        } else {
            toParent(Edge::AnchorLeft);
            toParent(Edge::AnchorTop);
            return;
        }
        if (!clearAnchored)
            toParent(Edge::AnchorTop);
    }

    void anchorByTextAlign(int align)
    {
        if (align == Fw::AlignCenter)
            toParent(Edge::AnchorHorizontalCenter);
        else if (align == Fw::AlignRight)
            toParent(Edge::AnchorRight);
        else
            toParent(Edge::AnchorLeft);
    }

    void applyPlacementAnchors()
    {
        switch (static_cast<int>(w.getPlacement())) {
        case Fw::AlignTopLeft:
            toParent(Edge::AnchorLeft), toParent(Edge::AnchorTop);
            break;
        case Fw::AlignTopRight:
            toParent(Edge::AnchorRight), toParent(Edge::AnchorTop);
            break;
        case Fw::AlignBottomLeft:
            toParent(Edge::AnchorLeft), toParent(Edge::AnchorBottom);
            break;
        case Fw::AlignBottomRight:
            toParent(Edge::AnchorRight), toParent(Edge::AnchorBottom);
            break;
        case Fw::AlignTopCenter:
            toParent(Edge::AnchorTop), toParent(Edge::AnchorHorizontalCenter);
            break;
        case Fw::AlignBottomCenter:
            toParent(Edge::AnchorBottom), toParent(Edge::AnchorHorizontalCenter);
            break;
        case Fw::AlignLeftCenter:
            toParent(Edge::AnchorLeft), toParent(Edge::AnchorVerticalCenter);
            break;
        case Fw::AlignRightCenter:
            toParent(Edge::AnchorRight), toParent(Edge::AnchorVerticalCenter);
            break;
        case Fw::AlignCenter:
            toParent(Edge::AnchorVerticalCenter), toParent(Edge::AnchorHorizontalCenter);
            break;
        default:
            break;
        }
    }

    static std::string getTableStyle(const UIWidget* widget, std::string_view property)
    {
        for (const UIWidget* current = widget; current; current = current->getParent().get()) {
            if (const auto& node = current->getHtmlNode()) {
                const std::string& value = node->getStyle(property);
                if (!value.empty())
                    return value;
            }
            const auto& next = current->getParent();
            if (!next || !isTablePartDisplay(next->getDisplay()))
                break;
        }
        return {};
    }

    void placeInCell()
    {
        const std::string textAlign = getTableStyle(&w, "text-align");
        const int h = textAlign == "center" ? Fw::AlignCenter : textAlign == "right" ? Fw::AlignRight
                                                                                     : Fw::AlignLeft;
        const std::string verticalAlign = getTableStyle(&w, "vertical-align");
        const int v = (verticalAlign == "middle" || verticalAlign == "center") ? 1 : verticalAlign == "bottom" ? 2
                                                                                                               : 0;
        const HtmlFlowContext ctx = collectFlowContext(0, false);
        bool following = false;
        bool after = false;
        for (const auto& child : parent.getChildren()) {
            if (child.get() == &w) {
                after = true;
                continue;
            }
            if (after && inFlow(*child) && floatSide(*child) == 0) {
                following = true;
                break;
            }
        }
        if (!ctx.lastPlain) {
            anchorByTextAlign(h);
            if (following || v == 0)
                toParent(Edge::AnchorTop);
            else if (v == 1)
                toParent(Edge::AnchorVerticalCenter);
            else
                toParent(Edge::AnchorBottom);
            return;
        }
        const UIWidget* prev = ctx.lastPlain;
        if (inlineLevel(w) && inlineLevel(*prev)) {
            UIWidget* tallest = nullptr;
            if (needsLineBreak(tallest)) {
                anchorByTextAlign(h);
                to(tallest, Edge::AnchorTop, Edge::AnchorBottom);
            } else {
                to(prev, Edge::AnchorLeft, Edge::AnchorRight);
                to(prev, Edge::AnchorVerticalCenter, Edge::AnchorVerticalCenter);
            }
            return;
        }
        anchorByTextAlign(h);
        to(prev, Edge::AnchorTop, Edge::AnchorBottom);
    }

    void placeAbsolute()
    {
        const auto& offsets = HtmlLayout::offsetsOf(w);
        if (offsets.right.unit == CssLength::Auto)
            toParent(Edge::AnchorLeft);
        else if (offsets.left.unit == CssLength::Auto)
            toParent(Edge::AnchorRight);
        else
            toParent(Edge::AnchorLeft), toParent(Edge::AnchorRight);
        if (offsets.bottom.unit == CssLength::Auto)
            toParent(Edge::AnchorTop);
        else if (offsets.top.unit == CssLength::Auto)
            toParent(Edge::AnchorBottom);
        else
            toParent(Edge::AnchorTop), toParent(Edge::AnchorBottom);
    }

    // The vertical rule shared by the children of tables and row groups.
    void stackInTable(const HtmlFlowContext& ctx, bool clearAnchored)
    {
        toParent(Edge::AnchorLeft);
        toParent(Edge::AnchorRight);
        if (ctx.lastPlain) {
            if (!clearAnchored)
                to(ctx.lastPlain, Edge::AnchorTop, Edge::AnchorBottom);
        } else
            toParent(Edge::AnchorTop);
    }

    void placeInFlow()
    {
        const DisplayType pd = parent.getDisplay();
        int side = floatSide(w);
        if (pd >= DisplayType::Flex && pd <= DisplayType::TableRow)
            side = 0;
        const HtmlFlowContext ctx = collectFlowContext(side, side != 0 || HtmlLayout::clearOf(w) != ClearType::None);

        if ((pd == DisplayType::Block || pd == DisplayType::InlineBlock) && textAlignedFlow(ctx, pd))
            return;

        bool clearAnchored = false;
        const UIWidget* target = nullptr;
        switch (HtmlLayout::clearOf(w)) {
        case ClearType::Left:
        case ClearType::InlineStart:
            target = ctx.lastLeftFloat;
            break;
        case ClearType::Right:
        case ClearType::InlineEnd:
            target = ctx.lastRightFloat;
            break;
        case ClearType::Both:
            if (ctx.lastLeftFloat && ctx.lastRightFloat)
                target = ctx.lastRightFloat->getRect().bottom() > ctx.lastLeftFloat->getRect().bottom() ? ctx.lastRightFloat : ctx.lastLeftFloat;
            else
                target = ctx.lastLeftFloat ? ctx.lastLeftFloat : ctx.lastRightFloat;
            break;
        default:
            break;
        }
        if (target) {
            to(target, Edge::AnchorTop, Edge::AnchorBottom);
            clearAnchored = true;
        }

        if (side != 0) {
            placeFloat(ctx, side, clearAnchored);
            return;
        }
        if (isFlexDisplay(pd))
            return;
        if (pd == DisplayType::Grid || pd == DisplayType::InlineGrid) {
            placeInRow(ctx, clearAnchored);
            return;
        }
        if (!isTablePartDisplay(pd)) {
            if (inlineLevel(w))
                placeInline(ctx, clearAnchored);
            else
                placeBlock(ctx, clearAnchored);
            return;
        }
        const DisplayType d = w.getDisplay();
        switch (pd) {
        case DisplayType::Table:
            if (d == DisplayType::TableCaption) {
                toParent(Edge::AnchorLeft), toParent(Edge::AnchorRight), toParent(Edge::AnchorTop);
            } else if (d == DisplayType::TableColumnGroup || d == DisplayType::TableColumn) {
                toParent(Edge::AnchorLeft), toParent(Edge::AnchorTop), toParent(Edge::AnchorBottom);
            } else
                stackInTable(ctx, clearAnchored);
            break;
        case DisplayType::TableRowGroup:
        case DisplayType::TableHeaderGroup:
        case DisplayType::TableFooterGroup:
            stackInTable(ctx, clearAnchored);
            break;
        case DisplayType::TableRow:
            toParent(Edge::AnchorTop);
            if (ctx.lastPlain)
                to(ctx.lastPlain, Edge::AnchorLeft, Edge::AnchorRight);
            else
                toParent(Edge::AnchorLeft);
            break;
        default:
            placeInRow(ctx, clearAnchored);
            break;
        }
    }

    // Block and inline-block parents place by text alignment and justify-items; false when the
    // widget is not placed that way.
    bool textAlignedFlow(const HtmlFlowContext& ctx, DisplayType pd)
    {
        const UIWidget* prev = ctx.lastPlain;
        bool placed = true;
        bool joins = false;
        UIWidget* wrapTarget = nullptr;
        if (inlineLevel(w)) {
            UIWidget* tallest = nullptr;
            const bool wraps = needsLineBreak(tallest);
            if (wraps)
                wrapTarget = tallest;
            joins = prev && inlineLevel(*prev) && !wraps;
            // Each line's first box is placed from the parent (the anchor layout gives it the
            // room the rest of its line takes); the rest follow the box before them.
            const int align = static_cast<int>(parent.getTextAlign());
            if (align != Fw::AlignCenter && align != Fw::AlignLeft && align != Fw::AlignRight)
                placed = false;
            else if (joins)
                to(prev, Edge::AnchorLeft, Edge::AnchorRight);
            else if (align == Fw::AlignCenter)
                toParent(Edge::AnchorHorizontalCenter);
            else if (align == Fw::AlignLeft)
                toParent(Edge::AnchorLeft);
            else
                toParent(Edge::AnchorRight);
        } else {
            switch (HtmlLayout::justifyItemsOf(parent)) {
            case JustifyItemsType::Center:
                toParent(Edge::AnchorHorizontalCenter);
                break;
            case JustifyItemsType::Start:
                toParent(Edge::AnchorLeft);
                break;
            case JustifyItemsType::End:
                toParent(Edge::AnchorRight);
                break;
            default:
                placed = false;
                break;
            }
        }

        if (const auto& node = parent.getHtmlNode()) {
            const bool inlineBlock = pd == DisplayType::InlineBlock;
            const std::string& value = node->getStyle(inlineBlock ? "vertical-align" : "align-items");
            if (value == (inlineBlock ? "middle" : "center")) {
                toParent(Edge::AnchorVerticalCenter);
                return true;
            }
        }
        if (!placed)
            return false;
        if (!prev)
            toParent(Edge::AnchorTop);
        else if (wrapTarget)
            to(wrapTarget, Edge::AnchorTop, Edge::AnchorBottom);
        else if (joins)
            to(prev, Edge::AnchorVerticalCenter, Edge::AnchorVerticalCenter);
        else
            to(prev, Edge::AnchorTop, Edge::AnchorBottom);
        return true;
    }

private:
    UIWidget& w;
    UIWidget& parent;
    std::vector<AnchorRule>& rules;
};

std::vector<AnchorRule> rulesOf(const UIAnchorGroup& group)
{
    std::vector<AnchorRule> rules;
    rules.reserve(group.getAnchors().size());
    for (const UIAnchorPtr& anchor : group.getAnchors())
        rules.push_back({ anchor->getAnchoredEdge(), anchor->getHookedWidgetId(), anchor->getHookedEdge() });
    return rules;
}

std::vector<AnchorRule> place(UIWidget& widget)
{
    std::vector<AnchorRule> rules;
    Placer placer(widget, rules);
    if (widget.getPlacement() != Fw::AlignNone)
        placer.applyPlacementAnchors();
    else if (widget.getParent()->getDisplay() == DisplayType::TableCell)
        placer.placeInCell();
    else if (widget.getPositionType() == PositionType::Absolute)
        placer.placeAbsolute();
    else
        placer.placeInFlow();
    return rules;
}

} // namespace

void HtmlLayout::forgetKeptFlows() { g_flowMemos.clear(); }

void HtmlLayout::updateLayout(UIWidget& widget)
{
    if (!widget.m_htmlNode || !widget.m_inHtmlFlow || !widget.m_parent || widget.isDestroyed())
        return;
    const UIAnchorLayoutPtr layout = widget.getAnchoredLayout();
    if (widget.m_displayType == DisplayType::None || !layout) {
        widget.clearOwnAnchors();
        return;
    }

    // Clearing both floats asks which one reaches lower: the siblings must stand where a run puts them.
    const bool oneByOne = placesOneByOne();
    if (oneByOne && widget.m_clearType == ClearType::Both && layout->hasPendingChanges())
        layout->updateHeld();

    const UIWidgetPtr self = widget.asUIWidget();
    const std::vector<AnchorRule> rules = place(widget);
    if (rules.empty()) {
        widget.clearOwnAnchors();
        return;
    }
    // The parent's layout places the widget; one by one, the widget goes at once and the run
    // that places the siblings that follow it waits for the flush.
    const auto runLayout = [&] {
        if (!oneByOne) {
            layout->updateHeld();
            return;
        }
        layout->placeNowRunLater(self);
        oweLayoutRun(layout);
    };
    // Placing again mostly gives the anchors the widget has: then the parent's layout runs only
    // if something else moved since its last run. New anchors go in with one run, not one per
    // anchor.
    const UIAnchorGroupPtr group = layout->getAnchorGroup(self);
    if (group && rulesOf(*group) == rules) {
        if (layout->hasPendingChanges())
            runLayout();
        return;
    }
    widget.clearOwnAnchors();
    {
        const UILayout::HeldUpdates held(*layout);
        for (const AnchorRule& rule : rules)
            widget.addAnchor(rule.anchored, rule.hookedId, rule.hooked);
    }
    runLayout();
}
