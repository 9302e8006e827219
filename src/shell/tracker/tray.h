// The tray: one indicator with the app icon and the menu "Mostrar / Ocultar", "Estoy en
// reunión", "Pausar seguimiento" / "Reanudar seguimiento", the pauses with an end ("Pausar 15
// min", "Pausar 1 h", "Pausar hasta mañana") or, during one, "En pausa hasta HH:MM", "Salir".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orbanel {

// What the menu's handlers act on. The program wires these to the window and the process;
// tests wire them to counters, so the handlers run without a display.
struct TrayActions {
  std::function<bool()> window_visible;
  std::function<void()> show_window;  // shows and focuses
  std::function<void()> hide_window;
  std::function<void()> quit;  // ends the process with status 0
  std::function<void(bool)> set_meeting_mark;
  std::function<void(const std::string&)> set_pause_text;
  // The desktop is opening the menu (where its tray host says so): a show may follow shortly.
  std::function<void()> menu_opening;
  // Whether tracking runs (the pauses with an end are offered only then) and the text of a pause
  // with an end ("En pausa hasta HH:MM"), shown while one lasts.
  std::function<void(bool tracking, const std::optional<std::string>& paused_until)> set_pause_state;
};

// The item ids, as the menu names them.
inline constexpr std::string_view kTrayShow = "show";
inline constexpr std::string_view kTrayMeeting = "meeting_override";
inline constexpr std::string_view kTrayPause = "pause";
inline constexpr std::string_view kTrayPause15Minutes = "pause_15m";
inline constexpr std::string_view kTrayPauseHour = "pause_1h";
inline constexpr std::string_view kTrayPauseTomorrow = "pause_tomorrow";
inline constexpr std::string_view kTrayQuit = "quit";

// "Pausar seguimiento" while tracking, "Reanudar seguimiento" while paused.
[[nodiscard]] std::string pause_item_text(bool tracking);

// The menu handler: acts on the item `id`; unknown ids do nothing.
void on_tray_item(std::string_view id, const TrayActions& actions);

// The indicator and its GTK menu (needs GTK initialised). Lives as long as the program.
struct Tray;
struct TrayDeleter {
  void operator()(Tray* t) const;
};
using TrayHandle = std::unique_ptr<Tray, TrayDeleter>;

// `icon_dir` holds "hicolor/<size>x<size>/apps/orbanel-tracker.png" (see write_tray_icons).
[[nodiscard]] Result<TrayHandle> build_tray(TrayActions actions, const std::filesystem::path& icon_dir);

// Brings the pause items in line with the tracking flag and the pause's end (they can change
// from the page, and a pause with an end ends by itself).
void refresh_tray(Tray& tray);

}  // namespace orbanel
