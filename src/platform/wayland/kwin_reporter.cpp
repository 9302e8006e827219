// KWin: our script calls Report() on an object this process puts on the session bus whenever
// the active window or its title changes. Calls are accepted from KWin alone (the owner of
// org.kde.KWin): any other program could otherwise make the tracker record windows of its
// choosing. The bus delivers calls into a main context of our own, which each probe drains,
// so reports are handled on the probing thread under the platform's lock.
#include <fstream>
#include <sstream>

#include "core/base/result.h"
#include "platform/linux/window_text.h"
#include "platform/wayland/desktop_reporter.h"
#include "platform/wayland/kwin_config.h"
#include "reporter_files.h"

namespace orbanel {
namespace {

constexpr const char* KWIN = "org.kde.KWin";
constexpr const char* INTROSPECTION = R"(
<node>
  <interface name="com.vestrahold.tracker.ActiveWindow">
    <method name="Report">
      <arg type="b" direction="in" name="has_window"/>
      <arg type="s" direction="in" name="app_id"/>
      <arg type="s" direction="in" name="title"/>
    </method>
  </interface>
</node>)";

class KWinReporter final : public DesktopReporter {
 public:
  KWinReporter(BusConnection bus, std::filesystem::path data_home, std::filesystem::path config_home)
      : bus_(std::move(bus)),
        folder_(std::move(data_home) / "kwin" / "scripts" / KWIN_SCRIPT_ID),
        kwinrc_(std::move(config_home) / "kwinrc"),
        context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    GError* raw = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, &raw);
    if (node) {
      static const GDBusInterfaceVTable vtable = {&KWinReporter::on_call, nullptr, nullptr, {}};
      registration_ = g_dbus_connection_register_object(bus_.get(), ACTIVE_WINDOW_PATH, node->interfaces[0], &vtable,
                                                        this, nullptr, &raw);
      g_dbus_node_info_unref(node);
    }
    if (raw) g_error_free(raw);
    name_ = g_bus_own_name_on_connection(bus_.get(), ACTIVE_WINDOW_SERVICE, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                         nullptr, nullptr, nullptr);
    watch_ = g_bus_watch_name_on_connection(bus_.get(), KWIN, G_BUS_NAME_WATCHER_FLAGS_NONE, &KWinReporter::on_kwin,
                                            &KWinReporter::on_kwin_gone, this, nullptr);
    g_main_context_pop_thread_default(context_);
    // The watch answers later; the first answer is needed now.
    if (auto owner = bus_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetNameOwner", g_variant_new("(s)", KWIN), "(s)", DESKTOP_CALL_LIMIT)) {
      const char* name = nullptr;
      g_variant_get(owner->get(), "(&s)", &name);
      kwin_owner_ = name;
    }
    drain();
    // A script that started before this process reported to nobody: started again, it reports
    // the window active now.
    if (installed()) restart_script();
  }

  ~KWinReporter() override {
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
    if (name_) g_bus_unown_name(name_);
    if (watch_) g_bus_unwatch_name(watch_);
    drain();
    g_main_context_unref(context_);
  }

  std::optional<WindowInfo> frontmost() override {
    drain();
    return report_.value_or(std::nullopt);
  }

  WindowAccessState access() override {
    drain();
    WindowAccessState state{WindowAccess::available, "kde"};
    if (report_) return state;
    if (installed()) {
      state.access = WindowAccess::waiting;
    } else {
      state.access = kwin_owner_.empty() ? WindowAccess::unavailable : WindowAccess::needs_install;
    }
    return state;
  }

  Result<void> install() override {
    for (const auto& [name, text] : {
             std::pair{std::filesystem::path("metadata.json"), reporter_files::kwin_metadata},
             std::pair{std::filesystem::path("contents/code/main.js"), reporter_files::kwin_main},
         }) {
      if (auto written = write_add_on_file(folder_ / name, text); !written) {
        return std::unexpected("script: " + written.error());
      }
    }
    std::string config;
    {
      std::ifstream in(kwinrc_);
      std::ostringstream all;
      all << in.rdbuf();
      config = all.str();
    }
    if (auto written = write_add_on_file(
            kwinrc_, with_ini_value(config, "Plugins", std::string(KWIN_SCRIPT_ID) + "Enabled", "true"));
        !written) {
      return std::unexpected("script: " + written.error());
    }
    // KWin reads its settings again, then starts the scripts they switch on.
    auto reread = bus_call(bus_.get(), KWIN, "/KWin", KWIN, "reconfigure", nullptr, nullptr, DESKTOP_CALL_LIMIT);
    if (!reread) return std::unexpected("script: KWin did not reload its settings: " + reread.error().message);
    if (auto started = start_scripts(); !started) return started;
    return load_if_missed();
  }

 private:
  bool installed() const {
    std::error_code ec;
    return std::filesystem::exists(folder_ / "contents" / "code" / "main.js", ec);
  }

  void drain() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  void restart_script() {
    (void)bus_call(bus_.get(), KWIN, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                   g_variant_new("(s)", KWIN_SCRIPT_ID), "(b)", DESKTOP_CALL_LIMIT);
    (void)start_scripts();
  }

  // KWin 5.27 does not see a script installed during its first minute: its start runs only the
  // scripts it found installed before. A tracker started at login is asked to install in that
  // minute, so a script KWin did not start is loaded by its file, then started.
  Result<void> load_if_missed() {
    auto loaded = bus_call(bus_.get(), KWIN, "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded",
                           g_variant_new("(s)", KWIN_SCRIPT_ID), "(b)", DESKTOP_CALL_LIMIT);
    if (!loaded) return {};  // a KWin that cannot say has started what it could
    gboolean running = FALSE;
    g_variant_get(loaded->get(), "(b)", &running);
    if (running) return {};
    const std::string main = (folder_ / "contents" / "code" / "main.js").string();
    auto id = bus_call(bus_.get(), KWIN, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                       g_variant_new("(ss)", main.c_str(), KWIN_SCRIPT_ID), "(i)", DESKTOP_CALL_LIMIT);
    if (!id) return std::unexpected("script: KWin did not load it: " + id.error().message);
    return start_scripts();
  }

  Result<void> start_scripts() {
    auto started = bus_call(bus_.get(), KWIN, "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, nullptr,
                            DESKTOP_CALL_LIMIT);
    if (!started) return std::unexpected("script: KWin did not start it: " + started.error().message);
    return {};
  }

  static void on_kwin(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    static_cast<KWinReporter*>(self)->kwin_owner_ = owner;
  }
  static void on_kwin_gone(GDBusConnection*, const gchar*, gpointer self_ptr) {
    auto* self = static_cast<KWinReporter*>(self_ptr);
    self->kwin_owner_.clear();
    self->report_.reset();  // a new KWin runs the script afresh
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* args, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<KWinReporter*>(self_ptr);
    if (self->kwin_owner_.empty() || !sender || self->kwin_owner_ != sender) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "only KWin reports the active window");
      return;
    }
    if (std::string_view(method) != "Report") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    gboolean has_window = FALSE;
    const char *app_id = nullptr, *title = nullptr;
    g_variant_get(args, "(b&s&s)", &has_window, &app_id, &title);
    self->report_ = has_window
                        ? std::optional<WindowInfo>(WindowInfo{clean_window_text(app_id), clean_window_text(title)})
                        : std::nullopt;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  BusConnection bus_;
  std::filesystem::path folder_, kwinrc_;
  GMainContext* context_;
  guint registration_ = 0, name_ = 0, watch_ = 0;
  std::string kwin_owner_;
  // Outer: whether the script has reported since KWin (re)started; inner: the window it reported.
  std::optional<std::optional<WindowInfo>> report_;
};

}  // namespace

std::unique_ptr<DesktopReporter> make_kwin_reporter(BusConnection bus, std::filesystem::path data_home,
                                                    std::filesystem::path config_home) {
  return std::make_unique<KWinReporter>(std::move(bus), std::move(data_home), std::move(config_home));
}

}  // namespace orbanel
