#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bindings/luaapi.h"
#include "client/world/model/attachableobject.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/paperdollmanager.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"
#include "support/luashow.h"
#include "client/world/worldfixture.h"

// An owner that writes its hooks into a journal.
class JournalOwner : public AttachableObject
{
public:
    std::shared_ptr<LuaObject> ownerObject() override { return shared_from_this(); }
    void onEffectAttached(const AttachedEffectPtr& effect) override { journal.push_back("attached " + name(effect)); }
    void onEffectAttachedDeferred(const AttachedEffectPtr& effect) override
    {
        journal.push_back("deferred " + name(effect));
    }
    void onEffectDetached(const AttachedEffectPtr& effect) override { journal.push_back("detached " + name(effect)); }

    std::vector<std::string> journal;

private:
    static std::string name(const AttachedEffectPtr& effect) { return effect->getName(); }
};

// The world's asset set, the game's Lua API with the journal owner declared as an attachable,
// and the frame clock driven by the test.
class AttachableFixture : public WorldFixture
{
protected:
    void SetUp() override
    {
        // Attaching posts events; the dispatcher is made once per program.
        static const bool dispatcherReady = (g_dispatcher.init(1), true);
        (void)dispatcherReady;
        WorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        registerFrameworkLuaApi();
        registerGameLuaApi();
        g_lua.declareClass("JournalOwner", "AttachableObject");
        run(LUA_SHOW_FUNCTION);
        run("events = {}");
        m_now = 1'000'000;
        setTime(m_now);
    }

    void TearDown() override
    {
        // Runs whatever is still scheduled so that no event keeps an owner past the test.
        setTime(m_now + 10'000'000);
        g_dispatcher.poll();
        g_attachedEffects.clear();
        g_paperdolls.clear();
        WorldFixture::TearDown();
    }

    // Milliseconds of the frame clock.
    void setTime(int64_t millis)
    {
        m_now = millis;
        g_clock.setFrameMicros(millis * 1000);
    }
    void advance(int64_t millis) { setTime(m_now + millis); }

    static std::string run(const std::string& code)
    {
        std::string result = runLuaChunk(code);
        g_dispatcher.poll();
        return result;
    }

    template<typename T>
    static void expose(const std::string& name, const std::shared_ptr<T>& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }

    // An effect of the red burst (effect 1: three phases), named for the journals; its Lua events
    // are appended to the Lua table `events`.
    static AttachedEffectPtr burst(const std::string& name)
    {
        auto effect = std::make_shared<AttachedEffect>();
        effect->setThing(1, ThingCategoryEffect);
        effect->setName(name);
        expose("e", effect);
        run("e.onAttach = function(self, owner) events[#events + 1] = 'attach " + name
            + "' end\n"
              "e.onDetach = function(self, owner) events[#events + 1] = 'detach "
            + name + "' end");
        return effect;
    }

    static std::shared_ptr<JournalOwner> owner()
    {
        auto result = std::make_shared<JournalOwner>();
        return result;
    }

    static std::string events() { return runLuaChunk("return table.concat(events, ', ')"); }

    int64_t m_now{ 0 };
};
