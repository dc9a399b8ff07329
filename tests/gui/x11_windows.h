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
    // The display named by DISPLAY, or `display` (":140").
    explicit XSession(const std::string& display = std::string());
    ~XSession();
    bool ok() const;
    std::vector<XWin> WindowsOf(pid_t pid);
    void RequestClose(unsigned long window);
    // A click of the first mouse button at (x, y) inside `window`, through the display's
    // input (XTEST), as the user's hand gives it. False when XTEST is missing.
    bool ClickAt(unsigned long window, int x, int y);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace guitest
