// LuaInterface: scripts, protected calls and the script globals dofile, dofiles, loadfile.

#include <lua.hpp>

#include "framework/core/demangle.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luastateswitch.h"
#include "framework/resources/resourcemanager.h"

namespace {

// The text tracebackHandler looks for to tell that a message already carries a traceback.
constexpr std::string_view TRACEBACK_MARK = "stack traceback:";
// Every precompiled chunk of the engine starts with this byte.
constexpr char BYTECODE_SIGNATURE = '\x1b';

} // namespace

// Runs a script for its side effects only: the chunk's results are dropped, and a failure to load
// or run ends up in the log and in the false returned.
bool LuaInterface::runScriptFile(const std::string& fileName)
{
    try {
        loadScriptChunk(fileName);
        protectedCall(0, 0);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load script '{}': {}", fileName, e.what());
        return false;
    }
}

// Leaves the compiled chunk on top of the stack without running it; on failure it throws.
void LuaInterface::loadScriptChunk(const std::string& fileName)
{
    std::string path = fileName;
    // A relative name is taken from the directory of the script running now: "util" asked for by
    // "/mods/a/init.lua" becomes "/mods/a/util". With no script running the directory is empty and
    // the result is "/util".
    if (path.empty() || path.front() != '/')
        path = getCurrentSourcePath() + "/" + path;
    path = ResourceManager::guessFilePath(path, "lua");

    const std::string buffer = g_resources.readFileContents(path);
    // Script files are never run as bytecode: the engine does not verify it, and scripts may
    // come from downloads.
    if (!buffer.empty() && buffer.front() == BYTECODE_SIGNATURE)
        throw LuaException(stdext::format("{}: precompiled bytecode is not accepted, load the script as text", path), 0);
    // The "@" tells Lua that the chunk name is a file name. getCurrentSourcePath relies on it to
    // resolve relative names inside this script.
    loadBuffer(buffer, "@" + path);
}

// Pushes the compiled chunk. On failure the message is popped into the exception, so nothing stays
// on the stack. Mode "t" makes Lua itself refuse binary chunks.
void LuaInterface::loadBuffer(std::string_view buffer, const std::string& chunkName)
{
    if (luaL_loadbufferx(m_luaState, buffer.data(), buffer.size(), chunkName.c_str(), "t") != 0)
        throw LuaException(popString(), 0);
}

// Leaves one value on the stack: the function, or nil for empty code. Code starting with
// "function" keeps its own parameters; other code becomes a body that sees only self. The line
// break before "end" keeps a trailing line comment in the code from swallowing it.
void LuaInterface::loadFunction(std::string_view code, const std::string& source)
{
    if (code.empty()) {
        pushNil();
        return;
    }
    std::string chunk;
    if (code.starts_with("function"))
        chunk = stdext::format("__func = {}", code);
    else
        chunk = stdext::format("__func = function(self)\n{}\nend", code);
    loadBuffer(chunk, source);
    // Running the chunk only assigns the global. The function is fetched before the global is
    // cleared, so no reference to it stays behind under that name.
    protectedCall(0, 0);
    getGlobal("__func");
    pushNil();
    setGlobal("__func");
}

void LuaInterface::evalLuaExpression(std::string_view expression, const std::string& source)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    // The parentheses admit a single expression: "1, 2" does not compile, and a call with several
    // results gives its first.
    loadBuffer(stdext::format("__exp = ({})", expression), source);
    protectedCall(0, 0);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

// Finds the directory of the innermost running Lua function, skipping native ones. Chunks whose
// name lacks the "@" have no directory and give an empty string.
std::string LuaInterface::getCurrentSourcePath()
{
    if (!m_luaState)
        return {};
    if (!isOnLuaThread()) {
        g_logger.warning("GetCurrentSourcePath is being called outside the context of the lua call.");
        return {};
    }

    lua_State* L = m_luaState;
    lua_Debug ar;
    for (int level = 0;; ++level) {
        if (!lua_getstack(L, level, &ar))
            return {};
        // Option "f" pushes the function of this level, so each way on from here has to take it
        // off again.
        lua_getinfo(L, "f", &ar);
        if (lua_isnil(L, -1)) {
            pop();
            return {};
        }
        if (!lua_iscfunction(L, -1))
            break;
        pop();
    }
    // With ">" Lua takes the function from the top of the stack and pops it, which balances the
    // push that ended the loop.
    lua_getinfo(L, ">S", &ar);

    const std::string_view source = ar.source ? ar.source : "";
    if (!source.starts_with('@'))
        return {};
    std::string_view path = source.substr(1);
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
        path = path.substr(0, slash);
    // A colon left in the directory cuts it short: "/game:x/y.lua" gives "/game:x" and then
    // "/game".
    if (const auto colon = path.rfind(':'); colon != std::string_view::npos)
        path = path.substr(0, colon);
    return std::string(path);
}

// Level 0 is the running function, 1 its caller. A level beyond the call stack gives ":0".
std::string LuaInterface::getSourceLocation(int level)
{
    lua_Debug ar;
    if (!lua_getstack(m_luaState, level, &ar))
        return ":0";
    lua_getinfo(m_luaState, "Sl", &ar);
    return stdext::format("{}:{}", ar.short_src, ar.currentline);
}

// Same stack contract as tryProtectedCall, but a failure is logged and thrown.
int LuaInterface::protectedCall(int numArgs, int numRets)
{
    std::string error;
    const int rets = tryProtectedCall(numArgs, numRets, error);
    if (rets < 0) {
        g_logger.error("Lua exception: {}", error);
        throw LuaException(error, -1);
    }
    return rets;
}

// Expects the callee below its arguments at the top of the stack and replaces them with the
// results. On failure they are gone too, error holds the message and the return value is -1. A
// numRets of -1 keeps all results; otherwise they are cut or filled with nil, so 3 results with
// numRets 1 lose the last two.
int LuaInterface::tryProtectedCall(int numArgs, int numRets, std::string& error)
{
    lua_State* L = m_luaState;
    // With 5 slots and 2 arguments, below is 2 and the callee sits at 3. The handler goes in at 3
    // and moves the callee to 4.
    const int below = stackSize() - numArgs - 1;
    const int handlerIndex = below + 1;
    getRef(m_tracebackHandlerRef);
    insert(handlerIndex);

    noteLuaMayRun();
    const int status = lua_pcall(L, numArgs, LUA_MULTRET, handlerIndex);
    noteLuaMayRun();
    // The handler lies under the results or the error message. It must go before popString and
    // before the count, which takes everything above below as results.
    remove(handlerIndex);
    if (status != 0) {
        error = popString();
        return -1;
    }

    int rets = stackSize() - below;
    if (numRets != -1) {
        for (; rets < numRets; ++rets)
            pushNil();
        if (rets > numRets) {
            pop(rets - numRets);
            rets = numRets;
        }
    }
    return rets;
}

// Calls a function, or each function of a table until one returns true; a nil callee just drops
// the arguments. Errors are logged instead of thrown, and missing results become nil.
int LuaInterface::broadcastCall(int numArgs, int numRets)
{
    int rets = 0;
    try {
        const int callee = stackSize() - numArgs;
        if (isFunction(callee)) {
            rets = protectedCall(numArgs, -1);
            if (numRets != -1 && rets != numRets)
                throw LuaException("function call didn't return the expected number of results", 0);
        } else if (isTable(callee)) {
            bool done = false;
            pushNil();
            // next replaces the key on top with the next key and its function. The call consumes
            // the function and popBoolean a result, so the key is on top again for the next round.
            while (next(callee)) {
                if (!isFunction())
                    throw LuaException("attempt to call a non function", 0);
                for (int i = 1; i <= numArgs; ++i)
                    pushValue(callee + i);
                const int results = protectedCall(numArgs, -1);
                if (results > 1)
                    throw LuaException("function call didn't return the expected number of results", 0);
                if (results == 1 && popBoolean()) {
                    done = true;
                    // Leaving early leaves the key on the stack; a finished traversal has already
                    // removed it.
                    pop();
                    break;
                }
            }
            pop(numArgs + 1);
            if (numRets == -1 || numRets == 1) {
                pushBoolean(done);
                rets = 1;
            }
        } else if (isNil(callee)) {
            pop(numArgs + 1);
        } else {
            throw LuaException("attempt to call a non function value", 0);
        }
    } catch (const stdext::exception& e) {
        rets = 0;
        g_logger.error("Protected lua call failed: {}", e.what());
    }

    if (numRets != -1) {
        for (; rets < numRets; ++rets)
            pushNil();
    }
    return rets;
}

// Runs the folder's Lua files in listing order. The filter is searched in the bare file name and
// does not hold back directories. Failures are raised as Lua errors, so a protected call must be
// running above this.
void LuaInterface::loadFiles(const std::string& folder, bool recursive, const std::string& filter)
{
    const std::vector<std::string> names = g_resources.listDirectoryFiles(folder, false, false, false);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (recursive && g_resources.directoryExists(path)) {
            loadFiles(path, true, filter);
            continue;
        }
        if (!ResourceManager::isFileType(name, "lua") || (!filter.empty() && name.find(filter) == std::string::npos))
            continue;

        bool loaded = false;
        std::string error;
        try {
            loadScriptChunk(path);
            loaded = true;
        } catch (const stdext::exception& e) {
            error = e.what();
        }
        // Raised only after the catch block has ended, because lua_error does not return and would
        // otherwise leave while the exception is still being handled.
        if (!loaded) {
            pushString(error);
            lua_error(m_luaState);
        }
        noteLuaMayRun();
        lua_call(m_luaState, 0, 0);
        noteLuaMayRun();
    }
}

// Lua calls this at the point of the error, before the stack unwinds, so the traceback still shows
// the failing calls. An error passed on through nested protected calls keeps its first traceback.
int LuaInterface::tracebackHandler(lua_State* L)
{
    LuaStateSwitch stateSwitch(L);
    std::string message = g_lua.toString(1);
    if (message.find(TRACEBACK_MARK) == std::string::npos)
        message = g_lua.traceback(message, 1);
    g_lua.pushString(message);
    return 1;
}

// Returns one value either way, as the searchers of require do: the chunk, or a text saying why
// there is none.
int LuaInterface::scriptLoader(lua_State* L)
{
    LuaStateSwitch stateSwitch(L);
    const std::string name = g_lua.toString(1);
    try {
        g_lua.loadScriptChunk(name);
    } catch (const stdext::exception& e) {
        g_lua.pushString(std::string("\n\t") + e.what());
    }
    return 1;
}

int LuaInterface::luaDofile(lua_State* L)
{
    std::string error;
    {
        LuaStateSwitch stateSwitch(L);
        const std::string name = g_lua.toString(-1);
        // Taken before the chunk is pushed, so what lies above it after the call is the results:
        // base 1 and a final top of 4 return 3.
        const int base = lua_gettop(L);
        bool loaded = false;
        try {
            g_lua.loadScriptChunk(name);
            loaded = true;
        } catch (const stdext::exception& e) {
            error = e.what();
        }
        if (loaded) {
            g_lua.noteLuaMayRun();
            lua_call(L, 0, LUA_MULTRET);
            g_lua.noteLuaMayRun();
            return lua_gettop(L) - base;
        }
    }
    // The state switch has ended here, so L is used directly. Lua copies the text, and the string
    // gives up its memory by hand because lua_error may skip destructors when Lua is built on
    // longjmp.
    lua_pushlstring(L, error.data(), error.size());
    std::string().swap(error);
    return lua_error(L);
}

// Like luaDofile, but returns the chunk without running it.
int LuaInterface::luaLoadfile(lua_State* L)
{
    std::string error;
    {
        LuaStateSwitch stateSwitch(L);
        const std::string name = g_lua.toString(-1);
        try {
            g_lua.loadScriptChunk(name);
            return 1;
        } catch (const stdext::exception& e) {
            error = e.what();
        }
    }
    lua_pushlstring(L, error.data(), error.size());
    std::string().swap(error);
    return lua_error(L);
}

int LuaInterface::luaDofiles(lua_State* L)
{
    LuaStateSwitch stateSwitch(L);
    std::string filter;
    bool recursive = false;
    // Optional arguments are popped from the last to the first, each pop uncovering the next. With
    // two arguments the filter stays empty and the top value is the recursive flag.
    if (g_lua.stackSize() >= 3)
        filter = g_lua.popString();
    if (g_lua.stackSize() >= 2)
        recursive = g_lua.popBoolean();
    const std::string folder = g_lua.stackSize() > 0 ? g_lua.popString() : std::string();
    g_lua.loadFiles(folder, recursive, filter);
    return 0;
}

// The view points into memory owned by Lua, so the string is also stored in the anchor table,
// where it outlives its stack slot until releaseAnchors.
template<>
std::string_view LuaInterface::readValueAt<std::string_view>(int index)
{
    std::string_view value;
    if (index < 0 && -index > stackSize())
        throwBadValueCast(index, stdext::typeDisplayName<std::string_view>());
    luavalue_cast(index, value);
    // Tested after the cast, which turns a number in its slot into a string; that string needs an
    // anchor too.
    if (lua_type(m_luaState, index) == LUA_TSTRING) {
        pushValue(index);
        getRef(m_anchorTableRef);
        insert(-2);
        rawSeti(++m_anchorCount);
        pop();
    }
    return value;
}

// Clears the anchors above keep, newest first: with 5 anchors and keep 3, slots 5 and 4. Views
// read into those slots must not be used afterwards.
void LuaInterface::releaseAnchors(int keep)
{
    if (m_anchorCount <= keep || m_anchorTableRef == -1)
        return;
    getRef(m_anchorTableRef);
    for (int i = m_anchorCount; i > keep; --i) {
        pushNil();
        rawSeti(i);
    }
    pop();
    m_anchorCount = keep;
}
