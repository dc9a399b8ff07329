// Test support of the update-server tests: the local HTTP server (http_server.py) on
// 127.0.0.1, a closed loopback port, temporary folders and VOKA_UPDATE_HOST.
#pragma once

#include <string>
#include <vector>

namespace update_test {

// A temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes `content` to path()/relative, creating the folders on the way.
    std::string Write(const std::string& relative, const std::string& content) const;

private:
    std::string path_;
};

// Sets an environment variable for the scope, restoring the earlier value after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// A loopback port that is bound but never listens: a connection to it is refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// http_server.py serving `root` (a folder holding DVM/...). `faults` are extra
// command-line options (--status PATH=404, --stall PATH=SECONDS, --cut PATH=BYTES,
// --drop PATH=BYTES, --at PATH=BYTES, --hold PATH, --delay PATH=SECONDS ...; see http_server.py).
// Started in the constructor (bounded wait for its port), stopped by its pid.
class TestHttpServer {
public:
    explicit TestHttpServer(const std::string& root,
                            const std::vector<std::string>& faults = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
    // Replaces the faults read at every request, as JSON:
    // {"/DVM/KARVO/version.txt": {"status": 500}}; "{}" clears them.
    void SetFaults(const std::string& json) const;
    // The request paths logged so far, in order.
    std::vector<std::string> RequestedPaths() const;
    void Stop();

private:
    TempDir work_;
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace update_test
