/*
 * Starts and stops the services that need no window, and decides how the process ends. init builds
 * them up in order, from signals and dispatchers through the configuration to Lua and the proxy
 * thread, and terminate takes them down. An orderly end goes through exit or exitWithCode, which
 * only request a stop. quickExit and fatalExit end the process themselves, and loopsActive chooses
 * between the ways out.
 */
#include "framework/app/application.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "framework/app/startupargs.h"
#include "framework/core/crashhandler.h"
#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/services/configini.h"
#include "framework/services/configmanager.h"
#include "framework/services/eventdispatcher.h"
#include "framework/services/modulemanager.h"
#include "framework/core/thread.h"
#include "framework/core/workerpool.h"

#include "framework/lua/luainterface.h"
#include "framework/net/connection.h"
#include "framework/net/proxymanager.h"
#include "framework/resources/resourcemanager.h"
#include <asio/post.hpp>

#include <physfs.h>

std::string Application::getBuildCompiler() const { return "gcc " __VERSION__; }

std::string Application::getBuildDate() const
{
    // __DATE__ pads a one-digit day with a space ("Nov  5 2026").
    std::string date = __DATE__;
    // Index 3 is the space after the month, so a space at index 4 is the padding: "Nov  5 2026"
    // becomes "Nov 5 2026", while "Nov 15 2026" stays as it is.
    if (date.size() > 4 && date[4] == ' ')
        date.erase(4, 1);
    return date;
}

void Application::installCrashReport()
{
    installCrashHandler({ m_name, getVersion(), getBuildCompiler(), getBuildArch(), getBuildDate(), getBuildType(),
        getBuildRevision(), getBuildCommit() });
}

void Application::init(const std::vector<std::string>& args, ApplicationContext* context)
{
    // Takes ownership: the context must come from new and must not be deleted by the caller.
    m_context.reset(context);

    m_consoleSignals.start([this](int signal) { exitSignalHandler(signal); });
    // The report receives the name as it is now, so setName has to come before init to show up in
    // it.
    installCrashReport();
    std::setlocale(LC_ALL, "C");

    g_dispatcher.init(workerPoolSize());
    g_mapDispatcher.init(workerPoolSize());
    g_mainDispatcher.init(workerPoolSize());

    std::string options = startupargs::startupOptions(args);
    if (!options.empty())
        g_logger.info("Startup options: {}", options);
    // Moved only after the log line has used it; from here on m_startupOptions is the one to read.
    m_startupOptions = std::move(options);
    m_startupArgs = args;
    if (startupargs::requestsMobile(m_startupOptions))
        g_platform.setDevice({ DeviceType::Mobile, OperatingSystem::Android });

    // The providers read the names when they are called, so a name set after init still counts.
    g_resources.setApplicationNamesProvider([this] { return std::pair{ m_organizationName, m_compactName }; });
    g_modules.setJobRunner([](std::function<void()> job) { asio::post(g_workerPool, std::move(job)); });
    g_modules.setApplicationNameProvider([this] { return m_name; });

    g_configs.init();
    readConfigIni("config.ini", g_configs.getPublicConfig());
    // Needs the public configuration, so it follows the reading of config.ini.
    g_crypt.setFixedNamespace(g_configs.getPublicConfig().cryptNamespace);

    g_logger.setProcessExit([this](int code) { fatalExit(code); });

    g_lua.init();
    if (m_luaApiRegistrar)
        m_luaApiRegistrar();
    // Before any script runs, so that relays added by scripts start at once.
    g_proxy.startThread();
}

void Application::terminate()
{
    g_proxy.stopThread();
    Connection::terminate();
    g_configs.terminate();
    PHYSFS_deinit();
    g_lua.terminate();
    g_workerPool.join();
    // Set before the signal handling stops: a signal that arrives in between finds the flag in
    // exitSignalHandler and queues nothing.
    m_terminated = true;
    m_consoleSignals.stop();
}

void Application::exit()
{
    // Scripts hear of the exit before the stop flag is raised, while the loops have not yet been
    // told to end.
    g_lua.callGlobalField("g_app", "onExit");
    requestStop();
}

bool Application::close()
{
    // True means that a script took the request over; on false the exit follows at once.
    const bool taken = g_lua.callGlobalField<bool>("g_app", "onClose");
    if (!taken)
        exit();
    return taken;
}

void Application::restart()
{
    g_lua.callGlobalField("g_app", "onRestart");
    // The platform passes the list after the program path, which it puts in front itself.
    std::vector<std::string> args;
    // Leaves out the program path at index 0: {"app", "-x"} gives {"-x"}. An empty list or a lone
    // path gives no arguments, and the check keeps begin() + 1 within the list.
    if (m_startupArgs.size() > 1)
        args.assign(m_startupArgs.begin() + 1, m_startupArgs.end());
    g_platform.spawnProcess(g_resources.getExecutablePath().string(), args);
    exit();
}

// Either sign is enough: the running flag, or a logic thread id other than -1, which stands for no
// thread.
bool Application::loopsActive() const { return m_running || g_logicThreadId.load() != -1; }

void Application::exitWithCode(int code)
{
    if (!loopsActive())
        quickExit(code);
    // Stored before the stop is requested, so that whoever reacts to the stop already finds the
    // code.
    m_exitCode = code;
    requestStop();
}

void Application::quickExit(int code)
{
    // _Exit flushes nothing itself, so the logger comes first and then every open C output stream.
    g_logger.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

void Application::fatalExit(int code)
{
    if (loopsActive())
        quickExit(code);
    // With no loop using them, static destructors and exit handlers can run.
    std::exit(code);
}

void Application::exitSignalHandler(int signal)
{
    if (signal != SIGINT && signal != SIGTERM)
        return;
    // exchange returns the old value, so of two signals arriving together just one gets past this
    // line.
    if (m_signalHandled.exchange(true))
        return;
    if (m_stopping || m_terminated)
        return;
    // close calls into Lua, which belongs to the logic thread, so the signal thread only queues
    // it.
    g_dispatcher.addEvent([this] { close(); });
}
