// The real application started as a child process with a home of its own; killed if a
// test leaves it running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace guitest {

class AppProcess {
public:
    // HOME and XDG_DATA_HOME point into `home`; `extra` entries ("NAME=value") take the
    // place of the test's own; `out`: where standard output goes (empty: inherited).
    explicit AppProcess(const std::string& home, const std::vector<std::string>& extra = {},
                        const std::string& out = std::string()) {
        std::vector<std::string> env = extra;
        env.push_back("HOME=" + home);
        env.push_back("XDG_DATA_HOME=" + home + "/data");
        auto given = [&env](const char* entry) {
            for (const std::string& e : env)
                if (std::strncmp(entry, e.c_str(), e.find('=') + 1) == 0) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!given(*e)) env.push_back(*e);
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(&s[0]);
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(VOKA_APP_EXE), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!out.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, VOKA_APP_EXE, &actions, nullptr, argv, envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~AppProcess() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status within `ms` (128 + signal when killed by one), or -1 while it runs.
    int WaitExit(int ms) {
        for (int waited = 0; waited <= ms; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return -1;
    }

private:
    pid_t pid_ = 0;
    bool ended_ = false;
};

}  // namespace guitest
