// The karvo-sim program as a child process: started with its arguments, its standard output
// read line by line, its standard error collected, stopped (SIGTERM, then SIGKILL) when the
// object goes. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace karvosim {

class SimProcess {
public:
    SimProcess(const std::string& program, std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe(out) != 0) return;
        if (pipe(err) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> argv;
            std::string path = program;
            argv.push_back(path.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        if (pid_ < 0) {
            close(out[0]);
            close(err[0]);
            return;
        }
        out_ = out[0];
        err_ = err[0];
        // Standard error is drained all the time, so a talkative program never blocks on it.
        err_reader_ = std::thread([this] {
            char buffer[512];
            for (;;) {
                const ssize_t n = read(err_, buffer, sizeof buffer);
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(mutex_);
                err_text_.append(buffer, static_cast<size_t>(n));
            }
        });
    }

    ~SimProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            if (!Wait(3000)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (err_reader_.joinable()) err_reader_.join();  // the pipe closed with the process
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The next line of standard output, waiting at most `timeout_ms`; what came so far when
    // the time is up or the output ended.
    std::string Line(int timeout_ms) {
        std::string line;
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out_ >= 0 && Clock::now() < end) {
            pollfd pfd{out_, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) continue;
            char c;
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    // Everything left on standard output until it ends, waiting at most `timeout_ms`.
    std::string RestOfOutput(int timeout_ms) {
        std::string text;
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out_ >= 0 && Clock::now() < end) {
            pollfd pfd{out_, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) continue;
            char buffer[512];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    // Waits at most `timeout_ms` for the process to end.
    bool Wait(int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (pid_ > 0 && !exited_ && Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = status;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return exited_;
    }

    // Standard error so far (all of it once the process ended and Wait returned true,
    // give or take the reader's last read; see ErrorOutput).
    std::string ErrorSoFar() {
        std::lock_guard<std::mutex> lock(mutex_);
        return err_text_;
    }
    // All of standard error: waits (bounded) for the process and its reader to finish.
    std::string ErrorOutput(int timeout_ms) {
        if (Wait(timeout_ms) && err_reader_.joinable()) err_reader_.join();
        return ErrorSoFar();
    }

    pid_t pid() const { return pid_; }
    int status() const { return status_; }
    bool exited() const { return exited_; }
    // The exit code of a process that ended by itself, -1 otherwise.
    int ExitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

private:
    using Clock = std::chrono::steady_clock;

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::thread err_reader_;
    std::mutex mutex_;
    std::string err_text_;
};

}  // namespace karvosim
