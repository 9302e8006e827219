// What a WaylandSession holds, shared by its source files. Members are destroyed in reverse
// order: every protocol object goes before the connection they live on.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/wayland_session.h"
#include "platform/wayland/wl_handle.h"

namespace orbanel {

struct Output {
  WlHandle<wl_output> proxy;
  std::uint32_t name = 0;  // the global's name, for its removal
  std::int32_t x = 0, y = 0, transform = 0;
};

struct Toplevel {
  struct Properties {
    std::string title, app_id;
    bool activated = false, minimized = false;
  };
  WaylandSession::State* owner = nullptr;
  WlHandle<zwlr_foreign_toplevel_handle_v1> handle;
  Properties pending, current;        // changes apply together at the handle's done event
  bool announced = false;             // a first done has arrived
  std::uint64_t activated_order = 0;  // when it was last activated, in activation counts
};

struct WaylandSession::State {
  WlHandle<wl_display> display;
  WlHandle<wl_registry> registry;
  WlHandle<wl_seat> seat;
  std::uint32_t seat_name = 0;
  WlHandle<wl_shm> shm;
  std::vector<std::unique_ptr<Output>> outputs;
  WlHandle<zwlr_foreign_toplevel_manager_v1> toplevel_manager;
  std::vector<std::unique_ptr<Toplevel>> toplevels;
  std::uint64_t activations = 0;
  WlHandle<zwlr_screencopy_manager_v1> screencopy;
  WlHandle<ext_idle_notifier_v1> ext_idle;
  WlHandle<org_kde_kwin_idle> kde_idle;
  WlHandle<ext_idle_notification_v1> ext_idle_watch;
  WlHandle<org_kde_kwin_idle_timeout> kde_idle_watch;
  std::optional<std::chrono::steady_clock::time_point> idle_since;
  bool dead = false;
};

}  // namespace orbanel
