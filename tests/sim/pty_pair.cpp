#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace karvosim {

PtyPair::~PtyPair() { Close(); }

bool PtyPair::Open() {
    Close();
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    termios tio {};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    master_ = master;
    kept_slave_ = slave;
    slave_path_ = name;
    return true;
}

void PtyPair::Close() {
    if (master_ >= 0) close(master_);
    if (kept_slave_ >= 0) close(kept_slave_);
    master_ = -1;
    kept_slave_ = -1;
}

bool PtyPair::Write(const void* bytes, size_t n) {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        if (master_ < 0) return false;
        ssize_t w = write(master_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            // The master is non-blocking, so a full buffer ends up here; wait up to 10 ms for
            // room, then try the same bytes again.
            if (errno == EAGAIN) {
                pollfd pfd{master_, POLLOUT, 0};
                poll(&pfd, 1, 10);
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

size_t PtyPair::FillFromSlave() {
    if (master_ < 0) return 0;
    int fd = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t queued = 0;
    unsigned char chunk[1024] = {};
    // The line moves data between its buffers a moment after a write: fill again until a
    // pause leaves no more room (bounded).
    for (int round = 0; round < 20; ++round) {
        const size_t before = queued;
        for (int i = 0; i < 4096; ++i) {
            ssize_t n = write(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            queued += static_cast<size_t>(n);
        }
        usleep(30000);
        if (queued == before && round > 0) break;
    }
    close(fd);
    return queued;
}

void PtyPair::DrainMaster() {
    unsigned char buf[4096];
    for (int i = 0; i < 4096 && master_ >= 0; ++i) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
        if (read(master_, buf, sizeof buf) <= 0) break;
    }
}

}  // namespace karvosim
