// Tells Orbanel Tracker over the session bus which window is active (its application id and
// title) whenever the active window or its title changes, and once when the script starts.
// KWin keeps window titles from other programs on Wayland; this is the only fact it hands out.
// Plasma 6 names windows "window", Plasma 5 "client": both are handled.
const SERVICE = "com.vestrahold.tracker.ActiveWindow";
const OBJECT_PATH = "/com/vestrahold/tracker/ActiveWindow";
const INTERFACE = "com.vestrahold.tracker.ActiveWindow";

let followed = null;

function activeWindow() {
  return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
}

function report() {
  const window = activeWindow();
  if (window) {
    callDBus(SERVICE, OBJECT_PATH, INTERFACE, "Report", true, String(window.resourceClass || ""),
             String(window.caption || ""));
  } else {
    callDBus(SERVICE, OBJECT_PATH, INTERFACE, "Report", false, "", "");
  }
}

function follow(window) {
  try {
    if (followed) followed.captionChanged.disconnect(report);
  } catch (e) {
    // The window is gone, and its signal with it.
  }
  followed = window || null;
  if (followed) followed.captionChanged.connect(report);
  report();
}

if (workspace.windowActivated !== undefined) {
  workspace.windowActivated.connect(follow);
} else {
  workspace.clientActivated.connect(follow);
}
follow(activeWindow());
