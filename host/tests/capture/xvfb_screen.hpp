#pragma once

// A private Xvfb for one test, started with -displayfd, with RandR monitors laid over its screen.

#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

extern char** environ;

namespace quillmarsh::host::capture::testing {

struct XMonitorLayout {
    std::string name;
    int x, y, width, height;
    bool primary = false;
};

class XvfbScreen {
public:
    // Starts Xvfb with one screen of the given size; `ok()` says whether it came up.
    XvfbScreen(int width, int height);
    ~XvfbScreen();
    XvfbScreen(const XvfbScreen&) = delete;
    XvfbScreen& operator=(const XvfbScreen&) = delete;

    bool ok() const { return display_ != nullptr; }
    // ":<n>", for DISPLAY.
    const std::string& name() const { return name_; }
    Display* display() const { return display_; }

    // Replaces the monitors: the first claims the screen's output, the others are parts of it.
    void set_monitors(const std::vector<XMonitorLayout>& monitors);
    // Fills a rectangle of the root window with 0xRRGGBB.
    void fill(int x, int y, int width, int height, unsigned long rgb);

private:
    int pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

inline XvfbScreen::XvfbScreen(int width, int height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "+extension",
                                  "RANDR"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
}

inline XvfbScreen::~XvfbScreen() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

inline void XvfbScreen::set_monitors(const std::vector<XMonitorLayout>& monitors) {
    Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
    RROutput output = resources != nullptr && resources->noutput > 0 ? resources->outputs[0] : None;
    int count = 0;
    XRRMonitorInfo* existing = XRRGetMonitors(display_, root, False, &count);
    for (int i = 0; i < count; ++i) {
        if (!existing[i].automatic) XRRDeleteMonitor(display_, root, existing[i].name);
    }
    if (existing != nullptr) XRRFreeMonitors(existing);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        XRRMonitorInfo* info = XRRAllocateMonitor(display_, i == 0 && output != None ? 1 : 0);
        info->name = XInternAtom(display_, m.name.c_str(), False);
        info->primary = m.primary;
        info->x = m.x;
        info->y = m.y;
        info->width = m.width;
        info->height = m.height;
        info->mwidth = m.width * 254 / 960;  // 96 DPI
        info->mheight = m.height * 254 / 960;
        if (i == 0 && output != None) info->outputs[0] = output;
        XRRSetMonitor(display_, root, info);
        XRRFreeMonitors(info);
    }
    if (resources != nullptr) XRRFreeScreenResources(resources);
    XSync(display_, False);
}

inline void XvfbScreen::fill(int x, int y, int width, int height, unsigned long rgb) {
    Window root = DefaultRootWindow(display_);
    GC gc = XCreateGC(display_, root, 0, nullptr);
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, root, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display_, gc);
    XSync(display_, False);
}

}  // namespace quillmarsh::host::capture::testing
