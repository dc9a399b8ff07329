/*
 * Talks to the X server through Xlib to find a process's visible, titled windows, to ask one of
 * them to close and to click inside it. The ids found by the search are what the close request and
 * the click take. All calls share one connection, opened by the constructor and closed by the
 * destructor, so call the others only when ok() is true.
 */
#include "x11_windows.h"

#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace guitest {

struct XSession::Impl {
    Display* d = nullptr;

    // Returns 0 when the window has no process id. Xlib hands over 32-bit properties as an array
    // of long, hence the read through unsigned long.
    pid_t PidOf(Window w) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                               &n, &after, &data) == Success &&
            data != nullptr && n == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    std::string TitleOf(Window w) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        std::string title;
        // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title.
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
            data != nullptr)
            title.assign(reinterpret_cast<char*>(data), n);
        if (data) XFree(data);
        return title;
    }

    void Collect(Window w, pid_t pid, std::vector<XWin>& out, int depth) {
        // Depth 0 is the root, depth 1 holds unframed windows or a window manager's frames, and
        // depth 2 the client windows inside those frames.
        if (depth > 2) return;
        XWindowAttributes attrs;
        if (depth > 0 && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable && PidOf(w) == pid) {
            std::string title = TitleOf(w);
            if (!title.empty()) out.push_back({static_cast<unsigned long>(w), title});
        }
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) Collect(children[i], pid, out, depth + 1);
        if (children) XFree(children);
    }
};

XSession::XSession(const std::string& display) : impl_(new Impl) {
    impl_->d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
}

XSession::~XSession() {
    if (impl_->d) XCloseDisplay(impl_->d);
}

bool XSession::ok() const { return impl_->d != nullptr; }

std::vector<XWin> XSession::WindowsOf(pid_t pid) {
    std::vector<XWin> out;
    impl_->Collect(DefaultRootWindow(impl_->d), pid, out, 0);
    return out;
}

void XSession::RequestClose(unsigned long window) {
    Display* d = impl_->d;
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(window);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask and no propagation, the server delivers the event to the client
    // that created the window.
    XSendEvent(d, static_cast<Window>(window), False, NoEventMask, &ev);
    XFlush(d);
}

bool XSession::ClickAt(unsigned long window, int x, int y) {
    Display* d = impl_->d;
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) return false;
    int root_x = 0, root_y = 0;
    Window child;
    if (!XTranslateCoordinates(d, static_cast<Window>(window), DefaultRootWindow(d), x, y, &root_x, &root_y, &child))
        return false;
    XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime);
    // The last argument is the server's delay in ms before the event, so the button stays down for
    // about 60 ms.
    XTestFakeButtonEvent(d, 1, True, 30);
    XTestFakeButtonEvent(d, 1, False, 60);
    XFlush(d);
    return true;
}

}  // namespace guitest
