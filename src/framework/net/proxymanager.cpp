/*
 * Keeps the configured relays and the live sessions, and runs the one thread that does their
 * network work. Logic-thread calls walk two lists of weak pointers and tell the relay or session
 * to act; the running relays and the sessions by id belong to the proxy thread, and dropContext
 * touches them only when that thread is not running. Work posted before startThread waits in the
 * context. After stopThread a fresh context replaces the old one, so the manager can be started
 * again.
 */
#include "framework/net/proxymanager.h"

#include <chrono>

#include <asio/error.hpp>
#include <asio/post.hpp>

ProxyManager g_proxy;

namespace {
// Taken once at start-up: every ping frame of this process carries it.
const uint32_t s_instanceNumber = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());

constexpr auto STOP_GRACE = std::chrono::milliseconds(100);
} // namespace

ProxyManager::ProxyManager() :
    m_context(std::make_unique<asio::io_context>()), m_workGuard(asio::make_work_guard(*m_context)) { }

ProxyManager::~ProxyManager()
{
    // A process that never reached the shut-down must not leave the thread joinable.
    if (m_thread.joinable()) {
        m_context->stop();
        m_thread.join();
    }
    dropContext();
}

void ProxyManager::dropContext()
{
    // The guard and the relays refer to the context, so they go first; handlers still queued in it
    // may own more objects, which are released when the context is destroyed.
    m_workGuard.reset();
    m_runningProxies.clear();
    m_sessionsById.clear();
    m_context.reset();
}

uint32_t ProxyManager::getInstanceNumber() { return s_instanceNumber; }

void ProxyManager::startThread()
{
    if (m_started)
        return;
    m_started = true;
    // The guard is gone after an earlier stopThread; without one, run() would return at once on an
    // idle context.
    if (!m_workGuard)
        m_workGuard.emplace(m_context->get_executor());
    // A thread cannot be joined with a time limit, so this promise signals the end of run() to
    // stopThread. Its future must be taken before the promise moves into the thread.
    std::promise<void> runEnded;
    m_runEnded = runEnded.get_future();
    m_thread = std::thread([this, runEnded = std::move(runEnded)]() mutable {
        m_context->run();
        runEnded.set_value();
    });
}

void ProxyManager::stopThread()
{
    if (!m_started)
        return;
    m_started = false;
    // The ends are queued while the guard still keeps run() going; releasing it afterwards lets
    // run() return once they are done.
    clear();
    m_workGuard.reset();
    if (m_thread.joinable()) {
        // Sessions and relays told to end above get a moment to finish; without any the
        // thread runs out of work at once, and the exit does not wait for the grace.
        if (m_runEnded.wait_for(STOP_GRACE) != std::future_status::ready)
            m_context->stop();
        m_thread.join();
    }
    dropContext();
    // Nothing runs it any more; it only keeps late callers from reaching a missing context.
    m_context = std::make_unique<asio::io_context>();
}

void ProxyManager::addProxy(const std::string& host, uint16_t port, int priority)
{
    for (const auto& weak : m_proxyList) {
        const auto proxy = weak.lock();
        if (proxy && proxy->getHost() == host && proxy->getPort() == port)
            return;
    }
    const auto proxy = std::make_shared<Proxy>(*m_context, host, port, priority);
    // The list only observes the relay; the posted handler owns it until start has run.
    asio::post(*m_context, [proxy] { proxy->start(); });
    m_proxyList.push_back(proxy);
}

void ProxyManager::removeProxy(const std::string& host, uint16_t port)
{
    // Entries whose relay is already gone are dropped on the way. Since erase returns the next
    // position, only the last branch advances.
    for (auto it = m_proxyList.begin(); it != m_proxyList.end();) {
        const auto proxy = it->lock();
        if (!proxy) {
            it = m_proxyList.erase(it);
        } else if (proxy->getHost() == host && proxy->getPort() == port) {
            proxy->terminate();
            it = m_proxyList.erase(it);
        } else {
            ++it;
        }
    }
}

void ProxyManager::clear()
{
    // Sessions go first, so that their posted ends are queued ahead of whatever ending the relays
    // queues.
    for (const auto& weak : m_sessionList)
        if (const auto session = weak.lock())
            session->terminate(asio::error::make_error_code(asio::error::misc_errors::eof));
    m_sessionList.clear();
    for (const auto& weak : m_proxyList)
        if (const auto proxy = weak.lock())
            proxy->terminate();
    m_proxyList.clear();
}

std::map<std::string, uint32_t> ProxyManager::getProxies()
{
    std::map<std::string, uint32_t> result;
    for (const auto& weak : m_proxyList)
        if (const auto proxy = weak.lock())
            result[proxy->getHost() + ":" + std::to_string(proxy->getPort())] = proxy->getLatency();
    return result;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo()
{
    std::map<std::string, std::string> result;
    for (const auto& weak : m_proxyList)
        if (const auto proxy = weak.lock())
            result[proxy->getHost() + ":" + std::to_string(proxy->getPort())] = proxy->getDebugInfo();
    return result;
}

int ProxyManager::getPing()
{
    // Zero means no latency is known, so it never wins: latencies 0, 80 and 45 give 45, and only
    // zeros or no relays give 0.
    uint32_t ping = 0;
    for (const auto& weak : m_proxyList) {
        const auto proxy = weak.lock();
        if (!proxy)
            continue;
        const uint32_t latency = proxy->getLatency();
        if (latency != 0 && (ping == 0 || latency < ping))
            ping = latency;
    }
    return static_cast<int>(ping);
}

SessionPtr ProxyManager::findSession(uint32_t id)
{
    for (const auto& weak : m_sessionList) {
        const auto session = weak.lock();
        if (session && session->getId() == id)
            return session;
    }
    return nullptr;
}

void ProxyManager::endSession(uint32_t id)
{
    for (auto it = m_sessionList.begin(); it != m_sessionList.end();) {
        const auto session = it->lock();
        if (!session) {
            it = m_sessionList.erase(it);
        } else if (session->getId() == id) {
            session->terminate(asio::error::make_error_code(asio::error::misc_errors::eof));
            it = m_sessionList.erase(it);
        } else {
            ++it;
        }
    }
}

void ProxyManager::registerSession(const SessionPtr& session) { m_sessionsById[session->getId()] = session; }

void ProxyManager::unregisterSession(uint32_t id) { m_sessionsById.erase(id); }

SessionPtr ProxyManager::findRunningSession(uint32_t id)
{
    // Looked up with find because operator[] would add an entry for each unknown id. A session
    // that has already been destroyed also gives null.
    const auto it = m_sessionsById.find(id);
    if (it == m_sessionsById.end())
        return nullptr;
    return it->second.lock();
}
