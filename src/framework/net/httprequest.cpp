#include "framework/net/httprequest.h"

#include <httplib.h>

void HttpRequest::cancel()
{
    m_cancelled.store(true);
    // The library closes the socket of a request in flight, so a peer that never answers cannot hold the
    // worker until its read time-out.
    std::lock_guard lock(m_clientMutex);
    if (m_runningClient)
        m_runningClient->stop();
}

void HttpRequest::setRunningClient(httplib::Client* client)
{
    std::lock_guard lock(m_clientMutex);
    m_runningClient = client;
}
