#include "shell/window/window_process.h"

#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/log.h"
#include "core/config/app_identity.h"
#include "shell/common/packed_files.h"
#include "shell/common/line_channel.h"
#include "shell/window/page_view.h"
#include "shell/common/stage_report.h"
#include "shell/common/window_protocol.h"

namespace orbanel {
namespace {

struct WindowProcess {
  GtkWindow* window = nullptr;
  LineChannelHandle channel;
  bool automation = false;
};

WindowProcess& self() {
  static WindowProcess w;
  return w;
}

// The window goes on screen before the view is built: building it starts the web engine's
// processes, which holds this process for a few hundred milliseconds, and a click on the tray
// should bring the window back at once, even if the page inside follows a moment later.
void present() {
  auto& w = self();
  const bool built = page_view_built();
  gtk_window_present(w.window);
  if (!built) {
    gdk_display_flush(gdk_display_get_default());
    page_view_build(w.window);
  }
}

// Closing ends the process, and with it WebKit's; under automation the driver's session lives in
// this process, so the window only hides.
void close_window() {
  auto& w = self();
  gtk_widget_hide(GTK_WIDGET(w.window));
  if (w.automation) {
    if (w.channel) (void)line_channel_send(*w.channel, kWindowHidden);
    return;
  }
  gtk_main_quit();
}

void on_tracker_line(std::string_view line) {
  if (line.starts_with(kWindowReply)) {
    page_view_run_script(line.substr(kWindowReply.size()));
  } else if (line == kWindowPresent) {
    present();
    if (self().channel) (void)line_channel_send(*self().channel, kWindowShown);
  } else if (line == kWindowClose) {
    close_window();
  }
}

GtkWindow* build_window() {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, APP_NAME);
  gtk_window_set_default_size(window, 1200, 800);
  gtk_widget_set_size_request(GTK_WIDGET(window), 900, 600);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);
  if (GdkPixbuf* icon = app_icon_pixbuf(256)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     close_window();
                     return TRUE;
                   }),
                   nullptr);
  return window;
}

}  // namespace

int window_process_main(int argc, char** argv) {
  // The tracker may end without a word (a crash, a kill): this process then ends too.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (fcntl(kWindowChannelFd, F_GETFD) < 0 || getppid() == 1) {
    log_line("", "orbanel_window: started without the tracker; start orbanel_tracker instead");
    return 2;
  }
  // WebKit's helper processes must not inherit the channel: while one of them lingers, the
  // tracker would not see this window's end.
  fcntl(kWindowChannelFd, F_SETFD, FD_CLOEXEC);
  PageViewOptions options;
  gint64 started_us = g_get_monotonic_time();
  bool report = false;
  bool preload = false;
  auto& w = self();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
    if (arg == "--report-first-paint") report = true;
    if (arg == kWindowPreloadArg) preload = true;
    if (arg.starts_with("--started-us=")) started_us = std::strtoll(argv[i] + 13, nullptr, 10);
  }
  if (report) stage_report_enable(started_us);
  w.automation = options.automation;
  options.on_message = [](std::string json) {
    if (self().channel) (void)line_channel_send(*self().channel, std::string(kWindowMessage) + json);
  };
  // The page is drawn without the GPU (see the view's settings), so the engine's DMA-BUF
  // renderer brings it nothing but a slower start: without it the view is built some 200 ms
  // sooner on a machine rendering GL in software. Unless the session chose otherwise, the
  // page's frames come through shared memory instead.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  page_view_configure(options);
  register_packed_files();

  g_set_prgname(PROGRAM_NAME);
  g_set_application_name(APP_NAME);
  if (!gtk_init_check(nullptr, nullptr)) {
    log_line("", "error while running Orbanel Tracker: cannot open the display");
    return 1;
  }
  report_stage("window-display-open");
  w.channel = line_channel_open(kWindowChannelFd, {.on_line = on_tracker_line, .on_closed = [] { gtk_main_quit(); }});
  w.window = build_window();
  if (preload) {
    page_view_build(w.window);  // the page loads now; the window waits for "p"
  } else {
    present();
  }
  gtk_main();
  std::fflush(nullptr);
  // WebKit's processes end with their connection to this one; nothing else needs tearing down.
  _exit(0);
}

}  // namespace orbanel
