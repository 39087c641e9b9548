#pragma once

#include <cstdint>
#include <utility>

#include "framework/lua/luaobject.h"
#include "framework/ui/declarations.h"
#include "framework/ztml/declarations.h"

// Places the children of one widget. The widget and its layout hold each other; a widget that
// takes another layout empties the old one's parent.
class UILayout : public LuaObject
{
public:
    explicit UILayout(UIWidgetPtr parentWidget);
    ~UILayout() override;

    void update();
    // update() for a caller that holds a reference to the layout until the call returns: the run
    // takes none of its own.
    void updateHeld() { run(true); }
    void updateLater();

    // While one is open, runs asked for with update() wait, each at most once, for
    // runDeferred(): a pass that resizes many widgets places each parent's children once, after
    // the sizes settled, instead of once per size change.
    class DeferRuns
    {
    public:
        DeferRuns() { ++s_deferDepth; }
        ~DeferRuns() { --s_deferDepth; }
        DeferRuns(const DeferRuns&) = delete;
        DeferRuns& operator=(const DeferRuns&) = delete;
    };
    // Runs the waiting layouts in the order they were first asked for (none may be open).
    static void runDeferred();
    static bool hasDeferred();
    // True while a DeferRuns is open: update() then only queues.
    static bool areRunsDeferred() { return s_deferDepth > 0; }

    virtual void applyStyle(const ZTMLNodePtr& /*styleNode*/) { }
    virtual void addWidget(const UIWidgetPtr& /*widget*/) { }
    virtual void removeWidget(const UIWidgetPtr& /*widget*/) { }
    // A child changed what placing it reads (its margins, visibility, fixed size, place among
    // its siblings): runs now.
    virtual void childChanged(const UIWidgetPtr& /*child*/) { update(); }

    void disableUpdates() { ++m_updateDisabled; }
    void enableUpdates()
    {
        if (m_updateDisabled > 0)
            --m_updateDisabled;
    }
    // Updates disabled for a scope: runs asked for meanwhile only leave pending changes.
    class HeldUpdates
    {
    public:
        explicit HeldUpdates(UILayout& layout) :
            m_layout(layout) { m_layout.disableUpdates(); }
        ~HeldUpdates() { m_layout.enableUpdates(); }
        HeldUpdates(const HeldUpdates&) = delete;
        HeldUpdates& operator=(const HeldUpdates&) = delete;

    private:
        UILayout& m_layout;
    };
    bool isUpdateDisabled() const { return m_updateDisabled > 0; }
    bool isUpdating() const { return m_updating; }
    // True when a run was asked for (now, later or while disabled) and none has begun since:
    // until then the children may stand where an older state put them.
    bool hasPendingChanges() const { return m_pendingChanges; }

    void setParent(UIWidgetPtr parentWidget)
    {
        // A run under way still uses the parent it began with: the first one replaced is kept
        // until the run ends, so the run need not hold it itself.
        if (m_updating && !m_runParentKept && m_parentWidget != parentWidget)
            m_runParentKept = std::move(m_parentWidget);
        m_parentWidget = std::move(parentWidget);
    }
    const UIWidgetPtr& getParentWidget() const { return m_parentWidget; }

    virtual bool isUIAnchorLayout() { return false; }
    virtual bool isUIBoxLayout() { return false; }
    virtual bool isUIHorizontalLayout() { return false; }
    virtual bool isUIVerticalLayout() { return false; }
    virtual bool isUIGridLayout() { return false; }

protected:
    // Marks a run under way for its scope, as update() does: a run asked for meanwhile is served
    // afterwards, and a parent replaced meanwhile is kept until the scope ends.
    class RunningScope
    {
    public:
        explicit RunningScope(UILayout& layout) :
            m_layout(layout) { m_layout.m_updating = true; }
        // Cleared however the run ends: a flag left set would defer every later run for good.
        // The kept parent goes last, once nothing of the run touches it.
        ~RunningScope()
        {
            m_layout.m_updating = false;
            const UIWidgetPtr kept = std::move(m_layout.m_runParentKept);
        }
        RunningScope(const RunningScope&) = delete;
        RunningScope& operator=(const RunningScope&) = delete;

    private:
        UILayout& m_layout;
    };

    virtual bool internalUpdate() { return false; }
    // True when a run now would neither place nor size anything nor change the parent (a leaf's
    // anchors, say): only the parent's onLayoutUpdate could tell that the run took place.
    virtual bool hasNothingToPlace() const { return false; }

    // Fetches the parts of a child's widget that placing it reads: they lie far apart in the
    // widget, so a placement would otherwise wait on each in turn.
    static void prefetchPlacement(const UIWidget& widget);

    uint8_t m_updateDisabled{ 0 };
    bool m_updating{ false };
    bool m_updateScheduled{ false };
    bool m_pendingChanges{ false };
    bool m_deferred{ false };
    // A run was asked for later while one was under way: the later run is still owed.
    bool m_rerunOwed{ false };
    UIWidgetPtr m_parentWidget;

private:
    // The parent the run under way began with, once another replaced it (see setParent).
    UIWidgetPtr m_runParentKept;

    // `referenced`: the caller holds a reference to the layout for the whole run.
    void run(bool referenced);
    // True when a run now would go unseen: nothing to place, and the parent's onLayoutUpdate
    // would return at once on a handler known to be absent.
    bool isRunUnseen() const;

    static inline int s_deferDepth = 0;
};
