#include "framework/net/httprequest.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

HttpRequest::~HttpRequest()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

void HttpRequest::cancel()
{
    m_cancelled.store(true);
    // The library closes the socket of a request in flight, and the duplicate reaches a socket the
    // library does not hold yet, so a peer that never answers cannot hold the worker until its
    // read time-out.
    {
        std::lock_guard lock(m_clientMutex);
        if (m_runningClient)
            m_runningClient->stop();
    }
    std::lock_guard lock(m_socketMutex);
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void HttpRequest::setRunningClient(httplib::Client* client)
{
    {
        std::lock_guard lock(m_clientMutex);
        m_runningClient = client;
    }
    std::lock_guard lock(m_socketMutex);
    if (!client && m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

void HttpRequest::watchSocket(int socket)
{
    std::lock_guard lock(m_socketMutex);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (m_cancelled.load())
        ::shutdown(socket, SHUT_RDWR);
}
