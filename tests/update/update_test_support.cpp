/*
 * Fixtures that set up a test's surroundings in their constructors and undo them in their
 * destructors: folders, environment variables, a bound port and an HTTP server run as a child
 * process. The server fixture talks to its child only through files in its own temporary folder:
 * the child reports its port there and logs requests, while the test swaps in new fault settings.
 * A start that fails throws nothing and leaves the port at 0, so callers check running() before
 * using the address.
 */
#include "update_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "update_server.h"

namespace update_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "voka-update-XXXXXX").string();
    // mkdtemp replaces the six X characters inside tmpl itself, so the real folder name can be
    // read from it afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    ::chmod(path_.c_str(), 0755);  // readable by the unprivileged user of some tests
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, which matters in a
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
    fs::path full = fs::path(path_) / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    return full.string();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    // Keeps a variable that was unset apart from one set to an empty string, so the destructor
    // knows whether to restore or unset it.
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ClosedPort::ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    a.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

ClosedPort::~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
}

TestHttpServer::TestHttpServer(const std::string& root, const std::vector<std::string>& faults) {
    const std::string script = std::string(VOKA_TEST_SOURCE_DIR) + "/http_server.py";
    const std::string log = work_.path() + "/requests.log";
    const std::string port_file = work_.path() + "/port";
    const std::string control = work_.path() + "/control.json";
    std::vector<std::string> args = {VOKA_PYTHON, script,    "--root",      root,
                                     "--log",     log,       "--port-file", port_file,
                                     "--control", control};
    args.insert(args.end(), faults.begin(), faults.end());
    // These pointers refer into the strings of args, so args must not grow or change after this
    // point.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        // Child: its port line goes to /dev/null; the port file carries it.
        FILE* devnull = std::fopen("/dev/null", "w");
        if (devnull != nullptr) ::dup2(fileno(devnull), STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(port_file);
        int port = 0;
        if (in >> port && port > 0) {
            port_ = port;
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has exited and been reaped, so its pid may be reused; -1 keeps Stop() from
            // signalling another process.
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TestHttpServer::~TestHttpServer() { Stop(); }

void TestHttpServer::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Zero means the child is still running; after five seconds SIGKILL replaces the polite
    // request.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Makes a second Stop() return at once, as when the destructor follows an explicit call.
    pid_ = -1;
    port_ = 0;
}

void TestHttpServer::SetFaults(const std::string& json) const {
    const std::string control = work_.path() + "/control.json";
    {
        // The inner scope closes the file before the rename, so a reader finds either the old
        // settings or the complete new ones.
        std::ofstream out(control + ".tmp", std::ios::trunc);
        out << json;
    }
    fs::rename(control + ".tmp", control);
}

std::vector<std::string> TestHttpServer::RequestedPaths() const {
    std::vector<std::string> out;
    // If the log does not exist yet, the loop reads nothing and the result is empty.
    std::ifstream in(work_.path() + "/requests.log");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace update_test
