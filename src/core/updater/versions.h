// Release version texts ("1.2.10", "1.0.0-beta.2", "v0.3.0+build.7") and their order, shared by the
// program's update check and the agency server's release listing so both agree on "newer".
#pragma once

#include <optional>
#include <string_view>

namespace orbanel {

// Orders two version texts: "1.2.10" after "1.2.9", "1.0.0" after "1.0.0-beta.2", a leading
// "v" and build metadata ("+...") ignored. None when either is not a version.
[[nodiscard]] std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace orbanel
