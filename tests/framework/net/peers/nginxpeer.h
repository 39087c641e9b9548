#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// nginx on loopback for the tests of this executable, started on first use and stopped at exit.
//
//   auto& peer = NginxPeer::get();   // throws std::runtime_error when it cannot start
//   peer.httpPort(), peer.httpsPort()  plain HTTP and HTTPS (certificate for 127.0.0.1 and localhost)
//   peer.caFile()                      PEM of the CA that signed the server certificate
//   peer.otherNamePort()               HTTPS with a certificate of the same CA for another name
//                                      ("other.example"), to show that host names are checked
//   peer.docRoot()                     files put here are served at "/" (and at "/slow/" at 2 KiB/s)
//   peer.backendPort()                 the Python backend directly (plain HTTP, no nginx)
//   peer.backendRequests()             every request the backend saw, one JSON text each
//
// Fixed locations on both ports (data/locations.conf.in):
//   /loop            a redirect to itself
//   /backend/login   the login service (data/backend.py: accounts, JSON answers)
//   /backend/reply?status=&reason=&body=&type=   answers exactly that
//   /backend/hang    never answers
//   /backend/cut?length=&send=   announces `length` bytes, sends `send` of them, closes
// More locations: put a file into data/nginx.d/ ("*.conf", same @PLACEHOLDERS@ as
// locations.conf.in); it is appended to the locations of both servers.
//
// Everything (certificates, config, logs, nginx's temp paths) lives in a temp dir that is
// removed at exit (kept when VEMRIX_KEEP_PEER_DIR is set); nginx runs as one process without privilege drop, so it works as root and as
// a normal user. Both children die with the test process (parent-death signal).
class NginxPeer
{
public:
    static NginxPeer& get()
    {
        static NginxPeer peer;
        return peer;
    }

    uint16_t httpPort() const { return m_httpPort; }
    uint16_t httpsPort() const { return m_httpsPort; }
    uint16_t backendPort() const { return m_backendPort; }
    uint16_t otherNamePort() const { return m_otherNamePort; }
    std::string caFile() const { return (m_dir / "ca.pem").string(); }
    std::string caPem() const { return readFile(m_dir / "ca.pem"); }
    std::filesystem::path docRoot() const { return m_dir / "www"; }
    std::filesystem::path dir() const { return m_dir; }

    std::vector<std::string> backendRequests() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(m_dir / "requests.jsonl"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    // Writes a file below the document root (folders created).
    void putFile(const std::string& relativePath, const std::string& content) const
    {
        const auto path = docRoot() / relativePath;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    NginxPeer(const NginxPeer&) = delete;
    NginxPeer& operator=(const NginxPeer&) = delete;

    ~NginxPeer()
    {
        stopChild(m_nginxPid);
        stopChild(m_backendPid);
        std::error_code ignored;
        if (!m_dir.empty() && !std::getenv("VEMRIX_KEEP_PEER_DIR"))
            std::filesystem::remove_all(m_dir, ignored);
    }

private:
    static constexpr auto START_LIMIT = std::chrono::seconds(30);

    NginxPeer()
    {
        char pattern[] = "/tmp/vemrix-nginx-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("nginx peer: no temp dir");
        m_dir = pattern;
        try {
            for (const char* sub : { "www", "tmp", "logs" })
                std::filesystem::create_directories(m_dir / sub);
            makeCertificates();
            startBackend();
            // A port picked free can be taken before nginx binds it: try again with new ones.
            for (int attempt = 0; attempt < 5 && m_nginxPid <= 0; ++attempt)
                startNginx();
            if (m_nginxPid <= 0)
                throw std::runtime_error("nginx peer: nginx did not start: " + readFile(m_dir / "error.log"));
        } catch (...) {
            stopChild(m_nginxPid);
            stopChild(m_backendPid);
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
            throw;
        }
    }

    static std::string dataDir() { return VEMRIX_TEST_DATA_DIR; }

    static std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    static void writeFile(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out)
            throw std::runtime_error("nginx peer: cannot write " + path.string());
    }

    static uint16_t freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("nginx peer: no free port");
        }
        ::close(fd);
        return ntohs(address.sin_port);
    }

    static bool answers(uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    // Starts argv with standard output and error appended to `log`; the child gets SIGTERM when
    // the thread that started it ends (the test's main thread).
    static pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log)
    {
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("nginx peer: fork failed");
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                ::close(fd);
            }
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return pid;
    }

    static void stopChild(pid_t& pid)
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
    }

    void run(const std::vector<std::string>& argv) const
    {
        pid_t pid = spawn(argv, m_dir / "logs" / "setup.log");
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("nginx peer: '" + argv[0] + " " + argv[1] + "' failed: " + readFile(m_dir / "logs" / "setup.log"));
    }

    void makeCertificates() const
    {
        const auto at = [this](const char* name) { return (m_dir / name).string(); };
        const std::vector<std::string> ecKey = { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
        auto ca = std::vector<std::string>{ "openssl", "req", "-x509" };
        ca.insert(ca.end(), ecKey.begin(), ecKey.end());
        ca.insert(ca.end(), { "-keyout", at("ca.key"), "-out", at("ca.pem"), "-days", "3", "-subj", "/CN=Vemrix Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" });
        run(ca);
        makeServerCertificate("server", "/CN=localhost",
            "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
        makeServerCertificate("other", "/CN=other.example",
            "subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    }

    // <name>.key and <name>.pem, signed by the tests' CA.
    void makeServerCertificate(const std::string& name, const std::string& subject, const std::string& extensions) const
    {
        const auto at = [this, &name](const char* suffix) { return (m_dir / (name + suffix)).string(); };
        run({ "openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", at(".key"), "-out",
            at(".csr"), "-subj", subject });
        writeFile(at(".ext"), extensions);
        run({ "openssl", "x509", "-req", "-in", at(".csr"), "-CA", (m_dir / "ca.pem").string(), "-CAkey", (m_dir / "ca.key").string(),
            "-CAcreateserial", "-out", at(".pem"), "-days", "3", "-extfile", at(".ext") });
    }

    void startBackend()
    {
        const auto portFile = m_dir / "backend.port";
        const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        m_backendPid = spawn({ python, dataDir() + "/backend.py", portFile.string(), (m_dir / "requests.jsonl").string() },
            m_dir / "logs" / "backend.log");
        const auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
        while (!std::filesystem::exists(portFile)) {
            if (std::chrono::steady_clock::now() > deadline || ::waitpid(m_backendPid, nullptr, WNOHANG) != 0) {
                m_backendPid = -1;
                throw std::runtime_error("nginx peer: backend did not start: " + readFile(m_dir / "logs" / "backend.log"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_backendPort = static_cast<uint16_t>(std::stoi(readFile(portFile)));
    }

    std::string fillIn(std::string text) const
    {
        const std::pair<std::string, std::string> values[] = {
            { "@PREFIX@", m_dir.string() },
            { "@WWW@", docRoot().string() },
            { "@HTTP_PORT@", std::to_string(m_httpPort) },
            { "@HTTPS_PORT@", std::to_string(m_httpsPort) },
            { "@OTHER_NAME_PORT@", std::to_string(m_otherNamePort) },
            { "@BACKEND_PORT@", std::to_string(m_backendPort) },
        };
        for (const auto& [key, value] : values)
            for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                text.replace(at, key.size(), value);
        return text;
    }

    // Leaves m_nginxPid at -1 when nginx exits before it answers (a port was taken).
    void startNginx()
    {
        m_httpPort = freePort();
        m_httpsPort = freePort();
        while (m_httpsPort == m_httpPort)
            m_httpsPort = freePort();
        m_otherNamePort = freePort();
        while (m_otherNamePort == m_httpPort || m_otherNamePort == m_httpsPort)
            m_otherNamePort = freePort();

        std::string locations = readFile(dataDir() + "/locations.conf.in");
        std::vector<std::filesystem::path> extras;
        if (std::filesystem::is_directory(dataDir() + "/nginx.d"))
            for (const auto& entry : std::filesystem::directory_iterator(dataDir() + "/nginx.d"))
                if (entry.path().extension() == ".conf")
                    extras.push_back(entry.path());
        std::sort(extras.begin(), extras.end());
        for (const auto& extra : extras)
        {
            locations += '\n';
            locations += readFile(extra);
        }
        writeFile(m_dir / "locations.conf", fillIn(locations));
        writeFile(m_dir / "nginx.conf", fillIn(readFile(dataDir() + "/nginx.conf.in")));

        const pid_t pid = spawn({ "/usr/sbin/nginx", "-p", m_dir.string() + "/", "-e", (m_dir / "error.log").string(), "-c",
                                    (m_dir / "nginx.conf").string() },
            m_dir / "logs" / "nginx.out");
        const auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
        for (;;) {
            if (::waitpid(pid, nullptr, WNOHANG) != 0)
                return;
            if (std::filesystem::exists(m_dir / "nginx.pid") && answers(m_httpPort) && answers(m_httpsPort) && answers(m_otherNamePort)) {
                m_nginxPid = pid;
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                pid_t running = pid;
                stopChild(running);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::filesystem::path m_dir;
    pid_t m_nginxPid{ -1 };
    pid_t m_backendPid{ -1 };
    uint16_t m_httpPort{ 0 };
    uint16_t m_httpsPort{ 0 };
    uint16_t m_backendPort{ 0 };
    uint16_t m_otherNamePort{ 0 };
};
