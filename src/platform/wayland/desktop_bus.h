// Small owning wrappers over GIO's D-Bus client, for the desktop-specific window and idle
// sources of GNOME and KDE Plasma.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "core/base/result.h"

namespace orbanel {

struct GObjectUnref {
  void operator()(gpointer p) const noexcept {
    if (p) g_object_unref(p);
  }
};
struct GVariantUnref {
  void operator()(GVariant* p) const noexcept {
    if (p) g_variant_unref(p);
  }
};
struct GErrorFree {
  void operator()(GError* p) const noexcept {
    if (p) g_error_free(p);
  }
};

using BusConnection = std::unique_ptr<GDBusConnection, GObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// The session bus, or the reason there is none.
[[nodiscard]] Result<BusConnection> session_bus();

// Why a call failed: the bus error name (for instance
// "org.freedesktop.DBus.Error.ServiceUnknown") and its message.
struct BusError {
  std::string name;
  std::string message;
};

// Calls `method` and waits at most `limit` for the reply; its values as one tuple, or the error.
[[nodiscard]] std::expected<VariantPtr, BusError> bus_call(GDBusConnection* bus, const char* destination,
                                                           const char* path, const char* interface, const char* method,
                                                           GVariant* args, const char* reply_type,
                                                           std::chrono::milliseconds limit);

}  // namespace orbanel
