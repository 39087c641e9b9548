#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/applicationcontext.h"
#include "framework/core/consolesignals.h"

// The framework half of the application object: names, start-up options, life-cycle flags and
// the start-up and shut-down of the non-graphical services. Main thread unless a member says
// otherwise.
class Application
{
public:
    // Builds the framework's Lua API; the bindings library installs it (it knows every layer).
    using LuaApiRegistrar = std::function<void()>;

    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    virtual ~Application() = default;

    virtual void init(const std::vector<std::string>& args, ApplicationContext* context);
    virtual void deinit() = 0;
    virtual void terminate();
    virtual void run() = 0;
    virtual void poll() = 0;
    // Logic thread (Lua, g_dispatcher events): fires g_app.onExit and makes both loops end.
    virtual void exit();
    // Logic thread: fires g_app.onClose; a handler returning true keeps the application running.
    virtual bool close();
    // Logic thread: fires g_app.onRestart, starts the executable again and exits.
    virtual void restart();

    void setLuaApiRegistrar(LuaApiRegistrar registrar) { m_luaApiRegistrar = std::move(registrar); }

    // Logic thread (a script's os.exit). While the loops run, static destructors must not run
    // under them: the loops stop instead and the entry returns `code` after the orderly
    // shut-down (the script's current call runs to its end). Outside the loops the process
    // ends at once, as os.exit would.
    void exitWithCode(int code);
    // What the entry returns once the application has shut down.
    int getExitCode() const { return m_exitCode; }
    // Any thread: ends the process with `code` right away; the logs are flushed, but no
    // destructor or exit handler runs, since other threads may still be using the objects.
    [[noreturn]] static void quickExit(int code);
    // Any thread: how a fatal error ends the process. While the loops run the thread that
    // failed cannot wait for them, so the process ends without tear-down.
    [[noreturn]] void fatalExit(int code);

    // The signal thread: the first SIGINT or SIGTERM asks for a close on the logic thread.
    void exitSignalHandler(int signal);

    void setName(const std::string& name) { m_name = name; }
    void setCompactName(const std::string& name) { m_compactName = name; }
    void setOrganizationName(const std::string& name) { m_organizationName = name; }
    const std::string& getName() const { return m_name; }
    const std::string& getCompactName() const { return m_compactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getCharset() const { return m_charset; }
    const std::string& getStartupOptions() const { return m_startupOptions; }
    const std::vector<std::string>& getStartupArgs() const { return m_startupArgs; }

    // Any thread.
    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopping; }
    bool isTerminated() const { return m_terminated; }

    bool isEncrypted() const { return false; }
    std::string getVersion() const { return "4.x"; }
    std::string getBuildCompiler() const;
    std::string getBuildDate() const;
    std::string getBuildRevision() const { return "0.000"; }
    std::string getBuildCommit() const { return "desenv"; }
    std::string getBuildType() const { return "Release"; }
    std::string getBuildArch() const { return "x64"; }
    std::string getOs() const { return "linux"; }

protected:
    void installCrashReport();
    // Ends the loops at their next check without calling into Lua (used when a loop fails).
    void requestStop()
    {
        m_stopping = true;
        onStopRequested();
    }
    // Any thread, right after the stop flag was set: wakes a loop that waits for something else.
    virtual void onStopRequested() { }
    // True from the start of the logic loop to the end of run.
    bool loopsActive() const;

    std::string m_charset{ "cp1252" };
    std::string m_organizationName{ "Vemrix" };
    std::string m_name{ "Vemrix" };
    std::string m_compactName{ "vemrix" };
    std::string m_startupOptions;
    std::vector<std::string> m_startupArgs;
    std::atomic<bool> m_running{ false };
    std::atomic<bool> m_terminated{ false };
    std::atomic<bool> m_stopping{ false };
    std::unique_ptr<ApplicationContext> m_context;
    std::atomic<int> m_exitCode{ 0 };

private:
    LuaApiRegistrar m_luaApiRegistrar;
    ConsoleSignals m_consoleSignals;
    std::atomic<bool> m_signalHandled{ false };
};
