#include "shell/tracker/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/config/app_identity.h"
#include "core/tracking/tracking_state.h"

namespace orbanel {

std::string pause_item_text(bool tracking) { return tracking ? "Pausar seguimiento" : "Reanudar seguimiento"; }

namespace {

constexpr std::pair<std::string_view, PauseLength> PAUSE_ITEMS[] = {
    {kTrayPause15Minutes, PauseLength::quarter_hour},
    {kTrayPauseHour, PauseLength::hour},
    {kTrayPauseTomorrow, PauseLength::until_tomorrow},
};

std::optional<PauseLength> pause_length_of(std::string_view id) {
  for (const auto& [item, length] : PAUSE_ITEMS) {
    if (item == id) return length;
  }
  return std::nullopt;
}

}  // namespace

void on_tray_item(std::string_view id, const TrayActions& a) {
  if (id == kTrayShow) {
    if (a.window_visible()) {
      a.hide_window();
    } else {
      a.show_window();
    }
  } else if (id == kTrayMeeting) {
    const bool now = !MANUAL_MEETING.load();
    set_manual_meeting(now);
    a.set_meeting_mark(now);
  } else if (id == kTrayPause) {
    const bool tracking = toggle_tracking();
    a.set_pause_text(pause_item_text(tracking));
    if (a.set_pause_state) a.set_pause_state(tracking, pause_status_text());
  } else if (const auto length = pause_length_of(id)) {
    pause_tracking_until(pause_end_after(*length, app_clock().now()));
    a.set_pause_text(pause_item_text(false));
    if (a.set_pause_state) a.set_pause_state(false, pause_status_text());
  } else if (id == kTrayQuit) {
    a.quit();
  }
}

struct Tray {
  TrayActions actions;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* meeting = nullptr;
  GtkWidget* pause = nullptr;
  std::vector<GtkWidget*> pause_lengths;  // shown while tracking
  GtkWidget* paused_until = nullptr;      // shown during a pause with an end
  guint refresh_timer = 0;
  std::string pause_text;
  std::optional<std::pair<bool, std::optional<std::string>>> pause_state;
};

void TrayDeleter::operator()(Tray* t) const {
  if (t->refresh_timer) g_source_remove(t->refresh_timer);
  if (t->indicator) g_object_unref(t->indicator);
  if (t->menu) g_object_unref(t->menu);
  delete t;
}

namespace {

constexpr const char* kIdKey = "orbanel-tray-id";

void item_activated(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  if (id) on_tray_item(id, tray->actions);
}

// The ids are the literals of tray.h: their text ends in NUL and lives as long as the program.
GtkWidget* add_item(Tray* tray, GtkWidget* item, std::string_view id) {
  g_object_set_data(G_OBJECT(item), kIdKey, const_cast<char*>(id.data()));
  g_signal_connect(item, "activate", G_CALLBACK(item_activated), tray);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
  gtk_widget_show(item);
  return item;
}

// Tray hosts ask the menu's root to get ready before they open it ("AboutToShow"), and most also
// report it opened (the "opened" event); either starts the window's process ahead of a click.
void watch_menu_opening(Tray* tray) {
  DbusmenuServer* server = nullptr;
  g_object_get(tray->indicator, "dbus-menu-server", &server, nullptr);
  if (!server) return;
  DbusmenuMenuitem* root = nullptr;
  g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
  g_object_unref(server);
  if (!root) return;
  g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                   G_CALLBACK(+[](DbusmenuMenuitem*, gpointer data) -> gboolean {
                     auto* t = static_cast<Tray*>(data);
                     if (t->actions.menu_opening) t->actions.menu_opening();
                     return FALSE;
                   }),
                   tray);
  g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT,
                   G_CALLBACK(+[](DbusmenuMenuitem*, const gchar* name, GVariant*, guint, gpointer data) -> gboolean {
                     auto* t = static_cast<Tray*>(data);
                     if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_OPENED) == 0 && t->actions.menu_opening)
                       t->actions.menu_opening();
                     return FALSE;  // the menu's own handling goes on
                   }),
                   tray);
  g_object_unref(root);  // the server keeps it, and the signals with it
}

}  // namespace

void refresh_tray(Tray& tray) {
  const bool tracking = IS_TRACKING.load();
  auto text = pause_item_text(tracking);
  if (text != tray.pause_text) tray.actions.set_pause_text(text);
  auto state = std::make_pair(tracking, pause_status_text());
  if (state != tray.pause_state && tray.actions.set_pause_state)
    tray.actions.set_pause_state(state.first, state.second);
}

Result<TrayHandle> build_tray(TrayActions actions, const std::filesystem::path& icon_dir) {
  TrayHandle tray(new Tray{});
  tray->actions = std::move(actions);
  Tray* t = tray.get();
  // The GTK side of the mark and the text; the handlers only say what they should become.
  auto user_mark = t->actions.set_meeting_mark;
  t->actions.set_meeting_mark = [t, user_mark](bool on) {
    g_signal_handlers_block_matched(t->meeting, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)item_activated, nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(t->meeting), on);
    g_signal_handlers_unblock_matched(t->meeting, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)item_activated,
                                      nullptr);
    if (user_mark) user_mark(on);
  };
  auto user_text = t->actions.set_pause_text;
  t->actions.set_pause_text = [t, user_text](const std::string& text) {
    t->pause_text = text;
    gtk_menu_item_set_label(GTK_MENU_ITEM(t->pause), text.c_str());
    if (user_text) user_text(text);
  };
  auto user_state = t->actions.set_pause_state;
  t->actions.set_pause_state = [t, user_state](bool tracking, const std::optional<std::string>& paused_until) {
    t->pause_state = std::make_pair(tracking, paused_until);
    for (GtkWidget* item : t->pause_lengths) gtk_widget_set_visible(item, tracking);
    if (paused_until) gtk_menu_item_set_label(GTK_MENU_ITEM(t->paused_until), paused_until->c_str());
    gtk_widget_set_visible(t->paused_until, paused_until.has_value());
    if (user_state) user_state(tracking, paused_until);
  };

  t->menu = gtk_menu_new();
  if (!t->menu) return std::unexpected(std::string("tray: cannot build the menu"));
  g_object_ref_sink(t->menu);
  add_item(t, gtk_menu_item_new_with_label("Mostrar / Ocultar"), kTrayShow);
  t->meeting = add_item(t, gtk_check_menu_item_new_with_label("Estoy en reunión"), kTrayMeeting);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(t->meeting), MANUAL_MEETING.load());
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), separator);
  gtk_widget_show(separator);
  t->pause_text = pause_item_text(IS_TRACKING.load());
  t->pause = add_item(t, gtk_menu_item_new_with_label(t->pause_text.c_str()), kTrayPause);
  for (const auto& [id, label] :
       {std::pair{kTrayPause15Minutes, "Pausar 15 min"}, std::pair{kTrayPauseHour, "Pausar 1 h"},
        std::pair{kTrayPauseTomorrow, "Pausar hasta mañana"}}) {
    t->pause_lengths.push_back(add_item(t, gtk_menu_item_new_with_label(label), id));
  }
  // A line to read, not to choose: it says until when the pause lasts.
  t->paused_until = gtk_menu_item_new_with_label("");
  gtk_widget_set_sensitive(t->paused_until, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), t->paused_until);
  t->actions.set_pause_state(IS_TRACKING.load(), pause_status_text());
  add_item(t, gtk_menu_item_new_with_label("Salir"), kTrayQuit);
  // Activating the indicator itself (where the desktop offers it) shows the window; the item
  // carrying that is never shown in the menu.
  GtkWidget* activate = gtk_menu_item_new_with_label(APP_NAME);
  g_signal_connect_swapped(activate, "activate", G_CALLBACK(+[](Tray* tr) { tr->actions.show_window(); }), t);
  gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), activate);

  // Without a tray host on the bus the indicator falls back to a status icon, which looks for
  // the icon folder in the icon theme's search path and adds it when missing. Its search reads
  // past the end of the path list while the folder is not there yet (a crash under the address
  // sanitizer, stray reads otherwise); with the folder already listed it stops inside the list.
  if (!icon_dir.empty()) gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_dir.c_str());
  t->indicator = app_indicator_new_with_path(APP_ID, "orbanel-tracker", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             icon_dir.c_str());
  if (!t->indicator) return std::unexpected(std::string("tray: cannot build the tray icon"));
  app_indicator_set_title(t->indicator, APP_NAME);
  app_indicator_set_menu(t->indicator, GTK_MENU(t->menu));
  app_indicator_set_secondary_activate_target(t->indicator, activate);
  app_indicator_set_status(t->indicator, APP_INDICATOR_STATUS_ACTIVE);
  watch_menu_opening(t);

  t->refresh_timer = g_timeout_add_seconds(
      1,
      +[](gpointer data) -> gboolean {
        refresh_tray(*static_cast<Tray*>(data));
        return G_SOURCE_CONTINUE;
      },
      t);
  return tray;
}

}  // namespace orbanel
