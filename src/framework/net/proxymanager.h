#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "framework/net/proxy.h"
#include "framework/net/session.h"

// The relay service: the relay network context and the proxy thread that runs it, the
// configured relays and the live sessions. The Lua functions and the game protocol use it on
// the logic thread; every change of a relay or a session is posted to the proxy thread.
class ProxyManager
{
public:
    ProxyManager();
    ~ProxyManager();

    // Application start-up, once; shut-down (main thread, after the loops).
    void startThread();
    void stopThread();

    // Lua, logic thread.
    void addProxy(const std::string& host, uint16_t port, int priority);
    void removeProxy(const std::string& host, uint16_t port);
    void clear();
    void setMaxActiveProxies(int count) { m_maxActiveProxies = count < 1 ? 1 : count; }
    int getMaxActiveProxies() const { return m_maxActiveProxies; }
    std::map<std::string, uint32_t> getProxies();
    std::map<std::string, std::string> getProxiesDebugInfo();
    int getPing();

    // The game protocol, logic thread.
    asio::io_context& getContext() { return *m_context; }
    // Entries, live or ended: configured relays route "127.0.0.1" through them.
    size_t getProxyListSize() const { return m_proxyList.size(); }
    void addSession(const SessionPtr& session) { m_sessionList.push_back(session); }
    SessionPtr findSession(uint32_t id);
    // Terminates the live session of that id with end of file and unlinks it.
    void endSession(uint32_t id);

    // Proxy thread.
    std::set<ProxyPtr>& getRunningProxies() { return m_runningProxies; }
    void registerSession(const SessionPtr& session);
    void unregisterSession(uint32_t id);
    SessionPtr findRunningSession(uint32_t id);
    // The number that every ping frame of this process carries.
    static uint32_t getInstanceNumber();

private:
    // Destroys what the stopped context still holds (relays, sessions and, through the
    // sessions' callbacks, their protocols) while everything they reach is still alive.
    void dropContext();

    std::unique_ptr<asio::io_context> m_context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_workGuard;
    bool m_started{ false };
    std::thread m_thread;
    std::future<void> m_runEnded;
    int m_maxActiveProxies{ 2 };
    std::vector<ProxyWeakPtr> m_proxyList;
    std::vector<SessionWeakPtr> m_sessionList;

    std::set<ProxyPtr> m_runningProxies;
    std::map<uint32_t, SessionWeakPtr> m_sessionsById;
};

extern ProxyManager g_proxy;
