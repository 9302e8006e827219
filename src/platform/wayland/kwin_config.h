// One value in a KDE settings file (kwinrc), changed without touching the rest of the file.
#pragma once

#include <string>
#include <string_view>

namespace orbanel {

// `text` with `key`=`value` in [`group`]: an existing entry of the key in that group is
// replaced, else the entry is added at the end of the group, else the group is added at the end.
[[nodiscard]] std::string with_ini_value(std::string_view text, std::string_view group, std::string_view key,
                                         std::string_view value);

}  // namespace orbanel
