// A tiny X client for the platform tests: opens windows with the given titles and classes,
// prints their ids, then obeys commands on standard input until it closes.
//
//   xwin_helper [--title T [--class C] [--no-class] [--legacy-name] [--focus-child]
//                [--unmapped] [--geometry X,Y,W,H] [--bg RRGGBB]]...
//
// --title starts a new window; the options after it apply to that window. --legacy-name sets
// only WM_NAME, Latin-1 encoded (as old Xt programs do), instead of _NET_WM_NAME.
// Commands: "focus N" gives the input focus to window N (its child with --focus-child),
// "destroy N" destroys it. Output: one "0x<id>" line per window, then "ready".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Spec {
  std::string title;
  std::string klass = "XwinHelper";
  bool no_class = false, legacy = false, focus_child = false, unmapped = false;
  int x = 0, y = 0, w = 200, h = 150;
  unsigned long bg = 0xffffff;
  Window id = None, child = None;
};

std::string utf8_to_latin1(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      out.push_back(static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F)));
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Spec> specs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "missing value after %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--title") {
      specs.emplace_back();
      specs.back().title = next();
      continue;
    }
    if (specs.empty()) {
      std::fprintf(stderr, "%s before --title\n", a.c_str());
      return 2;
    }
    Spec& s = specs.back();
    if (a == "--class") s.klass = next();
    else if (a == "--no-class") s.no_class = true;
    else if (a == "--legacy-name") s.legacy = true;
    else if (a == "--focus-child") s.focus_child = true;
    else if (a == "--unmapped") s.unmapped = true;
    else if (a == "--geometry") std::sscanf(next().c_str(), "%d,%d,%d,%d", &s.x, &s.y, &s.w, &s.h);
    else if (a == "--bg") s.bg = std::strtoul(next().c_str(), nullptr, 16);
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  const long pid = getpid();
  int to_map = 0;
  for (Spec& s : specs) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = s.bg;
    attrs.event_mask = StructureNotifyMask;
    s.id = XCreateWindow(d, DefaultRootWindow(d), s.x, s.y, s.w, s.h, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWEventMask, &attrs);
    // Fixed position and size, so that a window manager places it where the test expects.
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = s.x, hints.y = s.y, hints.width = s.w, hints.height = s.h;
    XSetWMNormalHints(d, s.id, &hints);
    if (s.legacy) {
      std::string latin1 = utf8_to_latin1(s.title);
      XChangeProperty(d, s.id, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    } else {
      XChangeProperty(d, s.id, net_wm_name, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(s.title.data()), static_cast<int>(s.title.size()));
    }
    if (!s.no_class) {
      std::string instance = s.klass;
      for (char& c : instance) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      XClassHint hint{instance.data(), s.klass.data()};
      XSetClassHint(d, s.id, &hint);
    }
    XChangeProperty(d, s.id, net_wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid),
                    1);
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(d, s.id, &wm);
    if (s.focus_child) {
      s.child = XCreateSimpleWindow(d, s.id, 10, 10, 50, 50, 0, 0, s.bg);
      XMapWindow(d, s.child);
    }
    if (!s.unmapped) {
      XMapWindow(d, s.id);
      ++to_map;
    }
  }
  XFlush(d);
  while (to_map > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify) {
      for (const Spec& s : specs) {
        if (e.xmap.window == s.id) --to_map;
      }
    }
  }
  XSync(d, False);
  for (const Spec& s : specs) std::printf("0x%lx\n", s.id);
  std::printf("ready\n");
  std::fflush(stdout);

  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
  std::string pending;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & (POLLHUP | POLLERR)) return 0;
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      std::istringstream line(pending.substr(0, nl));
      std::string cmd;
      std::size_t index = 0;
      line >> cmd >> index;
      if (index >= specs.size()) continue;
      const Spec& s = specs[index];
      if (cmd == "focus") XSetInputFocus(d, s.child ? s.child : s.id, RevertToParent, CurrentTime);
      if (cmd == "destroy") XDestroyWindow(d, s.id);
      XSync(d, False);
      std::printf("done\n");
      std::fflush(stdout);
    }
  }
  XCloseDisplay(d);
  return 0;
}
