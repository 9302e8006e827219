// The words the tracker and its window process exchange, one line each (see line_channel.h).
// Tracker → window: "r <script>" runs an answer in the page, "p" shows and raises the window,
// "c" closes it. Window → tracker: "m <json>" is a message the page posted, "s" answers "p" once
// the window is shown, "h" says the window was hidden while its process stays (only under
// automation; otherwise closing ends the process).
#pragma once

#include <string_view>

namespace orbanel {

inline constexpr std::string_view kWindowReply = "r ";
inline constexpr std::string_view kWindowPresent = "p";
inline constexpr std::string_view kWindowClose = "c";
inline constexpr std::string_view kWindowMessage = "m ";
inline constexpr std::string_view kWindowHidden = "h";
inline constexpr std::string_view kWindowShown = "s";

// The window process finds its channel to the tracker on this descriptor.
inline constexpr int kWindowChannelFd = 3;

// Given to the window process started ahead of a show: it loads the page with the window hidden
// and shows it at the first "p".
inline constexpr std::string_view kWindowPreloadArg = "--preload";

// The window program, installed beside the tracker's own.
inline constexpr const char* kWindowProgram = "orbanel_window";

}  // namespace orbanel
