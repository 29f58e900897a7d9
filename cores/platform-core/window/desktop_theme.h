#pragma once
// The desktop's light or dark preference, read from the XDG desktop portal's
// "color-scheme" setting over the D-Bus session bus, and watched for changes.
// Without a session bus or a portal the preference stays unknown.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform-core/window/window_port.h"

struct DBusMessage;

namespace quillon {

// The portal's values: 1 prefers dark, 2 prefers light, anything else is no
// preference.
ThemePreference theme_from_color_scheme(uint32_t value);

// The preference carried by a reply to the portal's Settings.ReadOne or
// Settings.Read call (a variant holding a uint32, possibly wrapped in a
// second variant), or by the value argument of its SettingChanged signal,
// starting at the message's first argument at index `first_arg`.
ThemePreference theme_from_portal_message(DBusMessage* message, int first_arg);

class DesktopThemeWatcher {
 public:
  // Starts a background thread that reports the preference once it is known
  // and again whenever the desktop changes it.
  explicit DesktopThemeWatcher(std::function<void(ThemePreference)> on_change);
  ~DesktopThemeWatcher();
  DesktopThemeWatcher(const DesktopThemeWatcher&) = delete;
  DesktopThemeWatcher& operator=(const DesktopThemeWatcher&) = delete;

 private:
  void run();

  std::function<void(ThemePreference)> on_change_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quillon
