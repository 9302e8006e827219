// Real desktop pieces for the platform tests, each started in a private temp directory and
// stopped (with its whole process group) when its object goes away: an Xvfb server on a free
// display, openbox, the xwin_helper client, a PulseAudio daemon, and one-shot commands; and
// reading back the PNG files the probes write.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/png_file.h"

namespace orbanel::test {

using namespace std::chrono_literals;

// Extra environment for a child: a value replaces the variable, nothing removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A child process in its own process group. Stopped with SIGTERM, then SIGKILL after a grace.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const EnvChanges& env, bool pipe_stdin = false, bool pipe_stdout = false,
        int keep_fd = -1);
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool running();
  // One line of the child's standard output, or nothing after `timeout`.
  [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  void write_line(const std::string& line);
  void stop();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
};

// Runs a command to its end (killed after `timeout`); its exit status, -1 on timeout.
int run_command(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::milliseconds timeout = 10s);
// The same, giving its standard output when it exits with status 0.
std::optional<std::string> command_output(const std::vector<std::string>& argv, const EnvChanges& env,
                                          std::chrono::milliseconds timeout = 10s);

// A fresh temp directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets environment variables of this process for one test and puts the old values back.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  void set(const char* name, const char* value);
  ~EnvGuard();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Xvfb at 1280x800x24 (or `screen`, WIDTHxHEIGHTxDEPTH) on the first free display, black background.
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen = "1280x800x24");
  [[nodiscard]] bool ok() const { return !display_.empty(); }
  [[nodiscard]] const std::string& display() const { return display_; }  // ":N"
  // The environment for clients of this server (DISPLAY, and HOME/XDG_* in the temp dir).
  [[nodiscard]] EnvChanges env() const;
  void stop() { process_.stop(); }

 private:
  ScratchDir dir_;
  Child process_;
  std::string display_;
};

// openbox on `x`, started and waited for until it announces itself on the root window.
class Openbox {
 public:
  explicit Openbox(const Xvfb& x);
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  Child process_;
  bool ok_ = false;
};

// An xwin_helper with its windows mapped.
class TestWindows {
 public:
  TestWindows(const Xvfb& x, const std::vector<std::string>& args);
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] unsigned long id(std::size_t i) const { return ids_.at(i); }
  [[nodiscard]] std::string hex_id(std::size_t i) const;
  // Sends a command ("focus 0", "destroy 1") and waits for it to be carried out.
  bool command(const std::string& line);

 private:
  Child process_;
  std::vector<unsigned long> ids_;
  bool ok_ = false;
};

// A PulseAudio daemon of its own with a null sink and a null source named "nullmic".
class PulseServer {
 public:
  PulseServer();
  [[nodiscard]] bool ok() const { return ok_; }
  // The server address for clients, e.g. "unix:/tmp/.../pulse/native".
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] EnvChanges env() const;
  // Number of recording streams the server has, or -1 when it cannot be asked.
  [[nodiscard]] int recording_streams() const;
  void stop() { process_.stop(); }

 private:
  ScratchDir dir_;
  Child process_;
  std::string address_;
  bool ok_ = false;
};

// GNOME's or KDE Plasma's desktop services on the session bus, played by desktop_stand_in.py
// ("gnome" or "kde"; its header lists the commands). `env` gives it XDG_DATA_HOME and
// XDG_CONFIG_HOME, where it looks for the add-ons as the real desktops do.
class DesktopStandIn {
 public:
  DesktopStandIn(const std::string& desktop, const EnvChanges& env);
  [[nodiscard]] bool ok() const { return ok_; }
  // Sends one command (its fields are joined by tabs) and waits until it was carried out.
  bool command(const std::vector<std::string>& fields);
  // Waits for a line of output equal to `line`; every line read is kept in seen().
  bool wait_for(const std::string& line, std::chrono::milliseconds timeout = 5s);
  [[nodiscard]] const std::vector<std::string>& seen() const { return seen_; }

 private:
  Child process_;
  std::vector<std::string> seen_;
  bool ok_ = false;
};

// Decodes a PNG file to RGB, or nothing when it is not one.
std::optional<RgbImage> read_png(const std::filesystem::path& path);
// The red, green and blue values of one pixel.
std::array<int, 3> pixel(const RgbImage& img, int x, int y);

// Polls `condition` every 20 ms until it holds or `timeout` passes.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout = 5s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace orbanel::test
