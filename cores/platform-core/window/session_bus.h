#pragma once
// The address of the user's D-Bus session bus and the desktop portal's name
// on it, shared by the desktop watchers and the file chooser client. Any
// thread.
#include <string>

namespace quillon {

// The desktop portal's bus name and object path.
inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// DBUS_SESSION_BUS_ADDRESS, else the socket "$XDG_RUNTIME_DIR/bus" when it
// exists; empty when neither is there. Never falls back to X11 autolaunch,
// which would start a bus daemon of its own.
std::string session_bus_address();

}  // namespace quillon
