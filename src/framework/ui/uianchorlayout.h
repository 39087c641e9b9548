#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/repeatcounter.h"
#include "framework/ui/uilayout.h"

namespace Fw {
// Case and white space do not matter; unknown names give AnchorNone.
AnchorEdge translateAnchorEdge(std::string_view name);
}

class UIAnchorGroup;

// One tie of a widget's edge to an edge of its parent or a sibling.
class UIAnchor : public std::enable_shared_from_this<UIAnchor>
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge) :
        m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge), m_hookedWidgetId(std::move(hookedWidgetId)), m_hookKind(hookKindOf(m_hookedWidgetId)) { }
    virtual ~UIAnchor() = default;

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }
    bool hooksParent() const { return m_hookKind == HookKind::Parent; }
    void setHook(std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
    {
        ++s_edits;
        m_hookedWidgetId = std::move(hookedWidgetId);
        m_hookedEdge = hookedEdge;
        m_hookKind = hookKindOf(m_hookedWidgetId);
        m_lookupParent = nullptr;
    }

    virtual UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget);
    virtual int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget);

    // The layout's pass: the hooked widget without taking a reference where the parent already
    // holds it (`holder` gets one otherwise), and its point, past the overrides when the anchor
    // is a plain one made by the layout.
    UIWidget* findHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget, UIWidgetPtr& holder);
    int hookedPointOn(UIWidget& hookedWidget, const UIWidgetPtr& parentWidget, UIWidgetPtr& holder);
    void markPlain()
    {
        ++s_edits;
        m_plain = true;
    }
    // Counts every change to any anchor or to the anchors of any group (logic thread only): what
    // a layout derived from its anchors holds while the count stands.
    static uint64_t edits() { return s_edits; }
    static void edited() { ++s_edits; }
    bool isPlain() const { return m_plain; }
    // The edges and the look-up caches a placement reads lie on two lines.
    void prefetchPlacementFields() const
    {
        __builtin_prefetch(&m_hookedEdge);
        __builtin_prefetch(&m_groupStamp);
    }

    // The anchor group of the hooked widget as the layout last found it: valid while the layout's
    // groups keep the stamp it was found under and the hook names the same widget.
    bool findCachedHookedGroup(const UIWidget* hookedWidget, uint64_t groupsStamp, UIAnchorGroup*& group) const
    {
        if (m_groupWidget != hookedWidget || m_groupStamp != groupsStamp)
            return false;
        group = m_group;
        return true;
    }
    void cacheHookedGroup(const UIWidget* hookedWidget, uint64_t groupsStamp, UIAnchorGroup* group)
    {
        m_groupWidget = hookedWidget;
        m_groupStamp = groupsStamp;
        m_group = group;
    }

private:
    static inline uint64_t s_edits = 0;

protected:
    enum class HookKind : uint8_t
    {
        Parent,
        Next,
        Prev,
        Id
    };
    int pointOn(const UIWidget& hookedWidget, const UIWidget& parentWidget) const;

    static HookKind hookKindOf(std::string_view id)
    {
        if (id == "parent")
            return HookKind::Parent;
        if (id == "next")
            return HookKind::Next;
        if (id == "prev")
            return HookKind::Prev;
        return HookKind::Id;
    }

    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    std::string m_hookedWidgetId;
    HookKind m_hookKind;
    // Made by the anchor layout itself: the virtual look-ups are not overridden.
    bool m_plain{ false };
    // The last look-up by id: its answer stands while the parent's child ids keep their stamp
    // (the parent's id map holds the widget meanwhile).
    const UIWidget* m_lookupParent{ nullptr };
    uint64_t m_lookupStamp{ 0 };
    UIWidget* m_lookupResult{ nullptr };
    // The hooked widget's group (see findCachedHookedGroup); stamps start at 1.
    const UIWidget* m_groupWidget{ nullptr };
    uint64_t m_groupStamp{ 0 };
    UIAnchorGroup* m_group{ nullptr };
};

using UIAnchorPtr = std::shared_ptr<UIAnchor>;

// The anchors of one widget, in order of creation.
class UIAnchorGroup : public std::enable_shared_from_this<UIAnchorGroup>
{
public:
    void addAnchor(const UIAnchorPtr& anchor)
    {
        keepWhilePlacing();
        UIAnchor::edited();
        // A widget takes a few anchors one after another: room for them at once.
        if (m_anchors.empty())
            m_anchors.reserve(4);
        m_anchors.push_back(anchor);
    }
    // Changing the anchors while the widget is placed keeps the ones the placement walks alive
    // until it ends: the placement walks them without holding each.
    std::vector<UIAnchorPtr>& getAnchors()
    {
        keepWhilePlacing();
        UIAnchor::edited();
        return m_anchors;
    }
    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }
    void prefetchAnchorList() const { __builtin_prefetch(m_anchors.data()); }
    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }
    // The widget's placement is under way in the current pass (cycle guard).
    bool isPlacing() const { return m_placing; }
    void setPlacing(bool placing)
    {
        m_placing = placing;
        if (!placing)
            m_keptWhilePlacing.clear();
    }
    // A cycle through the widget is found again on every pass: the count keeps its report bounded.
    RepeatCounter& getCycleReports() { return m_cycleReports; }
    // Where the group stood in the list of the last pass that walked it.
    size_t getPassIndex() const { return m_passIndex; }
    void setPassIndex(size_t index) { m_passIndex = index; }

private:
    void keepWhilePlacing()
    {
        if (m_placing && m_keptWhilePlacing.empty())
            m_keptWhilePlacing = m_anchors;
    }

    std::vector<UIAnchorPtr> m_anchors;
    std::vector<UIAnchorPtr> m_keptWhilePlacing;
    size_t m_passIndex{ 0 };
    bool m_updated{ true };
    bool m_placing{ false };
    RepeatCounter m_cycleReports;
};

using UIAnchorGroupPtr = std::shared_ptr<UIAnchorGroup>;

// The anchor groups of a layout's children, in the order they came (the last one filling the
// place of one that goes), with the list a pass walks. Handlers run by a pass may add or remove
// groups, so the pass walks a list of its own; that list is kept until a group comes or goes,
// and holds no widget that left the map once no pass walks it.
class UIAnchorGroupMap
{
public:
    using Entry = std::pair<UIWidgetPtr, UIAnchorGroupPtr>;
    using PassList = std::vector<Entry>;

    UIAnchorGroupMap() = default;
    UIAnchorGroupMap(const UIAnchorGroupMap&) = delete;
    UIAnchorGroupMap& operator=(const UIAnchorGroupMap&) = delete;
    ~UIAnchorGroupMap();

    // The widget's group, made empty if it had none.
    UIAnchorGroupPtr groupFor(const UIWidgetPtr& widget);
    size_t erase(const UIWidgetPtr& widget);
    // The widget's group, or null.
    const UIAnchorGroupPtr* find(const UIWidget* widget) const
    {
        const auto it = m_index.find(widget);
        return it != m_index.end() ? &m_entries[it->second].second : nullptr;
    }
    UIAnchorGroup* findGroup(const UIWidget* widget) const
    {
        const UIAnchorGroupPtr* group = find(widget);
        return group ? group->get() : nullptr;
    }
    bool contains(const UIWidgetPtr& widget) const { return m_index.contains(widget.get()); }
    size_t size() const { return m_entries.size(); }
    // Changes whenever a group comes or goes; no two maps share a stamp.
    uint64_t stamp() const { return m_stamp; }

    // The groups in map order as the pass starts; one pass at a time.
    const PassList& beginPass()
    {
        if (m_passStamp != m_stamp || m_pass.size() != m_entries.size()) {
            m_pass = m_entries;
            m_passStamp = m_stamp;
        }
        m_walking = true;
        return m_pass;
    }
    // The list of the pass under way: it holds its widgets and groups until the pass ends.
    const PassList* walkedPass() const { return m_walking ? &m_pass : nullptr; }
    void endPass()
    {
        m_walking = false;
        // Groups that left meanwhile are let go now.
        if (m_passStamp != m_stamp)
            m_pass.clear();
    }

private:
    // Logic thread only, like the widget tree.
    static inline uint64_t s_stamps = 0;

    PassList m_entries;
    absl::flat_hash_map<const UIWidget*, size_t> m_index;
    PassList m_pass;
    uint64_t m_stamp{ ++s_stamps };
    uint64_t m_passStamp{ 0 };
    bool m_walking{ false };
};

// The default layout: each child ties its edges to edges of the parent or of siblings.
class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
        Fw::AnchorEdge hookedEdge);
    void removeAnchors(const UIWidgetPtr& anchoredWidget);
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const;
    void centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);
    void fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);
    // The widget's group, or null.
    UIAnchorGroupPtr getAnchorGroup(const UIWidgetPtr& anchoredWidget) const;
    // Places one child at once where its anchors put it against what it hooks as that stands now,
    // and leaves the run that places every child owed (hasPendingChanges): a parent whose
    // children are placed one after another then runs once at the end instead of once per child.
    void placeNowRunLater(const UIWidgetPtr& widget);
    // Leaves the run owed, as hasPendingChanges tells, without asking for it.
    void oweRun() { m_pendingChanges = true; }

    // A child that comes, changes its anchors or what placing it reads stands at once where its
    // anchors put it against what it hooks as that stands; the run that places every child (the
    // ones hooked to it among them) follows once per dispatcher pass, however many changed: a
    // run per change made a list built child by child cost the square of its length.
    void childChanged(const UIWidgetPtr& widget) override;
    void addWidget(const UIWidgetPtr& widget) override { childChanged(widget); }
    void removeWidget(const UIWidgetPtr& widget) override { removeAnchors(widget); }
    bool isUIAnchorLayout() override { return true; }

    // Counts every group a pass walks and every placement of a widget (logic thread only): the
    // work of the layouts, for tests to bound.
    static uint64_t placementSteps() { return s_placementSteps; }

protected:
    bool internalUpdate() override;
    bool hasNothingToPlace() const override { return m_anchorsGroups.size() == 0; }
    // Places the widget, its dependencies first, outside a pass.
    bool updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup);

    UIAnchorGroupMap m_anchorsGroups;

private:
    static inline uint64_t s_placementSteps = 0;

    // The widget's group when the widget may be placed alone now: it has anchors, and no run is
    // under way or held.
    UIAnchorGroupPtr placeableGroup(const UIWidgetPtr& widget) const;
    // Places the widget alone now, as a run would place it, when it may be.
    void placeNow(const UIWidgetPtr& widget);
    // The run that places every child, after what asked for it; a batch of deferred runs
    // (UILayout::DeferRuns) serves it at its end.
    void runLater();

    // The pass's groups (by their place in the pass list) with what each hooks before it.
    std::vector<size_t> hookedFirst(const UIAnchorGroupMap::PassList& groups, const UIWidgetPtr& parent);
    // hookedFirst's last answer, kept while the groups, the parent's children and every anchor
    // stand as they were: a relayout of a long list walks the same order again.
    struct HookedOrder
    {
        std::vector<size_t> order;
        uint64_t groupsStamp{ 0 };
        uint64_t childIdsStamp{ 0 };
        uint64_t anchorEdits{ 0 };
        const UIWidget* parent{ nullptr };
    };
    HookedOrder m_hookedOrder;
    // `passParent` is held for the whole call by the caller, and so are the widget and the group;
    // `first` is where a chain of dependencies began.
    bool placeWidget(const UIWidgetPtr& widget, UIAnchorGroup& anchorGroup, const UIWidgetPtr& passParent, const UIWidget* first);
};
