#include "core/base/result.h"
#include "platform/wayland/desktop_bus.h"

namespace orbanel {

Result<BusConnection> session_bus() {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!bus) return std::unexpected(std::string(error ? error->message : "no session bus"));
  return BusConnection(bus);
}

std::expected<VariantPtr, BusError> bus_call(GDBusConnection* bus, const char* destination, const char* path,
                                             const char* interface, const char* method, GVariant* args,
                                             const char* reply_type, std::chrono::milliseconds limit) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, destination, path, interface, method, args, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(limit.count()), nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!reply) {
    BusError e;
    if (error) {
      if (char* name = g_dbus_error_get_remote_error(error.get())) {
        e.name = name;
        g_free(name);
      }
      g_dbus_error_strip_remote_error(error.get());
      e.message = error->message;
    }
    return std::unexpected(std::move(e));
  }
  return VariantPtr(reply);
}

}  // namespace orbanel
