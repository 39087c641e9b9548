#pragma once

#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Things other than regular files put where a program expects to write or read one: a link to a file
// elsewhere, a folder, a named pipe, a socket, a link to a device.
enum class Planted
{
    LinkOut,
    Folder,
    Pipe,
    Socket,
    DeviceLink,
};

inline const char* plantedName(Planted kind)
{
    switch (kind) {
    case Planted::LinkOut:
        return "a link out";
    case Planted::Folder:
        return "a folder";
    case Planted::Pipe:
        return "a named pipe";
    case Planted::Socket:
        return "a socket";
    case Planted::DeviceLink:
        return "a link to a device";
    }
    return "?";
}

// Puts the thing at path; a link out points at linkTarget.
inline void plant(Planted kind, const std::filesystem::path& path, const std::filesystem::path& linkTarget = {})
{
    switch (kind) {
    case Planted::LinkOut:
        std::filesystem::create_symlink(linkTarget, path);
        break;
    case Planted::Folder:
        std::filesystem::create_directory(path);
        break;
    case Planted::Pipe:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        break;
    case Planted::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.native().size(), sizeof(address.sun_path)) << path;
        path.native().copy(address.sun_path, path.native().size());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
        close(fd);
        break;
    }
    case Planted::DeviceLink:
        std::filesystem::create_symlink("/dev/null", path);
        break;
    }
}

// Whether the thing planted at path is still there as it was planted (a link still leading to its
// target, a folder still empty).
inline bool stillPlanted(Planted kind, const std::filesystem::path& path, const std::filesystem::path& linkTarget = {})
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    switch (kind) {
    case Planted::LinkOut:
        return std::filesystem::is_symlink(status) && std::filesystem::read_symlink(path, ec) == linkTarget;
    case Planted::Folder:
        return std::filesystem::is_directory(status) && std::filesystem::is_empty(path, ec);
    case Planted::Pipe:
        return std::filesystem::is_fifo(status);
    case Planted::Socket:
        return std::filesystem::is_socket(status);
    case Planted::DeviceLink:
        return std::filesystem::is_symlink(status) && std::filesystem::read_symlink(path, ec) == "/dev/null";
    }
    return false;
}

// Runs a call that must not wait on any of the named pipes, on a thread of its own. Should it wait all
// the same (the fault under test), the pipes' other ends are opened and drained until it returns, so
// that the test fails on what the call did instead of hanging. The wait before that is a hang guard
// only: it decides nothing.
template<typename Call>
void runUnblocked(const std::vector<std::filesystem::path>& pipes, Call call)
{
    // A writer released on a pipe whose reader is gone must get an error, not end the test program.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::packaged_task<void()> task(std::move(call));
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            for (const auto& pipe : pipes) {
                const int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
                if (fd < 0)
                    continue;
                char buffer[65536];
                while (read(fd, buffer, sizeof(buffer)) > 0) { }
                close(fd);
            }
        }
    }
    worker.join();
    std::signal(SIGPIPE, previous);
    done.get();
}

// What a regular file holds; a placeholder text, read from nothing, for anything else (reading a pipe
// would wait).
inline std::string contentsIfFile(const std::filesystem::path& path)
{
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path)))
        return "(not a regular file)";
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}
