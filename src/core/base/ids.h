#pragma once

#include <string>

namespace orbanel {

// A new activity or client identifier: the wall clock in nanoseconds since the Unix epoch as
// 32 lower-case hexadecimal digits. Identifiers only grow within a process, even when the
// wall clock steps back, so a new row can never replace an older one with the same id.
[[nodiscard]] std::string new_row_id();

}  // namespace orbanel
