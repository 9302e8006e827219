/*
 * Runs real programs for platform tests. Child forks each program into its own process group, with
 * optional stdin and stdout pipes and the current environment edited by EnvChanges, and stop()
 * tears the whole group down. Xvfb, Openbox, TestWindows, PulseServer and DesktopStandIn each own
 * a Child and set ok_ only once their program has shown it is ready; Openbox and TestWindows need
 * a working Xvfb first. ScratchDir and EnvGuard undo their changes in their destructors, and
 * read_png and pixel read captured screenshots back as RGB.
 */
#include "desktop_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>

extern char** environ;

#ifndef XWIN_HELPER
#error "XWIN_HELPER must name the helper program"
#endif
#ifndef DESKTOP_STAND_IN
#error "DESKTOP_STAND_IN must name the desktop services' stand-in"
#endif

namespace orbanel::test {
namespace {

// Copies environ into a map, then applies each change: a value sets the variable and nullopt
// removes it. The result comes out sorted by name, e.g. {{"DISPLAY", std::nullopt}} yields the
// current environment minus DISPLAY.
std::vector<std::string> merged_env(const EnvChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : changes) {
    if (value) env[key] = *value;
    else env.erase(key);
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

// The pointers point into v's strings, so v must outlive the result and not change size; the
// trailing nullptr is the terminator execvpe needs.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const EnvChanges& env, bool pipe_stdin, bool pipe_stdout,
             int keep_fd) {
  std::vector<std::string> args = argv, envs = merged_env(env);
  auto c_args = c_strings(args), c_env = c_strings(envs);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (pipe_stdin && pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe_stdout && pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec: the test process may have threads.
    setpgid(0, 0);
    if (pipe_stdin) dup2(in[0], STDIN_FILENO);
    else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    if (pipe_stdout) dup2(out[1], STDOUT_FILENO);
    else {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
    }
    // Clearing close-on-exec lets this one descriptor, such as Xvfb's -displayfd pipe, survive
    // into the new program.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    execvpe(c_args[0], c_args.data(), c_env.data());
    // Reached only when exec fails; 127 matches the shell's status for a command it cannot run.
    _exit(127);
  }
  // setpgid is called in both parent and child so the group exists whichever runs first, because
  // stop() and wait_bounded signal -pid_, the whole group.
  if (pid_ > 0) setpgid(pid_, pid_);
  if (pipe_stdin) {
    // The parent closes the child's pipe ends, so the child sees EOF on stdin once in_ is closed,
    // and reads on out_ end once the child side closes.
    close(in[0]);
    in_ = in[1];
  }
  if (pipe_stdout) {
    close(out[1]);
    out_ = out[0];
  }
}

Child::~Child() { stop(); }

Child::Child(Child&& other) noexcept { *this = std::move(other); }

// Stops whatever this object was running before taking over; the moved-from Child is left with pid
// and fds at -1, so its destructor does nothing.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    buffered_ = std::move(other.buffered_);
  }
  return *this;
}

bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // Reaped: remember that, but keep the group id for stop() to clear stragglers.
    kill(-pid_, SIGKILL);
    pid_ = -1;
    return false;
  }
  return true;
}

// Returns the next full line without its newline, keeping any bytes after it in buffered_ for the
// next call. For example, with ab, a newline and cd buffered, it returns ab at once and keeps cd.
// It gives nullopt at the deadline, at EOF, on a read error, or when there is no stdout pipe.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

void Child::write_line(const std::string& line) {
  if (in_ < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = write(in_, text.data(), text.size());
}

// Closing the pipes first lets a child waiting on stdin see EOF. The group then gets SIGTERM and
// is polled every 10ms for up to 3s, then killed and reaped if still alive. A second call does
// nothing, since pid_ and both fds end at -1.
void Child::stop() {
  if (in_ >= 0) close(std::exchange(in_, -1));
  if (out_ >= 0) close(std::exchange(out_, -1));
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + 3s;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(-pid_, SIGKILL);  // anything the child left behind in its group
  pid_ = -1;
}

namespace {

// Returns the exit code, or -1 when there is no process, waitpid fails, the deadline passes or a
// signal ended the child. For example, exiting with 2 in time gives 2, while still running at the
// deadline gives -1.
int wait_bounded(Child& child, std::chrono::milliseconds timeout) {
  const pid_t pid = child.pid();
  if (pid <= 0) return -1;
  const auto until = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > until) return -1;  // Child's destructor kills it
    std::this_thread::sleep_for(5ms);
  }
  kill(-pid, SIGKILL);
  // Assigning an empty Child closes the pipes and clears the pid; its stop() finds the pid already
  // reaped, so it does not wait out 3s.
  child = Child();  // already reaped
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_command(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::milliseconds timeout) {
  Child child(argv, env);
  return wait_bounded(child, timeout);
}

// Collects stdout line by line until EOF or the deadline, then gives the exit at least 100ms even
// if reading used the whole timeout; returns the text only when the command exits with 0.
std::optional<std::string> command_output(const std::vector<std::string>& argv, const EnvChanges& env,
                                          std::chrono::milliseconds timeout) {
  Child child(argv, env, false, true);
  std::string text;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (auto line = child.read_line(
             std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()))) {
    text += *line + "\n";
  }
  const int status = wait_bounded(
      child, std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(100ms))));
  if (status != 0) return std::nullopt;
  return text;
}

// mkdtemp replaces the XXXXXX in tmpl in place; on failure path_ stays empty and the destructor
// removes nothing.
ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orbanel-platform-XXXXXX").string();
  if (mkdtemp(tmpl.data())) path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// Each call records the value seen before it, even for a name already set, and the destructor
// restores in reverse. For example, with X unset, set(X, 1) then set(X, 2) saves unset and then 1;
// undoing restores 1 and then unsets X, as it started.
void EnvGuard::set(const char* name, const char* value) {
  const char* old = getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

EnvGuard::~EnvGuard() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
    else unsetenv(it->first.c_str());
  }
}

// Xvfb picks a free display and, once ready, writes its number and a newline to the -displayfd
// descriptor. That line is read for up to 10s, and display_ stays empty without it; reading 99
// gives display_ :99.
Xvfb::Xvfb(const std::string& screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  process_ = Child(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-br", "-noreset"}, {},
      false, false, fds[1]);
  // Closing the parent's write end lets read return 0 if Xvfb exits without writing, instead of
  // waiting out the 10s.
  close(fds[1]);
  std::string number;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return;
  display_ = ":" + number.substr(0, number.find('\n'));
}

// Points HOME and the XDG directories into the scratch dir_, and the session bus at a path that
// does not exist, so programs on this display cannot reach the user's own settings or bus.
EnvChanges Xvfb::env() const {
  return {{"DISPLAY", display_},
          {"HOME", dir_.path().string()},
          {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
          {"XDG_DATA_HOME", (dir_.path() / "data").string()},
          {"XDG_CACHE_HOME", (dir_.path() / "cache").string()},
          {"XDG_RUNTIME_DIR", dir_.path().string()},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orbanel-test-bus"}};
}

// ok_ needs two checks in turn: first the root window carrying _NET_SUPPORTING_WM_CHECK with one
// item, then a probe window that openbox actually maps.
Openbox::Openbox(const Xvfb& x) {
  if (!x.ok()) return;
  process_ = Child({"openbox", "--sm-disable"}, x.env());
  Display* d = XOpenDisplay(x.display().c_str());
  if (!d) return;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  ok_ = eventually(
      [&] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                           &data);
        if (data) XFree(data);
        return type != None && items == 1;
      },
      10s);
  // openbox announces itself before it handles map requests, and drops those that come too
  // early: a window it maps shows that it is really managing the screen.
  if (ok_) {
    XSetWindowAttributes attrs{};
    attrs.event_mask = StructureNotifyMask;
    Window probe = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWEventMask, &attrs);
    ok_ = eventually(
        [&] {
          // The map request is resent on each try, since early ones are dropped; XSync makes the
          // server handle it before the event queue is checked.
          XMapWindow(d, probe);
          XSync(d, False);
          XEvent e;
          return XCheckTypedWindowEvent(d, probe, MapNotify, &e) == True;
        },
        10s);
    XDestroyWindow(d, probe);
    XSync(d, False);
  }
  XCloseDisplay(d);
}

// The helper prints one hex window id per line, then ready; ids_ keeps them in printed order, and
// ok_ is set only when ready arrives, each line within 10s.
TestWindows::TestWindows(const Xvfb& x, const std::vector<std::string>& args) {
  if (!x.ok()) return;
  std::vector<std::string> argv{XWIN_HELPER};
  argv.insert(argv.end(), args.begin(), args.end());
  process_ = Child(argv, x.env(), true, true);
  while (auto line = process_.read_line(10s)) {
    if (*line == "ready") {
      ok_ = true;
      return;
    }
    ids_.push_back(std::stoul(*line, nullptr, 16));
  }
}

std::string TestWindows::hex_id(std::size_t i) const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", ids_.at(i));
  return buf;
}

// Succeeds only if the helper's next line, within 5s, is done.
bool TestWindows::command(const std::string& line) {
  process_.write_line(line);
  auto reply = process_.read_line(5s);
  return reply && *reply == "done";
}

// Starts a private pulseaudio in the scratch dir, with an anonymous-auth socket named native, a
// null sink and a null source called nullmic. ok_ is set once pactl info reaches it, trying for up
// to 10s at 2s per try.
PulseServer::PulseServer() {
  if (dir_.path().empty()) return;
  const auto socket = dir_.path() / "native";
  address_ = "unix:" + socket.string();
  std::filesystem::create_directories(dir_.path() / "home");
  std::filesystem::create_directories(dir_.path() / "run");
  process_ = Child(
      {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
       "--log-level=error", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(), "-L",
       "module-null-sink", "-L", "module-null-source source_name=nullmic"},
      env());
  ok_ = eventually([&] { return run_command({"pactl", "-s", address_, "info"}, env(), 2s) == 0; }, 10s);
}

EnvChanges PulseServer::env() const {
  return {{"HOME", (dir_.path() / "home").string()},
          {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()},
          {"XDG_CONFIG_HOME", (dir_.path() / "home" / ".config").string()},
          {"PULSE_SERVER", address_},
          {"DISPLAY", std::nullopt},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orbanel-test-bus"}};
}

// The short listing has one line per recording stream, so the newline count is the stream count:
// two recording clients give 2; -1 means pactl failed or ran past 3s.
int PulseServer::recording_streams() const {
  auto out = command_output({"pactl", "-s", address_, "list", "short", "source-outputs"}, env(), 3s);
  if (!out) return -1;
  int lines = 0;
  for (char c : *out) lines += c == '\n';
  return lines;
}

DesktopStandIn::DesktopStandIn(const std::string& desktop, const EnvChanges& env)
    : process_({"/usr/bin/python3", DESKTOP_STAND_IN, desktop}, env, true, true) {
  ok_ = wait_for("ready", 15s);
}

// Joins fields with tabs and waits for done plus the first field; {"a", "b"} sends a, a tab and b,
// then waits for the line done a.
bool DesktopStandIn::command(const std::vector<std::string>& fields) {
  std::string line;
  for (const auto& f : fields) line += (line.empty() ? "" : "\t") + f;
  process_.write_line(line);
  return wait_for("done " + fields.at(0));
}

// Every line read goes into seen_, matching or not; returns false at the deadline or when the pipe
// ends.
bool DesktopStandIn::wait_for(const std::string& line, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto got = process_.read_line(left);
    if (!got) return false;
    seen_.push_back(*got);
    if (*got == line) return true;
  }
}

// Setting PNG_FORMAT_RGB before finishing makes libpng's simplified API convert any input to 8-bit
// RGB, three bytes per pixel in packed rows; returns nullopt if the header or pixels cannot be
// read.
std::optional<RgbImage> read_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
  png.format = PNG_FORMAT_RGB;
  RgbImage img{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  img.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, img.pixels.data(), 0, nullptr)) return std::nullopt;
  return img;
}

// There is no range check, so x and y must lie inside the image; in a 4-pixel-wide image, pixel
// (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
std::array<int, 3> pixel(const RgbImage& img, int x, int y) {
  const auto* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 3];
  return {p[0], p[1], p[2]};
}

}  // namespace orbanel::test
