/*
 * Offers the global Crypt object to scripts as the singleton g_crypt, through thin lambdas that
 * fix some arguments and pass on the rest. Before that it tells the object how to build the name
 * its protection keys depend on, so that this source is in place before a script can call encrypt
 * or decrypt.
 */
#include "bindings/luaapi.h"

#include "framework/app/graphicalapplication.h"
#include "framework/core/crypt.h"
#include "framework/core/platform.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"

void luaapi::registerCrypt()
{
    // The protection keys are bound to this installation: application, processor, system and
    // user directory. Read at every use so that a later change of any of them counts.
    g_crypt.setKeyNameSource(
        [] { return g_app.getCompactName() + g_platform.getCPUName() + g_platform.getOSName() + g_resources.getUserDir(); });

    g_lua.declareSingleton("g_crypt");
    g_lua.exposeSingletonMethod("g_crypt", "genUUID", [] { return g_crypt.genUUID(); });
    g_lua.exposeSingletonMethod("g_crypt", "getMachineUUID", [] { return g_crypt.getMachineUUID(); });
    g_lua.exposeSingletonMethod("g_crypt", "setMachineUUID", [](const std::string& text) { return g_crypt.setMachineUUID(text); });
    // Scripts pass only the text. The second argument is fixed to true here and in decrypt, so
    // change the two together.
    g_lua.exposeSingletonMethod("g_crypt", "encrypt", [](const std::string& text) { return g_crypt.encryptText(text, true); });
    g_lua.exposeSingletonMethod("g_crypt", "decrypt", [](const std::string& text) { return g_crypt.decryptText(text, true); });
    g_lua.exposeSingletonMethod("g_crypt", "rsaSetPublicKey",
        [](const std::string& n, const std::string& e) { g_crypt.rsaSetPublicKey(n, e); });
    g_lua.exposeSingletonMethod("g_crypt", "rsaSetPrivateKey", [](const std::string& p, const std::string& q, const std::string& d) {
        g_crypt.rsaSetPrivateKey(p, q, d);
    });
    g_lua.exposeSingletonMethod("g_crypt", "rsaGetSize", [] { return g_crypt.rsaGetSize(); });
    // This and sha256 call static functions of Crypt, so they use neither the object's state nor
    // the key name source.
    g_lua.exposeSingletonMethod("g_crypt", "crc32", [](const std::string& text, bool upperCase) { return Crypt::crc32(text, upperCase); });
    g_lua.exposeSingletonMethod("g_crypt", "sha256", [](const std::string& text) { return Crypt::sha256(text); });
}
