#include "core/tracking/permissions.h"

#include "platform/platform.h"

namespace orbanel {

Json get_permissions_status() {
  Json j;
  j["screen_recording"] = platform().screen_capture_allowed();
  return j;
}

bool request_screen_recording_access() {
  const bool granted = platform().request_screen_capture();
  if (!granted) open_screen_recording_settings();
  return granted;
}

void open_screen_recording_settings() { platform().open_screen_capture_settings(); }

}  // namespace orbanel
