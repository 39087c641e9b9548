#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpooltype.h"
#include "framework/ui/declarations.h"
#include "framework/ztml/declarations.h"

struct InputEvent;
class ScheduledEvent;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

// The widget tree's owner (g_ui): routes window input to widgets, tracks hover, press, drag
// and the receivers of mouse and keyboard, records the UI pool, and keeps the ztui styles.
// Logic thread only.
class UIManager
{
public:
    void init();
    void terminate();

    void resize(const Size& size);
    // The window size in pixels (not scaled): render draws the UI pool over all of it.
    void setWindowSize(const Size& size);
    // Records the pool. A foreground frame in which no widget changed what it draws records
    // only the widgets whose drawing changes with time, and the rest as the last frame drew
    // it; with none of them, it keeps the pool's last picture and records nothing.
    void render(DrawPoolType drawPane);
    // Widgets call this whenever what they draw changes.
    void invalidateDrawing() { m_drawingChanged = true; }
    // A widget whose drawing changes with time alone (an animation, a caret, a shader, a
    // subclass that draws by itself) draws between these in a foreground frame.
    void beginLiveDrawing(UIWidget& widget, const Rect& visibleRect);
    void endLiveDrawing();
    void inputEvent(const InputEvent& event);

    void updateHoveredWidget(bool now = false);
    void updateHoveredText(bool now = false);
    void updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos = {}, bool fireClicks = true);
    void updatePressedWidgets(const UIWidgetList& newPressedWidgets, const Point& clickedPos = {}, bool fireClicks = true);
    bool updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos = {});

    void onWidgetPresenceChange(const UIWidgetPtr& widget);
    void onWidgetDestroy(const UIWidgetPtr& widget);

    // ztui files and widget creation (uimanagerztui.cpp)
    void clearStyles();
    bool importStyle(const std::string& fileName, bool checkDeviceStyles = true);
    ZTMLNodePtr getStyle(std::string_view styleName);
    std::string getStyleName(std::string_view styleName);
    std::string getStyleClass(std::string_view styleName);
    UIWidgetPtr loadUI(const std::string& file, const UIWidgetPtr& parent);
    UIWidgetPtr loadUIFromString(const std::string& data, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& file);
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    UIWidgetPtr createWidgetFromZTML(const ZTMLNodePtr& widgetNode, const UIWidgetPtr& parent);

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    void setDebugBoxesDrawing(bool enabled)
    {
        m_drawDebugBoxes = enabled;
        invalidateDrawing();
    }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }
    const std::string& getHoveredText() const { return m_hoveredText; }
    const std::unordered_map<std::string, std::string>& getVariables() const { return m_variables; }

private:
    // A widget whose drawing changes with time, where the tree drew it.
    struct LiveDrawing
    {
        std::weak_ptr<UIWidget> widget;
        Rect visibleRect;
        DrawPool::Context context;
    };

    // Records the whole tree, keeping what it draws around its live widgets.
    void recordTree(DrawPool& pool);
    // Records the kept stretches again, with the live widgets drawn anew between them.
    void recordLiveDrawings(DrawPool& pool);
    bool canRecordLiveDrawingsOnly(const DrawPool& pool) const;
    void recordFrame(DrawPoolType drawPane, const std::function<void()>& draw);
    DrawPool::Stretch& keptStretch(size_t index);

    void runHoverUpdate();
    void runHoveredTextUpdate();
    void checkDestroyedWidgets();
    void importStyleFromZTML(const ZTMLNodePtr& styleNode);
    // Makes, attaches and styles the widget of a declaration and, in turn, those of its child
    // declarations, each appended to `built`; throws as createWidgetFromZTML does, leaving what
    // it built to the caller.
    UIWidgetPtr buildWidgetFromZTML(const ZTMLNodePtr& widgetNode, const UIWidgetPtr& parent, std::vector<UIWidgetPtr>& built);
    void importStylesFromDocument(const ZTMLDocumentPtr& document);
    ZTMLNodePtr getMainWidgetNode(const ZTMLDocumentPtr& document);
    // Imports the declarations and variables of a layout document; returns its main widget node.
    ZTMLNodePtr importLayoutDocument(const ZTMLDocumentPtr& document);
    // Replaces the main widget node with the one of a variant file, when that file exists.
    void applyLayoutVariant(const std::string& file, const std::string& shortName, bool device, ZTMLNodePtr& widgetNode);

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    UIWidgetList m_hoveredWidgets;
    // The widgets of m_hoveredWidgets: a page under the pointer puts thousands of widgets on it,
    // which the hover pass and each destroyed widget look for.
    std::unordered_set<const UIWidget*> m_hoveredSet;
    UIWidgetList m_pressedWidgets;
    bool m_hoverUpdateScheduled{ false };
    bool m_drawDebugBoxes{ false };
    bool m_hoverTextUpdateScheduled{ false };
    bool m_drawingChanged{ true };
    // From the last recording of the whole tree: its live widgets in drawing order, and what it
    // drew before, between and after them (kept only when there are live widgets).
    std::vector<LiveDrawing> m_liveDrawings;
    std::vector<std::unique_ptr<DrawPool::Stretch>> m_keptStretches;
    // The kept stretches stand for the tree: every live widget had a context to draw in again.
    bool m_liveDrawingsKept{ false };
    // The atlas generation the kept stretches were drawn in.
    uint64_t m_keptAtlasGeneration{ 0 };
    // The pool's surface size they were drawn for: tiles are cut to it.
    Size m_keptSurfaceSize;
    // While the whole tree records: the pool keeping stretches, and how deep in live widgets.
    DrawPool* m_keepingPool{ nullptr };
    int m_liveDepth{ 0 };
    std::unordered_map<std::string, ZTMLNodePtr> m_styles;
    std::unordered_map<std::string, std::string> m_variables;
    std::string m_hoveredText;
    UIWidgetList m_destroyedWidgets;
    ScheduledEventPtr m_checkEvent;
    Size m_windowSize;
};

extern UIManager g_ui;
