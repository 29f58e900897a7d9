/*
 * Follows the desktop's colour scheme on a background thread with a bus connection of its own. The
 * thread asks the portal for the current value, then subscribes to its change signal and polls
 * until told to stop or disconnected. Replies and signals are decoded by the same function, and
 * results reach the owner through the callback, which runs on that thread.
 */
#include "platform-core/window/desktop_theme.h"

#include <dbus/dbus.h>

#include <cstring>
#include <string>

#include "platform-core/window/session_bus.h"

namespace quillon {

namespace {

constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Unwraps nested variants until it meets the uint32. ReadOne's single variant ends at depth 1 and
// Read's double one at depth 2; the limit keeps a deeply nested message from driving the recursion
// further.
ThemePreference read_variant(DBusMessageIter* iter, int depth) {
  const int type = dbus_message_iter_get_arg_type(iter);
  if (type == DBUS_TYPE_UINT32) {
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(iter, &value);
    return theme_from_color_scheme(value);
  }
  if (type == DBUS_TYPE_VARIANT && depth < 3) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(iter, &inner);
    return read_variant(&inner, depth + 1);
  }
  return ThemePreference::Unknown;
}

// Releases the connection on every return path of run(). libdbus requires a private connection to
// be closed before its last reference is dropped.
struct Connection {
  DBusConnection* conn = nullptr;
  ~Connection() {
    if (conn != nullptr) {
      dbus_connection_close(conn);
      dbus_connection_unref(conn);
    }
  }
};

// Blocks for at most 1000 ms. A timeout, an error reply and a value of no preference all come back
// as Unknown, so the caller can't tell them apart.
ThemePreference call_read(DBusConnection* conn, const char* method) {
  DBusMessage* call = dbus_message_new_method_call(kPortalService, kPortalPath, kSettingsInterface, method);
  if (call == nullptr) return ThemePreference::Unknown;
  const char* ns = kNamespace;
  const char* key = kKey;
  dbus_message_append_args(call, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, call, 1000, &error);
  dbus_message_unref(call);
  ThemePreference result = ThemePreference::Unknown;
  if (reply != nullptr) {
    result = theme_from_portal_message(reply, 0);
    dbus_message_unref(reply);
  }
  dbus_error_free(&error);
  return result;
}

}  // namespace

ThemePreference theme_from_color_scheme(uint32_t value) {
  if (value == 1) return ThemePreference::Dark;
  if (value == 2) return ThemePreference::Light;
  return ThemePreference::Unknown;
}

ThemePreference theme_from_portal_message(DBusMessage* message, int first_arg) {
  if (message == nullptr) return ThemePreference::Unknown;
  DBusMessageIter iter;
  if (!dbus_message_iter_init(message, &iter)) return ThemePreference::Unknown;
  // Steps over leading arguments: none for a method reply, two for SettingChanged, whose namespace
  // and key precede the value. A message with too few arguments gives Unknown.
  for (int i = 0; i < first_arg; ++i) {
    if (!dbus_message_iter_next(&iter)) return ThemePreference::Unknown;
  }
  if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) return ThemePreference::Unknown;
  return read_variant(&iter, 0);
}

DesktopThemeWatcher::DesktopThemeWatcher(std::function<void(ThemePreference)> on_change)
    : on_change_(std::move(on_change)) {
  // Started in the body, once the callback and the stop flag that run() uses are initialised.
  thread_ = std::thread([this] { run(); });
}

DesktopThemeWatcher::~DesktopThemeWatcher() {
  // The flag must be set before the join, or the polling loop would not end. The join also waits
  // for a callback or a portal call in progress.
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void DesktopThemeWatcher::run() {
  const std::string address = session_bus_address();
  if (address.empty()) return;
  DBusError error;
  dbus_error_init(&error);
  Connection c;
  c.conn = dbus_connection_open_private(address.c_str(), &error);
  if (c.conn == nullptr || !dbus_bus_register(c.conn, &error)) {
    dbus_error_free(&error);
    return;
  }
  // Losing the bus must not end the whole process; the loop below notices the disconnect and
  // leaves instead.
  dbus_connection_set_exit_on_disconnect(c.conn, FALSE);

  // Portal version 2 has ReadOne; older portals only Read (double variant).
  ThemePreference initial = call_read(c.conn, "ReadOne");
  // Also tried when ReadOne answered with no preference, which looks the same here as a failed
  // call.
  if (initial == ThemePreference::Unknown) initial = call_read(c.conn, "Read");
  if (initial != ThemePreference::Unknown && on_change_) on_change_(initial);

  // Only the portal's own signals for this one setting reach us: the bus
  // matches the sender against the service name's current owner.
  const std::string rule = std::string("type='signal',sender='") + kPortalService + "',path='" + kPortalPath +
                           "',interface='" + kSettingsInterface + "',member='SettingChanged',arg0='" + kNamespace +
                           "',arg1='" + kKey + "'";
  // Passing an error makes this wait for the bus's answer, so a refused rule is noticed here.
  dbus_bus_add_match(c.conn, rule.c_str(), &error);
  if (dbus_error_is_set(&error)) {
    dbus_error_free(&error);
    return;
  }
  while (!stop_.load()) {
    // The 100 ms timeout bounds how long an idle thread takes to see the stop flag. This call only
    // fills the queue; the inner loop empties it.
    if (!dbus_connection_read_write(c.conn, 100)) break;  // disconnected
    while (DBusMessage* msg = dbus_connection_pop_message(c.conn)) {
      if (dbus_message_is_signal(msg, kSettingsInterface, "SettingChanged") &&
          dbus_message_has_path(msg, kPortalPath)) {
        const char* ns = nullptr;
        const char* key = nullptr;
        DBusMessageIter iter;
        if (dbus_message_iter_init(msg, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING) {
          dbus_message_iter_get_basic(&iter, &ns);
          if (dbus_message_iter_next(&iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING)
            dbus_message_iter_get_basic(&iter, &key);
        }
        if (ns != nullptr && key != nullptr && std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
          const ThemePreference p = theme_from_portal_message(msg, 2);
          // Unlike the initial value, Unknown is passed on here, so going back to no preference is
          // reported too.
          if (on_change_) on_change_(p);
        }
      }
      // ns and key point into the message, so it is released only after they have been compared.
      dbus_message_unref(msg);
    }
  }
}

}  // namespace quillon
