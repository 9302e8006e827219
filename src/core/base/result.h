// The one result type of the project: a value, or the error text the caller shows or logs.
#pragma once

#include <expected>
#include <string>

namespace orbanel {

template <class T>
using Result = std::expected<T, std::string>;

}  // namespace orbanel
