#include "shell/app.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core_threads.h"
#include "core/startup.h"
#include "platform/linux/linux_platform.h"
#include "shell/facilities.h"
#include "shell/icons.h"
#include "shell/page_view.h"
#include "shell/tray.h"

namespace orbanel {
namespace {

constexpr const char* kAppId = "com.vestrahold.tracker";

struct App {
  GtkApplication* gtk = nullptr;
  GtkWindow* window = nullptr;
  TrayHandle tray;
  std::vector<std::string> argv;  // for the restart
  std::string fatal;              // set when start-up failed
};

App& app() {
  static App a;
  return a;
}

void show_window() {
  auto& a = app();
  if (!a.window) return;
  page_view_build(a.window);
  gtk_window_present(a.window);
}

void hide_window() {
  auto& a = app();
  if (!a.window) return;
  gtk_widget_hide(GTK_WIDGET(a.window));
  page_view_free(a.window);
  malloc_trim(0);  // hand the freed page memory back while the program waits in the tray
}

bool window_visible() { return app().window && gtk_widget_get_visible(GTK_WIDGET(app().window)); }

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

void build_window(GtkApplication* gtk) {
  auto& a = app();
  a.window = GTK_WINDOW(gtk_application_window_new(gtk));
  gtk_window_set_title(a.window, "Orbanel Tracker");
  gtk_window_set_default_size(a.window, 1200, 800);
  gtk_widget_set_size_request(GTK_WIDGET(a.window), 900, 600);
  gtk_window_set_position(a.window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(a.window, TRUE);
  if (GdkPixbuf* icon = app_icon_pixbuf(256)) {
    gtk_window_set_icon(a.window, icon);
    g_object_unref(icon);
  }
  // Closing hides the window; tracking goes on and the tray brings it back.
  g_signal_connect(a.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
    hide_window();
    return TRUE;
  }), nullptr);
}

// The setup step, on the main thread before the first window: start at login, data directory
// and store, the core's threads, the tray.
std::expected<void, std::string> setup() {
  auto& p = platform();
  if (auto registered = p.autostart_registered(); !registered || !*registered) {
    (void)p.register_autostart();  // best effort
  }
  auto dir = open_data_dir_and_store(p);
  if (!dir) return std::unexpected(dir.error());
  shell_facilities().settings = settings_store_in(*dir);
  if (auto r = start_core_threads(*dir); !r) return std::unexpected(r.error());
  auto icon_dir = write_tray_icons();
  TrayActions actions{
      .window_visible = window_visible,
      .show_window = show_window,
      .hide_window = hide_window,
      .quit = quit_now,
      .set_meeting_mark = {},
      .set_pause_text = {},
  };
  auto tray = build_tray(std::move(actions), icon_dir.value_or(std::filesystem::path{}));
  if (!tray) return std::unexpected("error while running Orbanel Tracker: " + tray.error());
  app().tray = std::move(*tray);
  return {};
}

void on_startup(GtkApplication* gtk, gpointer) {
  // The page starts loading first: WebKit's processes come up while the setup runs. The page's
  // messages wait in the main loop until the setup is done, so no command meets a closed store.
  report_stage("registered");
  build_window(gtk);
  page_view_build(app().window);
  if (auto r = setup(); !r) app().fatal = r.error();
  report_stage("setup-done");
}

void on_activate(GtkApplication* gtk, gpointer) {
  auto& a = app();
  if (!a.fatal.empty()) {
    g_application_quit(G_APPLICATION(gtk));
    return;
  }
  if (!a.window) build_window(gtk);
  show_window();
}

}  // namespace

int run(int argc, char** argv) {
  PageViewOptions options;
  options.started_us = g_get_monotonic_time();
  auto& a = app();
  for (int i = 0; i < argc; ++i) {
    a.argv.emplace_back(argv[i]);
    std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
    if (arg == "--report-first-paint") options.report_first_paint = true;
  }
  page_view_configure(options);
  register_packed_files();

  auto platform_impl = make_linux_platform();
  set_platform(platform_impl.get());
  shell_facilities().restart = restart_now;

  g_set_prgname("orbanel-tracker");
  g_set_application_name("Orbanel Tracker");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running Orbanel Tracker: cannot open the display\n");
    return 1;
  }
  report_stage("display-open");
  a.gtk = gtk_application_new(kAppId, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(a.gtk, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(a.gtk, "activate", G_CALLBACK(on_activate), nullptr);
  // The options above are the program's own; GApplication only sees the program name.
  char* gtk_argv[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(a.gtk), 1, gtk_argv);
  if (!a.fatal.empty()) {
    std::fprintf(stderr, "%s\n", a.fatal.c_str());
    std::fflush(nullptr);
    _exit(1);
  }
  if (status != 0) std::fprintf(stderr, "error while running Orbanel Tracker: exit status %d\n", status);
  std::fflush(nullptr);
  _exit(status);  // the core's threads still run; they end with the process
}

}  // namespace orbanel
