/*
 * Runs a minimal Wayland server on its own thread for tests. It offers a listening socket plus, as
 * the Offer asks, a foreign-toplevel window list, a version-1 seat, and ext and KDE idle
 * notifiers. Test code never touches libwayland state directly: each public method packs its work
 * into a closure for Impl::run, which queues it, pokes an eventfd and blocks until the loop thread
 * has run it in on_wake. Windows live in an id-keyed map, and each remembers one handle per bound
 * manager, so adds, changes and closes reach every listing client.
 */
#include "fake_compositor.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "ext-idle-notify-v1-server-protocol.h"
#include "idle-server-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

namespace orbanel::test {

struct FakeCompositor::Impl {
  struct Window {
    std::string app_id, title;
    unsigned states = 0;
    std::vector<wl_resource*> handles;  // one per listing client
  };

  wl_display* display = nullptr;
  std::thread thread;
  // Counter eventfd: run adds one and on_wake's read resets it, so several queued tasks can share
  // one wakeup.
  int wake = -1;
  wl_event_source* wake_source = nullptr;
  std::mutex tasks_mutex;
  // Closures waiting for the loop thread; tasks_mutex guards them because run appends from test
  // threads.
  std::vector<std::function<void()>> tasks;
  // Set and read only on the loop thread, inside a task, so it needs no lock.
  bool stop = false;

  std::vector<wl_resource*> managers;      // bound window lists
  std::vector<wl_resource*> idle_watches;  // ext and kde alike
  std::map<int, Window> windows;
  // Ids start at 1 and are never reused, even after close_window.
  int next_id = 1;
  // Cumulative tallies plus the last timeout asked for; a destroyed watch leaves idle_watches but
  // does not lower these counts.
  IdleWatches watch_counts;
  // True only once the socket is bound and the thread has started; ok() reports it.
  bool listening = false;

  // Runs `f` on the compositor's thread and waits for it.
  void run(std::function<void()> f) {
    // f and done live on this frame and the queued closure refers to them, which holds only
    // because run waits for done before returning.
    std::promise<void> done;
    {
      std::lock_guard lock(tasks_mutex);
      tasks.push_back([&] {
        f();
        done.set_value();
      });
    }
    // Bumping the counter makes the fd readable, waking the blocked wl_event_loop_dispatch.
    const std::uint64_t one = 1;
    (void)!write(wake, &one, sizeof one);
    // Blocks the caller until the task has run; calling run from the loop thread itself would
    // therefore wait forever.
    done.get_future().wait();
  }

  // Tasks are swapped out under the lock and run without it, so test threads can keep queueing
  // meanwhile.
  static int on_wake(int fd, std::uint32_t, void* data) {
    auto* self = static_cast<Impl*>(data);
    std::uint64_t n = 0;
    (void)!read(fd, &n, sizeof n);
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(self->tasks_mutex);
      now.swap(self->tasks);
    }
    for (auto& task : now) task();
    // Sends the events the tasks just queued at once, instead of on the loop's next pass.
    wl_display_flush_clients(self->display);
    return 0;
  }

  // --- windows ---

  static void send_properties(wl_resource* handle, const Window& w, bool done) {
    // The state array is built from the window's bit flags. done is sent only when asked, letting
    // a test send changes a client must not yet commit.
    zwlr_foreign_toplevel_handle_v1_send_title(handle, w.title.c_str());
    zwlr_foreign_toplevel_handle_v1_send_app_id(handle, w.app_id.c_str());
    wl_array states;
    wl_array_init(&states);
    auto add = [&](std::uint32_t s) { *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof s)) = s; };
    if (w.states & maximized) add(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED);
    if (w.states & minimized) add(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED);
    if (w.states & activated) add(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED);
    zwlr_foreign_toplevel_handle_v1_send_state(handle, &states);
    wl_array_release(&states);
    if (done) zwlr_foreign_toplevel_handle_v1_send_done(handle);
  }

  // A client's requests on a handle are accepted and ignored, except destroy, which frees the
  // resource.
  static void handle_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
  static void handle_noop(wl_client*, wl_resource*) {}
  static void handle_activate(wl_client*, wl_resource*, wl_resource*) {}
  static void handle_rectangle(wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
  static void handle_fullscreen(wl_client*, wl_resource*, wl_resource*) {}
  static constexpr struct zwlr_foreign_toplevel_handle_v1_interface handle_impl = {
      .set_maximized = handle_noop,
      .unset_maximized = handle_noop,
      .set_minimized = handle_noop,
      .unset_minimized = handle_noop,
      .activate = handle_activate,
      .close = handle_noop,
      .set_rectangle = handle_rectangle,
      .destroy = handle_destroy,
      .set_fullscreen = handle_fullscreen,
      .unset_fullscreen = handle_noop,
  };

  // Drops a freed handle from every window, so later broadcasts never touch a destroyed resource;
  // handles of closed windows are already out of the map.
  void forget_handle(wl_resource* r) {
    for (auto& [id, w] : windows) std::erase(w.handles, r);
  }
  static void on_handle_gone(wl_resource* r) { static_cast<Impl*>(wl_resource_get_user_data(r))->forget_handle(r); }

  // Creates the handle at the manager's own version for the manager's client, introduces it with a
  // toplevel event, records it on the window, then sends the full properties ending in done.
  void announce(wl_resource* manager, Window& w) {
    wl_resource* handle = wl_resource_create(wl_resource_get_client(manager),
                                             &zwlr_foreign_toplevel_handle_v1_interface,
                                             wl_resource_get_version(manager), 0);
    wl_resource_set_implementation(handle, &handle_impl, this, on_handle_gone);
    zwlr_foreign_toplevel_manager_v1_send_toplevel(manager, handle);
    w.handles.push_back(handle);
    send_properties(handle, w, true);
  }

  // Answers stop with finished and frees the manager; on_manager_gone then removes it from
  // managers.
  static void manager_stop(wl_client*, wl_resource* r) {
    zwlr_foreign_toplevel_manager_v1_send_finished(r);
    wl_resource_destroy(r);
  }
  static constexpr struct zwlr_foreign_toplevel_manager_v1_interface manager_impl = {.stop = manager_stop};
  static void on_manager_gone(wl_resource* r) {
    std::erase(static_cast<Impl*>(wl_resource_get_user_data(r))->managers, r);
  }
  // Binds at the client's requested version, which the global caps at 3. A late binder has every
  // existing window announced at once, so the list does not depend on bind order.
  static void bind_manager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto* self = static_cast<Impl*>(data);
    wl_resource* r = wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, static_cast<int>(version),
                                        id);
    wl_resource_set_implementation(r, &manager_impl, self, on_manager_gone);
    self->managers.push_back(r);
    for (auto& [wid, w] : self->windows) self->announce(r, w);
  }

  // --- seat ---

  static void seat_get(wl_client*, wl_resource*, std::uint32_t) {}
  static void seat_release(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
  static constexpr struct wl_seat_interface seat_impl = {
      .get_pointer = seat_get, .get_keyboard = seat_get, .get_touch = seat_get, .release = seat_release};
  static void bind_seat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    // Binds at version 1 at most and is not tracked, so it has no destroy callback.
    wl_resource* r = wl_resource_create(client, &wl_seat_interface, static_cast<int>(std::min(version, 1u)), id);
    wl_resource_set_implementation(r, &seat_impl, data, nullptr);
  }

  // --- idle ---

  static void on_watch_gone(wl_resource* r) {
    std::erase(static_cast<Impl*>(wl_resource_get_user_data(r))->idle_watches, r);
  }

  static void ext_notification_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
  static constexpr struct ext_idle_notification_v1_interface ext_notification_impl = {
      .destroy = ext_notification_destroy};
  static void ext_notifier_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
  // Each new watch, ext or KDE, joins idle_watches for report_idle and bumps its kind's count;
  // timeout_ms keeps whichever timeout was asked for last.
  static void ext_get_notification(wl_client* client, wl_resource* notifier, std::uint32_t id, std::uint32_t timeout,
                                   wl_resource*) {
    auto* self = static_cast<Impl*>(wl_resource_get_user_data(notifier));
    wl_resource* r = wl_resource_create(client, &ext_idle_notification_v1_interface, 1, id);
    wl_resource_set_implementation(r, &ext_notification_impl, self, on_watch_gone);
    self->idle_watches.push_back(r);
    ++self->watch_counts.ext;
    self->watch_counts.timeout_ms = timeout;
  }
  static constexpr struct ext_idle_notifier_v1_interface ext_notifier_impl = {
      .destroy = ext_notifier_destroy, .get_idle_notification = ext_get_notification};
  // The notifier is always version 1; its user data is the Impl, which ext_get_notification reads
  // back.
  static void bind_ext_idle(wl_client* client, void* data, std::uint32_t, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &ext_idle_notifier_v1_interface, 1, id);
    wl_resource_set_implementation(r, &ext_notifier_impl, data, nullptr);
  }

  static void kde_timeout_release(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
  static void kde_timeout_simulate(wl_client*, wl_resource*) {}
  static constexpr struct org_kde_kwin_idle_timeout_interface kde_timeout_impl = {
      .release = kde_timeout_release, .simulate_user_activity = kde_timeout_simulate};
  // KDE's request takes the seat before the timeout, the reverse of ext's order.
  static void kde_get_timeout(wl_client* client, wl_resource* idle, std::uint32_t id, wl_resource*,
                              std::uint32_t timeout) {
    auto* self = static_cast<Impl*>(wl_resource_get_user_data(idle));
    wl_resource* r = wl_resource_create(client, &org_kde_kwin_idle_timeout_interface, 1, id);
    wl_resource_set_implementation(r, &kde_timeout_impl, self, on_watch_gone);
    self->idle_watches.push_back(r);
    ++self->watch_counts.kde;
    self->watch_counts.timeout_ms = timeout;
  }
  static constexpr struct org_kde_kwin_idle_interface kde_idle_impl = {.get_idle_timeout = kde_get_timeout};
  static void bind_kde_idle(wl_client* client, void* data, std::uint32_t, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &org_kde_kwin_idle_interface, 1, id);
    wl_resource_set_implementation(r, &kde_idle_impl, data, nullptr);
  }
};

// On failure to create the display or socket this returns early with listening false; the
// destructor checks each field before freeing it, so a partly built state is handled.
FakeCompositor::FakeCompositor(const std::filesystem::path& runtime_dir, const std::string& socket_name, Offer offer)
    : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  i.display = wl_display_create();
  const std::string path = (runtime_dir / socket_name).string();
  // An absolute name puts the socket there whatever XDG_RUNTIME_DIR says.
  if (!i.display || wl_display_add_socket(i.display, path.c_str()) != 0) return;
  // Globals carry &i, which sits in impl_'s heap allocation and so stays fixed for every bind and
  // resource callback.
  if (offer.toplevels)
    wl_global_create(i.display, &zwlr_foreign_toplevel_manager_v1_interface, 3, &i, Impl::bind_manager);
  if (offer.seat) wl_global_create(i.display, &wl_seat_interface, 1, &i, Impl::bind_seat);
  if (offer.ext_idle) wl_global_create(i.display, &ext_idle_notifier_v1_interface, 1, &i, Impl::bind_ext_idle);
  if (offer.kde_idle) wl_global_create(i.display, &org_kde_kwin_idle_interface, 1, &i, Impl::bind_kde_idle);
  i.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  i.wake_source = wl_event_loop_add_fd(wl_display_get_event_loop(i.display), i.wake, WL_EVENT_READABLE, Impl::on_wake,
                                       &i);
  i.listening = true;
  // Each pass flushes pending events, then blocks in dispatch until a client or the eventfd wakes
  // it; the stop flag is checked after that dispatch returns.
  i.thread = std::thread([&i] {
    wl_event_loop* loop = wl_display_get_event_loop(i.display);
    while (!i.stop) {
      wl_display_flush_clients(i.display);
      wl_event_loop_dispatch(loop, -1);
    }
  });
}

// Stopping goes through run, so the flag is set on the loop thread. The thread is joined before
// the event source, clients and display are freed, since it must not be touching them.
FakeCompositor::~FakeCompositor() {
  Impl& i = *impl_;
  if (i.thread.joinable()) {
    i.run([&i] { i.stop = true; });
    i.thread.join();
  }
  if (i.wake_source) wl_event_source_remove(i.wake_source);
  if (i.display) {
    // Destroying clients runs the resources' destroy callbacks, which still reach Impl; it lives
    // until impl_ goes.
    wl_display_destroy_clients(i.display);
    wl_display_destroy(i.display);
  }
  if (i.wake >= 0) close(i.wake);
}

bool FakeCompositor::ok() const { return impl_->listening; }

// The closure uses the caller's arguments by reference, which is sound because run waits. The id
// is assigned on the loop thread.
int FakeCompositor::add_window(const std::string& app_id, const std::string& title, unsigned states) {
  int id = 0;
  impl_->run([&] {
    id = impl_->next_id++;
    auto& w = impl_->windows[id];
    // The entry is filled in before announcing, because announce records each new handle on it.
    w = {app_id, title, states, {}};
    for (wl_resource* m : impl_->managers) impl_->announce(m, w);
  });
  return id;
}

// The stored copy is updated first, so later binders see the new values, then resent to every
// existing handle; with done false no done event follows.
void FakeCompositor::change_window(int id, const std::string& app_id, const std::string& title, unsigned states,
                                   bool done) {
  impl_->run([&] {
    auto& w = impl_->windows.at(id);
    w.app_id = app_id;
    w.title = title;
    w.states = states;
    for (wl_resource* h : w.handles) Impl::send_properties(h, w, done);
  });
}

// extract takes the window out of the map, so forget_handle no longer finds its handles when the
// client destroys them.
void FakeCompositor::close_window(int id) {
  impl_->run([&] {
    auto node = impl_->windows.extract(id);
    // The client destroys its handle in answer; until then the resource lives on unlisted.
    for (wl_resource* h : node.mapped().handles) zwlr_foreign_toplevel_handle_v1_send_closed(h);
  });
}

// Both watch kinds share one list; an instance check against the ext implementation picks ext, and
// every other entry is a KDE timeout.
void FakeCompositor::report_idle(bool idle) {
  impl_->run([&] {
    for (wl_resource* r : impl_->idle_watches) {
      if (wl_resource_instance_of(r, &ext_idle_notification_v1_interface, &Impl::ext_notification_impl)) {
        idle ? ext_idle_notification_v1_send_idled(r) : ext_idle_notification_v1_send_resumed(r);
      } else {
        idle ? org_kde_kwin_idle_timeout_send_idle(r) : org_kde_kwin_idle_timeout_send_resumed(r);
      }
    }
  });
}

// The counts are copied on the loop thread so the copy cannot race with watches being created
// there.
FakeCompositor::IdleWatches FakeCompositor::idle_watches() {
  IdleWatches counts;
  impl_->run([&] { counts = impl_->watch_counts; });
  return counts;
}

}  // namespace orbanel::test
