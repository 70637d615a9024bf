// close_window CAPTION: waits until a top-level window with that caption is
// shown on the X display, then asks it to close as a window manager's close
// box does (a WM_DELETE_WINDOW message). Exits 0 once the request is sent,
// 1 when no such window has appeared within 60 seconds or there is no display.
//
// Used by deb_package.sh under Xvfb, which runs no window manager: the
// program's windows are then direct children of the root window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The window's caption as UTF-8 (_NET_WM_NAME, which Qt sets), or empty.
std::string Caption(Display* display, Window window) {
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string caption;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (type == utf8 && format == 8) caption.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return caption;
}

// A shown top-level window with this caption, or None.
Window FindWindow(Display* display, const std::string& caption) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return None;
    }
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && Caption(display, children[i]) == caption) {
            found = children[i];
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window CAPTION\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "close_window: cannot open the display\n");
        return 1;
    }
    const std::string caption = argv[1];
    Window window = None;
    // Polls every 50 ms; the program shows its window well within the bound.
    for (int tries = 0; tries < 1200 && window == None; ++tries) {
        window = FindWindow(display, caption);
        if (window == None) ::usleep(50 * 1000);
    }
    if (window == None) {
        std::fprintf(stderr, "close_window: no window \"%s\" was shown\n", caption.c_str());
        XCloseDisplay(display);
        return 1;
    }
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
