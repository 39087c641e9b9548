// Requests per second of the scripts' HTTP client against a local nginx, beside curl fetching the
// same file the same number of times on the same machine in the same run. g_http performs its
// requests one after another on one worker, each on a connection of its own; curl runs once
// sequentially over one kept-alive connection and once with --parallel.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include <lua.hpp>
#include <physfs.h>
#include <thread>
#include <vector>

#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/net/http.h"
#include "framework/net/peers/nginxpeer.h"

extern char** environ;

namespace {

constexpr int REQUESTS = 200;

std::string fileUrl()
{
    static const bool ready = [] {
        NginxPeer::get().putFile("bench/small.txt", std::string(1024, 'b'));
        return true;
    }();
    (void)ready;
    return "http://127.0.0.1:" + std::to_string(NginxPeer::get().httpPort()) + "/bench/small.txt";
}

void runLua(const char* code) { luaL_dostring(g_lua.getLuaState(), code); }

int luaInt(const std::string& name)
{
    lua_State* L = g_lua.getLuaState();
    lua_getglobal(L, name.c_str());
    const int value = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

void BM_GHttpGet(benchmark::State& state)
{
    const std::string url = fileUrl();
    static const bool dispatcherReady = (g_dispatcher.init(1), true);
    (void)dispatcherReady;
    // The client looks for its CA bundle in the virtual file system.
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    g_lua.init();
    runLua("g_http = { onGet = function(id, url, err) done = done + 1; if err ~= '' then failed = failed + 1 end end }\n"
           "done, failed = 0, 0");
    g_http.init();
    for (auto _ : state) {
        runLua("done = 0");
        for (int i = 0; i < REQUESTS; ++i)
            g_http.get(url, 5);
        while (luaInt("done") < REQUESTS) {
            g_dispatcher.poll();
            std::this_thread::yield();
        }
    }
    if (luaInt("failed") != 0)
        state.SkipWithError("requests failed");
    state.SetItemsProcessed(state.iterations() * REQUESTS);
    g_http.terminate();
    g_lua.terminate();
}

void runCurl(benchmark::State& state, bool parallel)
{
    const std::string url = fileUrl();
    std::vector<std::string> args = { "curl", "-s", "-f" };
    if (parallel)
        args.insert(args.end(), { "--parallel", "--parallel-max", "8" });
    for (int i = 0; i < REQUESTS; ++i)
        args.insert(args.end(), { "-o", "/dev/null", url });
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", &quiet, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl did not start");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

void BM_CurlSequential(benchmark::State& state) { runCurl(state, false); }
void BM_CurlParallel(benchmark::State& state) { runCurl(state, true); }

} // namespace

BENCHMARK(BM_GHttpGet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
