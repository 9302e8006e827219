// The web view that shows the packed page from the app's own scheme "orbanel://app/", and the
// page's end of the bridge: messages from the page go to `on_message`, answers come back as
// scripts run in the page. It lives in the window process, which exists only while the window is
// shown: a tracker sits hidden in the tray most of the day.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

namespace orbanel {

inline constexpr std::string_view kPageOrigin = "orbanel://app/";

struct PageViewOptions {
  bool automation = false;  // allow WebKitWebDriver to drive the view (it then stays built)
  // A message the page posted (its JSON text), when it comes from the app's own page.
  std::function<void(std::string json)> on_message;
};

void page_view_configure(const PageViewOptions& options);

// Builds the view into `window` and loads "orbanel://app/index.html"; does nothing when it is
// already built.
void page_view_build(GtkWindow* window);
// Destroys the view and its web context, so WebKit's processes go away (not under automation).
void page_view_free(GtkWindow* window);
[[nodiscard]] bool page_view_built();

// Runs an answer script in the page; dropped when no view is built. Main thread only.
void page_view_run_script(std::string_view script);

// MIME type for a packed file, by its extension.
[[nodiscard]] std::string page_mime_type(std::string_view path);
// The resource path behind an address of the app's scheme, or "" when it is not one of ours.
[[nodiscard]] std::string page_resource_path(std::string_view uri);

}  // namespace orbanel
