// A value with the mutex that guards it, for the few process-wide values shared between threads.
#pragma once

#include <mutex>

namespace orbanel {

template <class T>
struct Guarded {
  std::mutex mutex;
  T value{};
};

}  // namespace orbanel
