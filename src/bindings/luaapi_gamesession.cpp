/*
 * Declares the g_game table and binds the login, connection, state, version and feature calls to
 * it. Its entries are lambdas without captures that reach the global g_game object when the script
 * calls them, not when they are registered. registerGameSession is the entry point: it declares
 * the table, runs the local groups, then hands over to the walking, item and social groups, which
 * add to the same table. Several wrappers convert integers on the way, so the range a script sees
 * can differ from the one Game uses.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/session/container.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

namespace {

// Covers starting a session, either by logging in to a world or by playing a record, and the ways
// of ending one.
void registerSession()
{
    // Nine positional arguments, of which all but the port are strings. Two strings in the wrong
    // order would still compile, so any change has to be made in both the parameter list and the
    // forwarded call.
    g_lua.exposeSingletonMethod("g_game", "loginWorld",
        [](const std::string& account, const std::string& password, const std::string& worldName,
            const std::string& worldHost, int worldPort, const std::string& characterName,
            const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordTo) {
            // The port arrives as int and is cut to 16 bits without a range check: 7171 stays
            // 7171, but 70000 becomes 70000 - 65536 = 4464.
            g_game.loginWorld(account, password, worldName, worldHost, static_cast<uint16_t>(worldPort), characterName,
                authenticatorToken, sessionKey, recordTo);
        });
    g_lua.exposeSingletonMethod("g_game", "playRecord", [](const std::string& file) { g_game.playRecord(file); });
    g_lua.exposeSingletonMethod("g_game", "cancelLogin", [] { g_game.cancelLogin(); });
    g_lua.exposeSingletonMethod("g_game", "forceLogout", [] { g_game.forceLogout(); });
    g_lua.exposeSingletonMethod("g_game", "safeLogout", [] { g_game.safeLogout(); });
}

void registerPingAndPermissions()
{
    g_lua.exposeSingletonMethod("g_game", "ping", [] { g_game.ping(); });
    // The cast wraps modulo 65536, so a delay of 65536 turns into 0 and -1 into 65535. Keep script
    // values within 0 to 65535.
    g_lua.exposeSingletonMethod("g_game", "setPingDelay", [](int delay) { g_game.setPingDelay(static_cast<uint16_t>(delay)); });
    g_lua.exposeSingletonMethod("g_game", "changeMapAwareRange", [](uint8_t xrange, uint8_t yrange) { g_game.changeMapAwareRange(xrange, yrange); });
    g_lua.exposeSingletonMethod("g_game", "canReportBugs", [] { return g_game.canReportBugs(); });
    g_lua.exposeSingletonMethod("g_game", "canExivaOptions", [] { return g_game.canExivaOptions(); });
    // Six flags come first, then four string lists, all matched by position alone. The order here
    // is the contract between the scripts and Game::sendExivaOptions.
    g_lua.exposeSingletonMethod("g_game", "sendExivaOptions",
        [](bool flag1, bool flag2, bool flag3, bool flag4, bool flag5, bool flag6, const std::vector<std::string>& list1,
            const std::vector<std::string>& list2, const std::vector<std::string>& list3,
            const std::vector<std::string>& list4) {
            g_game.sendExivaOptions(flag1, flag2, flag3, flag4, flag5, flag6, list1, list2, list3, list4);
        });
}

// Queries only: none of these lambdas takes anything but the container id, and each returns its
// value. A lambda without a declared return type returns by value, so even a getter that gave a
// reference would hand on a copy of what it refers to.
void registerSessionState()
{
    g_lua.exposeSingletonMethod("g_game", "isOnline", [] { return g_game.isOnline(); });
    g_lua.exposeSingletonMethod("g_game", "isLogging", [] { return g_game.isLogging(); });
    g_lua.exposeSingletonMethod("g_game", "isDead", [] { return g_game.isDead(); });
    g_lua.exposeSingletonMethod("g_game", "isAttacking", [] { return g_game.isAttacking(); });
    g_lua.exposeSingletonMethod("g_game", "isFollowing", [] { return g_game.isFollowing(); });
    g_lua.exposeSingletonMethod("g_game", "isConnectionOk", [] { return g_game.isConnectionOk(); });
    g_lua.exposeSingletonMethod("g_game", "getPing", [] { return g_game.getPing(); });
    // Scripts look methods up by the exact string, so this spelling is part of the script
    // interface. The count, like the size below, is given out as an int.
    g_lua.exposeSingletonMethod("g_game", "getRecivedPacketsCount", [] { return static_cast<int>(g_game.getRecivedPacketsCount()); });
    g_lua.exposeSingletonMethod("g_game", "getRecivedPacketsSize", [] { return static_cast<int>(g_game.getRecivedPacketsSize()); });
    g_lua.exposeSingletonMethod("g_game", "getContainer", [](int id) { return g_game.getContainer(id); });
    g_lua.exposeSingletonMethod("g_game", "getContainers", [] { return g_game.getContainers(); });
    g_lua.exposeSingletonMethod("g_game", "getVips", [] { return g_game.getVips(); });
    g_lua.exposeSingletonMethod("g_game", "getAttackingCreature", [] { return g_game.getAttackingCreature(); });
    g_lua.exposeSingletonMethod("g_game", "getFollowingCreature", [] { return g_game.getFollowingCreature(); });
    g_lua.exposeSingletonMethod("g_game", "getServerBeat", [] { return static_cast<int>(g_game.getServerBeat()); });
}

void registerObjectsVersionsAndFeatures()
{
    g_lua.exposeSingletonMethod("g_game", "getLocalPlayer", [] { return g_game.getLocalPlayer(); });
    g_lua.exposeSingletonMethod("g_game", "getProtocolGame", [] { return g_game.getProtocolGame(); });
    // Versions are read as int but set through uint16_t parameters, so the setters can carry only
    // 0 to 65535.
    g_lua.exposeSingletonMethod("g_game", "getProtocolVersion", [] { return static_cast<int>(g_game.getProtocolVersion()); });
    g_lua.exposeSingletonMethod("g_game", "setProtocolVersion", [](uint16_t version) { g_game.setProtocolVersion(version); });
    g_lua.exposeSingletonMethod("g_game", "getClientVersion", [] { return static_cast<int>(g_game.getClientVersion()); });
    g_lua.exposeSingletonMethod("g_game", "setClientVersion", [](uint16_t version) { g_game.setClientVersion(version); });
    g_lua.exposeSingletonMethod("g_game", "setCustomOs", [](uint16_t os) { g_game.setCustomOs(os); });
    g_lua.exposeSingletonMethod("g_game", "getOs", [] { return g_game.getOs(); });
    g_lua.exposeSingletonMethod("g_game", "getCharacterName", [] { return g_game.getCharacterName(); });
    g_lua.exposeSingletonMethod("g_game", "getWorldName", [] { return g_game.getWorldName(); });
    g_lua.exposeSingletonMethod("g_game", "getGMActions", [] { return g_game.getGMActions(); });
    // Features are identified by a uint8_t, which limits the numbers usable from scripts to 0 to
    // 255. An id beyond that needs a wider type in all four feature wrappers.
    g_lua.exposeSingletonMethod("g_game", "getFeature", [](uint8_t feature) { return g_game.getFeature(feature); });
    g_lua.exposeSingletonMethod("g_game", "setFeature", [](uint8_t feature, bool enabled) { g_game.setFeature(feature, enabled); });
    g_lua.exposeSingletonMethod("g_game", "enableFeature", [](uint8_t feature) { g_game.enableFeature(feature); });
    g_lua.exposeSingletonMethod("g_game", "disableFeature", [](uint8_t feature) { g_game.disableFeature(feature); });
    g_lua.exposeSingletonMethod("g_game", "isGM", [] { return g_game.isGM(); });
}

// The tile callback switch is paired with a query, so a script can read the current setting before
// changing it.
void registerAssetModeAndTileEvents()
{
    g_lua.exposeSingletonMethod("g_game", "isUsingProtobuf", [] { return g_game.isUsingProtobuf(); });
    g_lua.exposeSingletonMethod("g_game", "enableTileThingLuaCallback", [](bool enabled) { g_game.enableTileThingLuaCallback(enabled); });
    g_lua.exposeSingletonMethod("g_game", "isTileThingLuaCallbackEnabled", [] { return g_game.isTileThingLuaCallbackEnabled(); });
}

}

void luaapi::registerGameSession()
{
    // Comes first because everything after it, including the three groups bound in other
    // functions, refers to this table by name without declaring it.
    g_lua.declareSingleton("g_game");
    registerSession();
    registerPingAndPermissions();
    registerSessionState();
    registerObjectsVersionsAndFeatures();
    registerAssetModeAndTileEvents();
    // The groups of g_game in registration order: walking, things and containers, combat and
    // the social and service actions.
    luaapi::registerGameWalking();
    // Binds only the g_game item methods. The Container class is registered separately, after this
    // function has returned.
    luaapi::registerGameItems();
    luaapi::registerGameSocial();
}
