#include "platform/linux/window_text.h"

#include "core/base/utf8.h"

namespace orbanel {

std::string clean_window_text(std::string_view raw, std::size_t limit) { return lossy_utf8(raw, limit); }

}  // namespace orbanel
