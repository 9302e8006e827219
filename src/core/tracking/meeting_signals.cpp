#include "core/tracking/meeting_signals.h"

#include <string>

#include "core/base/text_util.h"

namespace orbanel {

bool is_meeting_window(std::string_view app, std::string_view title) {
  const std::string a = to_lower_utf8(app);
  const std::string t = to_lower_utf8(title);
  if (contains_any(
          a, {"zoom", "microsoft teams", "facetime", "webex", "whereby", "bluejeans", "gotomeeting", "ringcentral"}))
    return true;
  if (a.find("slack") != std::string::npos && contains_any(t, {"huddle", "call"})) return true;
  if (a.find("discord") != std::string::npos && t.find("voice") != std::string::npos) return true;
  // Browser tabs of web meetings: "Standup | Meet", "Meet – abc-defg-hij" (en dash or hyphen).
  return contains_any(t, {"google meet", "meet \u2013 ", "meet - ", " | meet", "zoom meeting", "microsoft teams",
                          "teams meeting", "webex meeting", "jitsi meet", "whereby.com", "around.co", "gather.town"});
}

bool is_microphone_in_use(Platform& platform) { return platform.microphone_in_use(); }

bool any_open_window_is_meeting(Platform& platform) {
  for (const WindowInfo& w : platform.on_screen_windows()) {
    if (w.app_name.empty() && w.title.empty()) continue;
    if (is_meeting_window(w.app_name, w.title)) return true;
  }
  return false;
}

bool meeting_signal(Platform& platform, const std::optional<std::string_view>& app,
                    const std::optional<std::string_view>& title) {
  if (MANUAL_MEETING.load()) return true;
  if (app && title && is_meeting_window(*app, *title)) return true;
  if (is_microphone_in_use(platform)) return true;
  return any_open_window_is_meeting(platform);
}

}  // namespace orbanel
