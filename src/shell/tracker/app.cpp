#include "shell/tracker/app.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/config/app_identity.h"
#include "core/startup/core_threads.h"
#include "platform/linux/heap_tuning.h"
#include "core/startup/startup.h"
#include "platform/session_platform.h"
#include "shell/tracker/bridge.h"
#include "shell/tracker/facilities.h"
#include "shell/common/packed_files.h"
#include "shell/common/stage_report.h"
#include "shell/tracker/tray.h"
#include "shell/tracker/window_host.h"

namespace orbanel {
namespace {

struct App {
  GtkApplication* gtk = nullptr;
  TrayHandle tray;
  std::vector<std::string> argv;  // for the restart
  std::string fatal;              // set when start-up failed
  std::optional<Store> store;     // the tracker's store, open from the setup on
};

App& app() {
  static App a;
  return a;
}

void show_window() {
  if (auto shown = window_host_show(); !shown) log_line("shell", shown.error());
}

void hide_window() { window_host_hide(); }

bool window_visible() { return window_host_visible(); }

[[noreturn]] void quit_now() {
  // Ends at once: the core's threads are never joined, and the store keeps every finished write.
  std::fflush(nullptr);
  _exit(0);
}

void restart_now() {
  auto& a = app();
  std::vector<char*> args;
  for (auto& s : a.argv) args.push_back(s.data());
  args.push_back(nullptr);
  std::fflush(nullptr);
  execv("/proc/self/exe", args.data());  // returns only on failure; the caller reports it
}

// The setup step, on the main thread before the first window: start at login, data directory
// and store, the core's threads, the tray.
std::expected<void, std::string> setup() {
  auto& p = platform();
  if (auto registered = p.autostart_registered(); !registered || !*registered) {
    (void)p.register_autostart();  // best effort
  }
  auto opened = open_data_dir_and_store(p);
  if (!opened) return std::unexpected(opened.error());
  Store& store = app().store.emplace(std::move(opened->store));
  shell_facilities().settings = settings_store_in(opened->data_dir);
  if (auto r = start_core_threads(store, opened->data_dir); !r) return std::unexpected(r.error());
  set_bridge_store(&store);
  auto icon_dir = write_tray_icons();
  TrayActions actions{
      .window_visible = window_visible,
      .show_window = show_window,
      .hide_window = hide_window,
      .quit = quit_now,
      .set_meeting_mark = {},
      .set_pause_text = {},
      .menu_opening = window_host_preload,
  };
  auto tray = build_tray(std::move(actions), icon_dir.value_or(std::filesystem::path{}));
  if (!tray) return std::unexpected("error while running Orbanel Tracker: " + tray.error());
  app().tray = std::move(*tray);
  return {};
}

void on_startup(GtkApplication* gtk, gpointer) {
  // The window process starts first: the page loads while the setup runs. Its messages wait in
  // the main loop until the setup is done, so no command meets a closed store.
  report_stage("registered");
  show_window();
  // The tracker has no window of its own; it runs until "Salir".
  g_application_hold(G_APPLICATION(gtk));
  if (auto r = setup(); !r) app().fatal = r.error();
  report_stage("setup-done");
}

void on_activate(GtkApplication* gtk, gpointer) {
  auto& a = app();
  if (!a.fatal.empty()) {
    g_application_quit(G_APPLICATION(gtk));
    return;
  }
  show_window();
}

}  // namespace

int run(int argc, char** argv) {
  // Everything the tracker creates (the store and its journal files, screenshots, settings) is
  // the user's alone, whatever the login session's umask.
  ::umask(077);
  tune_heap_for_repeated_reads();
  auto& a = app();
  const gint64 started_us = g_get_monotonic_time();
  WindowHostOptions window;
  for (int i = 0; i < argc; ++i) {
    a.argv.emplace_back(argv[i]);
    std::string_view arg = argv[i];
    if (arg == "--automation") window.args.emplace_back(arg);
    if (arg == "--report-first-paint") {
      stage_report_enable(started_us);
      window.args.emplace_back(arg);
    }
  }
  window.args.push_back(std::string("--started-us=").append(std::to_string(started_us)));
  window_host_configure(std::move(window));
  register_packed_files();

  auto platform_impl = make_session_platform();
  set_platform(platform_impl.get());
  shell_facilities().restart = restart_now;

  g_set_prgname("orbanel-tracker");
  g_set_application_name(APP_NAME);
  if (!gtk_init_check(nullptr, nullptr)) {
    log_line("", "error while running Orbanel Tracker: cannot open the display");
    return 1;
  }
  report_stage("display-open");
  a.gtk = gtk_application_new(APP_ID, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(a.gtk, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(a.gtk, "activate", G_CALLBACK(on_activate), nullptr);
  // The options above are the program's own; GApplication only sees the program name.
  char* gtk_argv[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(a.gtk), 1, gtk_argv);
  if (!a.fatal.empty()) {
    window_host_hide();
    log_line("", a.fatal);
    std::fflush(nullptr);
    _exit(1);
  }
  if (status != 0) log_line("", "error while running Orbanel Tracker: exit status " + std::to_string(status));
  std::fflush(nullptr);
  _exit(status);  // the core's threads still run; they end with the process
}

}  // namespace orbanel
