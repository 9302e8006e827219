#include "core/tracking/permissions.h"

namespace orbanel {

Json get_permissions_status(Platform& platform) {
  Json j;
  j["screen_recording"] = platform.screen_capture_allowed();
  return j;
}

bool request_screen_recording_access(Platform& platform) {
  const bool granted = platform.request_screen_capture();
  if (!granted) open_screen_recording_settings(platform);
  return granted;
}

void open_screen_recording_settings(Platform& platform) { platform.open_screen_capture_settings(); }

}  // namespace orbanel
