// The display's top-level windows of a process, and a close request as a window
// manager sends it. Kept apart so that the X headers meet no other header.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace guitest {

struct XWin {
    unsigned long id;
    std::string title;
};

class XSession {
public:
    XSession();
    ~XSession();
    bool ok() const;
    std::vector<XWin> WindowsOf(pid_t pid);
    void RequestClose(unsigned long window);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace guitest
