#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/color.h"
#include "framework/core/hash.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/saturatedsum.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/drawpooltype.h"
#include "framework/graphics/text/alignment.h"
#include "framework/graphics/text/fontdeclarations.h"
#include "framework/graphics/window/inputevent.h"
#include "framework/lua/luaobject.h"
#include "framework/ui/declarations.h"
#include "framework/ztml/declarations.h"

// A length of the CSS box model: how a width, height, offset or line height was given.
struct CssLength
{
    enum Unit : uint8_t
    {
        Auto = 0,
        FitContent = 1,
        Px = 2,
        Em = 3,
        Percent = 4,
    };

    Unit unit{ Auto };
    float value{ 0 };
    int computed{ 0 };
    bool needsComputing{ false };
    bool isSet{ false };
    // HTML layout generation in which `computed` was last resolved; 0 = never.
    int32_t generation{ 0 };
};

// Codes of the flex properties; the numbers are what styles and scripts see.
enum class FlexDirection : uint8_t
{
    Row = 0,
    RowReverse = 1,
    Column = 2,
    ColumnReverse = 3
};
enum class FlexWrap : uint8_t
{
    NoWrap = 0,
    Wrap = 1,
    WrapReverse = 2
};
enum class JustifyContent : uint8_t
{
    Start = 0,
    End = 1,
    Center = 2,
    SpaceBetween = 3,
    SpaceAround = 4,
    SpaceEvenly = 5
};
enum class AlignItems : uint8_t
{
    Stretch = 0,
    Start = 1,
    End = 2,
    Center = 3,
    Baseline = 4
};
enum class AlignContent : uint8_t
{
    Stretch = 0,
    Start = 1,
    End = 2,
    Center = 3,
    SpaceBetween = 4,
    SpaceAround = 5,
    SpaceEvenly = 6
};
enum class AlignSelf : uint8_t
{
    Auto = 0,
    Stretch = 1,
    Start = 2,
    End = 3,
    Center = 4,
    Baseline = 5
};

struct FlexBasis
{
    enum Unit : uint8_t
    {
        Auto = 0,
        Px = 1,
        Percent = 2,
        Content = 3,
    };

    Unit unit{ Auto };
    float value{ 0 };
};

// What the flex layout reads of a widget, copied in one go so that a pass sees one state.
struct FlexStyle
{
    DisplayType display{ DisplayType::Inline };
    PositionType position{ PositionType::Static };
    FlexDirection direction{ FlexDirection::Row };
    FlexWrap wrap{ FlexWrap::NoWrap };
    JustifyContent justifyContent{ JustifyContent::Start };
    AlignItems alignItems{ AlignItems::Stretch };
    AlignContent alignContent{ AlignContent::Stretch };
    int32_t rowGap{ 0 };
    int32_t columnGap{ 0 };
    int32_t order{ 0 };
    float grow{ 0 };
    float shrink{ 1 };
    FlexBasis basis;
    AlignSelf alignSelf{ AlignSelf::Auto };
    CssLength width;
    CssLength height;
    int32_t minWidth{ -1 };
    int32_t minHeight{ -1 };
    int32_t maxWidth{ -1 };
    int32_t maxHeight{ -1 };
    bool marginTopAuto{ false };
    bool marginBottomAuto{ false };
    bool marginLeftAuto{ false };
    bool marginRightAuto{ false };
};

// The one base class of every element of the user interface. Lives only in shared pointers and
// only on the logic thread (drawing may run on a worker while the logic thread waits).
class UIWidget : public LuaObject
{
public:
    UIWidget();
    ~UIWidget() override;

    UIWidgetPtr asUIWidget() { return std::static_pointer_cast<UIWidget>(shared_from_this()); }

    // ---- object, lifecycle and styles (uiwidget.cpp) ----------------------------------------
    const std::string& getId() const { return m_id; }
    void setId(const std::string& id);
    const std::string& getSource() const { return m_creatorSource; }
    bool isDestroyed() const { return hasFlag(FlagDestroyed); }
    void destroy();
    virtual bool isTextEdit() { return false; }

    void applyStyle(const ZTMLNodePtr& styleNode);
    void mergeStyle(const ZTMLNodePtr& styleNode);
    void setStyle(const std::string& styleName);
    void setStyleFromNode(const ZTMLNodePtr& styleNode);
    // Alike widgets share the tree: read it, never change it (mergeStyle makes a new one).
    const ZTMLNodePtr& getStyle() const { return m_style; }
    std::string getStyleName() const;
    bool isFirstOnStyle() const { return hasFlag(FlagFirstOnStyle); }

    // Other objects learn of the widget's destruction through these (run once, in destroy).
    void addNamedCallback(const std::string& name, std::function<void()> callback);
    void removeNamedCallback(const std::string& name);

    // Deepest nesting below a root that the tree accepts; keeps the recursive walks (destroy,
    // queries, drawing, states) within a bounded native stack whatever a ztui file nests.
    static constexpr int MAX_TREE_DEPTH = 200;

    // ---- tree and focus (uiwidgettree.cpp) ---------------------------------------------------
    void addChild(const UIWidgetPtr& child);
    void insertChild(int32_t index, const UIWidgetPtr& child);
    void removeChild(const UIWidgetPtr& child);
    void removeChildByIndex(int32_t index);
    void destroyChildren();
    void removeChildren();
    void hideChildren();
    void showChildren();
    void lowerChild(const UIWidgetPtr& child);
    void raiseChild(const UIWidgetPtr& child);
    void moveChildToIndex(const UIWidgetPtr& child, int32_t index);
    void reorderChildren(const std::vector<UIWidgetPtr>& childrens);
    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    void lock();
    void unlock();
    void lower();
    void raise();
    void focus();
    void focusChild(const UIWidgetPtr& child, Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate = false);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate = false);
    void setFocusByMouse();
    void setParent(const UIWidgetPtr& parent);
    void setEnabled(bool enabled);
    void setVisible(bool visible);
    void setFocusable(bool focusable);
    void hide() { setVisible(false); }
    void show() { setVisible(true); }
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();

    bool hasChild(const UIWidgetPtr& child) const;
    bool isChildLocked(const UIWidgetPtr& child) const;
    const UIWidgetPtr& getParent() const { return m_parent; }
    const UIWidgetPtr& getFocusedChild() const { return m_focusedChild; }
    UIWidgetPtr getLastChild() const { return m_children.empty() ? nullptr : m_children.back(); }
    const UIWidgetList& getChildren() const { return m_children; }
    int32_t getChildCount() const { return static_cast<int32_t>(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    int32_t getChildIndex(const UIWidgetPtr& child = nullptr) const;
    // Counts every child numbered anew as children come, go or move, and every child a search
    // by widget passes (logic thread only): the tree's share of the work of building and
    // changing lists, for tests to bound.
    static uint64_t childListSteps() { return s_childListSteps; }
    bool isHovered(bool includeChildren = false) const;
    bool isChildHovered() const;

    // ---- queries (uiwidgetqueries.cpp) --------------------------------------------------------
    UIWidgetPtr getRootParent();
    UIWidgetPtr getChildAfter(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildById(std::string_view childId) const;
    // Changes whenever getChildById could answer differently; unique across widgets, so that a
    // remembered answer is checked by the parent's address and this stamp.
    uint64_t getChildIdsStamp() const { return m_childIdsStamp; }
    UIWidgetPtr getChildByPos(const Point& childPos) const;
    UIWidgetPtr getChildByIndex(int32_t index) const;
    UIWidgetPtr getChildByState(Fw::WidgetState state) const;
    UIWidgetPtr getChildByStyleName(std::string_view styleName) const;
    UIWidgetPtr getNearestChild(const Point& point) const;
    UIWidgetPtr recursiveGetChildById(std::string_view id) const;
    UIWidgetPtr recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const;
    UIWidgetPtr recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const;
    UIWidgetList recursiveGetChildren() const;
    UIWidgetList recursiveGetChildrenByPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByMarginPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByState(Fw::WidgetState state) const;
    UIWidgetList recursiveGetChildrenByStyleName(std::string_view styleName) const;
    UIWidgetPtr backwardsGetWidgetById(std::string_view id);
    UIWidgetPtr getHoveredChild() const;
    UIWidgetPtr getNextWidget() const;
    UIWidgetPtr getPrevWidget() const;
    // HTML helpers: on a widget not built from HTML they give nil, an empty list or 0, and only
    // `html` changes anything (it still destroys the children).
    UIWidgetPtr querySelector(const std::string& selectors);
    UIWidgetList querySelectorAll(const std::string& selectors);
    UIWidgetPtr insert(int32_t index, const std::string& html);
    UIWidgetPtr prepend(const std::string& html) { return insert(1, html); }
    UIWidgetPtr append(const std::string& html);
    UIWidgetPtr html(const std::string& html);
    uint64_t remove(const std::string& selectors);

    // ---- geometry (uiwidgetgeometry.cpp) ------------------------------------------------------
    bool setRect(const Rect& rect);
    // A size reaching past int's range from where the widget stands ends at the limit.
    void resize(int width, int height) { setRect(Rect(getX(), getY(), width, height)); }
    void setSize(const Size& size) { resize(size.width(), size.height()); }
    void setRectWidth(int width) { resize(width, getHeight()); }
    void setRectHeight(int height) { resize(getWidth(), height); }
    void setX(int x) { move(x, getY()); }
    void setY(int y) { move(getX(), y); }
    void setPosition(const Point& pos) { move(pos.x, pos.y); }
    void setWidth(const std::string& cssLength);
    void setHeight(const std::string& cssLength);
    void setMinWidth(int minWidth);
    void setMaxWidth(int maxWidth);
    void setMinHeight(int minHeight);
    void setMaxHeight(int maxHeight);
    void setMinSize(const Size& minSize);
    void setMaxSize(const Size& maxSize);
    void setMarginTop(int margin);
    void setMarginRight(int margin);
    void setMarginBottom(int margin);
    void setMarginLeft(int margin);
    void setMarginTopAuto();
    void setMarginRightAuto();
    void setMarginBottomAuto();
    void setMarginLeftAuto();
    void setPaddingTop(int padding);
    void setPaddingRight(int padding);
    void setPaddingBottom(int padding);
    void setPaddingLeft(int padding);
    void setVirtualOffset(const Point& offset);
    void setLayout(const UILayoutPtr& layout);
    void updateLayout();
    void updateParentLayout();
    void addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void fill(std::string_view hookedWidgetId);
    void centerIn(std::string_view hookedWidgetId);
    void breakAnchors();
    void clearOwnAnchors();
    void bindRectToParent();

    const Rect& getRect() const { return m_rect; }
    Point getPosition() const { return m_rect.topLeft(); }
    int getX() const { return m_rect.x(); }
    int getY() const { return m_rect.y(); }
    int getWidth() const { return m_rect.width(); }
    int getHeight() const { return m_rect.height(); }
    Size getSize() const { return m_rect.size(); }
    Point getCenter() const;
    int getMinWidth() const { return m_minSize.width(); }
    int getMaxWidth() const { return m_maxSize.width(); }
    int getMinHeight() const { return m_minSize.height(); }
    int getMaxHeight() const { return m_maxSize.height(); }
    const Size& getMinSize() const { return m_minSize; }
    const Size& getMaxSize() const { return m_maxSize; }
    int getMarginTop() const { return m_margin.top; }
    int getMarginRight() const { return m_margin.right; }
    int getMarginBottom() const { return m_margin.bottom; }
    int getMarginLeft() const { return m_margin.left; }
    int getPaddingTop() const { return m_padding.top; }
    int getPaddingRight() const { return m_padding.right; }
    int getPaddingBottom() const { return m_padding.bottom; }
    int getPaddingLeft() const { return m_padding.left; }
    bool isMarginTopAuto() const { return m_marginAuto.top; }
    bool isMarginBottomAuto() const { return m_marginAuto.bottom; }
    bool isMarginLeftAuto() const { return m_marginAuto.left; }
    bool isMarginRightAuto() const { return m_marginAuto.right; }
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    Rect getChildrenRect() const;
    bool containsPoint(const Point& point) const { return m_rect.contains(point); }
    bool containsMarginPoint(const Point& point) const { return getMarginRect().contains(point); }
    bool containsPaddingPoint(const Point& point) const { return getPaddingRect().contains(point); }
    const Point& getVirtualOffset() const { return m_virtualOffset; }
    const UILayoutPtr& getLayout() const { return m_layout; }
    UIAnchorLayoutPtr getAnchoredLayout() const;
    bool hasAnchoredLayout() const { return getAnchoredLayout() != nullptr; }
    bool isAnchored() const;
    std::vector<Fw::AnchorEdge> getAnchors() const;
    Fw::AnchorEdge getAnchorType(Fw::AnchorEdge anchorType) const;

    // ---- small properties (uiwidgetproperties.cpp) --------------------------------------------
    void setClipping(bool clipping);
    void setPhantom(bool phantom) { setFlag(FlagPhantom, phantom); }
    void setDraggable(bool draggable) { setFlag(FlagDraggable, draggable); }
    void setFixedSize(bool fixed);
    void setOn(bool on);
    void setChecked(bool checked);
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }
    void setAutoRepeatDelay(uint16_t delay) { m_autoRepeatDelay = delay; }
    void setColor(const Color& color);
    void setBackgroundColor(const Color& color);
    void setOpacity(float opacity);
    void setRotation(float degrees);
    void setBackgroundDrawOrder(uint8_t order);
    void setImageDrawOrder(uint8_t order);
    void setIconDrawOrder(uint8_t order);
    void setBorderDrawOrder(uint8_t order);
    void setTextDrawOrder(uint8_t order);
    void setBackgroundOffsetX(int x);
    void setBackgroundOffsetY(int y);
    void setBackgroundOffset(const Point& pos);
    void setBackgroundWidth(int width);
    void setBackgroundHeight(int height);
    void setBackgroundSize(const Size& size);
    void setBackgroundRect(const Rect& rect);
    void setIconColor(const Color& color);
    void setIconOffsetX(int x);
    void setIconOffsetY(int y);
    void setIconOffset(const Point& pos);
    void setIconWidth(int width);
    void setIconHeight(int height);
    void setIconSize(const Size& size);
    void setIconRect(const Rect& rect);
    void setIconClip(const Rect& rect);
    void setIconAlign(Fw::AlignmentFlag align);
    void setBorderWidth(int width);
    void setBorderWidthTop(int width);
    void setBorderWidthRight(int width);
    void setBorderWidthBottom(int width);
    void setBorderWidthLeft(int width);
    void setBorderColor(const Color& color);
    void setBorderColorTop(const Color& color);
    void setBorderColorRight(const Color& color);
    void setBorderColorBottom(const Color& color);
    void setBorderColorLeft(const Color& color);
    void addSound(int kind, int sound);
    void setClickSound(int sound) { addSound(1, sound); }
    void removeSound(int kind);
    void playEventSound(int kind);
    // The sound service plays widget sounds through this (nothing until it installs one).
    static void setSoundPlayer(std::function<void(int)> player);

    bool isVisible() const { return !hasState(Fw::HiddenState); }
    bool isEnabled() const { return !hasState(Fw::DisabledState); }
    bool isExplicitlyEnabled() const { return hasFlag(FlagExplicitlyEnabled); }
    bool isExplicitlyVisible() const { return hasFlag(FlagExplicitlyVisible); }
    bool isActive() const { return hasState(Fw::ActiveState); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isPressed() const { return hasState(Fw::PressedState); }
    bool isFocusable() const { return hasFlag(FlagFocusable); }
    bool isPhantom() const { return hasFlag(FlagPhantom); }
    bool isDraggable() const { return hasFlag(FlagDraggable); }
    bool isFixedSize() const { return hasFlag(FlagFixedSize); }
    // Inline: the hover pass asks every widget of a page. The overflow goes first, as it sits
    // beside the flags and most page widgets do not clip.
    bool isClipping() const
    {
        return hasFlag(FlagClipping) || ((m_overflowType == OverflowType::Scroll || m_overflowType == OverflowType::Clip) && isOnHtml());
    }
    bool isOnHtml() const { return m_htmlNode != nullptr; }
    const HtmlNodePtr& getHtmlNode() const { return m_htmlNode; }
    void setHtmlNode(const HtmlNodePtr& node);
    uint32_t getHtmlDocumentId() const { return m_htmlDocumentId; }
    void setHtmlDocumentId(uint32_t id) { m_htmlDocumentId = id; }
    // Where the next child built under this widget goes (1-based); -1 for the end.
    int32_t getInsertIndex() const { return m_insertIndex; }
    // False for helpers the HTML layer adds (the scroll bar): the size and placement passes skip them.
    bool isInHtmlFlow() const { return m_inHtmlFlow; }
    void setInHtmlFlow(bool inFlow) { m_inHtmlFlow = inFlow; }
    bool hasEventListener(uint8_t mask) const { return (m_eventListeners & mask) != 0; }
    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }
    const Point& getLastClickPosition() const { return m_lastClickPosition; }
    uint16_t getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    const Color& getColor() const { return m_color; }
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    float getOpacity() const { return m_opacity; }
    float getRotation() const { return m_rotation; }
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    int getBackgroundOffsetX() const { return m_backgroundRect.x(); }
    int getBackgroundOffsetY() const { return m_backgroundRect.y(); }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int getBackgroundWidth() const { return m_backgroundRect.width(); }
    int getBackgroundHeight() const { return m_backgroundRect.height(); }
    Size getBackgroundSize() const { return m_backgroundRect.size(); }
    const Color& getIconColor() const { return m_iconColor; }
    int getIconOffsetX() const { return m_iconOffset.x; }
    int getIconOffsetY() const { return m_iconOffset.y; }
    const Point& getIconOffset() const { return m_iconOffset; }
    int getIconWidth() const { return m_iconRect.width(); }
    int getIconHeight() const { return m_iconRect.height(); }
    Size getIconSize() const { return m_iconRect.size(); }
    const Rect& getIconRect() const { return m_iconRect; }
    const Rect& getIconClip() const { return m_iconClip; }
    Fw::AlignmentFlag getIconAlign() const { return m_iconAlign; }
    const Color& getBorderTopColor() const { return m_borderColor.top; }
    const Color& getBorderRightColor() const { return m_borderColor.right; }
    const Color& getBorderBottomColor() const { return m_borderColor.bottom; }
    const Color& getBorderLeftColor() const { return m_borderColor.left; }
    int getBorderTopWidth() const { return m_borderWidth.top; }
    int getBorderRightWidth() const { return m_borderWidth.right; }
    int getBorderBottomWidth() const { return m_borderWidth.bottom; }
    int getBorderLeftWidth() const { return m_borderWidth.left; }
    uint8_t getBackgroundDrawOrder() const { return m_backgroundDrawOrder; }
    uint8_t getImageDrawOrder() const { return m_imageDrawOrder; }
    uint8_t getIconDrawOrder() const { return m_iconDrawOrder; }
    uint8_t getBorderDrawOrder() const { return m_borderDrawOrder; }
    uint8_t getTextDrawOrder() const { return m_textDrawOrder; }
    const std::unordered_map<int, int>& getSounds() const { return m_sounds; }

    // ---- CSS codes kept for the HTML layer (uiwidgetcss.cpp) ---------------------------------
    void setDisplay(DisplayType display);
    DisplayType getDisplay() const { return m_displayType; }
    void setOverflow(const std::string& overflow);
    OverflowType getOverflow() const { return m_overflowType; }
    // The scroll bar made for overflow "scroll" (null without one); one per widget, reused.
    UIWidgetPtr getHtmlScrollBar() const { return m_htmlScrollBar.lock(); }
    void setPositionType(PositionType type);
    PositionType getPositionType() const { return m_positionType; }
    void setFloat(FloatType type);
    FloatType getFloat() const { return m_floatType; }
    JustifyItemsType getJustifyItems() const { return m_justifyItems; }
    const CssLength& getLineHeight() const { return m_lineHeight; }
    const CssLength& getCssOffsetTop() const { return m_cssOffset.top; }
    const CssLength& getCssOffsetRight() const { return m_cssOffset.right; }
    const CssLength& getCssOffsetBottom() const { return m_cssOffset.bottom; }
    const CssLength& getCssOffsetLeft() const { return m_cssOffset.left; }
    void setClear(ClearType type);
    void setJustifyItems(JustifyItemsType type);
    // "top-left", "center", ... as alignment bits for the HTML placement pass; "auto" is 0.
    void setPlacement(const std::string& placement);
    Fw::AlignmentFlag getPlacement() const { return m_placement; }
    const std::string& getHtmlId() const { return m_htmlId; }
    void setCssOffset(std::string_view side, const std::string& value);
    void parseCssValue(const std::string& value);
    // False when the text is no size (an error names it); HTML widgets take every text.
    bool applyCssSize(bool width, const std::string& cssLength);
    // setWidth and setHeight: store the length, then resolve it.
    void setCssSize(bool width, const std::string& cssLength);
    void resolveCssSize(bool width, CssLength::Unit unit, float value);
    // A pixel size of an HTML widget takes the padding of its axis in: a padding change resolves it again.
    void resolvePixelSizeAgain(bool width);
    void updateHtmlAutoSize(bool relayoutSiblings);
    void scheduleHtmlUpdate(uint64_t bits);
    // Ancestors sized by their content measure again after this widget's content changed.
    void scheduleParentHtmlUpdate();
    // The placement pass: turns CSS flow into anchors in the parent's anchor layout.
    void updateHtmlLayout();
    // A fresh "html_<n>" id, and the node's "id" attribute as widget id unless another element
    // of the document answers to it.
    void assignHtmlId();
    void notifyFlexParent(bool verticalMargin);
    UIWidgetPtr getPositioningParent();
    const CssLength& getCssWidth() const { return m_cssWidth; }
    const CssLength& getCssHeight() const { return m_cssHeight; }
    bool isFlexRunning() const { return m_flexRunning; }

    // ---- flex (uiwidgetflex.cpp, uiwidgetflexlayout.cpp) --------------------------------------
    // Container properties relayout the widget itself, item properties its parent.
    void setFlexDirection(FlexDirection direction);
    void setFlexWrap(FlexWrap wrap);
    void setJustifyContent(JustifyContent justify);
    void setAlignItems(AlignItems align);
    void setAlignContent(AlignContent align);
    void setRowGap(int gap);
    void setColumnGap(int gap);
    void setGap(int rowGap, int columnGap);
    void setOrder(int order);
    void setFlexGrow(float grow);
    void setFlexShrink(float shrink);
    void setFlexBasis(const FlexBasis& basis);
    void setAlignSelf(AlignSelf align);
    // The "flex" shorthand: "auto", "none", or grow, shrink and basis in that order.
    void setFlex(std::string_view value);
    FlexDirection getFlexDirection() const { return m_flexDirection; }
    FlexWrap getFlexWrap() const { return m_flexWrap; }
    JustifyContent getJustifyContent() const { return m_justifyContent; }
    AlignItems getAlignItems() const { return m_alignItems; }
    AlignContent getAlignContent() const { return m_alignContent; }
    int getRowGap() const { return m_rowGap; }
    int getColumnGap() const { return m_columnGap; }
    int getOrder() const { return m_order; }
    float getFlexGrow() const { return m_flexGrow; }
    float getFlexShrink() const { return m_flexShrink; }
    const FlexBasis& getFlexBasis() const { return m_flexBasis; }
    AlignSelf getAlignSelf() const { return m_alignSelf; }
    const FlexStyle& snapshotFlexStyle();
    // Places the children of a flex or inline-flex widget; logic thread only.
    void layoutFlex();
    // Brings the widget's own size up to date with its content.
    void refreshHtmlSize();

    // ---- states and deferred updates (uiwidgetstates.cpp) -------------------------------------
    void updateState(Fw::WidgetState state, bool value = false);
    void updateStates();
    bool hasState(Fw::WidgetState state) const { return state != Fw::InvalidState && (m_states & state) != 0; }
    int32_t getStates() const { return m_states; }
    void updateStyle();
    void updateChildrenIndexStates();
    void move(int x, int y);
    virtual void setShader(const std::string& name);
    virtual bool hasShader() { return m_shader != nullptr; }
    const PainterShaderProgramPtr& getShader() const { return m_shader; }
    void disableUpdateTemporarily();
    const ZTMLNodePtr& getStateStyle() const { return m_stateStyle; }
    // "hover" → HoverState; InvalidState for unknown names.
    static Fw::WidgetState translateState(std::string_view name);

    // ---- events (uiwidgetevents.cpp) ----------------------------------------------------------
    bool propagateOnKeyText(const std::string& keyText);
    bool propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers);
    bool propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    bool propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers);
    bool collectWidgetsAt(const Point& position, UIWidgetList& list, bool checkContainsPoint);
    bool collectWidgetsForMove(const Point& position, UIWidgetList& list);
    void setEventListener(uint8_t kind);
    void removeEventListener(uint8_t kind);
    std::string getTextByPos(const Point& point) const;

    // ---- drawing (uiwidgetdraw.cpp) -----------------------------------------------------------
    virtual void draw(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void drawSelf(DrawPoolType drawPane);
    virtual void drawChildren(const Rect& visibleRect, DrawPoolType drawPane);

    // ---- image and icon (uiwidgetimage.cpp) ---------------------------------------------------
    void setImageSource(std::string_view source, bool base64 = false);
    const std::string& getImageSource() const { return m_imageSource; }
    void setImageClip(const Rect& clipRect);
    void setImageOffsetX(int x);
    void setImageOffsetY(int y);
    void setImageOffset(const Point& pos);
    void setImageWidth(int width);
    void setImageHeight(int height);
    void setImageSize(const Size& size);
    void setImageRect(const Rect& rect);
    virtual void setImageColor(const Color& color);
    void setImageFixedRatio(bool fixedRatio);
    void setImageRepeated(bool repeated);
    void setImageSmooth(bool smooth) { setFlag(FlagImageSmooth, smooth); }
    void setImageAutoResize(bool autoResize) { setFlag(FlagImageAutoResize, autoResize); }
    void setImageBorderTop(int border);
    void setImageBorderRight(int border);
    void setImageBorderBottom(int border);
    void setImageBorderLeft(int border);
    void setImageBorder(int border);
    void setIcon(const std::string& iconFile);
    void resetImageCache();
    // A widget without a size, or one that follows its image, takes the image texture's size.
    void adoptImageTextureSize();
    const Rect& getImageClip() const { return m_imageClipRect; }
    int getImageOffsetX() const { return m_imageRect.x(); }
    int getImageOffsetY() const { return m_imageRect.y(); }
    Point getImageOffset() const { return m_imageRect.topLeft(); }
    int getImageWidth() const { return m_imageRect.width(); }
    int getImageHeight() const { return m_imageRect.height(); }
    Size getImageSize() const { return m_imageRect.size(); }
    const Rect& getImageRect() const { return m_imageRect; }
    const Color& getImageColor() const { return m_imageColor; }
    bool isImageFixedRatio() const { return hasFlag(FlagImageFixedRatio); }
    bool isImageSmooth() const { return hasFlag(FlagImageSmooth); }
    bool isImageAutoResize() const { return hasFlag(FlagImageAutoResize); }
    int getImageBorderTop() const { return m_imageBorder.top; }
    int getImageBorderRight() const { return m_imageBorder.right; }
    int getImageBorderBottom() const { return m_imageBorder.bottom; }
    int getImageBorderLeft() const { return m_imageBorder.left; }
    int getImageTextureWidth() const;
    int getImageTextureHeight() const;
    // ---- end image and icon ---

    // ---- text (uiwidgettext.cpp) --------------------------------------------------------------
    virtual void updateText();
    void setText(std::string_view text, bool dontFireLuaCall = false);
    void clearText() { setText(""); }
    void resizeToText();
    void setTextAlign(Fw::AlignmentFlag align);
    void setTextOffset(const Point& offset);
    void setTextWrap(bool textWrap);
    void setTextAutoResize(bool textAutoResize);
    void setTextVerticalAutoResize(bool textAutoResize);
    void setTextHorizontalAutoResize(bool textAutoResize);
    void setFont(std::string_view fontName);
    void setFontScale(float scale);
    void setTTFFont(std::string_view file, int fontSize, int strokeWidth, const Color& strokeColor);
    void setStroke(int width, const Color& color);
    void setTextOverflowLength(uint16_t length);
    void setTextOverflowCharacter(const std::string& character);
    const std::string& getText() const { return m_text; }
    const std::string& getDrawText() const { return m_drawText; }
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }
    const Point& getTextOffset() const { return m_textOffset; }
    std::string getFont() const;
    const BitmapFontPtr& getFontPtr() const { return m_font; }
    Size getTextSize() const;
    bool isTextWrap() const { return hasFlag(FlagTextWrap); }
    virtual void onTextChange(const std::string& text, const std::string& oldText);
    virtual void onFontChange(const std::string& font);
    // "{text, colour}" spans give their text its own colour; the rest keeps the widget's.
    void setColoredText(std::string_view coloredText, bool dontFireLuaCall = false);
    // ---- end text ---

    // ---- virtual event handlers (uiwidgetevents.cpp) -------------------------------------------
    virtual void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos);
    virtual bool onKeyText(const std::string& keyText);
    virtual bool onKeyDown(uint8_t keyCode, int keyboardModifiers);
    virtual bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    virtual bool onKeyUp(uint8_t keyCode, int keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    virtual void onTextHoverChange(const std::string& text, bool hovered);

protected:
    // Derived classes read their own style properties here.
    virtual void parseCustomStyle(const ZTMLNodePtr& /*styleNode*/) { }

    // ---- style readers (uiwidgetbasestyle.cpp, uiwidgetimage.cpp, uiwidgettext.cpp) -----------
    void parseBaseStyle(const ZTMLNodePtr& styleNode);
    void parseImageStyle(const ZTMLNodePtr& styleNode);
    void parseTextStyle(const ZTMLNodePtr& styleNode);

    // Drawing elements, each recorded under its own draw order.
    void drawBackground(const Rect& screenCoords);
    void drawBorder(const Rect& screenCoords);
    void drawImage(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    void drawText(const Rect& screenCoords);
    // Records a run of plain boxes gathered among siblings, layer by layer when they are apart.
    static void drawPlainBoxes(std::span<UIWidget* const> boxes);

    // Asks the foreground UI pool to draw its next frame.
    static void repaint();
    // Tells the UI that what the tree draws changed: the next frame records it again.
    static void invalidateDrawing();
    // Whether the widget's drawing may change with time alone, so that frames in which nothing
    // changed still draw it again: a subclass draws by itself unless it says otherwise.
    virtual bool hasLiveDrawing() const;
    // A shader or an animated image or icon: what makes any widget's drawing change with time.
    bool hasAnimatedLook() const;
    // Whether the widget draws nothing but its background and border, both inside its own
    // rectangle: such siblings that do not overlap may be recorded layer by layer.
    bool isPlainBox() const;

public:
    // The flag word; bits not listed here belong to text and image state.
    enum Flag : uint64_t
    {
        FlagTextWrap = 0x1,
        FlagTextVerticalAutoResize = 0x2,
        FlagTextHorizontalAutoResize = 0x4,
        FlagTextProperty = 0x8,
        FlagExplicitlyEnabled = 0x10,
        FlagExplicitlyVisible = 0x20,
        FlagFocusable = 0x40,
        FlagFixedSize = 0x80,
        FlagPhantom = 0x100,
        FlagDraggable = 0x200,
        FlagDestroyed = 0x400,
        FlagClipping = 0x800,
        FlagCustomId = 0x1000,
        FlagGeometryEventsPending = 0x2000,
        FlagMovePending = 0x4000,
        FlagStyleApplying = 0x8000,
        FlagStyleUpdatePending = 0x10000,
        FlagFirstOnStyle = 0x20000,
        FlagImageBorder = 0x40000,
        FlagImageFixedRatio = 0x80000,
        FlagImageRepeated = 0x100000,
        FlagImageSmooth = 0x200000,
        FlagImageAutoResize = 0x400000,
        FlagImageProperty = 0x800000,
        FlagChildIndexStatesPending = 0x1000000,
        FlagUpdateDisabledTemporarily = 0x2000000,
        FlagHtmlRelayoutQueued = 0x4000000,
        FlagHtmlSizeRefreshQueued = 0x8000000,
        // Set when a child without an HTML node may be among the children; cleared by a
        // geometry change that finds none (see onGeometryChange).
        FlagMayHavePlainChildren = 0x10000000,
        HtmlLayoutPending = FlagHtmlRelayoutQueued,
        HtmlSizePending = FlagHtmlSizeRefreshQueued,
    };
    static constexpr uint64_t DEFAULT_FLAGS = 0x20070;

    bool hasFlag(uint64_t mask) const { return (m_flags & mask) != 0; }
    void setFlag(uint64_t mask, bool on)
    {
        if (on)
            m_flags |= mask;
        else
            m_flags &= ~mask;
    }
    uint64_t getFlags() const { return m_flags; }

    // Four sides of a box, in CSS order.
    template<typename T>
    struct Sides
    {
        T top{};
        T right{};
        T bottom{};
        T left{};
    };

protected:
    friend class UIManager;
    friend class UILayout;
    friend class FlexLayoutPass;
    friend class HtmlLayout;
    friend struct HtmlTableSizes;

    // A computed style property of the widget's HTML node; "" without one.
    std::string getHtmlStyle(std::string_view property) const;

    // updateLayout; with `changedChild`, asked for by a child whose placement changed, which the
    // layout may serve later (UILayout::childChanged).
    void runLayouts(const UIWidgetPtr& changedChild);

    // ---- inner destruction and tree bookkeeping (uiwidget.cpp, uiwidgettree.cpp) ------------
    void internalDestroy();
    // What destroying the widget reads first, fetched while the one before it is destroyed.
    void prefetchForDestroy() const;
    void renumberChildren(size_t from, size_t to);
    // Takes the child from its former parent into this widget's list at the 1-based `index`
    // (counted from the end when 0 or below; at the end without one), with its id, numbering,
    // parent link and layout.
    void attachChild(const UIWidgetPtr& child, std::optional<int32_t> index);
    // False (with an error logged) when the child would close a cycle or nest too deep.
    bool canAdoptChild(const UIWidgetPtr& child);
    // The child's place in the list, found from its index when that is up to date; none when it
    // is not a child.
    std::optional<size_t> findChild(const UIWidgetPtr& child) const;
    // The 1-based place among `parent`'s children that this widget's number gives, −1 when it
    // has none; and its place among its own parent's children.
    int32_t indexIn(const UIWidget& parent) const { return m_childNumber == NO_CHILD_NUMBER ? -1 : m_childNumber - parent.m_childNumberBase; }
    int32_t ownIndex() const { return m_parent ? indexIn(*m_parent) : -1; }
    // Numbers the children after one was inserted at (`shift` 1) or erased from (−1) `position`:
    // the ones before it keep their places, the ones behind move; the shorter side is renumbered.
    void renumberShifted(size_t position, int32_t shift);
    void collectChildren(UIWidgetList& list) const;
    void collectChildrenByPos(const Point& pos, bool byMargin, UIWidgetList& list) const;
    void collectChildrenByState(Fw::WidgetState state, UIWidgetList& list) const;
    void collectChildrenByStyleName(std::string_view styleName, UIWidgetList& list) const;
    // Gives a new stamp after every change to the children's ids.
    void childIdsChanged();
    // ---- end tree bookkeeping ---

    // ---- deferred geometry events (uiwidgetevents.cpp) ----------------------------------------
    void fireGeometryEvents(const Rect& oldRect);
    // A widget whose geometry events are queued is held by its parent's list, not by the queue:
    // before it leaves that list (removed, destroyed) the queue takes a reference of its own, so
    // that the events still run as queued (uiwidgetgeometry.cpp).
    void holdQueuedGeometryEvents();
    // The destructor's side: a widget freed without leaving the tree by its functions (only
    // test fixtures do that) drops its queued events instead of leaving a dangling entry.
    void forgetQueuedGeometryEvents();
    bool isHeldByParent() const;
    // The vertical scroll bar of overflow "scroll", placed beside the widget in its parent.
    void createHtmlScrollBar();
    // ---- end deferred geometry events ---

    // What a relayout reads of every widget sits together in front of the drawing fields, with
    // which it shares the rectangle and the flags: a page of a few thousand widgets outgrows
    // the caches, so each line a widget spreads its layout state over is a miss per widget in
    // every pass.
    UIWidgetPtr m_parent;
    UIWidgetList m_children;
    HtmlNodePtr m_htmlNode;
    UILayoutPtr m_layout;
    // A child's 1-based place is its number less its parent's number base: a list that grows or
    // shrinks at its front moves the base instead of renumbering every child behind. 32 bits: a
    // flat list may hold more children than 16 bits count.
    static constexpr int32_t NO_CHILD_NUMBER = std::numeric_limits<int32_t>::min();
    static inline uint64_t s_childListSteps = 0;
    int32_t m_childNumber{ NO_CHILD_NUMBER };
    int32_t m_childNumberBase{ 0 };
    uint8_t m_eventListeners{ 0 };
    PositionType m_positionType{ PositionType::Static };
    // The widget's entry in the queue of geometry events while FlagGeometryEventsPending is set.
    uint32_t m_geometryEventSlot{ 0 };
    Size m_minSize{ -1, -1 };
    Size m_maxSize{ -1, -1 };
    FloatType m_floatType{ FloatType::None };
    bool m_flexRunning{ false };
    bool m_inHtmlFlow{ true };
    CssLength m_cssWidth;
    CssLength m_cssHeight;
    Sides<int32_t> m_margin;
    Sides<int32_t> m_padding;
    Sides<bool> m_marginAuto;
    std::string m_text;
    Rect m_rect;
    // What drawing reads of every widget in every frame sits together: a frame walks a whole
    // tree of widgets far bigger than the caches.
    uint64_t m_flags{ DEFAULT_FLAGS };
    PainterShaderProgramPtr m_shader;
    uint8_t m_backgroundDrawOrder{ 0 };
    uint8_t m_imageDrawOrder{ 0 };
    uint8_t m_iconDrawOrder{ 0 };
    uint8_t m_borderDrawOrder{ 0 };
    uint8_t m_textDrawOrder{ 0 };
    DisplayType m_displayType{ DisplayType::Inline };
    // Read by isClipping: drawing and the hover pass.
    OverflowType m_overflowType{ OverflowType::Hidden };
    Color m_color{ Color::white };
    Color m_backgroundColor{ Color::alpha };
    Rect m_backgroundRect;
    TexturePtr m_iconTexture;
    Sides<Color> m_borderColor{ Color::black, Color::black, Color::black, Color::black };
    Sides<int32_t> m_borderWidth;
    float m_opacity{ 1.0f };
    float m_rotation{ 0.0f };
    TexturePtr m_imageTexture;
    std::string m_drawText;
    BitmapFontPtr m_font;
    Point m_virtualOffset;

    std::string m_id;
    std::string m_htmlId;
    ZTMLNodePtr m_style;
    std::string m_creatorSource;

    // CSS layout state of the HTML layer.
    // (The position, float, width, height and flex-run state sit with the relayout fields.)
    DisplayType m_rememberedDisplay{ DisplayType::Inline };
    ClearType m_clearType{ ClearType::None };
    JustifyItemsType m_justifyItems{ JustifyItemsType::None };
    CssLength m_lineHeight;
    Sides<CssLength> m_cssOffset;
    std::weak_ptr<UIWidget> m_htmlScrollBar;
    FlexDirection m_flexDirection{ FlexDirection::Row };
    FlexWrap m_flexWrap{ FlexWrap::NoWrap };
    JustifyContent m_justifyContent{ JustifyContent::Start };
    AlignItems m_alignItems{ AlignItems::Stretch };
    AlignContent m_alignContent{ AlignContent::Stretch };
    AlignSelf m_alignSelf{ AlignSelf::Auto };
    int32_t m_rowGap{ 0 };
    int32_t m_columnGap{ 0 };
    int32_t m_order{ 0 };
    float m_flexGrow{ 0 };
    float m_flexShrink{ 1 };
    FlexBasis m_flexBasis;
    FlexStyle m_flexStyle;
    Fw::AlignmentFlag m_placement{ Fw::AlignNone };
    uint32_t m_htmlDocumentId{ 0 };
    // updateHtmlAutoSize queued every child for placement while the children stamp and the count
    // of widgets that left the relayout queue stood at these: while they stand, the children wait
    // still, and queueing them again changes nothing.
    uint64_t m_htmlChildrenQueuedStamp{ 0 };
    uint64_t m_htmlChildrenQueuedLeaves{ 0 };
    // Widgets taken out of the relayout queue so far (their pending flags cleared).
    static inline uint64_t s_htmlQueueLeaves = 0;

    UIWidgetList m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    absl::flat_hash_map<std::string, UIWidgetPtr, stdext::string_hash, std::equal_to<>> m_childrenById;
    uint64_t m_childIdsStamp;
    std::unordered_map<std::string, std::function<void()>> m_namedCallbacks;
    int32_t m_insertIndex{ -1 };
    int64_t m_clickTimerStart{ 0 };
    bool m_clickTimerStopped{ true };
    Fw::FocusReason m_lastFocusReason{ Fw::ActiveFocusReason };
    Fw::AutoFocusPolicy m_autoFocusPolicy{ Fw::AutoFocusLast };
    ZTMLNodePtr m_stateStyle;
    int32_t m_states{ 0 };
    Color m_iconColor{ Color::white };
    Rect m_iconRect;
    Rect m_iconClip;
    Point m_iconOffset;
    Fw::AlignmentFlag m_iconAlign{ Fw::AlignNone };
    uint16_t m_autoRepeatDelay{ 500 };
    Point m_lastClickPosition;
    std::unordered_map<int, int> m_sounds;

    // ---- image state (uiwidgetimage.cpp) ------------------------------------------------------
    CoordsBufferPtr m_imageCoordsBuffer;
    Rect m_imageCachedScreenCoords;
    // What could be seen when tiles were built: they cover only that part of the image.
    Rect m_imageCachedView;
    std::string m_imageSource;
    Rect m_imageClipRect;
    Rect m_imageRect;
    Color m_imageColor{ Color::white };
    Sides<int32_t> m_imageBorder;
    // The texture's atlas placement when the coordinates were built; a move rebuilds them.
    const AtlasRegion* m_imageCachedAtlasRegion{ nullptr };
    // Own frame position of an animated image with individual animation.
    uint32_t m_imageAnimationFrame{ 0 };
    int64_t m_imageAnimationStart{ 0 };
    // ---- end image state ---

    // ---- text state (uiwidgettext.cpp) --------------------------------------------------------
    // (The text itself sits with the relayout fields: the size pass asks whether there is one.)
    Fw::AlignmentFlag m_textAlign{ Fw::AlignCenter };
    Point m_textOffset;
    std::string m_textOverflowCharacter{ "..." };
    float m_fontScale{ 1.0f };
    uint16_t m_textOverflowLength{ 0 };
    Size m_textSize{ 0, 0 };
    std::vector<Point> m_glyphsPositions;
    int32_t m_textWrapWidth{ -1 };
    // The style's line-breaking rules (TextWrapOptions fields, kept apart to keep its header out).
    int32_t m_textWordBreak{ 0 };
    int32_t m_textOverflowWrap{ 1 };
    int32_t m_textHyphens{ 1 };
    std::string m_textLang;
    CoordsBufferPtr m_textCoordsBuffer;
    Rect m_textCachedScreenCoords;
    const AtlasRegion* m_textAtlasRegion{ nullptr };
    // The arguments of the last setTTFFont, so that setStroke can make the font again.
    int32_t m_ttfStrokeWidth{ 0 };
    Color m_ttfStrokeColor{ Color::black };
    std::string m_ttfPath;
    std::string m_ttfName;
    int32_t m_ttfSize{ 0 };

    // Coloured runs and text events (uiwidgetcoloredtext.cpp).
    struct TextEventRecord
    {
        std::string text;
        int32_t start{ 0 }; // byte range [start, end) of the text
        int32_t end{ 0 };
        bool noUnderline{ false };
    };
    struct ColorCoords
    {
        Color color;
        CoordsBufferPtr coords;
    };
    // The piece without its text-event markup; a record for each marked run, placed as if the
    // piece began at `offset` of the text.
    std::string takeTextEvents(std::string_view piece, int32_t offset);
    void parseTextEvents();
    // Screen rectangle of each byte of the drawn text, then the regions built from them.
    virtual void updateTextGlyphRects();
    void buildTextLayout();
    // The same, with each text index's place in the drawn text given (empty: the same index).
    void buildTextLayout(const std::vector<size_t>& textToDrawn);
    // Any thread that draws the widget: only the given buffers are written.
    void updateColoredTextCoords(const Rect& textRect, std::vector<ColorCoords>& colorCoords) const;
    void fillTextCoords(const Rect& screenCoords, CoordsBuffer& coords, std::vector<ColorCoords>& colorCoords) const;
    void addTextCoords(const TexturePtr& texture, const CoordsBufferPtr& coords, const std::vector<ColorCoords>& colorCoords) const;
    // Index of the colour's buffer in the colour coordinates, a new buffer for a new colour.
    static size_t colorCoordsIndex(std::vector<ColorCoords>& colorCoords, const Color& color);
    // The text-event underline dashes, in the widget colour.
    void drawTextEventUnderline();
    // Runs that carry the default text colour follow the widget colour (called by setColor).
    void recolorDefaultTextRuns(const Color& color);
    TextColorRuns m_textColorRuns;
    TextColorRuns m_drawTextColorRuns;
    Color m_defaultTextColor{ Color::white };
    std::vector<ColorCoords> m_colorCoordsBuffers;
    std::vector<TextEventRecord> m_textEvents;
    std::vector<Rect> m_textGlyphRects;
    CoordsBufferPtr m_textUnderlineCoords;
    // ---- end text state ---

    // ---- text-event regions (uiwidgetevents.cpp) ----------------------------------------------
    struct TextEventRegion
    {
        Rect rect;
        std::string text;
    };
    std::vector<TextEventRegion> m_textEventRegions;
    // ---- end text-event regions ---
};
