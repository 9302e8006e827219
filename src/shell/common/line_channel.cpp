#include "shell/common/line_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orbanel {

struct LineChannel {
  int fd = -1;
  LineChannelCallbacks callbacks;
  guint watch = 0;
  GIOCondition watching = GIOCondition(0);
  std::string in;
  std::string out;
  std::size_t out_sent = 0;  // bytes of `out` already written
  bool closed = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

gboolean on_ready(gint fd, GIOCondition condition, gpointer data);

void watch_for(LineChannel& c, GIOCondition condition) {
  if (c.closed || (c.watch && c.watching == condition)) return;
  if (c.watch) g_source_remove(c.watch);
  c.watching = condition;
  c.watch = g_unix_fd_add(c.fd, condition, on_ready, &c);
}

void stop_watching(LineChannel& c) {
  if (c.watch) g_source_remove(c.watch);
  c.watch = 0;
}

GIOCondition wanted(const LineChannel& c) {
  auto condition = GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR);
  if (c.out_sent < c.out.size()) condition = GIOCondition(condition | G_IO_OUT);
  return condition;
}

// Marks the channel closed and tells the owner; the owner may destroy the channel in the callback.
void close_channel(LineChannel& c) {
  if (c.closed) return;
  c.closed = true;
  stop_watching(c);
  c.out.clear();
  c.out_sent = 0;
  if (auto on_closed = c.callbacks.on_closed) on_closed();
}

// Writes what the socket takes; false when the other end is gone.
bool flush(LineChannel& c) {
  while (c.out_sent < c.out.size()) {
    ssize_t n = send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.out_sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  c.out.clear();
  c.out_sent = 0;
  return true;
}

// Reads what is there and hands out every complete line. False when the other end is gone or
// the channel was closed by a callback.
bool drain(LineChannel& c) {
  char buffer[kReadChunk];
  for (;;) {
    ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    std::size_t scan_from = c.in.size();
    c.in.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = c.in.find('\n', scan_from)) != std::string::npos; scan_from = start) {
      std::string line = c.in.substr(start, end - start);
      start = end + 1;
      auto alive = c.alive;
      if (c.callbacks.on_line) c.callbacks.on_line(line);
      if (!*alive || c.closed) return false;
    }
    c.in.erase(0, start);
  }
}

gboolean on_ready(gint, GIOCondition condition, gpointer data) {
  auto& c = *static_cast<LineChannel*>(data);
  auto alive = c.alive;
  bool ok = true;
  if (condition & G_IO_OUT) ok = flush(c);
  if (ok && (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR))) ok = drain(c);
  if (!*alive) return G_SOURCE_REMOVE;  // destroyed by a callback: the source is already gone
  if (!ok || (condition & G_IO_ERR)) {
    c.watch = 0;  // this source ends by returning REMOVE
    close_channel(c);
    return G_SOURCE_REMOVE;
  }
  if (c.closed) return G_SOURCE_REMOVE;
  if (wanted(c) != c.watching) {
    c.watch = 0;
    watch_for(c, wanted(c));
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void LineChannelDeleter::operator()(LineChannel* c) const {
  *c->alive = false;
  stop_watching(*c);
  if (c->fd >= 0) close(c->fd);
  delete c;
}

LineChannelHandle line_channel_open(int fd, LineChannelCallbacks callbacks) {
  LineChannelHandle c(new LineChannel{});
  c->fd = fd;
  c->callbacks = std::move(callbacks);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  watch_for(*c, wanted(*c));
  return c;
}

bool line_channel_send(LineChannel& c, std::string_view line) {
  if (c.closed || line.find('\n') != std::string_view::npos) return false;
  bool was_idle = c.out_sent == c.out.size();
  c.out.append(line);
  c.out.push_back('\n');
  if (!was_idle) return true;  // the writable watch is already on
  if (!flush(c)) {
    // The peer is gone: report it from the main loop, not from inside the caller.
    auto alive = c.alive;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* p = static_cast<std::pair<std::shared_ptr<bool>, LineChannel*>*>(data);
          if (*p->first) close_channel(*p->second);
          return G_SOURCE_REMOVE;
        },
        new std::pair<std::shared_ptr<bool>, LineChannel*>(alive, &c),
        +[](gpointer data) { delete static_cast<std::pair<std::shared_ptr<bool>, LineChannel*>*>(data); });
    return true;
  }
  watch_for(c, wanted(c));
  return true;
}

bool line_channel_peer_gone(const LineChannel& c) {
  if (c.closed) return true;
  pollfd p{c.fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::size_t line_channel_backlog(const LineChannel& c) { return c.out.size() - c.out_sent; }

}  // namespace orbanel
