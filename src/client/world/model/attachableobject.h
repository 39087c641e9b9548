#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "framework/core/point.h"
#include "framework/lua/luaobject.h"

class UIWidget;
class ParticleEffect;
using UIWidgetPtr = std::shared_ptr<UIWidget>;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;

// Base of everything that attached effects, particle effects and widgets can follow: every thing
// and every tile. Logic thread, but for the draws, which every drawing thread calls.
class AttachableObject : public LuaObject
{
public:
    // Created on the first attachment of any kind; the three lists keep insertion order.
    struct Data
    {
        std::vector<AttachedEffectPtr> attachedEffects;
        std::vector<ParticleEffectPtr> attachedParticles;
        std::vector<UIWidgetPtr> attachedWidgets;
    };

    AttachableObject() = default;
    // A copy is listed for the frame update only once it attaches effects of its own.
    AttachableObject(const AttachableObject& other) :
        LuaObject(other), m_data(other.m_data), m_ownerHidden(other.m_ownerHidden)
    { }
    // In line: most objects never had anything attached.
    ~AttachableObject() override
    {
        if (m_data)
            releaseAttachments();
    }

    // The object itself as a shared LuaObject; throws std::bad_weak_ptr when no shared pointer holds it.
    virtual std::shared_ptr<LuaObject> ownerObject() = 0;
    virtual bool isTile() { return false; }
    virtual bool isThing() { return false; }
    // Hooks of the attach and detach operations; Creature overrides them.
    virtual void onEffectAttached(const AttachedEffectPtr&) { }
    virtual void onEffectAttachedDeferred(const AttachedEffectPtr&) { }
    virtual void onEffectDetached(const AttachedEffectPtr&) { }

    // ---- attached effects
    // Attaching keeps the owner in the events it schedules and in the frame update's list, so it
    // takes the owner's shared pointer: an item made without the link to its owner
    // (Item::createUnlinked) adopts it here, whoever attaches.
    static void attachEffect(const AttachableObjectPtr& owner, const AttachedEffectPtr& effect);
    bool detachEffect(const AttachedEffectPtr& effect);
    bool detachEffectById(uint16_t id);
    AttachedEffectPtr getAttachedEffectById(uint16_t id);
    std::vector<AttachedEffectPtr> getAttachedEffects();
    void clearAttachedEffects(bool ignoreLuaEvent = false);
    // Removes every effect that is not permanent.
    void clearTemporaryAttachedEffects();
    bool hasAttachedEffects() const { return m_data && !m_data->attachedEffects.empty(); }
    bool hasAttachedWidgets() const { return m_data && !m_data->attachedWidgets.empty(); }

    // Logic thread, once per frame before it is recorded: updates every attached effect of every
    // owner once (AttachedEffect::update) and detaches, through the dispatcher, each effect whose
    // loops have all been shown. The draws below only read what this leaves.
    static void updateAttachedEffects();

    // Called once with onTop false before the owner and once with onTop true after it. These run
    // on whichever thread records the pass.
    void drawAttachedEffect(const Point& dest, const Point& displacedDest, LightSink* lightView, bool onTop);
    void drawAttachedEffectLights(const Point& dest, LightSink* lightView);
    void drawAttachedParticlesEffect(const Point& dest);

    // ---- particle effects
    void attachParticleEffect(const std::string& name);
    bool detachParticleEffectByName(const std::string& name);
    void clearAttachedParticlesEffect();

    // ---- widgets
    // Takes the owner's shared pointer as attachEffect does.
    static void attachWidget(const AttachableObjectPtr& owner, const UIWidgetPtr& widget);
    bool detachWidget(const UIWidgetPtr& widget);
    bool detachWidgetById(const std::string& id);
    UIWidgetPtr getAttachedWidgetById(const std::string& id);
    std::vector<UIWidgetPtr> getAttachedWidgets();
    void clearAttachedWidgets(bool callLuaEvent = true);

    // While above 0 the owner is not drawn.
    bool isOwnerHidden() const { return m_ownerHidden > 0; }

protected:
    // The common detach step: hide-owner decrement, onEffectDetached, and "onDetach" when asked.
    void onDetachEffect(const AttachedEffectPtr& effect, bool callLuaEvent = true);
    Data& data();
    // What the destructor does for an object that had something attached.
    void releaseAttachments();
    // Puts the owner on the frame update's list unless it is there.
    static void listEffectOwner(const AttachableObjectPtr& owner);
    static void drawEffectLight(const AttachedEffectPtr& effect, const Point& dest, LightSink* lightView);

    std::shared_ptr<Data> m_data;
    uint8_t m_ownerHidden{ 0 };
    bool m_effectOwnerListed{ false };
};
