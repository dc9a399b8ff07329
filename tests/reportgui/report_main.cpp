// Test main: a private home and data folder (licence accepted), the toolkit in-process
// with asserts as failures, no real serial port, the update server at a closed loopback
// port, no sound device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <wx/wx.h>

#include "worker_support.h"
#include "wx_test_support.h"

namespace {

// A loopback port that is bound and never listens, for the whole run.
std::string ClosedLoopbackPort() {
    static int fd = -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return "127.0.0.1:1";
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

void PrepareRun(const std::string& root) {
    const std::string home = root + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("VOKA_RESOURCES_DIR", VOKA_SOURCE_DIR "/resources", 1);
    setenv("VOKA_UPDATE_HOST", ClosedLoopbackPort().c_str(), 1);
    setenv("VOKA_AUDIO_DEVICE", "null", 1);
    wtest::UseDataHome(true);
    wtest::UsePorts({root + "/no-such-port"});
}

void DestroyWindows() {
    for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        n->GetData()->Destroy();
}

}  // namespace

int main(int argc, char** argv) {
    return voka_test::RunToolkitTests(argc, argv, {"voka-report-tests", PrepareRun, DestroyWindows});
}
