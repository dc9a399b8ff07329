// Serial port listing and the line to the adapter.
//
// Ports are found by a read-only scan of sysfs (nothing is opened), or taken from
// VOKA_SERIAL_PORTS when that setting is present.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "karvo.h"
#include "settings.h"

namespace {

const size_t kMaxPathLength = 255;
// How long a close waits for unsent output to leave the line.
const int kCloseDrainMs = 200;

// stat follows links, so a link to a character device counts as one.
bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Accepts a file of whatever kind, unlike IsCharDevice, so a configured entry need not be a device
// node.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;  // follows links
}

// The resolved target of <entry>/device, empty when there is none.
std::string ResolvedDeviceLink(const std::string& entry) {
    std::string link = entry + "/device";
    struct stat st {};
    // lstat asks whether the link itself is there; realpath then fails if its target is gone.
    // Either way the caller gets an empty string and skips the entry.
    if (lstat(link.c_str(), &st) != 0) return std::string();
    char resolved[PATH_MAX];
    if (realpath(link.c_str(), resolved) == nullptr) return std::string();
    return resolved;
}

// 8250-style ports exist for every possible UART; only those with a real type are ports.
bool Is8250PortPresent(const std::string& entry) {
    std::ifstream in(entry + "/type");
    long type = 0;
    // A missing, unreadable or non-numeric type file counts as no port, the same as type 0.
    if (!(in >> type)) return false;
    return type != 0;
}

}  // namespace

// Gives false only when the sysfs directory cannot be opened; true with an empty list means that
// the scan ran and found nothing.
bool FindUSBDevicesIn(std::vector<std::string>& ports, const std::string& sysfs_tty_root,
                      const std::string& dev_root) {
    ports.clear();
    DIR* dir = opendir(sysfs_tty_root.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order, so sorting keeps the list stable between scans. The comparison is
    // by character: ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
        std::string entry = sysfs_tty_root + "/" + name;
        std::string device = ResolvedDeviceLink(entry);
        // Terminals with no hardware behind them, such as the virtual consoles, have no device
        // link and drop out here.
        if (device.empty()) continue;
        if (device.find("/virtual/") != std::string::npos) continue;
        if (name.compare(0, 4, "ttyS") == 0 && !Is8250PortPresent(entry)) continue;
        std::string path = dev_root + "/" + name;
        if (path.size() > kMaxPathLength) continue;
        if (!IsCharDevice(path)) continue;
        ports.push_back(path);
    }
    return true;
}

// A non-empty setting replaces the scan completely. Its order is kept and missing paths are left
// out, and even if none remain the result is true, with no fall back to sysfs.
bool FindUSBDevices(std::vector<std::string>& ports) {
    if (voka::settings::HasSerialPorts()) {
        ports.clear();
        for (const auto& path : voka::settings::SerialPorts())
            if (path.size() <= kMaxPathLength && Exists(path)) ports.push_back(path);
        return true;
    }
    return FindUSBDevicesIn(ports, "/sys/class/tty", "/dev");
}

// B0 marks an unsupported speed. On a terminal it means hang up, so the caller must stop before
// passing it on.
static speed_t SpeedConstant(int speed) {
    switch (speed) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// Changes the line's current attributes instead of building them from nothing, so flags not named
// here keep their values. Gives 0 or -1 and leaves the descriptor open on failure; Connect closes
// it.
int set_interface_attribs(int fd, int speed) {
    termios tty {};
    if (tcgetattr(fd, &tty) < 0) {
        std::printf("Error from tcgetattr: %s\n", std::strerror(errno));
        std::fflush(stdout);
        return -1;
    }
    speed_t constant = SpeedConstant(speed);
    if (constant == B0) {
        std::printf("Error from tcsetattr: %s\n", std::strerror(EINVAL));
        std::fflush(stdout);
        return -1;
    }
    cfsetospeed(&tty, constant);
    cfsetispeed(&tty, constant);

    // CSIZE is a mask of several bits and must be cleared before CS8 is set. Together the two
    // lines give 8 data bits, no parity, one stop bit and no hardware flow control.
    tty.c_cflag &= ~(CSIZE | CSTOPB | CREAD | PARENB | CLOCAL | CRTSCTS);
    tty.c_cflag |= CS8 | CREAD | CLOCAL;
    // With line editing, signals and translation off, bytes such as 0x03 or 0x0D arrive as plain
    // data.
    tty.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tty.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tty.c_oflag &= ~OPOST;
    // A read returns as soon as some bytes are there, or with 0 after a tenth of a second of
    // silence.
    tty.c_cc[VMIN] = 0;
    tty.c_cc[VTIME] = 1;

    if (tcsetattr(fd, TCSANOW, &tty) != 0) {
        std::printf("Error from tcsetattr: %s\n", std::strerror(errno));
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

bool Karvo::Connect(std::string path) {
    Disconnect();
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        fd_ = -1;
        std::cout << "Failed to communicate with " << path << std::endl;
        std::lock_guard<std::mutex> lock(shared_mutex_);
        programmer_connected_ = false;
        return false;
    }
    // The descriptor stays non-blocking: every read and write waits through poll with a
    // bound of its own (frame.cpp), since some lines (the master side of a pseudo-terminal)
    // ignore the line's read time-out, and a line can stop taking data.
    bool ok = set_interface_attribs(fd_, 57600) == 0;
    if (!ok) {
        std::cout << "Failed to set interface atributes on " << path << std::endl;
        close(fd_);
        fd_ = -1;
        std::lock_guard<std::mutex> lock(shared_mutex_);
        programmer_connected_ = false;
        return false;
    }
    std::lock_guard<std::mutex> lock(shared_mutex_);
    programmer_connected_ = true;
    return true;
}

void Karvo::Disconnect() {
    if (fd_ >= 0) {
        // Closing a serial line waits until its unsent output has gone out, for as long as
        // the line takes: give the last frames a short while, then drop what a line that
        // takes no data still holds, so the close itself returns at once.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseDrainMs);
        int queued = 0;
        while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        tcflush(fd_, TCOFLUSH);
        close(fd_);
        fd_ = -1;
    }
    std::lock_guard<std::mutex> lock(shared_mutex_);
    programmer_connected_ = false;
}
