// Is the user in a meeting right now? The manual switch (MANUAL_MEETING in tracking_state.h),
// the name and title of a window, the microphone and the windows on screen.
#pragma once

#include <optional>
#include <string_view>

#include "core/tracking/tracking_state.h"
#include "platform/platform.h"

namespace orbanel {

// Pure text test of one window: call applications by name, call words in Slack and Discord
// titles, web meetings by title.
[[nodiscard]] bool is_meeting_window(std::string_view app, std::string_view title);

// True when some input device is capturing. Never fails: a failing probe answers false.
[[nodiscard]] bool is_microphone_in_use(Platform& platform);

// True when some on-screen window passes is_meeting_window. Windows without owner and title
// are skipped.
[[nodiscard]] bool any_open_window_is_meeting(Platform& platform);

// The meeting test, stopping at the first signal: the manual switch, then the window given
// (only when both its texts are known), then the microphone, then the on-screen windows.
[[nodiscard]] bool meeting_signal(Platform& platform, const std::optional<std::string_view>& app,
                                  const std::optional<std::string_view>& title);

}  // namespace orbanel
