/*
 * Shows the desktop portal's file chooser over D-Bus, away from the caller's thread, and turns its
 * answer into a FileDialogOutcome. start_native_dialog merges the options into a PortalDialog for
 * a PendingFileDialog, whose thread runs run_dialog on a bus connection of its own. There the
 * portal is looked up, signals are subscribed to, the call is sent, and messages are dispatched
 * until the reply or on_bus_message gives an outcome or the stop flag is set. The result passes
 * through Shared under its mutex, and the owner collects it with poll(). Unavailable stands for a
 * missing bus or portal, Failed for later trouble.
 */
#include "platform-core/dialog/portal_file_chooser.h"

#include <dbus/dbus.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform-core/dialog/file_uri.h"
#include "platform-core/window/session_bus.h"

namespace quillon {

namespace {

constexpr const char* kFileChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kBusService = "org.freedesktop.DBus";
// How long the dialog's thread blocks on the bus at a time, so it notices a
// dropped dialog promptly.
constexpr int kPollIntervalMs = 50;
// The bus daemon answers its own questions at once; a second is plenty, and
// bounds how long "is there a portal?" may take.
constexpr int kBusQueryTimeoutMs = 1000;
// A portal the bus starts on demand gets this long to come up and answer.
constexpr int kActivationTimeoutMs = 5000;

// --- building the call ---

void append_string(DBusMessageIter* it, const std::string& text) {
  // libdbus wants the address of the value, which for a string is a pointer to the char pointer.
  // It copies the text, so a local is enough.
  const char* s = text.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
}

// Opens a dict entry {key: variant of `signature`} and hands the variant's
// iterator to `fill`.
template <typename Fill>
void append_option(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
  DBusMessageIter entry;
  DBusMessageIter variant;
  // Containers must be closed in the reverse order of opening. Only the variant needs a signature
  // here; the entry's types follow from the dict.
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  fill(&variant);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// A path as the portal takes it: bytes with a terminating NUL.
void append_path_bytes(DBusMessageIter* it, const std::string& path) {
  DBusMessageIter array;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "y", &array);
  const char* bytes = path.c_str();
  // The count includes the NUL that c_str() guarantees, so "/tmp" is sent as five bytes.
  dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &bytes, static_cast<int>(path.size() + 1));
  dbus_message_iter_close_container(it, &array);
}

// a(sa(us)): each filter as its label and glob patterns (kind 0).
void append_filters(DBusMessageIter* it, const std::vector<DialogFilter>& filters) {
  DBusMessageIter list;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(sa(us))", &list);
  // A filter "Text" with the extension "txt" is written as ("Text", [(0, "*.txt")]). The
  // extensions are expected without a leading dot, because "*." is put in front of them.
  for (const DialogFilter& filter : filters) {
    DBusMessageIter entry;
    DBusMessageIter patterns;
    dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
    append_string(&entry, filter.label);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "(us)", &patterns);
    for (const std::string& extension : filter.extensions) {
      DBusMessageIter pattern;
      dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
      const dbus_uint32_t glob = 0;
      dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &glob);
      append_string(&pattern, "*." + extension);
      dbus_message_iter_close_container(&patterns, &pattern);
    }
    dbus_message_iter_close_container(&entry, &patterns);
    dbus_message_iter_close_container(&list, &entry);
  }
  dbus_message_iter_close_container(it, &list);
}

// --- reading the response ---

// The first text of the variant `it` points at, when it holds an array of texts.
std::optional<std::string> first_uri(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_VARIANT) return std::nullopt;
  DBusMessageIter variant;
  dbus_message_iter_recurse(it, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING)
    return std::nullopt;
  DBusMessageIter array;
  dbus_message_iter_recurse(&variant, &array);
  // An empty array still reports a string element type, but its iterator has no current argument,
  // so it ends here as nullopt.
  if (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_STRING) return std::nullopt;
  const char* uri = nullptr;
  dbus_message_iter_get_basic(&array, &uri);
  // Copied because the pointer belongs to the message.
  return std::string(uri != nullptr ? uri : "");
}

FileDialogOutcome failed(std::string detail) {
  return FileDialogOutcome{FileDialogOutcome::Kind::Failed, {}, std::move(detail)};
}

FileDialogOutcome unavailable(std::string detail) {
  return FileDialogOutcome{FileDialogOutcome::Kind::Unavailable, {}, std::move(detail)};
}

// --- the dialog's thread ---

struct Connection {
  DBusConnection* conn = nullptr;
  ~Connection() {
    if (conn != nullptr) {
      dbus_connection_close(conn);
      dbus_connection_unref(conn);
    }
  }
};

// Keeps a DBusError initialised and freed in pairs. text() gives "name: message" when an error is
// set, or else the fallback.
struct ErrorText {
  DBusError error;
  ErrorText() { dbus_error_init(&error); }
  ~ErrorText() { dbus_error_free(&error); }
  std::string text(const char* fallback) const {
    if (!dbus_error_is_set(&error)) return fallback;
    return fmt::format("{}: {}", error.name != nullptr ? error.name : "error",
                       error.message != nullptr ? error.message : "");
  }
};

// What the bus filter learns while the dialog is open.
struct RequestWatch {
  std::string expected_handle;  // the request path the portal is expected to use
  std::string handle;           // the request path the portal answered with
  std::string portal_owner;     // the portal's unique bus name, from its answer
  std::optional<FileDialogOutcome> outcome;
};

bool text_equals(const char* a, const std::string& b) { return a != nullptr && b == a; }

// Runs inside dispatch on the dialog's thread, so it shares the watch with run_dialog without a
// lock.
DBusHandlerResult on_bus_message(DBusConnection*, DBusMessage* message, void* data) {
  auto* watch = static_cast<RequestWatch*>(data);
  // The first outcome stands; later signals cannot replace it.
  if (watch->outcome) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  if (dbus_message_is_signal(message, kRequestInterface, "Response")) {
    // Signals sent straight to us bypass the bus's match rules, so the sender
    // is checked here: only the portal that took our call may answer it.
    if (watch->portal_owner.empty() || !text_equals(dbus_message_get_sender(message), watch->portal_owner))
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const std::string& handle = watch->handle.empty() ? watch->expected_handle : watch->handle;
    if (!text_equals(dbus_message_get_path(message), handle)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    watch->outcome = outcome_from_portal_response(message);
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus_message_is_signal(message, kBusService, "NameOwnerChanged") &&
      text_equals(dbus_message_get_sender(message), kBusService)) {
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                               DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID))
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // Before the reply names an owner, the loss of any non-empty owner counts. The signal sent
    // when the bus starts the portal has an empty old owner and is passed over. Once the owner is
    // known, only the loss of that very connection ends the dialog.
    const bool was_ours = watch->portal_owner.empty() ? (old_owner != nullptr && *old_owner != '\0')
                                                      : text_equals(old_owner, watch->portal_owner);
    if (std::strcmp(name, kPortalService) == 0 && was_ours)
      watch->outcome = failed("the file chooser service left the bus");
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Process id and counter keep tokens apart between dialogs, for example "quillon_4242_1" and then
// "quillon_4242_2". The counter is atomic because dialogs may run on several threads. The token
// becomes part of an object path, so it may hold only letters, digits and '_'.
std::string next_handle_token() {
  static std::atomic<unsigned> counter{0};
  return fmt::format("quillon_{}_{}", static_cast<long>(::getpid()), counter.fetch_add(1) + 1);
}

// Tells the portal to close the dialog of a request we no longer wait for.
void close_request(DBusConnection* conn, const RequestWatch& watch) {
  // Both fields come from the portal's reply; before that there is no known request to close.
  if (watch.handle.empty() || watch.portal_owner.empty()) return;
  DBusMessage* close =
      dbus_message_new_method_call(watch.portal_owner.c_str(), watch.handle.c_str(), kRequestInterface, "Close");
  if (close == nullptr) return;
  dbus_message_set_no_reply(close, TRUE);
  dbus_connection_send(conn, close, nullptr);
  dbus_message_unref(close);
  // Sending only queues the message, and the connection is closed soon after, so without the flush
  // the Close might never leave.
  dbus_connection_flush(conn);
}

// Startable matters beyond the lookup: it selects the activation timeout for the call and makes a
// missing reply count as no portal.
enum class PortalPresence : std::uint8_t { Running, Startable, Absent };

// Asks the bus daemon one question about the portal's name; nullptr when it
// did not answer within the bus query timeout.
DBusMessage* ask_bus(DBusConnection* conn, const char* member, bool with_name) {
  DBusMessage* call = dbus_message_new_method_call(kBusService, "/org/freedesktop/DBus", kBusService, member);
  if (call == nullptr) return nullptr;
  if (with_name) {
    const char* name = kPortalService;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  }
  ErrorText error;
  // Blocks the dialog's thread, during which the stop flag is not looked at. An error reply also
  // comes back as nullptr. The caller owns the returned message and must unref it.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, call, kBusQueryTimeoutMs, &error.error);
  dbus_message_unref(call);
  return reply;
}

// Whether the portal runs now, or the bus would start it on the first call.
std::optional<PortalPresence> portal_presence(DBusConnection* conn) {
  DBusMessage* owner = ask_bus(conn, "NameHasOwner", true);
  // No answer is kept apart from Absent, so that the detail text can tell a silent bus from a
  // desktop without a portal.
  if (owner == nullptr) return std::nullopt;
  dbus_bool_t has_owner = FALSE;
  const bool read = dbus_message_get_args(owner, nullptr, DBUS_TYPE_BOOLEAN, &has_owner, DBUS_TYPE_INVALID);
  dbus_message_unref(owner);
  if (!read) return std::nullopt;
  if (has_owner) return PortalPresence::Running;

  DBusMessage* names = ask_bus(conn, "ListActivatableNames", false);
  if (names == nullptr) return std::nullopt;
  char** list = nullptr;
  int count = 0;
  bool startable = false;
  // The string array is allocated for the caller and must be freed, unlike single strings, which
  // stay in the message. If the list cannot be read, startable stays false and the portal counts
  // as absent.
  if (dbus_message_get_args(names, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, &count, DBUS_TYPE_INVALID)) {
    for (int i = 0; i < count; ++i) startable = startable || std::strcmp(list[i], kPortalService) == 0;
    dbus_free_string_array(list);
  }
  dbus_message_unref(names);
  return startable ? PortalPresence::Startable : PortalPresence::Absent;
}

FileDialogOutcome run_dialog(const PortalDialog& dialog, const std::atomic<bool>& stop) {
  const std::string address = dialog.bus_address.empty() ? session_bus_address() : dialog.bus_address;
  if (address.empty()) return unavailable("no D-Bus session bus");
  ErrorText error;
  Connection c;
  // A private connection is not shared with other libdbus users in the process, so this thread
  // alone dispatches it and may close it.
  c.conn = dbus_connection_open_private(address.c_str(), &error.error);
  if (c.conn == nullptr) return unavailable(error.text("cannot connect to the session bus"));
  // With exit on disconnect switched on, libdbus would end the whole process when the bus goes
  // away. Here that has to become an outcome instead.
  dbus_connection_set_exit_on_disconnect(c.conn, FALSE);
  // A connection opened by address must register before it can talk to other services; this also
  // gives it the unique name used below.
  if (!dbus_bus_register(c.conn, &error.error)) return unavailable(error.text("cannot register on the session bus"));

  const std::optional<PortalPresence> presence = portal_presence(c.conn);
  if (!presence) return unavailable("the session bus does not answer");
  if (*presence == PortalPresence::Absent) return unavailable("no desktop portal is running");
  const bool starting = *presence == PortalPresence::Startable;

  const char* unique_name = dbus_bus_get_unique_name(c.conn);
  const std::string token = next_handle_token();
  RequestWatch watch;
  watch.expected_handle = portal_request_path(unique_name != nullptr ? unique_name : "", token);
  // The filter holds a pointer to the local `watch`, so each return from here on must remove it
  // first.
  if (!dbus_connection_add_filter(c.conn, on_bus_message, &watch, nullptr)) return failed("out of memory");

  const std::string response_rule =
      fmt::format("type='signal',sender='{}',interface='{}',member='Response'", kPortalService, kRequestInterface);
  const std::string owner_rule =
      fmt::format("type='signal',sender='{}',interface='{}',member='NameOwnerChanged',arg0='{}'", kBusService,
                  kBusService, kPortalService);
  // Both rules are set before the call is sent, so neither a quick response nor a vanishing portal
  // slips by in between. Passing an error makes libdbus wait for the bus to accept the rule.
  dbus_bus_add_match(c.conn, response_rule.c_str(), &error.error);
  // libdbus expects an unset error on entry, so the second rule is tried only after the first
  // succeeded.
  if (!dbus_error_is_set(&error.error)) dbus_bus_add_match(c.conn, owner_rule.c_str(), &error.error);
  if (dbus_error_is_set(&error.error)) {
    FileDialogOutcome outcome = failed(error.text("cannot watch the file chooser"));
    dbus_connection_remove_filter(c.conn, on_bus_message, &watch);
    return outcome;
  }

  DBusMessage* call = build_file_chooser_call(dialog, token);
  DBusPendingCall* pending = nullptr;
  // The pending call is checked as well, because libdbus can report success and still leave it
  // null when the connection is already down.
  const bool sent = call != nullptr &&
                    dbus_connection_send_with_reply(c.conn, call, &pending,
                                                    starting ? kActivationTimeoutMs : DBUS_TIMEOUT_USE_DEFAULT) &&
                    pending != nullptr;
  // Drops only our reference; libdbus keeps its own while the message is queued.
  if (call != nullptr) dbus_message_unref(call);
  if (!sent) {
    dbus_connection_remove_filter(c.conn, on_bus_message, &watch);
    return failed("cannot send the file chooser request");
  }

  std::optional<FileDialogOutcome> outcome;
  // The stop flag is looked at between dispatches, so a dropped dialog is noticed after about one
  // poll interval.
  while (!outcome && !stop.load()) {
    if (!dbus_connection_read_write_dispatch(c.conn, kPollIntervalMs)) {
      outcome = failed("the session bus went away");
      break;
    }
    if (pending != nullptr && dbus_pending_call_get_completed(pending)) {
      // The stolen reply is ours to unref. Clearing `pending` keeps the cleanup after the loop
      // from releasing it twice.
      DBusMessage* reply = dbus_pending_call_steal_reply(pending);
      dbus_pending_call_unref(pending);
      pending = nullptr;
      if (reply == nullptr) {
        outcome = failed("no answer from the file chooser");
        break;
      }
      ErrorText reply_error;
      const char* handle = nullptr;
      // True for any error reply, including the NoReply error that libdbus makes up itself when
      // the timeout runs out.
      if (dbus_set_error_from_message(&reply_error.error, reply)) {
        const std::string name = reply_error.error.name != nullptr ? reply_error.error.name : "";
        // A portal the bus was to start and that never answered is no portal.
        const bool none = error_means_no_file_chooser(name) || (starting && name == DBUS_ERROR_NO_REPLY);
        outcome = none ? unavailable(reply_error.text("no file chooser"))
                       : failed(reply_error.text("the file chooser refused the request"));
      } else if (!dbus_message_get_args(reply, &reply_error.error, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID)) {
        outcome = failed(reply_error.text("the file chooser's answer is malformed"));
      } else {
        // Copied before the reply is released. A dispatch call handles at most one message, so
        // handle and owner are in place before a Response queued behind this reply reaches the
        // filter.
        watch.handle = handle;
        const char* sender = dbus_message_get_sender(reply);
        watch.portal_owner = sender != nullptr ? sender : "";
      }
      dbus_message_unref(reply);
    }
    // Comes after the reply handling, so an outcome from the filter wins over one set from the
    // reply in the same pass.
    if (watch.outcome) outcome = std::move(watch.outcome);
  }
  // The loop can end with the reply still outstanding, either on a stop or because the portal left
  // the bus.
  if (pending != nullptr) {
    dbus_pending_call_cancel(pending);
    dbus_pending_call_unref(pending);
  }
  // Only the stop flag ends the loop without an outcome, so this is the case where a dialog may
  // still be on screen.
  if (!outcome) close_request(c.conn, watch);
  dbus_connection_remove_filter(c.conn, on_bus_message, &watch);
  return outcome ? std::move(*outcome) : failed("the dialog was dropped");
}

}  // namespace

// Separates "there is no file chooser" from "it refused": run_dialog reports these names as
// Unavailable and others, such as AccessDenied, as Failed.
bool error_means_no_file_chooser(std::string_view error_name) {
  static constexpr std::string_view kNoChooser[] = {
      DBUS_ERROR_SERVICE_UNKNOWN, DBUS_ERROR_NAME_HAS_NO_OWNER, DBUS_ERROR_UNKNOWN_METHOD,
      DBUS_ERROR_UNKNOWN_INTERFACE, DBUS_ERROR_UNKNOWN_OBJECT,
  };
  for (const std::string_view name : kNoChooser) {
    if (error_name == name) return true;
  }
  // The bus could not start the portal it knows of.
  return error_name.starts_with("org.freedesktop.DBus.Error.Spawn.");
}

// Lower-case hex without "0x": window 255 gives "x11:ff".
std::string x11_parent_window(unsigned long window_id) { return fmt::format("x11:{:x}", window_id); }

// Options that are set replace the dialog's own title and folder, and unset ones leave them alone.
// Filters are added behind those already there.
PortalDialog apply_dialog_options(PortalDialog dialog, const DialogOptions& options) {
  if (options.directory && !options.directory->empty()) dialog.current_folder = *options.directory;
  if (options.title) dialog.title = *options.title;
  for (const DialogFilter& filter : options.filters) dialog.filters.push_back(filter);
  return dialog;
}

// Foretells the path the portal derives from the caller's bus name and token: ":1.42" with token
// "t1" ends in "/request/1_42/t1". Only leading colons are dropped, and dots become '_' because
// object paths do not allow them.
std::string portal_request_path(std::string_view unique_name, std::string_view token) {
  std::string sender;
  for (const char c : unique_name) {
    if (c == ':' && sender.empty()) continue;
    sender.push_back(c == '.' ? '_' : c);
  }
  return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

// The caller owns the returned message and must unref it; it is nullptr when no message could be
// made.
DBusMessage* build_file_chooser_call(const PortalDialog& dialog, const std::string& handle_token) {
  const bool save = dialog.mode == DialogRequest::Mode::SaveFile;
  DBusMessage* call =
      dbus_message_new_method_call(kPortalService, kPortalPath, kFileChooserInterface, save ? "SaveFile" : "OpenFile");
  if (call == nullptr) return nullptr;
  DBusMessageIter args;
  dbus_message_iter_init_append(call, &args);
  append_string(&args, dialog.parent_window);
  // Parent and title are positional arguments, so they are sent even when empty. The settings in
  // the dict below can simply be left out.
  append_string(&args, dialog.title.value_or(""));
  DBusMessageIter options;
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
  append_option(&options, "handle_token", "s", [&](DBusMessageIter* v) { append_string(v, handle_token); });
  append_option(&options, "modal", "b", [](DBusMessageIter* v) {
    // The variable must be a dbus_bool_t, which is four bytes wide; libdbus would read beyond a
    // C++ bool.
    const dbus_bool_t yes = TRUE;
    dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes);
  });
  if (!save) {
    append_option(&options, "multiple", "b", [](DBusMessageIter* v) {
      const dbus_bool_t no = FALSE;
      dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &no);
    });
  }
  if (!dialog.filters.empty())
    append_option(&options, "filters", "a(sa(us))", [&](DBusMessageIter* v) { append_filters(v, dialog.filters); });
  if (dialog.current_folder)
    append_option(&options, "current_folder", "ay",
                  [&](DBusMessageIter* v) { append_path_bytes(v, *dialog.current_folder); });
  if (save && dialog.current_name)
    append_option(&options, "current_name", "s", [&](DBusMessageIter* v) { append_string(v, *dialog.current_name); });
  dbus_message_iter_close_container(&args, &options);
  return call;
}

// Expects a number followed by a dict of results. Code 0 goes on to the URI, 1 means the user
// cancelled, and any other code is a failure.
FileDialogOutcome outcome_from_portal_response(DBusMessage* response) {
  DBusMessageIter it;
  if (response == nullptr || !dbus_message_iter_init(response, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
    return failed("malformed response");
  dbus_uint32_t code = 0;
  dbus_message_iter_get_basic(&it, &code);
  if (code == 1) return FileDialogOutcome{FileDialogOutcome::Kind::Cancelled, {}, {}};
  if (code != 0) return failed(fmt::format("the file chooser ended with response {}", code));

  std::optional<std::string> uri;
  // A missing dict is not treated as malformed; `uri` just stays unset.
  if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
    DBusMessageIter results;
    dbus_message_iter_recurse(&it, &results);
    // Past the last entry the argument type is no longer a dict entry, which ends the loop.
    while (dbus_message_iter_get_arg_type(&results) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter entry;
      dbus_message_iter_recurse(&results, &entry);
      const char* key = nullptr;
      if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&entry, &key);
        // The step to the next argument moves the iterator from the key to its variant, which is
        // where first_uri expects it.
        if (key != nullptr && std::strcmp(key, "uris") == 0 && dbus_message_iter_next(&entry)) uri = first_uri(&entry);
      }
      dbus_message_iter_next(&results);
    }
  }
  // Success without a URI, for instance an empty "uris" array, is taken as a cancel because there
  // is nothing to open.
  if (!uri) return FileDialogOutcome{FileDialogOutcome::Kind::Cancelled, {}, {}};
  std::optional<std::string> path = path_from_file_uri(*uri);
  if (!path) return failed(fmt::format("not a local file: {}", *uri));
  return FileDialogOutcome{FileDialogOutcome::Kind::Chosen, std::move(*path), {}};
}

// Held jointly by the owner and the thread. The mutex guards `outcome`; `stop` is atomic because
// run_dialog reads it without the lock.
struct PendingFileDialog::Shared {
  std::mutex mutex;
  std::optional<FileDialogOutcome> outcome;
  std::atomic<bool> stop{false};
};

PendingFileDialog::PendingFileDialog(PortalDialog dialog, std::function<void()> waker)
    : shared_(std::make_shared<Shared>()) {
  // Must run before libdbus is used from several threads; repeated calls do no harm.
  dbus_threads_init_default();
  // The lambda captures the shared state and its own copies, not `this`, so the thread does not
  // touch the object itself.
  thread_ = std::thread([shared = shared_, dialog = std::move(dialog), waker = std::move(waker)] {
    FileDialogOutcome outcome = run_dialog(dialog, shared->stop);
    // A dropped dialog stores nothing and does not call the waker.
    if (shared->stop.load()) return;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->outcome = std::move(outcome);
    }
    // Called on the dialog's thread, after the outcome is stored and the lock released, so a waker
    // that polls at once finds the result and does not deadlock.
    if (waker) waker();
  });
}

// Sets the flag before joining, or the join would last as long as the dialog stays open. The wait
// is longer while a bus query is blocking. The waker must not destroy this object, since the
// thread would then be joining itself.
PendingFileDialog::~PendingFileDialog() {
  shared_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

std::optional<FileDialogOutcome> PendingFileDialog::poll() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // Takes the outcome out, so it is handed over once; nullopt means not finished yet or already
  // collected.
  return std::exchange(shared_->outcome, std::nullopt);
}

// `parent` serves as a template: its window, bus address and preset filters carry over, while the
// mode comes from the request. The default name is set only when saving, since an open dialog has
// no name to propose.
std::unique_ptr<PendingFileDialog> start_native_dialog(const PortalDialog& parent, const DialogRequest& request,
                                                       std::function<void()> waker) {
  PortalDialog dialog = apply_dialog_options(parent, request.options);
  dialog.mode = request.mode;
  if (request.mode == DialogRequest::Mode::SaveFile) dialog.current_name = request.default_name;
  return std::make_unique<PendingFileDialog>(std::move(dialog), std::move(waker));
}

}  // namespace quillon
