// A Wayland compositor of the tests' own, in-process on a thread of its own: it offers the
// window list (wlroots foreign-toplevel management), a seat and the idle protocols, and lets a
// test script what they report, including what a real compositor would rarely send (malformed
// titles, several activated windows). It shows nothing and copies no screen.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbanel::test {

class FakeCompositor {
 public:
  struct Offer {
    bool toplevels = true;
    bool seat = true;
    bool ext_idle = true;
    bool kde_idle = true;
  };
  enum State : unsigned { maximized = 1, minimized = 2, activated = 4 };

  // Listens on the socket `runtime_dir`/`socket_name`.
  FakeCompositor(const std::filesystem::path& runtime_dir, const std::string& socket_name, Offer offer);
  FakeCompositor(const std::filesystem::path& runtime_dir, const std::string& socket_name)
      : FakeCompositor(runtime_dir, socket_name, Offer{}) {}
  // Closes every client's connection.
  ~FakeCompositor();
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

  [[nodiscard]] bool ok() const;

  // Windows, announced to every client that lists them. `done` false leaves the change pending
  // (no done event yet).
  int add_window(const std::string& app_id, const std::string& title, unsigned states);
  void change_window(int id, const std::string& app_id, const std::string& title, unsigned states, bool done = true);
  void close_window(int id);

  // Sends idled (true) or resumed (false) to every idle watch of every client.
  void report_idle(bool idle);
  // Idle watches requested so far through each protocol, and the timeout of the last one.
  struct IdleWatches {
    int ext = 0, kde = 0;
    unsigned timeout_ms = 0;
  };
  [[nodiscard]] IdleWatches idle_watches();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbanel::test
