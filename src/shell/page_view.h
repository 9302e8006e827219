// The web view that shows the packed page from the app's own scheme "orbanel://app/", and the
// transport of the bridge inside it. The view (and with it WebKit's helper processes) exists only
// while the window is shown: a tracker sits hidden in the tray most of the day.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace orbanel {

inline constexpr std::string_view kPageOrigin = "orbanel://app/";

struct PageViewOptions {
  bool automation = false;     // allow WebKitWebDriver to drive the view (it then stays built)
  bool report_first_paint = false;  // print "first-paint-ms N" on stdout once the page has painted
  gint64 started_us = 0;       // monotonic time of the program's start
};

void page_view_configure(const PageViewOptions& options);

// Builds the view into `window` and loads "orbanel://app/index.html"; does nothing when it is
// already built.
void page_view_build(GtkWindow* window);
// Destroys the view and its web context, so WebKit's processes go away.
void page_view_free(GtkWindow* window);
[[nodiscard]] bool page_view_built();

// With report_first_paint: prints "<stage>-ms N", the time since the program started.
void report_stage(const char* stage);

// MIME type for a packed file, by its extension.
[[nodiscard]] std::string page_mime_type(std::string_view path);
// The resource path behind an address of the app's scheme, or "" when it is not one of ours.
[[nodiscard]] std::string page_resource_path(std::string_view uri);

}  // namespace orbanel
