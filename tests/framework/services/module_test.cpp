/*
 * Tests module descriptors and module loading end to end: files are written, g_modules discovers
 * them, modules are loaded or unloaded, and the result is inspected. The evidence is the trace
 * that scripts and hooks append to through record(), the captured log, the module's getters and
 * Lua expressions evaluated in the global environment. g_modules, g_lua and g_platform are shared
 * state, so tests that load modules in a loop reset the modules before each case. Discovery has to
 * come before loading, and a file has to exist before the step that reads it.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modulefixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reduces the device entries to plain pairs, in their order, so that a matcher can compare them as
// values.
std::vector<std::pair<DeviceType, OperatingSystem>> devicesOf(const ModulePtr& module)
{
    std::vector<std::pair<DeviceType, OperatingSystem>> devices;
    for (const auto& entry : module->getDevices())
        devices.emplace_back(entry.type, entry.os);
    return devices;
}

using ModuleDiscovery = ModuleTest;

TEST_F(ModuleDiscovery, ReadsEveryDescriptorKey)
{
    writeModule("chat", "name: chat\n"
                        "description: Chat window\n"
                        "author: \"someone\"\n"
                        "website: example.org\n"
                        "version: 1.2\n"
                        "enabled: false\n"
                        "autoload: true\n"
                        "reloadable: false\n"
                        "sandboxed: true\n"
                        "autoload-priority: 300\n"
                        "devices: [ desktop, mobile:android, nosuch, :, console:nosuch ]\n"
                        "dependencies: [ core, ui ]\n"
                        "scripts: [ chat.lua, sub/extra, x.y.lua, .hidden, dir.d/file, /shared/common.lua ]\n"
                        "load-later:\n"
                        "  - later\n"
                        "  - ~\n"
                        "@onLoad: |\n"
                        "  record('load')\n"
                        "@onUnload: record('unload')");
    const ModulePtr module = g_modules.discoverModule("/chat/chat.ztmod");
    ASSERT_TRUE(module);

    EXPECT_EQ(module->getName(), "chat");
    EXPECT_EQ(module->getDescription(), "Chat window");
    EXPECT_EQ(module->getAuthor(), "someone");
    EXPECT_EQ(module->getWebsite(), "example.org");
    EXPECT_EQ(module->getVersion(), "1.2");
    EXPECT_FALSE(module->isEnabled());
    EXPECT_TRUE(module->isAutoLoad());
    EXPECT_FALSE(module->isReloadable());
    EXPECT_TRUE(module->isSandboxed());
    EXPECT_EQ(module->getAutoLoadPriority(), 300);
    // Five items give four pairs: an unknown name turns into None, and nosuch and : together leave
    // a single None/None entry. In console:nosuch only the system is unknown, so the device type
    // is kept.
    EXPECT_THAT(devicesOf(module), ElementsAre(std::pair{ DeviceType::Desktop, OperatingSystem::None }, std::pair{ DeviceType::Mobile, OperatingSystem::Android }, std::pair{ DeviceType::None, OperatingSystem::None }, std::pair{ DeviceType::Console, OperatingSystem::None }));
    EXPECT_THAT(module->getDependencies(), ElementsAre("core", "ui"));
    // Paths are taken from the descriptor's folder unless they begin with a slash, and a trailing
    // .lua is cut: x.y.lua becomes /chat/x.y, while .hidden and dir.d/file keep their dots.
    EXPECT_THAT(module->getScripts(),
        ElementsAre("/chat/chat", "/chat/sub/extra", "/chat/x.y", "/chat/.hidden", "/chat/dir.d/file", "/shared/common"));
    // The null item ~ is dropped from the list.
    EXPECT_THAT(module->getLoadLaterModules(), ElementsAre("later"));
    EXPECT_EQ(module->getOnLoadChunkName(), "@/chat/chat.ztmod:18:[@onLoad]");
    EXPECT_EQ(module->getOnUnloadChunkName(), "@/chat/chat.ztmod:20:[@onUnload]");
    EXPECT_FALSE(module->isLoaded());
}

TEST_F(ModuleDiscovery, AbsentAndNullKeysTakeTheirDefaults)
{
    // A key set to ~ counts as absent: version falls back to "none" and autoload to false.
    writeModule("plain", "name: plain\nversion: ~\nautoload: ~");
    const ModulePtr module = g_modules.discoverModule("/plain/plain.ztmod");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->getDescription(), "none");
    EXPECT_EQ(module->getAuthor(), "none");
    EXPECT_EQ(module->getWebsite(), "none");
    EXPECT_EQ(module->getVersion(), "none");
    EXPECT_TRUE(module->isEnabled());
    EXPECT_FALSE(module->isAutoLoad());
    EXPECT_TRUE(module->isReloadable());
    EXPECT_FALSE(module->isSandboxed());
    EXPECT_EQ(module->getAutoLoadPriority(), 9999);
    EXPECT_TRUE(module->getDevices().empty());
    EXPECT_TRUE(module->getDependencies().empty());
    EXPECT_TRUE(module->getScripts().empty());
    EXPECT_TRUE(module->getLoadLaterModules().empty());
    EXPECT_EQ(module->getOnLoadChunkName(), "");
}

TEST_F(ModuleDiscovery, FolderEntryAddsEveryLuaFileBelowOnceAndExplicitEntriesAlways)
{
    writeModule("lib", "name: lib\nscripts: [ code/a, code/*, code/b.lua ]");
    for (const char* file : { "code/a.lua", "code/b.lua", "code/deep/c.lua", "code/notes.txt" })
        makeFile(std::string("lib/") + file, "");

    const ModulePtr module = g_modules.discoverModule("/lib/lib.ztmod");
    ASSERT_TRUE(module);
    EXPECT_THAT(module->getScripts(), ElementsAre("/lib/code/a", "/lib/code/b", "/lib/code/deep/c", "/lib/code/b"));

    // A second discovery of the same descriptor adds to the lists, except the folder's files.
    writeModule("lib", "name: lib\ndependencies: [ x ]\nload-later: [ y ]\nscripts: [ code/a, code/* ]");
    ASSERT_EQ(g_modules.discoverModule("/lib/lib.ztmod"), module);
    g_modules.discoverModule("/lib/lib.ztmod");
    EXPECT_THAT(module->getScripts(), ElementsAre("/lib/code/a", "/lib/code/b", "/lib/code/deep/c", "/lib/code/b", "/lib/code/a", "/lib/code/a"));
    EXPECT_THAT(module->getDependencies(), ElementsAre("x", "x"));
    EXPECT_THAT(module->getLoadLaterModules(), ElementsAre("y", "y"));
    EXPECT_EQ(g_modules.getModules().size(), 1u);
}

TEST_F(ModuleDiscovery, UnreadableDescriptorsAreLoggedAndNotRegistered)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // Each text breaks at another point: the root tag, the required name, a boolean, a number and
    // the indentation. The message is only a fragment that has to occur somewhere in the log line.
    const Case cases[] = {
        { "Modul\n  name: x\n", "child node with tag 'Module' not found" },
        { "Module\n  description: x\n", "child node with tag 'name' not found" },
        { "Module\n  name: x\n  enabled: yes\n", "yes" },
        { "Module\n  name: x\n  autoload-priority: high\n", "high" },
        { "Module\n name: x\n", "must indent every 2 spaces" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Keeps the count of one error below limited to the current case.
        m_logs.clear();
        makeFile("bad/bad.ztmod", c.text);
        EXPECT_EQ(g_modules.discoverModule("/bad/bad.ztmod"), nullptr);
        EXPECT_EQ(g_modules.getModule("x"), nullptr);
        const auto errors = logged(Fw::LogError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], StartsWith("Unable to discover module from file '/bad/bad.ztmod': "));
        EXPECT_THAT(errors[0], HasSubstr(c.message));
    }

    // The broken descriptor does not keep the others from being found.
    writeModule("good", "name: good\nautoload: true");
    makeFile("bad/bad.ztmod", "Module\n  name: x\n  enabled: yes\n");
    g_modules.discoverModules();
    ASSERT_TRUE(g_modules.getModule("good"));
    EXPECT_EQ(g_modules.getModules().size(), 1u);
    EXPECT_EQ(g_modules.getAutoLoadModules().size(), 1u);
}

TEST_F(ModuleDiscovery, OnlyDescriptorsOneFolderBelowTheRootAreFound)
{
    // Depth 0, depth 2 and a wrong extension are passed over; one.ztmod is found although its name
    // differs from its folder's.
    makeFile("top.ztmod", "Module\n  name: top\n");
    makeFile("outer/inner/deep.ztmod", "Module\n  name: deep\n");
    makeFile("outer/readme.txt", "Module\n  name: txt\n");
    makeFile("outer/one.ztmod", "Module\n  name: one\n");
    g_modules.discoverModules();
    ASSERT_EQ(g_modules.getModules().size(), 1u);
    EXPECT_EQ(g_modules.getModules().front()->getName(), "one");
}

using ModuleLoading = ModuleTest;

TEST_F(ModuleLoading, RunsScriptsInOrderThenTheLoadHook)
{
    writeModule("m", "name: m\nscripts: [ first, second ]\n@onLoad: record('hook')\n@onUnload: record('bye')");
    // Gives scripts a way to ask which module is current while they run. The returned 1 tells Lua
    // how many results were pushed.
    g_lua.pushCppFunction([](LuaInterface* lua) {
        const ModulePtr current = g_modules.getCurrentModule();
        lua->pushString(current ? current->getName() : "none");
        return 1;
    });
    g_lua.setGlobal("currentModule");
    makeFile("m/first.lua", "record('first') record(currentModule())");
    makeFile("m/second.lua", "record('second')");
    const ModulePtr module = g_modules.discoverModule("/m/m.ztmod");
    ASSERT_TRUE(module);

    EXPECT_TRUE(module->load());
    EXPECT_TRUE(module->isLoaded());
    // The m comes from currentModule() inside first.lua; once the load is over there is no current
    // module, as checked below.
    EXPECT_EQ(trace(), "first;m;second;hook;");
    EXPECT_EQ(eval("type(package.loaded.m)"), "table");
    EXPECT_EQ(g_modules.getCurrentModule(), nullptr);

    EXPECT_TRUE(module->load());
    EXPECT_EQ(trace(), "first;m;second;hook;") << "a loaded module is not loaded again";

    module->unload();
    EXPECT_FALSE(module->isLoaded());
    EXPECT_EQ(trace(), "first;m;second;hook;bye;");
    EXPECT_EQ(eval("package.loaded.m"), "nil");

    // The module is already unloaded here, so reload() adds no second bye and runs only the load
    // part.
    EXPECT_TRUE(module->reload());
    EXPECT_EQ(trace(), "first;m;second;hook;bye;first;m;second;hook;");
}

TEST_F(ModuleLoading, DependencyProblems)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> modules; // name, extra descriptor lines
        bool loaded;
        std::string trace;
        std::vector<std::string> errors;
    };
    // A disabled dependency, or one for another device, is skipped and does not stop a. With a and
    // b naming each other, a finds the loop before b is tried, so there is one error. When the
    // loop lies between b and c, b reports it first and a then reports that b failed. In the
    // failing cases the trace stays empty: dependencies are settled before a module's own scripts
    // run.
    const std::vector<Case> cases = {
        { "dependency first", { { "a", "dependencies: [ b ]" }, { "b", "" } }, true, "b;a;", {} },
        { "disabled dependency", { { "a", "dependencies: [ b ]" }, { "b", "enabled: false" } }, true, "a;", {} },
        { "dependency for another device", { { "a", "dependencies: [ b ]" }, { "b", "devices: [ console ]" } }, true, "a;", {} },
        { "itself", { { "a", "dependencies: [ a ]" } }, false, "", { "Unable to load module 'a': cannot depend on itself" } },
        { "missing", { { "a", "dependencies: [ z ]" } }, false, "", { "Unable to load module 'a': dependency 'z' was not found" } },
        { "each other",
            { { "a", "dependencies: [ b ]" }, { "b", "dependencies: [ a ]" } },
            false,
            "",
            { "Unable to load module 'a': dependency 'b' is recursively depending on itself" } },
        { "cycle further down",
            { { "a", "dependencies: [ b ]" }, { "b", "dependencies: [ c ]" }, { "c", "dependencies: [ b ]" } },
            false,
            "",
            { "Unable to load module 'b': dependency 'c' is recursively depending on itself",
                "Unable to load module 'a': dependency 'b' has failed to load" } },
        { "failing dependency",
            { { "a", "dependencies: [ b ]" }, { "b", "dependencies: [ z ]" } },
            false,
            "",
            { "Unable to load module 'b': dependency 'z' was not found", "Unable to load module 'a': dependency 'b' has failed to load" } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the names a, b and c, and the trace and error list are compared whole,
        // so nothing may carry over from the previous case.
        resetModules();
        for (const auto& [name, lines] : c.modules)
            ASSERT_TRUE(recordingModule(name, lines));

        const ModulePtr a = g_modules.getModule("a");
        EXPECT_EQ(a->load(), c.loaded);
        EXPECT_EQ(a->isLoaded(), c.loaded);
        EXPECT_EQ(trace(), c.trace);
        EXPECT_EQ(logged(Fw::LogError), c.errors);
        if (!c.loaded) {
            EXPECT_EQ(eval("package.loaded.a"), "nil");
        }
        EXPECT_EQ(g_modules.getCurrentModule(), nullptr);
    }
}

TEST_F(ModuleLoading, LoadedModulesMoveToTheBackInTheOrderTheirLoadsFinished)
{
    recordingModule("a", "dependencies: [ b ]");
    recordingModule("b");
    recordingModule("c");
    // Reads the registry anew on each call, so the same lambda shows the order before and after a
    // load.
    auto names = [] {
        std::vector<std::string> out;
        for (const ModulePtr& module : g_modules.getModules())
            out.push_back(module->getName());
        return out;
    };
    EXPECT_THAT(names(), ElementsAre("a", "b", "c"));
    ASSERT_TRUE(g_modules.getModule("a")->load());
    // Loading a had to load b first, so b finished earlier and stands before a. c was not loaded
    // and is left at the front.
    EXPECT_THAT(names(), ElementsAre("c", "b", "a"));
    g_modules.getModule("b")->unload();
    // Unloading moves b to the very front, ahead of c, and not just out of the loaded group at the
    // back.
    EXPECT_THAT(names(), ElementsAre("b", "c", "a"));
}

TEST_F(ModuleLoading, ScriptErrorsFailTheLoadAndLeaveTheGlobalEnvironment)
{
    struct Case
    {
        const char* what;
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        { "syntax error", "record('ran') x = = 1", "/bad/main.lua:1:" },
        { "run-time error", "record('ran') error('boom')", "boom" },
        { "missing script", nullptr, "unable to open file '/bad/main.lua'" },
    };
    // Both settings are tried because a sandboxed load switches the environment and has to switch
    // it back on the error path too.
    for (const bool sandboxed : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (sandboxed ? " (sandboxed)" : ""));
            resetModules();
            // Removes the main.lua of the previous case; otherwise the missing script case would
            // find one and fail for another reason.
            std::filesystem::remove_all(m_root / "bad");
            writeModule("bad", std::string("name: bad\nscripts: [ main ]\n@onLoad: record('hook')\nsandboxed: ") + (sandboxed ? "true" : "false"));
            if (c.script)
                makeFile("bad/main.lua", c.script);
            const ModulePtr module = g_modules.discoverModule("/bad/bad.ztmod");
            ASSERT_TRUE(module);

            EXPECT_FALSE(module->load());
            EXPECT_FALSE(module->isLoaded());
            // Only the run-time error gets as far as record('ran'). With a syntax error the whole
            // chunk fails to compile, so even its valid first statement does not run.
            EXPECT_EQ(trace(), std::string(c.script && std::string(c.what) == "run-time error" ? "ran;" : ""))
                << "what ran before the error stays done";
            const auto errors = logged(Fw::LogError);
            // Stops the test here when nothing was logged, as back() on an empty vector is
            // undefined.
            ASSERT_FALSE(errors.empty());
            EXPECT_THAT(errors.back(), StartsWith("Unable to load module 'bad': "));
            EXPECT_THAT(errors.back(), HasSubstr(c.message));
            EXPECT_EQ(eval("package.loaded.bad"), "nil");
            EXPECT_EQ(g_modules.getCurrentModule(), nullptr);

            // Code compiled now runs with the globals again, not with the sandbox.
            run("after = 1");
            // rawget ignores metatables, so the value is found only if the assignment went into
            // the global table itself.
            EXPECT_EQ(eval("rawget(_G, 'after')"), "1");
            // Clears the global again, so that the next round cannot pass on a value left by this
            // one.
            run("after = nil");
        }
    }
}

TEST_F(ModuleLoading, FailingModuleDoesNotKeepTheOthersFromLoading)
{
    recordingModule("a", "autoload: true\nautoload-priority: 1");
    writeModule("b", "name: b\nautoload: true\nautoload-priority: 2\nscripts: [ main ]");
    makeFile("b/main.lua", "this is not lua");
    recordingModule("c", "autoload: true\nautoload-priority: 3\nload-later: [ b ]");
    // recordingModule has already registered a and c. Discovering them again without this clear
    // would append to their lists, and c would name b twice in load-later.
    g_modules.clear();
    g_modules.discoverModules();
    // The priorities 1 to 3 lie below the 10 passed here, so each of the three modules gets its
    // turn.
    g_modules.autoLoadModules(10);
    EXPECT_EQ(trace(), "a;c;");
    EXPECT_TRUE(g_modules.getModule("a")->isLoaded());
    EXPECT_FALSE(g_modules.getModule("b")->isLoaded());
    EXPECT_TRUE(g_modules.getModule("c")->isLoaded());
    // b failed twice: on its own turn and as c's load-later module.
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& error : errors)
        EXPECT_THAT(error, StartsWith("Unable to load module 'b': "));
}

TEST_F(ModuleLoading, SandboxKeepsTheModulesGlobals)
{
    // The hook reads counter, which main.lua sets, so hooked can become 1 only if script and hook
    // share one environment.
    writeModule("box", "name: box\nsandboxed: true\nscripts: [ main ]\n@onLoad: hooked = counter");
    // The last line looks up print, which the module does not define: it yields "function" only if
    // reads missing in the sandbox fall through to the globals.
    makeFile("box/main.lua", "counter = 1\n"
                             "function bump() counter = counter + 1 end\n"
                             "record('box')\n"
                             "seesGlobals = type(print)\n");
    recordingModule("open");
    const ModulePtr box = g_modules.discoverModule("/box/box.ztmod");
    ASSERT_TRUE(box);

    ASSERT_TRUE(box->load());
    ASSERT_TRUE(g_modules.getModule("open")->load());
    EXPECT_EQ(trace(), "box;open;");
    // getSandbox leaves the table on the Lua stack and returns the number of values pushed, here
    // 1; setGlobal then names that value sb, so that the expressions below can reach it.
    EXPECT_EQ(box->getSandbox(&g_lua), 1);
    g_lua.setGlobal("sb");

    EXPECT_EQ(eval("rawget(_G, 'counter')"), "nil");
    EXPECT_EQ(eval("rawget(_G, 'bump')"), "nil");
    EXPECT_EQ(eval("sb.counter"), "1");
    EXPECT_EQ(eval("sb.seesGlobals"), "function");
    EXPECT_EQ(eval("sb.hooked"), "1") << "the load hook runs in the sandbox too";
    EXPECT_EQ(eval("rawget(_G, 'hooked')"), "nil");
    // require returns what package.loaded holds under the name, so this compares the registered
    // table with the sandbox by identity.
    EXPECT_EQ(eval("require('box') == sb"), "true");
    EXPECT_EQ(eval("type(require('open'))"), "table") << "every module has its sandbox in package.loaded";

    run("sb.bump()");
    EXPECT_EQ(eval("sb.counter"), "2") << "functions made in the sandbox keep writing into it";
    EXPECT_EQ(eval("rawget(_G, 'counter')"), "nil");

    box->unload();
    // The global sb still refers to the table, so finding it empty shows that unloading clears its
    // contents rather than just dropping the reference.
    EXPECT_EQ(eval("next(sb)"), "nil");
    EXPECT_EQ(eval("package.loaded.box"), "nil");
    EXPECT_EQ(eval("rawget(_G, 'trace')"), "box;open;") << "record wrote to the globals it was made in";
}

TEST_F(ModuleLoading, Hooks)
{
    struct Case
    {
        const char* what;
        const char* hooks;
        bool loaded;
        std::string trace;
        std::vector<std::string> errorParts;
    };
    // Each trace starts with m because the module's script has run before the load hook is
    // reached, even if that hook then fails. In the chunk name of the hook that does not compile,
    // 5 is the descriptor line and the 1 after it is the line within the hook.
    const std::vector<Case> cases = {
        { "a block", "@onLoad: |\n  record('a')\n  record('b')\n@onUnload: record('u')", true, "m;a;b;u;", {} },
        { "a statement that begins with function",
            "@onLoad: function helper() record('helper') end helper()",
            true,
            "m;helper;",
            {} },
        { "load hook does not compile",
            "@onLoad: record(",
            false,
            "m;",
            { "Unable to load module 'm': ", "/m/m.ztmod:5:[@onLoad]:1:" } },
        { "load hook fails", "@onLoad: error('nope')", false, "m;", { "Lua exception: ", "Unable to load module 'm': " } },
        { "unload hook fails",
            "@onUnload: record('u') error('late')",
            true,
            "m;u;",
            { "Lua exception: ", "Unable to unload module 'm': " } },
    };
    for (const Case& c : cases) {
        for (const bool sandboxed : { false, true }) {
            SCOPED_TRACE(std::string(c.what) + (sandboxed ? " (sandboxed)" : ""));
            resetModules();
            const ModulePtr module = recordingModule("m", std::string("sandboxed: ") + (sandboxed ? "true\n" : "false\n") + c.hooks);
            ASSERT_TRUE(module);
            EXPECT_EQ(module->load(), c.loaded);
            // Called after failed loads as well, where it must leave the trace alone; the cases
            // with a failing load hook expect it to stay at "m;".
            module->unload();
            EXPECT_FALSE(module->isLoaded());
            EXPECT_EQ(trace(), c.trace);
            EXPECT_EQ(eval("package.loaded.m"), "nil");
            // helper is declared as a global function, so it lands in the sandbox or in the real
            // globals. It is removed afterwards because the unsandboxed round comes first, and a
            // helper left over from it would make the sandboxed check see "function".
            if (std::string(c.what).starts_with("a statement")) {
                EXPECT_EQ(eval("type(rawget(_G, 'helper'))"), sandboxed ? "nil" : "function");
                run("helper = nil");
            }

            // The entries are joined because a case names fragments without saying which log entry
            // holds them.
            const auto errors = logged(Fw::LogError);
            std::string all;
            for (const auto& error : errors)
                all += error + "\n";
            for (const auto& part : c.errorParts)
                EXPECT_THAT(all, HasSubstr(part));
            // No expected fragments means that no error at all may be logged; the joined text is
            // printed if one was.
            if (c.errorParts.empty()) {
                EXPECT_TRUE(errors.empty()) << all;
            }
            run("probe = 1");
            EXPECT_EQ(eval("rawget(_G, 'probe')"), "1") << "the environment is the global one again";
        }
    }
}

TEST_F(ModuleLoading, HookChunkNameNamesTheDescriptorLine)
{
    std::string lines = "name: h\n";
    for (int line = 3; line < 12; ++line)
        lines += "// filler\n";
    lines += "@onLoad: record('h')";
    writeModule("h", lines);
    const ModulePtr module = g_modules.discoverModule("/h/h.ztmod");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->getOnLoadChunkName(), "@/h/h.ztmod:12:[@onLoad]");
}

TEST_F(ModuleLoading, DevicesDecideWhetherTheModuleLoads)
{
    struct Case
    {
        Device platform;
        const char* devices;
        bool loaded;
    };
    const Device linuxDesktop{ DeviceType::Desktop, OperatingSystem::Linux };
    const Device android{ DeviceType::Mobile, OperatingSystem::Android };
    // A part that is empty or unknown matches anything: [ nosuch ] and [ : ] accept every device,
    // and [ :linux ] checks the system alone. [ mobile:nosuch ] still fails on a desktop, because
    // the type is known and differs. One matching entry in the list is enough.
    const Case cases[] = {
        { linuxDesktop, "[ desktop ]", true },
        { linuxDesktop, "[ mobile ]", false },
        { linuxDesktop, "[ desktop:windows ]", false },
        { linuxDesktop, "[ desktop:linux ]", true },
        { linuxDesktop, "[ mobile, desktop:linux ]", true },
        { linuxDesktop, "[ nosuch ]", true },
        { linuxDesktop, "[ mobile:nosuch ]", false },
        { linuxDesktop, "[ :linux ]", true },
        { linuxDesktop, "[ : ]", true },
        { android, "[ mobile:android ]", true },
        { android, "[ desktop ]", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        resetModules();
        // Set before the module is loaded, because the load compares the descriptor's devices with
        // the current one.
        g_platform.setDevice(c.platform);
        const ModulePtr module = recordingModule("d", std::string("devices: ") + c.devices);
        ASSERT_TRUE(module);
        // A module meant for another device is skipped, not failed: load() returns true either
        // way, and only isLoaded() tells the two apart.
        EXPECT_TRUE(module->load());
        EXPECT_EQ(module->isLoaded(), c.loaded);
        EXPECT_EQ(eval("type(package.loaded.d)"), c.loaded ? "table" : "nil");
    }
}

TEST_F(ModuleLoading, LoadLaterModulesFollowTheLoad)
{
    // Three outcomes in one list: b is loaded after a, missing is logged as an error, and the
    // disabled c is passed over without a message. None of them turns the load of a into a
    // failure.
    recordingModule("a", "load-later: [ b, missing, c ]");
    recordingModule("b");
    recordingModule("c", "enabled: false");
    EXPECT_TRUE(g_modules.getModule("a")->load());
    EXPECT_EQ(trace(), "a;b;");
    EXPECT_TRUE(g_modules.getModule("b")->isLoaded());
    EXPECT_THAT(logged(Fw::LogError), ElementsAre("Unable to find module 'missing' required by 'a'"));
}

TEST_F(ModuleLoading, DependentsDecideWhetherAModuleMayBeUnloaded)
{
    recordingModule("a", "dependencies: [ b ]");
    recordingModule("b");
    recordingModule("fixed", "reloadable: false");
    const ModulePtr a = g_modules.getModule("a");
    const ModulePtr b = g_modules.getModule("b");
    const ModulePtr fixed = g_modules.getModule("fixed");

    EXPECT_FALSE(b->hasDependents()) << "a is not loaded yet";
    EXPECT_TRUE(b->canReload());
    EXPECT_FALSE(b->canUnload()) << "not loaded";
    // Loads b as well, as a's dependency. From here on b has a loaded dependent, which blocks both
    // its unload and its reload.
    ASSERT_TRUE(a->load());
    ASSERT_TRUE(fixed->load());
    EXPECT_TRUE(b->hasDependents());
    EXPECT_FALSE(b->canReload());
    EXPECT_FALSE(b->canUnload());
    EXPECT_TRUE(a->canUnload());
    EXPECT_TRUE(a->canReload());
    // reloadable: false rules out unloading too, although the module is loaded and nothing depends
    // on it.
    EXPECT_FALSE(fixed->canUnload());
    EXPECT_FALSE(fixed->canReload());
    // The second argument chooses whether the search goes on through the dependencies' own
    // dependencies; false looks at the direct list only.
    EXPECT_TRUE(a->dependsOn("b", false));
    EXPECT_FALSE(b->dependsOn("a", true));
}

TEST_F(ModuleLoading, DependsOnFollowsTheChainAndSurvivesCycles)
{
    // Builds a to b to c and back to b, plus a name that is not registered. The search has to pass
    // the unknown name and must not circle between b and c.
    recordingModule("a", "dependencies: [ b ]");
    recordingModule("b", "dependencies: [ c, unknown ]");
    recordingModule("c", "dependencies: [ b ]");
    const ModulePtr a = g_modules.getModule("a");
    EXPECT_TRUE(a->dependsOn("c", true));
    EXPECT_FALSE(a->dependsOn("c", false));
    // A name that is nowhere in the graph forces the search through the whole cycle, so this call
    // returns only if visited modules are not entered again.
    EXPECT_FALSE(a->dependsOn("nothing", true));
    // a can reach b and c, but neither leads back to it, so a cycle further down does not make a
    // depend on itself.
    EXPECT_FALSE(a->dependsOn("a", true));
}

} // namespace
