// One line-per-message channel over a socket, driven by the GLib main loop. The tracker and its
// window process talk through it: the page's messages go one way, the answers the other. Lines
// never hold a newline of their own (both sides send compact JSON or short words).
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orbanel {

struct LineChannel;
struct LineChannelDeleter {
  void operator()(LineChannel* c) const;
};
using LineChannelHandle = std::unique_ptr<LineChannel, LineChannelDeleter>;

struct LineChannelCallbacks {
  std::function<void(std::string_view line)> on_line;
  // The other end went away (or the socket failed); called once, after which the channel
  // sends and reads nothing. The channel may be destroyed from inside this callback.
  std::function<void()> on_closed;
};

// Takes ownership of `fd` (made non-blocking). Lines are read and written on the default main
// context; `send` never blocks: what the socket does not take at once waits for it.
[[nodiscard]] LineChannelHandle line_channel_open(int fd, LineChannelCallbacks callbacks);

// Queues `line` and a newline. A line with a newline inside is refused (false), as is sending on
// a closed channel. Call on the main thread.
bool line_channel_send(LineChannel& channel, std::string_view line);

// True when the other end has already gone, even if the main loop has not yet said so.
[[nodiscard]] bool line_channel_peer_gone(const LineChannel& channel);

// Bytes waiting to be written.
[[nodiscard]] std::size_t line_channel_backlog(const LineChannel& channel);

}  // namespace orbanel
