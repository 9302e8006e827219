// Ownership of Wayland protocol objects: each proxy is ended with the request its protocol
// names for it (destroy, release), or only forgotten locally where the protocol has none.
#pragma once

#include <wayland-client.h>

#include <memory>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace orbanel {

inline void wl_end(wl_display* p) { wl_display_disconnect(p); }
inline void wl_end(wl_registry* p) { wl_registry_destroy(p); }
inline void wl_end(wl_callback* p) { wl_callback_destroy(p); }
inline void wl_end(wl_seat* p) { wl_seat_destroy(p); }
inline void wl_end(wl_shm* p) { wl_shm_destroy(p); }
inline void wl_end(wl_shm_pool* p) { wl_shm_pool_destroy(p); }
inline void wl_end(wl_buffer* p) { wl_buffer_destroy(p); }
inline void wl_end(wl_output* p) {
  // The release request exists from version 3 on; before it the proxy is only forgotten.
  if (wl_output_get_version(p) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(p);
  else wl_output_destroy(p);
}
inline void wl_end(zwlr_foreign_toplevel_manager_v1* p) { zwlr_foreign_toplevel_manager_v1_destroy(p); }
inline void wl_end(zwlr_foreign_toplevel_handle_v1* p) { zwlr_foreign_toplevel_handle_v1_destroy(p); }
inline void wl_end(zwlr_screencopy_manager_v1* p) { zwlr_screencopy_manager_v1_destroy(p); }
inline void wl_end(zwlr_screencopy_frame_v1* p) { zwlr_screencopy_frame_v1_destroy(p); }
inline void wl_end(ext_idle_notifier_v1* p) { ext_idle_notifier_v1_destroy(p); }
inline void wl_end(ext_idle_notification_v1* p) { ext_idle_notification_v1_destroy(p); }
inline void wl_end(org_kde_kwin_idle* p) { org_kde_kwin_idle_destroy(p); }
inline void wl_end(org_kde_kwin_idle_timeout* p) { org_kde_kwin_idle_timeout_release(p); }

struct WlEnd {
  template <class T>
  void operator()(T* proxy) const noexcept {
    if (proxy) wl_end(proxy);
  }
};

template <class T>
using WlHandle = std::unique_ptr<T, WlEnd>;

}  // namespace orbanel
