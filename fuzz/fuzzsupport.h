#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <physfs.h>

#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

namespace fuzzsupport {

// Millions of rejected inputs would each log a line: only fatal messages are kept.
inline void quietLog() { g_logger.setLevel(Fw::LogFatal); }

// A broken property of a target: says which, and ends the run so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string& what)
{
    std::fwrite(what.data(), 1, what.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// For targets that change their working directory in LLVMFuzzerInitialize: the inputs, corpus
// folders and artifact paths named on the command line are made absolute first, while they
// still mean what the caller meant. libFuzzer reads the arguments only after the call.
inline void absoluteArguments(int* argc, char*** argv)
{
    static std::vector<std::string> kept;
    static std::vector<char*> arguments;
    constexpr std::string_view PATH_FLAGS[] = { "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir=" };
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        if (i > 0 && !argument.empty() && argument[0] != '-') {
            argument = std::filesystem::absolute(argument).string();
        } else {
            for (const std::string_view flag : PATH_FLAGS) {
                // A prefix keeps its trailing slash, if any.
                if (argument.starts_with(flag) && argument.size() > flag.size())
                    argument = std::string(flag) + std::filesystem::absolute(argument.substr(flag.size())).string();
            }
        }
        kept.push_back(std::move(argument));
    }
    for (std::string& argument : kept)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    *argv = arguments.data();
}

// A PhysicsFS over a fresh temporary folder, searched by g_resources, for the whole run: the
// readers that take a file name read the input from there.
class VirtualFolder
{
public:
    static VirtualFolder& instance()
    {
        static VirtualFolder folder;
        return folder;
    }

    void write(const std::string& relative, const uint8_t* data, size_t size) const
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    void write(const std::string& relative, std::string_view contents) const
    {
        write(relative, reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
    }

    const std::filesystem::path& root() const { return m_root; }

private:
    VirtualFolder()
    {
        if (!PHYSFS_init(program_invocation_name))
            throw std::runtime_error(PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        g_resources.addSearchPath(m_root.string());
    }

    ~VirtualFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::filesystem::path m_root;
};

// Inputs that stand for several files hold them one after the other, separated by this line;
// the seeds are made the same way (scripts/fuzz).
inline constexpr std::string_view PART_SEPARATOR = "\n#PART#\n";

// The input cut at the separators into at most `count` parts; the last part takes the rest.
inline std::vector<std::string_view> splitParts(const uint8_t* data, size_t size, size_t count)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const size_t at = rest.find(PART_SEPARATOR);
        if (at == std::string_view::npos)
            break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + PART_SEPARATOR.size());
    }
    parts.push_back(rest);
    return parts;
}

// One listening socket on a free loopback port for the whole run: the peer of the network
// targets, which accept a connection per input.
class LoopbackListener
{
public:
    static LoopbackListener& instance()
    {
        static LoopbackListener listener;
        return listener;
    }

    int fd() const { return m_fd; }
    uint16_t port() const { return m_port; }

private:
    LoopbackListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        m_port = ntohs(address.sin_port);
    }

    int m_fd{ -1 };
    uint16_t m_port{ 0 };
};

using Clock = std::chrono::steady_clock;

// The next connection to the loopback listener, calling `pump` while it waits (a client on a
// polled context connects only while its loop turns); -1 once the deadline has passed.
template<typename Pump>
int acceptPeer(Clock::time_point deadline, Pump&& pump)
{
    const int listener = LoopbackListener::instance().fd();
    while (Clock::now() < deadline) {
        pump();
        pollfd entry{ listener, POLLIN, 0 };
        if (::poll(&entry, 1, 1) > 0)
            return ::accept(listener, nullptr, nullptr);
    }
    return -1;
}

inline int acceptPeer(Clock::time_point deadline)
{
    return acceptPeer(deadline, [] {});
}

// Writes all of `bytes` to a peer socket; stops early when the other side has gone.
inline void sendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written <= 0)
            return;
        bytes.remove_prefix(size_t(written));
    }
}

// Appends what a peer socket delivers within `waitMs`; false at the end of the stream or on an
// error.
inline bool readSome(int socket, std::string& into, int waitMs)
{
    pollfd entry{ socket, POLLIN, 0 };
    if (::poll(&entry, 1, waitMs) <= 0)
        return true;
    char buffer[4096];
    const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
    if (got <= 0)
        return false;
    into.append(buffer, size_t(got));
    return true;
}

}
