/*
 * Implements the page's "shell:" commands as rows of a CommandEntry table: plain rows return a
 * CommandResult at once, deferred rows get a CommandDone and answer later. Each row reads its
 * arguments with read_args and returns the reader's error unchanged. It then hands off to the
 * settings store, the connection, the HTTP facility, the platform, the save dialog or the updater
 * hooks held in the process-wide ShellFacilities. A hook that start-up has not set makes its row
 * answer a fixed fallback. Several deferred rows answer from detached threads, so their done may
 * run off the main thread.
 */
#include "shell/tracker/facilities.h"

#include <thread>

#include "core/base/result.h"
#include "core/config/app_identity.h"
#include "core/sync/sync_config.h"
#include "platform/platform.h"
#include "shell/common/links.h"
#include "shell/tracker/connection.h"
#include "shell/tracker/http_facility.h"
#include "shell/tracker/save_dialog.h"

namespace orbanel {
namespace {

// Copies the store out of the shared facilities; it is refused until start-up has set it.
Result<SettingsStore> settings() {
  auto& s = shell_facilities().settings;
  if (!s) return std::unexpected(std::string("settings: the data directory is not ready"));
  return *s;
}

// Success becomes null so every plain row answers a JSON value.
CommandResult to_result(Result<void> r) {
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

// Any JSON value; a missing one reads as null, as the page's `undefined` does.
struct any_value {
  using type = Json;
  std::string_view key;
  // A key given with an explicit null also reads as null, so the page cannot tell the two apart.
  [[nodiscard]] Result<type> read(const CommandArgs& in) const {
    auto given = arg_value(in, key);
    return given ? **given : Json(nullptr);
  }
};

CommandResult settings_get_call(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"key"});
  if (!args) return std::unexpected(args.error());
  const auto& [key] = *args;
  auto store = settings();
  if (!store) return std::unexpected(store.error());
  return settings_get(*store, key);
}

CommandResult settings_set_call(const CommandArgs& in) {
  // any_value lets the page store any JSON value, null included.
  const auto args = read_args(in, arg::text{"key"}, any_value{"value"});
  if (!args) return std::unexpected(args.error());
  const auto& [key, value] = *args;
  auto store = settings();
  if (!store) return std::unexpected(store.error());
  return to_result(settings_set(*store, key, value));
}

CommandResult settings_delete_call(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"key"});
  if (!args) return std::unexpected(args.error());
  const auto& [key] = *args;
  auto store = settings();
  if (!store) return std::unexpected(store.error());
  return to_result(settings_delete(*store, key));
}

void connection_call(const CommandArgs&, CommandDone done) { connection_state(std::move(done)); }

void connect_call(const CommandArgs& in, CommandDone done) {
  // Both arguments must be text; the token goes straight to the connection and is not kept here.
  const auto args = read_args(in, arg::text{"apiUrl"}, arg::text{"token"});
  if (!args) return done(std::unexpected(args.error()));
  const auto& [api_url, token] = *args;
  connection_connect(api_url, token, std::move(done));
}

CommandResult open_link_call(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"url"});
  if (!args) return std::unexpected(args.error());
  const auto& [url] = *args;
  return to_result(open_link(url));
}

void http_get_call(const CommandArgs& in, CommandDone done) {
  // The token is read only so that a page sending one is refused.
  const auto args = read_args(in, arg::text{"path"}, arg::text_or_null{"baseUrl"}, arg::text_or_null{"token"});
  if (!args) return done(std::unexpected(args.error()));
  const auto& [path, base, token] = *args;
  // The token stays in the tracker: the page neither receives it nor sends one of its own.
  if (token) return done(std::unexpected(std::string("http_get: the page cannot send a token; connect instead")));
  // Refuse a foreign address before any thread starts.
  auto request = page_request(base, path, current_api_url(), current_token());
  if (!request) return done(std::unexpected(request.error()));
  // The checked request is moved into the thread so it outlives this call; done runs on that
  // detached thread.
  std::thread([request = std::move(*request), done = std::move(done)] { done(page_http_get(request)); }).detach();
}

CommandResult autostart_get_call(const CommandArgs& in) {
  // Every platform row dereferences in.platform, so the bridge must always fill it.
  auto r = in.platform->autostart_registered();
  if (!r) return std::unexpected("autostart: " + r.error());
  return Json(*r);
}

CommandResult autostart_set_call(const CommandArgs& in) {
  const auto args = read_args(in, arg::boolean{"enabled"});
  if (!args) return std::unexpected(args.error());
  const auto& [enabled] = *args;
  // true registers and false unregisters; both errors get the same "autostart: " prefix.
  auto r = enabled ? in.platform->register_autostart() : in.platform->unregister_autostart();
  if (!r) return std::unexpected("autostart: " + r.error());
  return Json(nullptr);
}

const char* window_access_name(WindowAccess access) {
  switch (access) {
    case WindowAccess::available: return "available";
    case WindowAccess::needs_install: return "needs_install";
    case WindowAccess::waiting: return "waiting";
    case WindowAccess::unavailable: return "unavailable";
  }
  // Reached only for a value outside the four enumerators.
  return "unavailable";
}

// Both may wait on the desktop's bus for a moment: they answer from a thread of their own.
void window_access_get_call(const CommandArgs& in, CommandDone done) {
  // The platform is captured by reference, so it must outlive the detached thread.
  std::thread([&platform = *in.platform, done = std::move(done)] {
    const WindowAccessState state = platform.window_access();
    done(Json{{"access", window_access_name(state.access)}, {"desktop", state.desktop}});
  }).detach();
}

void window_access_install_call(const CommandArgs& in, CommandDone done) {
  std::thread([&platform = *in.platform, done = std::move(done)] {
    auto r = platform.install_window_reporter();
    if (!r) return done(std::unexpected("window_access: " + r.error()));
    done(Json(nullptr));
  }).detach();
}

CommandResult app_version_call(const CommandArgs&) { return Json(APP_VERSION); }

// The file for the member's data, chosen in the desktop's dialog: the path, or null when
// cancelled.
void choose_export_path_call(const CommandArgs& in, CommandDone done) {
  const auto args = read_args(in, arg::text{"suggestedName"});
  if (!args) return done(std::unexpected(args.error()));
  // The dialog's title is fixed; the callback turns a cancelled dialog into null.
  choose_save_path("Exportar mis datos", std::get<0>(*args), [done = std::move(done)](std::optional<std::string> path) {
    done(path ? Json(*path) : Json(nullptr));
  });
}

void update_check_call(const CommandArgs&, CommandDone done) {
  auto& check = shell_facilities().update_check;
  // Without the updater's hook the check answers null.
  if (!check) return done(Json(nullptr));
  check(std::move(done));
}

void update_install_call(const CommandArgs&, CommandDone done) {
  auto& install = shell_facilities().update_install;
  // Without the install hook the error text matches the one for no offer.
  if (!install) return done(std::unexpected(std::string("update: no update is available")));
  install(std::move(done));
}

CommandResult update_progress_call(const CommandArgs&) {
  auto& progress = shell_facilities().update_progress;
  // The same {state, received, total} shape as the hook's, so the page polls one format.
  if (!progress) return Json{{"state", "idle"}, {"received", 0}, {"total", 0}};
  return progress();
}

CommandResult restart_call(const CommandArgs&) {
  auto& restart = shell_facilities().restart;
  if (!restart) return std::unexpected(std::string("restart: not available"));
  // restart is expected to replace the process; reaching the next line means it returned, which is
  // reported as a failure.
  restart();
  return std::unexpected(std::string("restart: the program could not be started again"));
}

// Each row fills body for plain kinds and start for deferred kinds, matching its CommandKind.
constexpr CommandEntry kFacilities[] = {
    {.name = "shell:settings_get", .kind = CommandKind::plain, .body = settings_get_call},
    {.name = "shell:settings_set", .kind = CommandKind::plain, .body = settings_set_call},
    {.name = "shell:settings_delete", .kind = CommandKind::plain, .body = settings_delete_call},
    {.name = "shell:connection", .kind = CommandKind::deferred, .start = connection_call},
    {.name = "shell:connect", .kind = CommandKind::deferred, .start = connect_call},
    {.name = "shell:open_link", .kind = CommandKind::plain, .body = open_link_call},
    {.name = "shell:http_get", .kind = CommandKind::deferred, .start = http_get_call},
    {.name = "shell:autostart_get", .kind = CommandKind::plain, .body = autostart_get_call},
    {.name = "shell:autostart_set", .kind = CommandKind::plain, .body = autostart_set_call},
    {.name = "shell:window_access_get", .kind = CommandKind::deferred, .start = window_access_get_call},
    {.name = "shell:window_access_install", .kind = CommandKind::deferred, .start = window_access_install_call},
    {.name = "shell:app_version", .kind = CommandKind::plain, .body = app_version_call},
    {.name = "shell:choose_export_path", .kind = CommandKind::deferred, .start = choose_export_path_call},
    {.name = "shell:update_check", .kind = CommandKind::deferred, .start = update_check_call},
    {.name = "shell:update_install", .kind = CommandKind::deferred, .start = update_install_call},
    {.name = "shell:update_progress", .kind = CommandKind::plain, .body = update_progress_call},
    {.name = "shell:restart", .kind = CommandKind::plain, .body = restart_call},
};

}  // namespace

ShellFacilities& shell_facilities() {
  // Constructed on first call and shared by start-up and every row for the rest of the run.
  static ShellFacilities facilities;
  return facilities;
}

// The array has static storage, so the span stays valid for the whole program.
std::span<const CommandEntry> shell_facility_table() { return kFacilities; }

}  // namespace orbanel
