// The tray: its handlers on their own (no display), and the real tray menu as a desktop sees it:
// the indicator registers with a StatusNotifierWatcher stand-in on a private bus
// (desktop_session.sh --display --watcher), and the test reads and clicks the menu over
// com.canonical.dbusmenu like a panel would.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/base/clock.h"
#include "core/tracking/tracking_state.h"
#include "fakes/fake_clock.h"
#include "main_loop.h"
#include "shell/common/packed_files.h"
#include "shell/tracker/tray.h"

namespace orbanel {
namespace {

using namespace std::chrono_literals;
using test::spin_until;

// A D-Bus call answered while the main loop keeps running (the indicator lives in this process).
GVariant* bus_call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* iface,
                   const char* method, GVariant* args) {
  // Filled by the callback; stays nullptr when the call fails, as its error is discarded.
  GVariant* reply = nullptr;
  bool done = false;
  // Box carries pointers to both locals through the user-data pointer, because the callback below
  // captures nothing and is turned into a plain function pointer by unary plus.
  struct Box {
    GVariant** reply;
    bool* done;
  } box{&reply, &done};
  g_dbus_connection_call(
      bus, name.c_str(), path.c_str(), iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* b = static_cast<Box*>(data);
        *b->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        *b->done = true;
      },
      &box);
  // Runs the main loop while waiting, for longer than the call's own 5000 ms timeout.
  spin_until([&] { return done; }, 10s);
  return reply;
}

// Reads one property through org.freedesktop.DBus.Properties.Get, whose reply is a tuple holding a
// variant; returns the unwrapped value, which the caller must unref, or nullptr when the call
// failed.
GVariant* property(GDBusConnection* bus, const std::string& name, const std::string& path, const char* iface,
                   const char* prop) {
  GVariant* reply = bus_call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", iface, prop));
  if (!reply) return nullptr;
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  g_variant_unref(reply);
  return boxed;
}

// One entry of the menu layout; the defaults stand when the item sends no such property: no toggle
// state is -1, and an item is visible unless it says otherwise.
struct MenuItem {
  int id = 0;
  std::string label, type, toggle_type;
  int toggle_state = -1;
  bool visible = true;
};

// Asks GetLayout for the root (id 0), at every depth (-1), with an empty property list, and reads
// only the root's direct children in menu order.
std::vector<MenuItem> layout(GDBusConnection* bus, const std::string& name, const std::string& menu_path) {
  const char* no_props[] = {nullptr};
  GVariant* reply = bus_call(bus, name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii^as)", 0, -1, no_props));
  std::vector<MenuItem> items;
  if (!reply) return items;
  // Child 0 of the reply is the layout revision; child 1 is the root item, whose third field holds
  // its children, each boxed in a variant.
  GVariant* root = g_variant_get_child_value(reply, 1);  // (ia{sv}av)
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuItem item;
    GVariant* props = nullptr;
    // Passing nullptr for the item's own children skips them, so submenus are not read.
    g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
    const char* s = nullptr;
    // &s borrows the string from props; it is copied into the item before props is unreffed.
    if (g_variant_lookup(props, "label", "&s", &s)) item.label = s;
    if (g_variant_lookup(props, "type", "&s", &s)) item.type = s;
    if (g_variant_lookup(props, "toggle-type", "&s", &s)) item.toggle_type = s;
    g_variant_lookup(props, "toggle-state", "i", &item.toggle_state);
    gboolean visible = TRUE;
    if (g_variant_lookup(props, "visible", "b", &visible)) item.visible = visible;
    items.push_back(item);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return items;
}

// Each test needs a display; resetting the tracking state first keeps earlier tests' pause or
// meeting switches out of the menu it reads.
class TrayMenu : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
      GTEST_SKIP() << "needs desktop_session.sh --display";
    reset_tracking_status();
    register_packed_files();
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
  }
  void TearDown() override {
    if (bus) g_object_unref(bus);
  }
  GDBusConnection* bus = nullptr;
};

TEST_F(TrayMenu, DesktopSeesTheMenuAndItsClicksReachTheHandlers) {
  bool visible = false;
  int shows = 0, hides = 0, quits = 0, openings = 0;
  // The handlers only count calls and flip the visible flag, so each click can be checked by its
  // count.
  TrayActions actions{
      .window_visible = [&] { return visible; },
      .show_window = [&] { ++shows, visible = true; },
      .hide_window = [&] { ++hides, visible = false; },
      .quit = [&] { ++quits; },
      .set_meeting_mark = {},
      .set_pause_text = {},
      .menu_opening = [&] { ++openings; },
      .set_pause_state = {},
  };
  auto icons = write_tray_icons();
  ASSERT_TRUE(icons) << icons.error();
  EXPECT_TRUE(std::filesystem::exists(*icons / "hicolor/32x32/apps/orbanel-tracker.png"));
  auto tray = build_tray(std::move(actions), *icons);
  ASSERT_TRUE(tray) << tray.error();

  // The indicator registers with the watcher.
  std::string item;
  // Polls the watcher's list of registered items for up to 20 s and keeps the first entry once
  // there is one.
  ASSERT_TRUE(spin_until(
      [&] {
        GVariant* items = property(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
        if (!items) return false;
        if (g_variant_n_children(items) > 0) {
          const char* first = nullptr;
          g_variant_get_child(items, 0, "&s", &first);
          item = first;
        }
        g_variant_unref(items);
        return !item.empty();
      },
      20s))
      << "the indicator never registered";
  // An entry is a bus name optionally followed by an object path: "a.b/obj" gives name "a.b" and
  // path "/obj"; without a slash the path is /StatusNotifierItem.
  auto slash = item.find('/');
  std::string name = slash == std::string::npos ? item : item.substr(0, slash);
  std::string path = slash == std::string::npos ? "/StatusNotifierItem" : item.substr(slash);

  GVariant* title = property(bus, name, path, "org.kde.StatusNotifierItem", "Title");
  ASSERT_TRUE(title);
  EXPECT_STREQ(g_variant_get_string(title, nullptr), "Orbanel Tracker");
  g_variant_unref(title);
  GVariant* menu = property(bus, name, path, "org.kde.StatusNotifierItem", "Menu");
  ASSERT_TRUE(menu);
  std::string menu_path = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);

  // Hidden items stay in the layout, so the indexes checked below count only visible ones.
  auto visible_items = [&] {
    std::vector<MenuItem> out;
    for (auto& i : layout(bus, name, menu_path)) {
      if (i.visible) out.push_back(i);
    }
    return out;
  };
  auto items = visible_items();
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].label, "Mostrar / Ocultar");
  EXPECT_EQ(items[1].label, "Estoy en reunión");
  EXPECT_EQ(items[1].toggle_type, "checkmark");
  EXPECT_EQ(items[1].toggle_state, 0);
  EXPECT_EQ(items[2].type, "separator");
  EXPECT_EQ(items[3].label, "Pausar seguimiento");
  EXPECT_EQ(items[4].label, "Pausar 15 min");
  EXPECT_EQ(items[5].label, "Pausar 1 h");
  EXPECT_EQ(items[6].label, "Pausar hasta mañana");
  EXPECT_EQ(items[7].label, "Salir");

  // Sends a clicked event with int32 data 0 and timestamp 0, then runs the main loop for the full
  // 200 ms, since the condition is never true.
  auto click = [&](int id) {
    GVariant* r = bus_call(bus, name, menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    spin_until([] { return false; }, 200ms);  // let the click's handlers and the menu update run
  };

  // A panel about to open the menu says so (both ways panels use); the window may start ahead.
  const struct {
    const char* name;
    const char* method;
    GVariant* args;
  } openings_told[] = {
      {"AboutToShow", "AboutToShow", g_variant_new("(i)", 0)},
      {"opened event", "Event", g_variant_new("(isvu)", 0, "opened", g_variant_new_int32(0), 0u)},
  };
  // n counts the openings expected so far; each way of telling must raise the count by exactly
  // one.
  for (int n = 0; const auto& told : openings_told) {
    SCOPED_TRACE(told.name);
    GVariant* r = bus_call(bus, name, menu_path, "com.canonical.dbusmenu", told.method, told.args);
    if (r) g_variant_unref(r);
    EXPECT_TRUE(spin_until([&] { return openings == n + 1; }, 5s));
    ++n;
  }
  EXPECT_EQ(shows, 0) << "opening the menu shows nothing by itself";

  // The ids taken from the first layout still name the same items after labels and toggle states
  // change.
  click(items[1].id);
  EXPECT_TRUE(MANUAL_MEETING.load());
  EXPECT_EQ(visible_items()[1].toggle_state, 1);
  click(items[1].id);
  EXPECT_FALSE(MANUAL_MEETING.load());
  EXPECT_EQ(visible_items()[1].toggle_state, 0);

  click(items[3].id);
  EXPECT_FALSE(IS_TRACKING.load());
  EXPECT_EQ(visible_items()[3].label, "Reanudar seguimiento");
  click(items[3].id);
  EXPECT_TRUE(IS_TRACKING.load());
  EXPECT_EQ(visible_items()[3].label, "Pausar seguimiento");

  // A pause with an end: the lengths give way to the line that says until when, and resuming
  // brings them back.
  click(items[5].id);
  EXPECT_FALSE(IS_TRACKING.load());
  {
    const auto paused = visible_items();
    ASSERT_EQ(paused.size(), 6u);
    EXPECT_EQ(paused[3].label, "Reanudar seguimiento");
    EXPECT_EQ(paused[4].label, *pause_status_text());
    EXPECT_TRUE(paused[4].label.starts_with("En pausa hasta ")) << paused[4].label;
    EXPECT_EQ(paused[5].label, "Salir");
  }
  click(items[3].id);
  EXPECT_TRUE(IS_TRACKING.load());
  EXPECT_EQ(visible_items().size(), 8u);

  // A pause from elsewhere (the page) shows in the menu too.
  IS_TRACKING.store(false);
  EXPECT_TRUE(spin_until([&] { return visible_items()[3].label == "Reanudar seguimiento"; }, 5s));
  IS_TRACKING.store(true);

  // The window starts hidden, so the first click shows it and the second hides it.
  click(items[0].id);
  click(items[0].id);
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(hides, 1);
  click(items[7].id);
  EXPECT_EQ(quits, 1);
}

// ---- tray handlers --------------------------------------------------------------------------------

struct FakeWindow {
  // Records each tray callback so handler tests can check what was asked of the window; mark stays
  // empty until a meeting mark is set.
  bool visible = false;
  int shows = 0, hides = 0, quits = 0;
  std::optional<bool> mark;
  std::string pause_text;
  TrayActions actions() {
    return TrayActions{
        .window_visible = [this] { return visible; },
        .show_window = [this] { ++shows, visible = true; },
        .hide_window = [this] { ++hides, visible = false; },
        .quit = [this] { ++quits; },
        .set_meeting_mark = [this](bool on) { mark = on; },
        .set_pause_text = [this](const std::string& t) { pause_text = t; },
        .menu_opening = {},
        .set_pause_state = {},
    };
  }
};

// Items are chosen by string id; an unknown id calls no handler, which the total of three
// confirms.
TEST(TrayHandlers, ShowHidesAVisibleWindowAndShowsAHiddenOne) {
  FakeWindow w;
  w.visible = true;
  auto a = w.actions();
  on_tray_item("show", a);
  EXPECT_FALSE(w.visible);
  on_tray_item("show", a);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.hides, 1);
  EXPECT_EQ(w.shows, 1);
  on_tray_item("quit", a);
  EXPECT_EQ(w.quits, 1);
  on_tray_item("unknown", a);  // does nothing
  EXPECT_EQ(w.shows + w.hides + w.quits, 3);
}

TEST(TrayHandlers, MeetingItemFlipsTheSwitchAndItsMark) {
  // Reset so the switch starts off whatever earlier tests left.
  reset_tracking_status();
  FakeWindow w;
  auto a = w.actions();
  on_tray_item("meeting_override", a);
  EXPECT_TRUE(MANUAL_MEETING.load());
  EXPECT_EQ(w.mark, true);
  on_tray_item("meeting_override", a);
  EXPECT_FALSE(MANUAL_MEETING.load());
  EXPECT_EQ(w.mark, false);
}

TEST(TrayHandlers, PauseItemPausesAndResumesAndItsTextFollows) {
  reset_tracking_status();
  FakeWindow w;
  auto a = w.actions();
  EXPECT_EQ(pause_item_text(IS_TRACKING.load()), "Pausar seguimiento");
  on_tray_item("pause", a);
  EXPECT_FALSE(IS_TRACKING.load());
  EXPECT_EQ(w.pause_text, "Reanudar seguimiento");
  on_tray_item("pause", a);
  EXPECT_TRUE(IS_TRACKING.load());
  EXPECT_EQ(w.pause_text, "Pausar seguimiento");
}

TEST(TrayHandlers, PauseLengthItemsPauseUntilTheirEnd) {
  // If the fake clock reads 09:30 UTC, the 15-minute case expects 09:45 and the hour case 10:30,
  // each shown in local time as %H:%M.
  FakeClock clock;  // 2025-03-14T09:30:00Z
  // Installed so the pause end is computed from the fake time; it is cleared at the end so later
  // tests see the real clock again.
  set_app_clock(&clock);
  const struct {
    std::string_view id;
    std::chrono::seconds length;
  } cases[] = {{kTrayPause15Minutes, std::chrono::minutes(15)}, {kTrayPauseHour, std::chrono::hours(1)}};
  for (const auto& c : cases) {
    reset_tracking_status();
    FakeWindow w;
    auto a = w.actions();
    std::optional<std::string> shown;
    // Replaced per case to catch the pause end text; the paused flag it also gets is ignored.
    a.set_pause_state = [&](bool, const std::optional<std::string>& text) { shown = text; };
    on_tray_item(c.id, a);
    EXPECT_FALSE(IS_TRACKING.load()) << c.id;
    EXPECT_EQ(w.pause_text, "Reanudar seguimiento");
    EXPECT_EQ(shown, "En pausa hasta " + local_date_time_text(clock.now() + c.length, "%H:%M")) << c.id;
    on_tray_item(kTrayPause, a);  // resumes, and the end goes with the pause
    EXPECT_TRUE(IS_TRACKING.load());
    EXPECT_EQ(shown, std::nullopt);
  }
  set_app_clock(nullptr);
  reset_tracking_status();
}

}  // namespace
}  // namespace orbanel
