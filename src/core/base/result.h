// The result of anything that can fail: the value, or a text saying what went wrong, written
// for the log or for the page. Errors cross module boundaries this way, never as exceptions.
#pragma once

#include <expected>
#include <string>

namespace orbanel {

template <class T>
using Result = std::expected<T, std::string>;

}  // namespace orbanel
