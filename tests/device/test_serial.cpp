// Port listing against a fake sysfs tree and VOKA_SERIAL_PORTS; opening the line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "karvo.h"
#include "link_fixture.h"
#include "pty_pair.h"

namespace {

// A scratch directory that holds the fake tree. Its helpers take paths relative to the root, and
// the destructor removes everything, also when an ASSERT ends the test early.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/voka-test-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    // rm removes symbolic links themselves and does not follow them, so the /dev/null behind some
    // entries is untouched.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

    // With -p, parents are created and an existing directory is accepted; the ttyS entries need
    // this because they share one device directory.
    void Mkdir(const std::string& rel) { std::system(("mkdir -p '" + path_ + "/" + rel + "'").c_str()); }
    // `target` is used as given, while `rel` is below the root. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    void Link(const std::string& target, const std::string& rel) {
        ASSERT_EQ(symlink(target.c_str(), (path_ + "/" + rel).c_str()), 0) << rel;
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next step reads it.
    void Write(const std::string& rel, const std::string& text) { std::ofstream(path_ + "/" + rel) << text; }

private:
    std::string path_;
};

// Sets an environment variable for one test.
class ScopedEnv {
public:
    // Only the name's pointer is kept, so it must outlive the object; the callers pass literals.
    // The destructor unsets the variable and does not bring back an earlier value.
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

// The descriptor opendir uses is counted too. It adds the same one to every call, so only
// differences between two counts mean anything.
int OpenDescriptorCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// A tty entry of the fake tree: its device link target (relative to the root, empty for
// none), its 8250 type (empty for no file) and what /dev holds for it.
enum class Node { None, CharDevice, RegularFile };
struct TtyEntry {
    std::string name;
    std::string device;
    std::string type;
    Node node;
};

}  // namespace

// An entry is listed when it has a device link outside the virtual devices, a UART type other than
// 0 if it belongs to serial8250, and a character device of a short enough path under the dev root.
TEST(PortListing, SysfsFilter) {
    TempDir t;
    t.Mkdir("class/tty");
    t.Mkdir("dev");
    const std::string long_name(250, 'u');
    const TtyEntry entries[] = {
        {"ttyUSB0", "devices/pci0000:00/usb1/1-1/1-1:1.0", "", Node::CharDevice},   // kept
        {"ttyACM0", "devices/pci0000:00/usb1/1-2/1-2:1.0", "", Node::CharDevice},   // kept
        {"ttyS0", "devices/platform/serial8250", "4", Node::CharDevice},            // kept: real UART
        {"ttyS1", "devices/platform/serial8250", "0", Node::CharDevice},            // no UART behind it
        {"ttyS2", "devices/platform/serial8250", "", Node::CharDevice},             // no type file
        {"tty0", "", "", Node::CharDevice},                                         // no device link
        {"ttyV0", "devices/virtual/tty/ttyV0", "", Node::CharDevice},               // virtual
        {"ttyUSB1", "devices/pci0000:00/usb1/1-3/1-3:1.0", "", Node::None},         // no /dev node
        {"ttyUSB2", "devices/pci0000:00/usb1/1-4/1-4:1.0", "", Node::RegularFile},  // not a char device
        {long_name, "devices/pci0000:00/usb1/1-5/1-5:1.0", "", Node::CharDevice},   // path too long
    };
    for (const auto& e : entries) {
        std::string dir = "class/tty/" + e.name;
        t.Mkdir(dir);
        if (!e.device.empty()) {
            t.Mkdir(e.device);
            t.Link(t.path() + "/" + e.device, dir + "/device");
        }
        if (!e.type.empty()) t.Write(dir + "/type", e.type + "\n");
        // /dev/null is a character device, so a link to it stands in for a port without the rights
        // needed to create a device node.
        if (e.node == Node::CharDevice) t.Link("/dev/null", "dev/" + e.name);
        if (e.node == Node::RegularFile) t.Write("dev/" + e.name, "");
    }
    // A dev root long enough that the long name's path exceeds 255 bytes.
    ASSERT_GT(t.path().size() + 4 + 1 + long_name.size(), 255u);

    std::vector<std::string> ports = {"/dev/stale"};
    ASSERT_TRUE(FindUSBDevicesIn(ports, t.path() + "/class/tty", t.path() + "/dev"));
    // The result is expected in path order, which differs from the order the entries were created
    // in; the stale entry must be gone.
    const std::vector<std::string> expect = {t.path() + "/dev/ttyACM0", t.path() + "/dev/ttyS0",
                                             t.path() + "/dev/ttyUSB0"};
    EXPECT_EQ(ports, expect);

    // A port that vanished is not listed on the next call.
    unlink((t.path() + "/dev/ttyACM0").c_str());
    // Only the /dev node was removed. The sysfs entry is still there, so the node has to be
    // checked anew on each call.
    ASSERT_TRUE(FindUSBDevicesIn(ports, t.path() + "/class/tty", t.path() + "/dev"));
    EXPECT_EQ(ports, (std::vector<std::string>{t.path() + "/dev/ttyS0", t.path() + "/dev/ttyUSB0"}));
}

// A tree without ports is a success with an empty list, a missing tree a failure. The list is
// emptied both times, so a caller never keeps old ports.
TEST(PortListing, NoPortsAndMissingTree) {
    TempDir t;
    t.Mkdir("class/tty");
    std::vector<std::string> ports = {"/dev/stale"};
    EXPECT_TRUE(FindUSBDevicesIn(ports, t.path() + "/class/tty", t.path() + "/dev"));
    EXPECT_TRUE(ports.empty());
    ports = {"/dev/stale"};
    EXPECT_FALSE(FindUSBDevicesIn(ports, t.path() + "/nothing", t.path() + "/dev"));
    EXPECT_TRUE(ports.empty());
}

TEST(PortListing, ExplicitListFromSetting) {
    TempDir t;
    t.Link("/dev/null", "adapter");
    t.Link(t.path() + "/gone", "dangling");
    // Five items separated by colons: a link to a device, a missing path, an empty item, /dev/null
    // and a dangling link. Only the first and fourth are kept.
    const std::string list = t.path() + "/adapter:" + t.path() + "/missing::/dev/null:" + t.path() + "/dangling";
    ScopedEnv env("VOKA_SERIAL_PORTS", list);
    std::vector<std::string> ports = {"/dev/stale"};
    ASSERT_TRUE(FindUSBDevices(ports));
    // In the given order, spelled as written (the link is not resolved).
    EXPECT_EQ(ports, (std::vector<std::string>{t.path() + "/adapter", "/dev/null"}));

    unlink((t.path() + "/adapter").c_str());
    ASSERT_TRUE(FindUSBDevices(ports));
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/null"}));
}

// The setting names the simulator's link and stays the same throughout, so the listing changes
// only with the state of the line behind it.
TEST(PortListing, SimulatorLineDropsOutWhenUnplugged) {
    TempDir t;
    karvosim::SimulatorOptions options;
    options.link_path = t.path() + "/ttyKARVO";
    karvosim::Simulator sim(options);
    ASSERT_TRUE(sim.Start());
    ScopedEnv env("VOKA_SERIAL_PORTS", options.link_path);
    std::vector<std::string> ports;
    ASSERT_TRUE(FindUSBDevices(ports));
    EXPECT_EQ(ports, std::vector<std::string>{options.link_path});
    sim.Unplug();
    ASSERT_TRUE(FindUSBDevices(ports));
    EXPECT_TRUE(ports.empty());
    ASSERT_TRUE(sim.Replug());
    ASSERT_TRUE(FindUSBDevices(ports));
    EXPECT_EQ(ports, std::vector<std::string>{options.link_path});
    sim.Stop();
}

TEST(SerialLine, ConnectFailureClearsFlag) {
    Karvo k;
    // The flag is set by hand first, so that the failed Connect has something to clear.
    k.SetProgrammerConnection(true, "/dev/earlier");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(k.Connect("/nonexistent/ttyUSB9"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to communicate with /nonexistent/ttyUSB9\n");
    std::string path;
    EXPECT_FALSE(k.IsProgrammerConnected(path));
    EXPECT_EQ(k.GetLineHandle(), -1);
}

// /dev/null can be opened but has no terminal settings, so Connect gets past open and fails at
// tcgetattr. It must then leave no handle behind.
TEST(SerialLine, NotATerminal) {
    Karvo k;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(k.Connect("/dev/null"));
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 tests for a prefix; the rest of that message is the system's error
    // text and is not compared.
    EXPECT_EQ(out.rfind("Error from tcgetattr: ", 0), 0u) << out;
    EXPECT_NE(out.find("Failed to set interface atributes on /dev/null\n"), std::string::npos) << out;
    EXPECT_EQ(k.GetLineHandle(), -1);
}

TEST(SerialLine, LineModeReadBackFromTheDescriptor) {
    karvosim::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    {
        // Start from a cooked line with everything the mode must undo.
        int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        t.c_cflag |= CSTOPB | PARENB | PARODD | CRTSCTS | HUPCL;
        t.c_cflag &= ~(CREAD | CLOCAL | CSIZE);
        t.c_cflag |= CS7;
        t.c_lflag |= ECHO | ECHONL | ICANON | ISIG | IEXTEN;
        t.c_iflag |= IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF;
        t.c_oflag |= OPOST;
        t.c_cc[VMIN] = 5;
        t.c_cc[VTIME] = 20;
        cfsetspeed(&t, B9600);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
        close(fd);
    }
    Karvo k;
    ASSERT_TRUE(k.Connect(pty.slave_path()));
    const int fd = k.GetLineHandle();
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_EQ(cfgetispeed(&t), B57600);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(t.c_cflag & (PARODD | HUPCL), tcflag_t(PARODD | HUPCL)) << "left as they were";
    EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_iflag & IXOFF, tcflag_t(IXOFF)) << "left as it was";
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 1);
    const int flags = fcntl(fd, F_GETFL);
    EXPECT_NE(flags & O_NONBLOCK, 0) << "reads and writes wait through poll, each with its bound";
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

    // A read with nothing arriving returns no bytes after about 0.1 s.
    unsigned char reply[256];
    testing::internal::CaptureStdout();
    double start = NowMs();
    EXPECT_EQ(k.ReadData('v', reply, 0), 1);
    double took = NowMs() - start;
    testing::internal::GetCapturedStdout();
    EXPECT_GE(took, 80);
    EXPECT_LT(took, 400);
}

TEST(SerialLine, ConnectKeepsPathClosesOldHandleAndDisconnectIsHarmless) {
    karvosim::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    Karvo k;
    std::string path;
    ASSERT_TRUE(k.Connect(pty.slave_path()));
    EXPECT_TRUE(k.IsProgrammerConnected(path));
    EXPECT_EQ(path, "") << "Connect does not record the path";

    k.SetProgrammerConnection(true, "/dev/adapter");
    // Counted with one line already open, so a Connect that left the old handle open would give
    // one more.
    const int before = OpenDescriptorCount();
    ASSERT_TRUE(k.Connect(pty.slave_path()));
    EXPECT_EQ(OpenDescriptorCount(), before) << "the earlier handle is closed first";
    EXPECT_TRUE(k.IsProgrammerConnected(path));
    EXPECT_EQ(path, "/dev/adapter");

    k.Disconnect();
    EXPECT_EQ(k.GetLineHandle(), -1);
    EXPECT_EQ(OpenDescriptorCount(), before - 1);
    EXPECT_FALSE(k.IsProgrammerConnected(path));
    EXPECT_EQ(path, "");
    // A second close could hit a descriptor number reused elsewhere; the unchanged count shows
    // that nothing more was closed.
    k.Disconnect();
    EXPECT_EQ(OpenDescriptorCount(), before - 1);
    // The path survives the disconnect.
    ASSERT_TRUE(k.Connect(pty.slave_path()));
    EXPECT_TRUE(k.IsProgrammerConnected(path));
    EXPECT_EQ(path, "/dev/adapter");
}

TEST(SerialLine, DestructorClosesTheLine) {
    karvosim::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    const int before = OpenDescriptorCount();
    {
        // The inner scope ends the object's life without a Disconnect, so the drop in the count is
        // the destructor's work.
        Karvo k;
        ASSERT_TRUE(k.Connect(pty.slave_path()));
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}
