// The sample's login readers, in Lua: its JSON reader (sample/login/json.lua) and its character
// list reader (sample/login/characterlist.lua), run in a Lua state of the program's own. The first
// byte picks the reader: 0 the JSON reader on the text; 1 the login service's JSON reply, read by
// the HTTP login as a 200 reply and, when accepted, its three texts read into the character list;
// 2 the login service's reply message, 3 one of a version before 10.76. A reader may raise only
// its own error, and what it gives back is what the login window needs: values of JSON's kinds,
// worlds with a name, host and port, characters with a name. Text the login writes (a value it
// read, written again as it hands it to the script) reads back as that same value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "bindings/luaapi.h"
#include "framework/lua/luainterface.h"
#include "framework/net/boundedjson.h"
#include "framework/net/inputmessage.h"
#include "framework/net/loginhttp.h"
#include "framework/resources/resourcemanager.h"
#include "fuzzsupport.h"

namespace {

constexpr std::string_view JSON_ERROR = "invalid JSON: ";
constexpr std::string_view LIST_ERROR = "invalid character list: ";
constexpr std::string_view MESSAGE_ERROR = "C++ call failed: InputMessage eof reached";
constexpr uint16_t SERVICE_VERSION = 1098;
constexpr uint16_t OLD_SERVICE_VERSION = 1070;

lua_State* state() { return g_lua.getLuaState(); }

// LuaJIT has no lua_absindex.
int absolute(int index) { return index > 0 ? index : lua_gettop(state()) + index + 1; }

// Calls Name.function with the strings on the stack; true with its results on the stack, or
// false with the error checked to be one of the readers' own.
bool call(const char* table, const char* function, int arguments, int results, std::string_view ownError)
{
    lua_State* L = state();
    lua_getglobal(L, table);
    lua_getfield(L, -1, function);
    lua_remove(L, -2);
    lua_insert(L, -arguments - 1);
    if (lua_pcall(L, arguments, results, 0) == 0)
        return true;
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    const std::string message = text ? std::string(text, length) : std::string("(no text)");
    if (!message.starts_with(JSON_ERROR) && !message.starts_with(ownError))
        fuzzsupport::fail(std::string(table) + "." + function + " raised an error not its own: " + message);
    lua_pop(L, 1);
    return false;
}

void pushText(std::string_view text) { lua_pushlstring(state(), text.data(), text.size()); }

std::string typeAt(int index) { return lua_typename(state(), lua_type(state(), index)); }

// A value the JSON reader gave: nil, a boolean, a number, a string, or a table that is an
// object (string keys) or an array (keys 1 to n), made of such values.
void checkReadValue(int index, int depth)
{
    const std::string where = "a value at depth " + std::to_string(depth);
    lua_State* L = state();
    index = absolute(index);
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TSTRING:
        return;
    case LUA_TTABLE:
        break;
    default:
        fuzzsupport::fail(where + " holds a " + typeAt(index));
    }
    if (!lua_checkstack(L, 4))
        fuzzsupport::fail("no Lua stack left at " + where);
    size_t strings = 0;
    size_t numbers = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING)
            ++strings;
        else if (lua_type(L, -2) == LUA_TNUMBER)
            ++numbers;
        else
            fuzzsupport::fail(where + " has a key of type " + typeAt(-2));
        checkReadValue(-1, depth + 1);
        lua_pop(L, 1);
    }
    if (strings > 0 && numbers > 0)
        fuzzsupport::fail(where + " is both an object and an array");
    for (size_t i = 1; i <= numbers; ++i) {
        lua_rawgeti(L, index, int(i));
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!present)
            fuzzsupport::fail(where + " is an array with holes");
    }
}

bool isNull(const nlohmann::json& value)
{
    return value.is_null() || (value.is_number_float() && !std::isfinite(value.get<double>()));
}

// Whether the Lua value at `index` is what the reader makes of `value`: null is nil and drops
// out of objects and arrays, a number whose text JSON cannot hold was written as null.
bool sameValue(int index, const nlohmann::json& value)
{
    lua_State* L = state();
    index = absolute(index);
    if (isNull(value))
        return lua_isnil(L, index);
    if (value.is_boolean())
        return lua_type(L, index) == LUA_TBOOLEAN && bool(lua_toboolean(L, index)) == value.get<bool>();
    if (value.is_number())
        return lua_type(L, index) == LUA_TNUMBER && lua_tonumber(L, index) == value.get<double>();
    if (value.is_string()) {
        size_t length = 0;
        const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
        return text && std::string_view(text, length) == value.get_ref<const std::string&>();
    }
    if (lua_type(L, index) != LUA_TTABLE || !lua_checkstack(L, 4))
        return false;
    size_t expected = 0;
    int position = 0;
    for (const auto& [key, member] : value.items()) {
        if (isNull(member))
            continue;
        ++expected;
        if (value.is_object())
            lua_getfield(L, index, key.c_str());
        else
            lua_rawgeti(L, index, ++position);
        const bool same = sameValue(-1, member);
        lua_pop(L, 1);
        if (!same)
            return false;
    }
    size_t held = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ++held;
        lua_pop(L, 1);
    }
    return held == expected;
}

void readJson(std::string_view text)
{
    pushText(text);
    if (call("Json", "decode", 1, 1, JSON_ERROR)) {
        checkReadValue(-1, 0);
        lua_pop(state(), 1);
    }

    nlohmann::json value;
    try {
        value = boundedjson::parse(text);
    } catch (const std::exception&) {
        return;
    }
    // The library takes a zero byte for the end of the text; the reader rightly finds more text.
    if (text.find('\0') == std::string_view::npos) {
        pushText(text);
        if (!call("Json", "decode", 1, 1, JSON_ERROR))
            fuzzsupport::fail("JSON text was refused: " + std::string(text));
        lua_pop(state(), 1);
    }
    const std::string written = value.dump();
    pushText(written);
    if (!call("Json", "decode", 1, 1, JSON_ERROR))
        fuzzsupport::fail("JSON the login wrote was refused: " + written);
    if (!sameValue(-1, value))
        fuzzsupport::fail("JSON the login wrote reads back as another value: " + written);
    lua_pop(state(), 1);
}

bool isText(int table, const char* field)
{
    lua_getfield(state(), table, field);
    const bool text = lua_type(state(), -1) == LUA_TSTRING;
    lua_pop(state(), 1);
    return text;
}

bool isNumber(int table, const char* field)
{
    lua_getfield(state(), table, field);
    const bool number = lua_type(state(), -1) == LUA_TNUMBER;
    lua_pop(state(), 1);
    return number;
}

// Worlds by id, each with a name, a host and a port; a sequence of characters, each with a name.
void checkCharacterList(int worlds, int characters)
{
    lua_State* L = state();
    worlds = absolute(worlds);
    characters = absolute(characters);
    if (!lua_istable(L, worlds) || !lua_istable(L, characters))
        fuzzsupport::fail("the character list gave " + typeAt(worlds) + " worlds and " + typeAt(characters) + " characters");
    lua_pushnil(L);
    while (lua_next(L, worlds) != 0) {
        if (!lua_istable(L, -1) || !isText(-1, "name") || !isText(-1, "host") || !isNumber(-1, "port"))
            fuzzsupport::fail("the character list gave a world without its name, host and port");
        lua_pop(L, 1);
    }
    const size_t count = lua_objlen(L, characters);
    size_t entries = 0;
    lua_pushnil(L);
    while (lua_next(L, characters) != 0) {
        ++entries;
        if (!lua_istable(L, -1) || !isText(-1, "name"))
            fuzzsupport::fail("the character list gave a character without a name");
        lua_pop(L, 1);
    }
    if (entries != count)
        fuzzsupport::fail("the characters are no sequence");
}

void readLoginReply(std::string_view body)
{
    const auto login = std::make_shared<LoginHttp>();
    if (!login->parseJsonResponse(std::string(body)))
        return;
    pushText(login->getSessionJson());
    pushText(login->getWorldsJson());
    pushText(login->getCharactersJson());
    if (!call("CharacterList", "readJson", 3, 3, LIST_ERROR))
        return;
    if (lua_type(state(), -1) != LUA_TSTRING)
        fuzzsupport::fail("the character list gave a session key of type " + typeAt(-1));
    checkCharacterList(-3, -2);
    lua_pop(state(), 3);
}

void readServiceReply(std::string_view bytes, uint16_t version)
{
    const auto message = std::make_shared<InputMessage>();
    try {
        message->setBuffer(bytes);
    } catch (const stdext::exception&) {
        return;
    }
    g_lua.pushObject(message);
    lua_pushinteger(state(), version);
    if (!call("CharacterList", "readServiceReply", 2, 1, MESSAGE_ERROR))
        return;
    lua_State* L = state();
    if (!lua_istable(L, -1))
        fuzzsupport::fail("the service reply gave a " + typeAt(-1));
    if (!isText(-1, "failure")) {
        if (!isText(-1, "sessionKey"))
            fuzzsupport::fail("the service reply gave neither a failure nor a session key");
        lua_getfield(L, -1, "worlds");
        lua_getfield(L, -2, "characters");
        checkCharacterList(-2, -1);
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
}

}

// The scripting API registered once below lives in LuaJIT's own memory, which the leak check
// cannot scan: what the registration allocated would read as leaked. Inputs are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:LLVMFuzzerInitialize\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    g_lua.init();
    registerFrameworkLuaApi();
    g_resources.addSearchPath(VEMRIX_SAMPLE_DIR);
    for (const char* script : { "/login/json.lua", "/login/characterlist.lua" }) {
        if (!g_lua.runScriptFile(script))
            fuzzsupport::fail(std::string("the sample's ") + script + " did not load");
    }
    std::atexit([] { g_lua.terminate(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] & 3) {
    case 0:
        readJson(input);
        break;
    case 1:
        readLoginReply(input);
        break;
    case 2:
        readServiceReply(input, SERVICE_VERSION);
        break;
    case 3:
        readServiceReply(input, OLD_SERVICE_VERSION);
        break;
    }
    if (lua_gettop(state()) != 0)
        fuzzsupport::fail("the readers left values on the Lua stack");
    g_lua.collectGarbage();
    return 0;
}
