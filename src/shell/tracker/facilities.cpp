#include "shell/tracker/facilities.h"

#include <thread>

#include "platform/platform.h"
#include "shell/tracker/http_facility.h"
#include "shell/common/links.h"

namespace orbanel {
namespace {

using Args = const Json&;

std::expected<std::string, std::string> text_arg(std::string_view name, Args args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    return std::unexpected(std::string(name) + ": argument " + key + " must be a string");
  }
  return it->get<std::string>();
}

std::expected<SettingsStore, std::string> settings() {
  auto& s = shell_facilities().settings;
  if (!s) return std::unexpected(std::string("settings: the data directory is not ready"));
  return *s;
}

CommandResult to_result(std::expected<void, std::string> r) {
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

void settings_get_call(std::string_view name, Args args, CommandDone done) {
  auto key = text_arg(name, args, "key");
  auto store = settings();
  if (!key) return done(std::unexpected(key.error()));
  if (!store) return done(std::unexpected(store.error()));
  done(settings_get(*store, *key));
}

void settings_set_call(std::string_view name, Args args, CommandDone done) {
  auto key = text_arg(name, args, "key");
  if (!key) return done(std::unexpected(key.error()));
  auto store = settings();
  if (!store) return done(std::unexpected(store.error()));
  auto value = args.find("value");
  done(to_result(settings_set(*store, *key, value == args.end() ? Json(nullptr) : *value)));
}

void settings_delete_call(std::string_view name, Args args, CommandDone done) {
  auto key = text_arg(name, args, "key");
  if (!key) return done(std::unexpected(key.error()));
  auto store = settings();
  if (!store) return done(std::unexpected(store.error()));
  done(to_result(settings_delete(*store, *key)));
}

void credential_get_call(std::string_view, Args, CommandDone done) {
  credential_get(std::move(done), shell_facilities().credential_limit);
}

void credential_set_call(std::string_view name, Args args, CommandDone done) {
  auto value = text_arg(name, args, "value");
  if (!value) return done(std::unexpected(value.error()));
  credential_set(*value, std::move(done), shell_facilities().credential_limit);
}

void credential_delete_call(std::string_view, Args, CommandDone done) {
  credential_delete(std::move(done), shell_facilities().credential_limit);
}

void open_link_call(std::string_view name, Args args, CommandDone done) {
  auto url = text_arg(name, args, "url");
  if (!url) return done(std::unexpected(url.error()));
  done(to_result(open_link(*url)));
}

void http_get_call(std::string_view name, Args args, CommandDone done) {
  auto base = text_arg(name, args, "baseUrl");
  if (!base) return done(std::unexpected(base.error()));
  auto path = text_arg(name, args, "path");
  if (!path) return done(std::unexpected(path.error()));
  PageHttpGet request{*base, *path, std::nullopt};
  if (auto token = args.find("token"); token != args.end() && !token->is_null()) {
    if (!token->is_string()) return done(std::unexpected(std::string(name) + ": argument token must be a string or null"));
    request.token = token->get<std::string>();
  }
  // Refuse a foreign address before any thread starts.
  if (auto url = page_request_url(request.base_url, request.path); !url) return done(std::unexpected(url.error()));
  std::thread([request = std::move(request), done = std::move(done)] { done(page_http_get(request)); }).detach();
}

void autostart_get_call(std::string_view, Args, CommandDone done) {
  auto r = platform().autostart_registered();
  if (!r) return done(std::unexpected("autostart: " + r.error()));
  done(Json(*r));
}

void autostart_set_call(std::string_view name, Args args, CommandDone done) {
  auto enabled = args.find("enabled");
  if (enabled == args.end() || !enabled->is_boolean()) {
    return done(std::unexpected(std::string(name) + ": argument enabled must be a boolean"));
  }
  auto r = enabled->get<bool>() ? platform().register_autostart() : platform().unregister_autostart();
  if (!r) return done(std::unexpected("autostart: " + r.error()));
  done(Json(nullptr));
}

const char* window_access_name(WindowAccess access) {
  switch (access) {
    case WindowAccess::available: return "available";
    case WindowAccess::needs_install: return "needs_install";
    case WindowAccess::waiting: return "waiting";
    case WindowAccess::unavailable: return "unavailable";
  }
  return "unavailable";
}

// Both may wait on the desktop's bus for a moment: they answer from a thread of their own.
void window_access_get_call(std::string_view, Args, CommandDone done) {
  std::thread([done = std::move(done)] {
    const WindowAccessState state = platform().window_access();
    done(Json{{"access", window_access_name(state.access)}, {"desktop", state.desktop}});
  }).detach();
}

void window_access_install_call(std::string_view, Args, CommandDone done) {
  std::thread([done = std::move(done)] {
    auto r = platform().install_window_reporter();
    if (!r) return done(std::unexpected("window_access: " + r.error()));
    done(Json(nullptr));
  }).detach();
}

void app_version_call(std::string_view, Args, CommandDone done) { done(Json(kAppVersion)); }

void update_check_call(std::string_view, Args, CommandDone done) {
  auto& check = shell_facilities().update_check;
  if (!check) return done(Json(nullptr));
  check(std::move(done));
}

void update_install_call(std::string_view, Args, CommandDone done) {
  auto& install = shell_facilities().update_install;
  if (!install) return done(std::unexpected(std::string("update: no update is available")));
  install(std::move(done));
}

void restart_call(std::string_view, Args, CommandDone done) {
  auto& restart = shell_facilities().restart;
  if (!restart) return done(std::unexpected(std::string("restart: not available")));
  restart();
  done(std::unexpected(std::string("restart: the program could not be started again")));
}

struct Facility {
  std::string_view name;
  void (*run)(std::string_view, Args, CommandDone);
};

constexpr Facility kFacilities[] = {
    {"shell:settings_get", settings_get_call},
    {"shell:settings_set", settings_set_call},
    {"shell:settings_delete", settings_delete_call},
    {"shell:credential_get", credential_get_call},
    {"shell:credential_set", credential_set_call},
    {"shell:credential_delete", credential_delete_call},
    {"shell:open_link", open_link_call},
    {"shell:http_get", http_get_call},
    {"shell:autostart_get", autostart_get_call},
    {"shell:autostart_set", autostart_set_call},
    {"shell:window_access_get", window_access_get_call},
    {"shell:window_access_install", window_access_install_call},
    {"shell:app_version", app_version_call},
    {"shell:update_check", update_check_call},
    {"shell:update_install", update_install_call},
    {"shell:restart", restart_call},
};

}  // namespace

ShellFacilities& shell_facilities() {
  static ShellFacilities facilities;
  return facilities;
}

void run_shell_facility(std::string_view name, const Json& args, CommandDone done) {
  for (const auto& f : kFacilities) {
    if (f.name == name) return f.run(name, args, std::move(done));
  }
  done(std::unexpected("unknown shell facility: " + std::string(name)));
}

}  // namespace orbanel
