// The screen-recording permission: read it, ask for it, open the settings page where the user
// grants it. None of these fails; the platform answers booleans.
#pragma once

#include "core/records/records.h"
#include "platform/platform.h"

namespace orbanel {

// {"screen_recording": <may this process capture the screen now>}, asked afresh every call.
[[nodiscard]] Json get_permissions_status(Platform& platform);
// Asks the system; when the answer is no, opens the settings page as well.
[[nodiscard]] bool request_screen_recording_access(Platform& platform);
// Opens the settings page without waiting for it; a failure to open is dropped.
void open_screen_recording_settings(Platform& platform);

}  // namespace orbanel
