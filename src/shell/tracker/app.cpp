#include "shell/tracker/app.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/config/app_identity.h"
#include "core/startup/core_threads.h"
#include "platform/linux/heap_tuning.h"
#include "core/startup/startup.h"
#include "core/tracking/activity_monitor.h"
#include "platform/session_platform.h"
#include "shell/tracker/bridge.h"
#include "shell/tracker/connection.h"
#include "shell/tracker/facilities.h"
#include "shell/tracker/self_update.h"
#include "shell/common/packed_files.h"
#include "shell/common/stage_report.h"
#include "shell/tracker/tray.h"
#include "shell/tracker/window_host.h"
#include "core/base/result.h"

namespace orbanel {
namespace {

constexpr const char* kGtkGlVariable = "GDK_GL";

struct App {
  GtkApplication* gtk = nullptr;
  TrayHandle tray;
  std::vector<std::string> argv;  // for the restart
  std::string fatal;              // set when start-up failed
  bool updated = false;           // the first start of a freshly installed version
  // The session's platform, made at start before anything else needs it; everything that
  // probes the desktop is handed this one.
  std::unique_ptr<Platform> platform;
  std::optional<Store> store;    // the tracker's store, open from the setup on
  std::optional<Bridge> bridge;  // the page's calls, answered from the end of the setup on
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
  // The open block is stored up to the last sample first (a stay shorter than a checkpoint would
  // otherwise be lost); then the process ends at once: the core's threads are never joined, and
  // the store keeps every finished write.
  stop_activity_monitors();
  std::fflush(nullptr);
  _exit(0);
}

// Logout, shutdown, Ctrl+C and the closing of the terminal that started it end the program the
// way "Salir" does.
gboolean on_end_signal(gpointer) { quit_now(); }

// Text of the fatal start-up failure for people: the reason and where the data lives.
std::string failure_notice_body(const std::string& reason) {
  auto dir = app().platform->app_data_dir();
  return reason + "\n" + (dir ? "Carpeta de datos: " + dir->string() : "No se encontró la carpeta de datos.");
}

constexpr const char* kFailureSummary = "Orbanel Tracker no pudo arrancar";

// A desktop notification through the session's notification service; false when none answers.
bool notify_desktop(const std::string& summary, const std::string& body) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", APP_NAME, 0u, "dialog-error", summary.c_str(), body.c_str(), nullptr, nullptr,
                    -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// A program started at login has nobody reading its standard error: a failure to start is shown
// as a notification, or, on a desktop without that service, as a small dialog that closes itself
// after two minutes so the process never lingers.
void show_failure(const std::string& reason) {
  const std::string body = failure_notice_body(reason);
  if (notify_desktop(kFailureSummary, body)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             kFailureSummary);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), APP_NAME);
  const guint timer = g_timeout_add_seconds(
      120,
      +[](gpointer d) -> gboolean {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CLOSE);
        return G_SOURCE_REMOVE;
      },
      dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  g_source_remove(timer);
  gtk_widget_destroy(dialog);
}

void restart_now() {
  auto& a = app();
  // The new process starts a new block; the open one is stored first, as on an orderly end.
  flush_activity_monitors();
  if (self_update_pending()) {
    // Returns only when the new version could not be started.
    auto r = restart_into_update(std::vector<std::string>(a.argv.begin() + 1, a.argv.end()));
    log_line("updater", r ? std::string("the new version could not be started") : r.error());
    return;
  }
  std::vector<char*> args;
  for (auto& s : a.argv) args.push_back(s.data());
  args.push_back(nullptr);
  std::fflush(nullptr);
  execv("/proc/self/exe", args.data());  // returns only on failure; the caller reports it
}

// The setup step, on the main thread before the first window: start at login, data directory
// and store, the core's threads, the tray.
Result<void> setup() {
  Platform& p = *app().platform;
  if (auto registered = p.autostart_registered(); !registered || !*registered) {
    (void)p.register_autostart();  // best effort
  }
  auto opened = open_data_dir_and_store(p);
  if (!opened) return std::unexpected(opened.error());
  Store& store = app().store.emplace(std::move(opened->store));
  shell_facilities().settings = settings_store_in(opened->data_dir);
  // Sync gets the address and token before its first pass, window or no window.
  connection_start(*shell_facilities().settings, store, p.os_name(), shell_facilities().credential_limit);
  if (auto r = start_core_threads(store, p, opened->data_dir); !r) return std::unexpected(r.error());
  auto icon_dir = write_tray_icons();
  TrayActions actions{
      .window_visible = window_visible,
      .show_window = show_window,
      .hide_window = hide_window,
      .quit = quit_now,
      .set_meeting_mark = {},
      .set_pause_text = {},
      .menu_opening = window_host_preload,
      .set_pause_state = {},
  };
  auto tray = build_tray(std::move(actions), icon_dir.value_or(std::filesystem::path{}));
  if (!tray) return std::unexpected("error while running Orbanel Tracker: " + tray.error());
  app().tray = std::move(*tray);
  return {};
}

// The page's calls. The window's messages wait in the main loop until the setup, which makes the
// bridge, is done; one that came sooner would be answered with an error.
void route_page_call(const BridgeCall& call, CommandDone done) {
  auto& bridge = app().bridge;
  if (!bridge) return done(std::unexpected(std::string("bridge: the tracker is still starting")));
  bridge->route(call, std::move(done));
}

void on_startup(GtkApplication* gtk, gpointer) {
  // The window process starts first: the page loads while the setup runs. Its messages wait in
  // the main loop until the setup is done, so no command meets a closed store.
  report_stage("registered");
  show_window();
  // The tracker has no window of its own; it runs until "Salir".
  g_application_hold(G_APPLICATION(gtk));
  auto& a = app();
  if (auto r = setup(); !r) {
    a.fatal = r.error();
  } else {
    confirm_self_update(a.updated);
  }
  // Made once, with the store when the setup opened it; without one the facilities still answer.
  a.bridge.emplace(a.store ? &*a.store : nullptr, *a.platform);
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
  if (is_update_guard(argc, argv)) return run_update_guard(argc, argv);
  tune_heap_for_repeated_reads();
  auto& a = app();
  const gint64 started_us = g_get_monotonic_time();
  WindowHostOptions window;
  SelfUpdateOptions updater;
  for (int i = 0; i < argc; ++i) {
    a.argv.emplace_back(argv[i]);
    std::string_view arg = argv[i];
    // A staging server and its key, for trying releases before the agency's server offers them.
    if (arg.starts_with("--updater-endpoint=")) updater.endpoint = arg.substr(std::strlen("--updater-endpoint="));
    if (arg.starts_with("--updater-key=")) updater.public_key = arg.substr(std::strlen("--updater-key="));
    if (arg == kUpdatedArgument) a.updated = true;
    if (arg == "--automation") window.args.emplace_back(arg);
    if (arg == "--report-first-paint") {
      stage_report_enable(started_us);
      window.args.emplace_back(arg);
    }
  }
  window.args.push_back(std::string("--started-us=").append(std::to_string(started_us)));
  // The tracker draws nothing with OpenGL (a tray icon, at most a message box), yet GTK asks the
  // display for its GL visuals when it opens it, which loads the GL driver: on a machine without
  // a graphics card that is a software renderer with a whole compiler behind it, some twenty
  // megabytes the tracker would carry all day in the tray, and tens of milliseconds at start.
  // The window's process keeps GL as the user's session has it.
  if (!g_getenv(kGtkGlVariable)) {
    g_setenv(kGtkGlVariable, "disable", TRUE);
    window.unset_environment.emplace_back(kGtkGlVariable);
  }
  window.route = route_page_call;
  window_host_configure(std::move(window));
  register_packed_files();

  a.platform = make_session_platform();
  shell_facilities().restart = restart_now;
  self_update_configure(updater);
  shell_facilities().update_check = self_update_check;
  shell_facilities().update_install = self_update_install;
  shell_facilities().update_progress = self_update_progress;

  g_set_prgname(PROGRAM_NAME);
  g_set_application_name(APP_NAME);
  if (!gtk_init_check(nullptr, nullptr)) {
    log_line("", "error while running Orbanel Tracker: cannot open the display");
    return 1;
  }
  report_stage("display-open");
  g_unix_signal_add(SIGTERM, on_end_signal, nullptr);
  g_unix_signal_add(SIGINT, on_end_signal, nullptr);
  g_unix_signal_add(SIGHUP, on_end_signal, nullptr);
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
    show_failure(a.fatal);
    _exit(1);
  }
  if (status != 0) log_line("", "error while running Orbanel Tracker: exit status " + std::to_string(status));
  std::fflush(nullptr);
  _exit(status);  // the core's threads still run; they end with the process
}

}  // namespace orbanel
