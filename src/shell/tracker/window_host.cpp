#include "shell/tracker/window_host.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/base/log.h"
#include "core/sync/sync_config.h"
#include "shell/tracker/bridge.h"
#include "shell/common/line_channel.h"
#include "shell/common/window_protocol.h"
#include "core/base/result.h"

namespace orbanel {
namespace {

// Variables of the tracker's environment that hold secrets.
constexpr const char* kSecretEnvironment[] = {DEVICE_TOKEN_ENV};

struct Host {
  WindowHostOptions options;
  LineChannelHandle channel;
  GPid pid = 0;
  bool visible = false;
  bool present_unanswered = false;  // "p" sent, "s" not yet back
  std::uint64_t generation = 0;     // answers meant for an earlier window process are dropped
  guint preload_timer = 0;
};

Host& host() {
  static Host h;
  return h;
}

bool is_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void deliver_now(std::uint64_t generation, std::int64_t id, const CommandResult& result) {
  auto& h = host();
  if (!h.channel || h.generation != generation) return;
  (void)line_channel_send(*h.channel, std::string(kWindowReply) + bridge_reply_script(id, result));
}

struct PendingReply {
  std::uint64_t generation;
  std::int64_t id;
  CommandResult result;
};

// Answers from worker threads travel to the main loop, which alone writes to the channel.
void deliver(std::uint64_t generation, std::int64_t id, CommandResult result) {
  if (is_main_thread()) return deliver_now(generation, id, result);
  auto* pending = new PendingReply{generation, id, std::move(result)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<PendingReply*>(data);
        deliver_now(p->generation, p->id, p->result);
        return G_SOURCE_REMOVE;
      },
      pending, +[](gpointer data) { delete static_cast<PendingReply*>(data); });
}

void on_page_message(std::string_view json) {
  BridgeMessage message = read_bridge_message(json);
  if (!message.id) return;  // nobody to answer
  auto generation = host().generation;
  auto id = *message.id;
  if (!message.call) return deliver(generation, id, std::unexpected(message.call.error()));
  const auto& route = host().options.route;
  if (!route) return deliver(generation, id, std::unexpected(std::string("bridge: nothing answers the page yet")));
  route(*message.call, [generation, id](CommandResult r) { deliver(generation, id, std::move(r)); });
}

void on_window_line(std::string_view line) {
  if (line.starts_with(kWindowMessage)) {
    on_page_message(line.substr(kWindowMessage.size()));
  } else if (line == kWindowHidden) {
    host().visible = false;
  } else if (line == kWindowShown) {
    host().present_unanswered = false;
  }
}

Result<void> start_window_process(bool shown = true);

void forget_window() {
  auto& h = host();
  ++h.generation;
  h.visible = false;
  h.channel.reset();
  if (h.present_unanswered) {
    // The window was asked to show itself just as it was closing (a second start right after the
    // close): the request died with it, so a new window answers it.
    h.present_unanswered = false;
    g_idle_add(
        +[](gpointer) -> gboolean {
          if (!host().channel) {
            if (auto shown = start_window_process(); !shown) log_line("shell", shown.error());
          }
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
}

std::string window_program() {
  auto& h = host();
  if (!h.options.program.empty()) return h.options.program;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(kWindowProgram) : self.parent_path() / kWindowProgram).string();
}

Result<void> start_window_process(bool shown) {
  auto& h = host();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return std::unexpected(std::string("window: cannot make the channel: ") + g_strerror(errno));
  }
  std::string program = window_program();
  std::vector<char*> argv{program.data()};
  for (auto& a : h.options.args) argv.push_back(a.data());
  std::string preload(kWindowPreloadArg);
  if (!shown) argv.push_back(preload.data());
  argv.push_back(nullptr);
  // The window, and the web engine's processes it starts, never need the device token: a page
  // or engine fault must not be able to read it from their environment.
  gchar** environment = g_get_environ();
  for (const char* secret : kSecretEnvironment) environment = g_environ_unsetenv(environment, secret);
  for (const auto& name : h.options.unset_environment) environment = g_environ_unsetenv(environment, name.c_str());
  gint source_fds[] = {fds[1]};
  gint target_fds[] = {kWindowChannelFd};
  GError* error = nullptr;
  GPid pid = 0;
  bool started = g_spawn_async_with_pipes_and_fds(nullptr, argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                                  nullptr, -1, -1, -1, source_fds, target_fds, 1, &pid, nullptr,
                                                  nullptr, nullptr, &error);
  g_strfreev(environment);
  close(fds[1]);
  if (!started) {
    std::string text = std::string("window: cannot start ") + program + ": " +
                       (error ? error->message : "unknown error");
    g_clear_error(&error);
    close(fds[0]);
    return std::unexpected(text);
  }
  h.present_unanswered = false;
  forget_window();
  h.pid = pid;
  h.visible = shown;
  auto generation = h.generation;
  h.channel = line_channel_open(fds[0], {.on_line = on_window_line, .on_closed = [generation] {
                                           // Destroying the channel inside its own callback is allowed.
                                           if (host().generation == generation) forget_window();
                                         }});
  g_child_watch_add(
      pid,
      +[](GPid ended, gint, gpointer) {
        g_spawn_close_pid(ended);
        if (host().pid != ended) return;
        // The process is gone even if something else still holds its end of the channel.
        host().pid = 0;
        forget_window();
      },
      nullptr);
  return {};
}

}  // namespace

void window_host_configure(WindowHostOptions options) { host().options = std::move(options); }

Result<void> window_host_show() {
  auto& h = host();
  // A window closed a moment ago may not have been noticed yet: start a new one rather than
  // asking the ended one to show itself.
  if (h.channel && line_channel_peer_gone(*h.channel)) forget_window();
  if (h.channel) {
    h.present_unanswered = line_channel_send(*h.channel, kWindowPresent);
    h.visible = true;
    return {};
  }
  return start_window_process();
}

void window_host_preload() {
  auto& h = host();
  if (h.channel && !line_channel_peer_gone(*h.channel)) return;  // a window process runs already
  if (auto started = start_window_process(false); !started) {
    log_line("shell", started.error());
    return;
  }
  if (h.preload_timer) g_source_remove(h.preload_timer);
  h.preload_timer = g_timeout_add_seconds(
      h.options.preload_seconds,
      +[](gpointer data) -> gboolean {
        auto& h = host();
        h.preload_timer = 0;
        // Still the preloaded process, and never shown: nobody came for it.
        if (static_cast<guint>(h.generation) == GPOINTER_TO_UINT(data) && !h.visible && h.channel) window_host_hide();
        return G_SOURCE_REMOVE;
      },
      GUINT_TO_POINTER(static_cast<guint>(h.generation)));
}

void window_host_hide() {
  auto& h = host();
  h.present_unanswered = false;
  if (h.channel) (void)line_channel_send(*h.channel, kWindowClose);
  h.visible = false;
}

bool window_host_visible() { return host().visible; }

GPid window_host_pid() { return host().pid; }

}  // namespace orbanel
