// Test support for the mail tests: a scratch folder, a test CA and certificates made
// with the openssl command, the local SMTP server (smtp_server.py on 127.0.0.1, an
// ephemeral port), environment settings restored afterwards, and output capture.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testmail {

// A missing or unreadable file gives an empty string; use Exists where the difference matters.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The inner block closes the stream, so the text is on file before the mode changes. The mode is
// set with chmod because the one given at creation depends on the umask, and an existing file
// would keep its old one.
inline void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(path.c_str(), mode);
}

// Follows symbolic links, so a link to a missing target counts as absent.
inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The server's N.hdr: what a mail program reads from a message ("Subject", "Cc-Name",
// "Cc-Address", "Content-Type", "Defects" ...), decoded, as UTF-8.
inline std::map<std::string, std::string> ReadDecodedHeaders(const std::string& path) {
    std::map<std::string, std::string> fields;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first ": " only, so "Subject: Re: offer" gives the field "Subject" with
        // the value "Re: offer". When a name occurs twice, the later line wins.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
        else if (!line.empty() && line.back() == ':') fields[line.substr(0, line.size() - 1)] = "";
    }
    return fields;
}

// The lines of a text with CR LF line ends, without them.
inline std::vector<std::string> CrLfLines(const std::string& text) {
    // "a\r\n\r\nb" gives "a", "" and "b". A line end at the very end adds no empty line, and a
    // lone "\n" stays inside its line.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// A fresh folder under /tmp, removed with its content at the end.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/voka-mail-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        // An empty path marks a failed mkdtemp; the destructor then removes nothing.
        path = d ? d : "";
    }
    ~ScratchDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// A CA and a server certificate signed by it for `names` (subjectAltName entries).
inline bool MakeCertificates(const std::string& dir, const std::string& prefix, const std::string& names) {
    // The prefix starts every file name and also names the CA, so several sets can share one
    // folder, for example one the client trusts and one it doesn't.
    const std::string p = dir + "/" + prefix;
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(p + "ext.cnf") << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                    "extendedKeyUsage=serverAuth\nsubjectAltName=" << names << "\n";
    // The order matters: the last command signs the request from the second with the CA key and
    // certificate from the first.
    const std::string cmds[] = {
        "openssl req -x509" + ec + " -keyout " + p + "ca.key -out " + p + "ca.pem -days 2 -subj '/CN=" + prefix +
            " Test CA' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
        "openssl req" + ec + " -keyout " + p + "server.key -out " + p + "server.csr -subj /CN=127.0.0.1",
        "openssl x509 -req -in " + p + "server.csr -CA " + p + "ca.pem -CAkey " + p + "ca.key -CAcreateserial -out " +
            p + "server.pem -days 2 -extfile " + p + "ext.cnf",
    };
    for (const std::string& c : cmds)
        if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) return false;
    return true;
}

// The local SMTP server, started and stopped by pid.
class SmtpServer {
public:
    struct Options {
        std::string outdir;
        std::string cert, key;  // empty: no STARTTLS, no AUTH
        std::string login, password;
    };

    ~SmtpServer() { Stop(); }

    // Starts the script with its output on a pipe and waits until it reports its port. Returns
    // true only once `port` is set. Call Stop before starting again, because pid_ holds a single
    // child.
    bool Start(const Options& o) {
        // Everything the child needs is built before the fork.
        const std::string script = std::string(VOKA_TEST_SOURCE_DIR) + "/smtp_server.py";
        std::vector<std::string> args = {VOKA_PYTHON, script, "--outdir", o.outdir};
        if (!o.cert.empty()) {
            for (const std::string& a : {std::string("--cert"), o.cert, std::string("--key"), o.key,
                                         std::string("--login"), o.login})
                args.push_back(a);
        }
        std::vector<char*> argv;
        // These pointers lead into the strings of `args`, so nothing may be added to `args` from
        // here on. The same holds for `env` and `envp` below.
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // Handed over in the environment, so the password doesn't show in the server's command
        // line.
        std::vector<std::string> env = {"SMTP_TEST_PASSWORD=" + o.password};
        // An inherited entry of the same name is left out, so the new value is the only one. 19 is
        // the length of "SMTP_TEST_PASSWORD=".
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).compare(0, 19, "SMTP_TEST_PASSWORD=") != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);

        const std::string log_path = o.outdir + "/server.log";
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            // Error output goes to a log beside the messages; if the log can't be opened, it stays
            // on the test's own error output.
            const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0) ::dup2(log, 2);
            ::execve(VOKA_PYTHON, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // Bounded wait for "PORT <n>".
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // Ends at a complete line, at the deadline or when the pipe closes. Text may arrive in
        // pieces, so it is gathered in `line`.
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            // A read of 0 means the child has ended or closed its output. It can only be seen
            // because the parent closed its own write end above; otherwise a failed start would
            // take the full 15 seconds.
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        // For "PORT 2525\n" the number is read from offset 5 and ends at the line break. Anything
        // else counts as a failed start, and Stop collects the child.
        if (line.compare(0, 5, "PORT ") != 0) {
            Stop();
            return false;
        }
        port = std::atoi(line.c_str() + 5);
        return port > 0;
    }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // Gives the server up to 100 * 50 ms, about 5 seconds, to end by itself before it is
        // killed. waitpid also collects the child, so no zombie stays behind.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Makes a further Stop do nothing, so the destructor may follow an explicit call.
        pid_ = -1;
    }

    int port = 0;

private:
    pid_t pid_ = -1;
};

// Sets environment variables for one test (nullptr unsets) and restores them after.
class EnvGuard {
public:
    ~EnvGuard() {
        for (const auto& e : saved_) {
            if (e.second.first) ::setenv(e.first.c_str(), e.second.second.c_str(), 1);
            else ::unsetenv(e.first.c_str());
        }
    }
    void Set(const std::string& name, const char* value) {
        // Only the first Set of a name saves the old value. Setting it again would otherwise save
        // the test's own value and restore that at the end.
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name.c_str());
            // The flag keeps a variable that was unset apart from one that was set but empty.
            saved_[name] = {old != nullptr, old ? old : ""};
        }
        if (value) ::setenv(name.c_str(), value, 1);
        else ::unsetenv(name.c_str());
    }
    void Set(const std::string& name, const std::string& value) { Set(name, value.c_str()); }

private:
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

// Sends standard output and standard error to files while it lives.
class CaptureOutput {
public:
    // Redirects the descriptors 1 and 2 themselves, so output from child processes is caught too.
    // Both streams are flushed first, or text buffered earlier would end up in the files.
    explicit CaptureOutput(const std::string& dir) : out_path_(dir + "/stdout.txt"), err_path_(dir + "/stderr.txt") {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = ::dup(1);
        saved_err_ = ::dup(2);
        const int o = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::close(o);
        ::close(e);
    }
    ~CaptureOutput() { Restore(); }
    void Restore() {
        // Makes a second call harmless, so a test can restore early and the destructor can still
        // run.
        if (saved_out_ < 0) return;
        // Buffered text must be written while the descriptors still lead to the files, or it would
        // go to the real output.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out_, 1);
        ::dup2(saved_err_, 2);
        ::close(saved_out_);
        ::close(saved_err_);
        saved_out_ = saved_err_ = -1;
    }
    // Reads what has reached the file so far, so call Restore or flush first to get everything.
    std::string Out() const { return ReadFile(out_path_); }
    std::string Err() const { return ReadFile(err_path_); }

private:
    std::string out_path_, err_path_;
    int saved_out_ = -1, saved_err_ = -1;
};

}  // namespace testmail
