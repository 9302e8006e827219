// The desktop's own "save as" dialog, for a file the member writes out of the app (the export of
// their data). The window lives in another process, so the dialog opens on its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orbanel {

// Opens the dialog on the main loop with `suggested_name` in the member's home folder and
// answers `chosen` once, on the main loop: the path chosen, or nothing when cancelled.
void choose_save_path(const std::string& title, const std::string& suggested_name,
                      std::function<void(std::optional<std::string>)> chosen);

}  // namespace orbanel
