/*
 * Manages what hangs on an object: effects, particle effects and widgets, in lists allocated at
 * the first attachment. Effects leave by timer, when their loops run out or on request, and
 * detaching them goes through onDetachEffect, which corrects the hiding counter before it calls
 * the hook and Lua. Widgets are also entered in the map's registry, so each removal unregisters
 * them there. Removal takes an entry out of its list before hooks or Lua events run, because these
 * may call back into the object.
 */
#include "client/world/model/attachableobject.h"

#include <algorithm>

#include "client/world/model/attachedeffect.h"
#include "client/world/model/map.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/lua/luacalls.h"
#include "framework/ui/uiwidget.h"

namespace {

// The first entry of an attachment list whose getId() equals id.
template<typename List, typename Id>
auto findById(List& list, const Id& id)
{
    return std::find_if(list.begin(), list.end(), [&id](const auto& entry) { return entry->getId() == id; });
}
// Adding and removing the callback must use the same name, or a detached widget would keep it.
constexpr const char* WIDGET_DESTROY_CALLBACK = "attached-widget-destroy";

// The owners with attached effects, in the order they first attached one; the frame update
// drops those gone or without effects. Logic thread.
std::vector<std::weak_ptr<AttachableObject>> s_effectOwners;
// Goes up once per updateAttachedEffects call; all effects updated in that call receive the same
// number.
uint32_t s_updateRound = 0;
}

// Drops all attachments without hooks or events. The caller must make sure that m_data exists,
// since it is read unchecked.
void AttachableObject::releaseAttachments()
{
    // Subclass hooks and Lua events are out of reach here: only the owner's own counter and the
    // map's registry are put right.
    for (const auto& effect : m_data->attachedEffects)
        if (effect->isHidingOwner() && m_ownerHidden > 0)
            --m_ownerHidden;
    m_data->attachedEffects.clear();
    m_data->attachedParticles.clear();
    // The owner's list is empty before the map is called, so a destroy callback that runs
    // meanwhile finds nothing to detach.
    auto widgets = std::move(m_data->attachedWidgets);
    for (const auto& widget : widgets) {
        g_map.unregisterAttachedWidget(widget);
        widget->removeNamedCallback(WIDGET_DESTROY_CALLBACK);
    }
    m_data.reset();
}

// Allocates on first use, so an object without attachments carries just a null pointer. Code that
// only reads tests m_data instead of calling this.
AttachableObject::Data& AttachableObject::data()
{
    if (!m_data)
        m_data = std::make_shared<Data>();
    return *m_data;
}

// Takes the owner as a shared pointer because the timer and the posted event hold on to it. The
// effect is appended without a search for duplicates, and detachEffect takes out one entry per
// call.
void AttachableObject::attachEffect(const AttachableObjectPtr& owner, const AttachedEffectPtr& effect)
{
    if (!owner || !effect)
        return;
    owner->adoptOwner(owner);

    owner->onEffectAttached(effect);
    // A counter, not a flag: with two hiding effects it is 2 and returns to 0 only when both are
    // detached.
    if (effect->isHidingOwner())
        ++owner->m_ownerHidden;

    if (effect->getDuration() > 0) {
        // The captures keep owner and effect alive until the timer fires. If the effect has left
        // by then, detachEffect finds no entry and returns false.
        g_dispatcher.scheduleEvent([owner, effect] { owner->detachEffect(effect); }, effect->getDuration());
    }

    owner->data().attachedEffects.push_back(effect);
    listEffectOwner(owner);

    // Posted rather than called, so the Lua handler runs after the effect has entered the list.
    g_dispatcher.addEvent([owner, effect] {
        owner->onEffectAttachedDeferred(effect);
        effect->callLuaField("onAttach", owner->ownerObject());
    });
}

// The mark on the owner saves a search and keeps the list free of duplicates. The list holds weak
// pointers, so being listed keeps no owner alive.
void AttachableObject::listEffectOwner(const AttachableObjectPtr& owner)
{
    if (owner->m_effectOwnerListed)
        return;
    owner->m_effectOwnerListed = true;
    s_effectOwners.push_back(owner);
}

// Updates the effects and compacts the owner list in one pass, keeping its order. With owners A, B
// and C, of which B has no effects left, C moves from slot 2 to slot 1 and the final resize to 2
// cuts the rest.
void AttachableObject::updateAttachedEffects()
{
    const uint32_t round = ++s_updateRound;
    size_t kept = 0;
    // By index: nothing below attaches, but a detach event may be posted.
    for (size_t i = 0; i < s_effectOwners.size(); ++i) {
        const AttachableObjectPtr owner = s_effectOwners[i].lock();
        if (!owner)
            continue;
        if (!owner->hasAttachedEffects()) {
            // Without this reset, listEffectOwner would skip the owner at its next attachment and
            // its new effects would get no updates here.
            owner->m_effectOwnerListed = false;
            continue;
        }
        for (const auto& effect : owner->m_data->attachedEffects) {
            effect->update(round);
            // Detaching at once would erase from the list being walked. If the event has not run
            // by the next round, another is posted, and the later one finds the entry gone.
            if (effect->getLoop() == 0)
                g_dispatcher.addEvent([owner, effect] { owner->detachEffect(effect); });
        }
        if (kept != i)
            s_effectOwners[kept] = std::move(s_effectOwners[i]);
        ++kept;
    }
    s_effectOwners.resize(kept);
}

// Expects the effect to be out of the list already, so that a hook or handler sees the new state.
// The test for a positive counter keeps it from falling below 0 should isHidingOwner() have
// changed since the attaching.
void AttachableObject::onDetachEffect(const AttachedEffectPtr& effect, bool callLuaEvent)
{
    if (effect->isHidingOwner() && m_ownerHidden > 0)
        --m_ownerHidden;
    onEffectDetached(effect);
    if (callLuaEvent)
        effect->callLuaField("onDetach", ownerObject());
}

bool AttachableObject::detachEffect(const AttachedEffectPtr& effect)
{
    if (!m_data || !effect)
        return false;
    auto& effects = m_data->attachedEffects;
    const auto it = std::find(effects.begin(), effects.end(), effect);
    if (it == effects.end())
        return false;
    // Holds the effect past the erase, which may drop the last other reference or change the very
    // entry the argument refers to.
    const AttachedEffectPtr detached = *it;
    effects.erase(it);
    onDetachEffect(detached);
    return true;
}

// Takes out one effect per call, the earliest attached when several share the id.
bool AttachableObject::detachEffectById(uint16_t id)
{
    if (!m_data)
        return false;
    auto& effects = m_data->attachedEffects;
    const auto it = findById(effects, id);
    if (it == effects.end())
        return false;
    const AttachedEffectPtr detached = *it;
    effects.erase(it);
    onDetachEffect(detached);
    return true;
}

AttachedEffectPtr AttachableObject::getAttachedEffectById(uint16_t id)
{
    if (!m_data)
        return nullptr;
    const auto& effects = m_data->attachedEffects;
    const auto it = findById(effects, id);
    return it != effects.end() ? *it : nullptr;
}

// Returns a copy, so a caller may attach or detach while walking it.
std::vector<AttachedEffectPtr> AttachableObject::getAttachedEffects()
{
    return m_data ? m_data->attachedEffects : std::vector<AttachedEffectPtr>{};
}

// The flag is passed on inverted. Skipping the Lua event still runs the hook and corrects the
// hiding counter.
void AttachableObject::clearAttachedEffects(bool ignoreLuaEvent)
{
    if (!m_data)
        return;
    // Taken out first: a Lua handler may attach or detach while the list is walked.
    auto effects = std::move(m_data->attachedEffects);
    m_data->attachedEffects.clear();
    for (const auto& effect : effects)
        onDetachEffect(effect, !ignoreLuaEvent);
}

// Collects first and notifies afterwards: a handler that attaches or detaches during the first
// loop would invalidate its iterator. Permanent effects keep their order.
void AttachableObject::clearTemporaryAttachedEffects()
{
    if (!m_data)
        return;
    std::vector<AttachedEffectPtr> removed;
    auto& effects = m_data->attachedEffects;
    for (auto it = effects.begin(); it != effects.end();) {
        if ((*it)->isPermanent()) {
            ++it;
            continue;
        }
        removed.push_back(*it);
        it = effects.erase(it);
    }
    for (const auto& effect : removed)
        onDetachEffect(effect);
}

// Effects that follow the owner are drawn at the displaced point, the others at the plain one.
void AttachableObject::drawAttachedEffect(const Point& dest, const Point& displacedDest, LightSink* lightView, bool onTop)
{
    if (!m_data)
        return;
    for (const auto& effect : m_data->attachedEffects)
        effect->draw(effect->isFollowingOwner() ? displacedDest : dest, onTop, lightView, true);
}

void AttachableObject::drawAttachedEffectLights(const Point& dest, LightSink* lightView)
{
    if (!m_data || !lightView)
        return;
    for (const auto& effect : m_data->attachedEffects)
        drawEffectLight(effect, dest, lightView);
}

// Effects can carry effects of their own, so this descends through them, all lit at the same
// point. The nesting must have no cycle, or the recursion would not end.
void AttachableObject::drawEffectLight(const AttachedEffectPtr& effect, const Point& dest, LightSink* lightView)
{
    effect->drawLight(dest, lightView);
    for (const auto& child : effect->getAttachedEffects())
        drawEffectLight(child, dest, lightView);
}

void AttachableObject::drawAttachedParticlesEffect(const Point& dest)
{
    if (!m_data || m_data->attachedParticles.empty())
        return;
    // Shifts the particles to dest; the matching pop keeps the shift from whatever is drawn next.
    g_drawPool.pushTransformMatrix();
    g_drawPool.translate(dest);
    for (const auto& effect : m_data->attachedParticles)
        for (const auto& system : effect->getSystems())
            for (const auto& particle : system->getParticles())
                particle->render();
    g_drawPool.popTransformMatrix();
}

void AttachableObject::attachParticleEffect(const std::string& name)
{
    // A name that yields no effect attaches nothing and does not allocate the lists.
    if (const auto effect = g_particles.createEffect(name))
        data().attachedParticles.push_back(effect);
}

bool AttachableObject::detachParticleEffectByName(const std::string& name)
{
    if (!m_data)
        return false;
    auto& particles = m_data->attachedParticles;
    // Effects without a type are passed over; only the first match is removed.
    const auto it = std::find_if(particles.begin(), particles.end(), [&name](const ParticleEffectPtr& effect) {
        return effect->getEffectType() && effect->getEffectType()->getName() == name;
    });
    if (it == particles.end())
        return false;
    particles.erase(it);
    return true;
}

void AttachableObject::clearAttachedParticlesEffect()
{
    if (m_data)
        m_data->attachedParticles.clear();
}

// Attaching a widget again to the same owner is quietly ignored, and one registered elsewhere is
// refused. The owner's list must be searched first: its widgets are in the map's registry too and
// would otherwise be logged as errors.
void AttachableObject::attachWidget(const AttachableObjectPtr& owner, const UIWidgetPtr& widget)
{
    if (!owner || !widget)
        return;
    owner->adoptOwner(owner);
    auto& widgets = owner->data().attachedWidgets;
    if (std::find(widgets.begin(), widgets.end(), widget) != widgets.end())
        return;
    if (g_map.hasAttachedWidget(widget)) {
        g_logger.error("Failed to attach widget {}, this widget is already attached to map.", widget->getId());
        return;
    }

    // The game map panel that should become the parent does not exist yet; the widget keeps its own.
    widget->setDraggable(false);
    widgets.push_back(widget);
    g_map.registerAttachedWidget(widget, owner);
    widget->callLuaField("onAttached", owner->ownerObject());

    // Weak both ways: the widget owns the callback and the owner owns the widget.
    std::weak_ptr<AttachableObject> weakOwner = owner;
    std::weak_ptr<UIWidget> weakWidget = widget;
    // Turns the destruction of the widget from elsewhere into an ordinary detach, provided both
    // objects can still be locked.
    widget->addNamedCallback(WIDGET_DESTROY_CALLBACK, [weakOwner, weakWidget] {
        const auto lockedOwner = weakOwner.lock();
        const auto lockedWidget = weakWidget.lock();
        if (lockedOwner && lockedWidget)
            lockedOwner->detachWidget(lockedWidget);
    });
}

bool AttachableObject::detachWidget(const UIWidgetPtr& widget)
{
    if (!m_data || !widget)
        return false;
    auto& widgets = m_data->attachedWidgets;
    const auto removed = std::erase(widgets, widget);
    // An unknown widget or a repeated call ends here, before the callback, Lua or the map are
    // touched.
    if (removed == 0)
        return false;
    // Removed before the map is told, so that destroying the widget does not lead back into this
    // method.
    widget->removeNamedCallback(WIDGET_DESTROY_CALLBACK);
    widget->callLuaField("onDetached", ownerObject());
    g_map.unregisterAttachedWidget(widget);
    return true;
}

bool AttachableObject::detachWidgetById(const std::string& id)
{
    if (!m_data)
        return false;
    auto& widgets = m_data->attachedWidgets;
    const auto it = findById(widgets, id);
    if (it == widgets.end())
        return false;
    // Keeps the widget alive past the erase, as the calls below still need it.
    const UIWidgetPtr widget = *it;
    widgets.erase(it);
    // The map destroys the widget, which drops its Lua fields: the event goes first.
    widget->removeNamedCallback(WIDGET_DESTROY_CALLBACK);
    widget->callLuaField("onDetached", ownerObject());
    g_map.unregisterAttachedWidget(widget);
    return true;
}

UIWidgetPtr AttachableObject::getAttachedWidgetById(const std::string& id)
{
    if (!m_data)
        return nullptr;
    const auto& widgets = m_data->attachedWidgets;
    const auto it = findById(widgets, id);
    return it != widgets.end() ? *it : nullptr;
}

std::vector<UIWidgetPtr> AttachableObject::getAttachedWidgets()
{
    return m_data ? m_data->attachedWidgets : std::vector<UIWidgetPtr>{};
}

// Handlers find the owner's list already empty: a widget they attach enters the new list and is
// not part of this walk, and detaching one still waiting here returns false, so it gets no second
// event.
void AttachableObject::clearAttachedWidgets(bool callLuaEvent)
{
    if (!m_data)
        return;
    auto widgets = std::move(m_data->attachedWidgets);
    m_data->attachedWidgets.clear();
    for (const auto& widget : widgets) {
        // The map destroys the widget, which drops its Lua fields: the event goes first.
        widget->removeNamedCallback(WIDGET_DESTROY_CALLBACK);
        if (callLuaEvent)
            widget->callLuaField("onDetached", ownerObject());
        g_map.unregisterAttachedWidget(widget);
    }
}
