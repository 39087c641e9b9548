#include "client/lua/luagamevalues.h"

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/lua/luarecord.h"
#include "client/protocolsettings.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"

namespace {

template<typename T>
void readField(int table, std::string_view key, T& value)
{
    g_lua.getField(key, table);
    T read{};
    if (luavalue_cast(-1, read))
        value = read;
    g_lua.pop();
}

}

bool record::applies(const When& when)
{
    if (when.fromClientVersion != 0 && g_protocolSettings.clientVersion() < when.fromClientVersion)
        return false;
    return !when.feature || g_protocolSettings.has(*when.feature);
}

int luavalue_push(const Position& position)
{
    if (position.isInvalidMarker()) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.createTable(0, 3);
    luavalue_setField("x", position.x);
    luavalue_setField("y", position.y);
    luavalue_setField("z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& position)
{
    if (!g_lua.isTable(index))
        return false;
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    int32_t x = 0, y = 0, z = 0;
    readField(table, "x", x);
    readField(table, "y", y);
    readField(table, "z", z);
    position = Position(x, y, static_cast<uint8_t>(z));
    return true;
}

int luavalue_push(const Light& light)
{
    g_lua.createTable(0, 2);
    luavalue_setField("color", light.color);
    luavalue_setField("intensity", light.intensity);
    return 1;
}

int luavalue_push(const Outfit& outfit)
{
    g_lua.createTable(0, 8);
    luavalue_setField("type", outfit.id);
    luavalue_setField("auxType", outfit.auxId);
    if (g_protocolSettings.has(GameFeature::PlayerAddons))
        luavalue_setField("addons", outfit.addons);
    luavalue_setField("head", outfit.head);
    luavalue_setField("body", outfit.body);
    luavalue_setField("legs", outfit.legs);
    luavalue_setField("feet", outfit.feet);
    if (g_protocolSettings.has(GameFeature::Mounts))
        luavalue_setField("mount", outfit.mount);
    if (g_protocolSettings.has(GameFeature::Familiars))
        luavalue_setField("familiar", outfit.familiar);
    if (g_protocolSettings.has(GameFeature::WingsAurasEffectsShaders)) {
        luavalue_setField("wings", outfit.wings);
        luavalue_setField("effects", outfit.effect);
        luavalue_setField("auras", outfit.aura);
        g_lua.pushString(outfit.shader);
        g_lua.setField("shaders");
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& outfit)
{
    if (!g_lua.isTable(index))
        return false;
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    readField(table, "type", outfit.id);
    readField(table, "auxType", outfit.auxId);
    if (g_protocolSettings.has(GameFeature::PlayerAddons))
        readField(table, "addons", outfit.addons);
    readField(table, "head", outfit.head);
    readField(table, "body", outfit.body);
    readField(table, "legs", outfit.legs);
    readField(table, "feet", outfit.feet);
    if (g_protocolSettings.has(GameFeature::Mounts))
        readField(table, "mount", outfit.mount);
    if (g_protocolSettings.has(GameFeature::Familiars))
        readField(table, "familiar", outfit.familiar);
    if (g_protocolSettings.has(GameFeature::WingsAurasEffectsShaders)) {
        readField(table, "wings", outfit.wings);
        readField(table, "effects", outfit.effect);
        readField(table, "auras", outfit.aura);
        readField(table, "shaders", outfit.shader);
    }
    return true;
}

int luavalue_push(const RaceType& race)
{
    g_lua.createTable(0, 6);
    // Unsigned 32-bit members go as numbers so that values above 2^31 stay positive.
    luavalue_setField("raceId", race.raceId);
    g_lua.pushString(race.name);
    g_lua.setField("name");
    luavalue_push(race.outfit);
    g_lua.setField("outfit");
    luavalue_setField("category", race.category);
    g_lua.pushBoolean(race.hasCategory);
    g_lua.setField("hasCategory");
    g_lua.pushBoolean(race.boss);
    g_lua.setField("boss");
    return 1;
}

int luavalue_push(const MarketData& market)
{
    g_lua.createTable(0, 6);
    g_lua.pushInteger(market.category);
    g_lua.setField("category");
    g_lua.pushString(market.name);
    g_lua.setField("name");
    g_lua.pushInteger(market.requiredLevel);
    g_lua.setField("requiredLevel");
    g_lua.pushInteger(market.restrictVocation);
    g_lua.setField("restrictVocation");
    g_lua.pushInteger(market.showAs);
    g_lua.setField("showAs");
    g_lua.pushInteger(market.tradeAs);
    g_lua.setField("tradeAs");
    return 1;
}

int luavalue_push(const NPCData& npc)
{
    g_lua.createTable(0, 6);
    g_lua.pushString(npc.name);
    g_lua.setField("name");
    g_lua.pushString(npc.location);
    g_lua.setField("location");
    // Prices go as numbers: above 2^31 an integer would turn negative.
    g_lua.pushNumber(npc.salePrice);
    g_lua.setField("salePrice");
    g_lua.pushNumber(npc.buyPrice);
    g_lua.setField("buyPrice");
    g_lua.pushNumber(npc.currencyObjectTypeId);
    g_lua.setField("currencyObjectTypeId");
    g_lua.pushString(npc.currencyQuestFlagDisplayName);
    g_lua.setField("currencyQuestFlagDisplayName");
    return 1;
}

