/*
 * Provides the bus and the scripted portal that the file chooser tests talk to. PrivateBus writes
 * a configuration, launches a dbus-daemon through the shell and keeps its address and process id.
 * FakePortal takes the portal's name and then runs a loop on its own thread: it reads calls,
 * replies with a request handle, records them, and in a second step sends the Response signals the
 * script allows. Test and loop meet in State, whose script and records are guarded by one mutex.
 * The D-Bus connection belongs to the loop from the thread's start until it is joined.
 */
#include "platform-core/dialog/testing/fake_portal.h"

#include <dbus/dbus.h>
#include <fmt/format.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform-core/dialog/portal_file_chooser.h"

namespace quillon::testing {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// Session-bus rules without service directories: nothing can be activated,
// so a name nobody owns stays unknown.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Reads up to a newline, which is dropped, or to the end of the stream. A stream with nothing left
// gives an empty line, which the caller takes as a failed start.
std::string read_line(FILE* f) {
  std::string line;
  int c = 0;
  while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  return line;
}

// Does not advance the iterator. The text libdbus hands out belongs to the message, so it is
// copied into the returned string; an argument of another type reads as empty.
std::string read_string(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING) return {};
  const char* s = nullptr;
  dbus_message_iter_get_basic(it, &s);
  return s != nullptr ? s : "";
}

// Walks an array of (label, patterns) structs, where each pattern is itself a (kind, text) struct.
// The iterator passed in must already stand inside the option's variant.
void read_filters(DBusMessageIter* variant, std::vector<DialogFilter>& out) {
  if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_ARRAY) return;
  DBusMessageIter list;
  dbus_message_iter_recurse(variant, &list);
  while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&list, &entry);
    DialogFilter filter;
    filter.label = read_string(&entry);
    dbus_message_iter_next(&entry);
    DBusMessageIter patterns;
    dbus_message_iter_recurse(&entry, &patterns);
    while (dbus_message_iter_get_arg_type(&patterns) == DBUS_TYPE_STRUCT) {
      DBusMessageIter pattern;
      dbus_message_iter_recurse(&patterns, &pattern);
      dbus_message_iter_next(&pattern);  // kind 0: a glob
      std::string glob = read_string(&pattern);
      // `*.pcap` is stored as `pcap`, so that a test can compare with the DialogFilter it started
      // from. Other patterns stay as they came.
      if (glob.starts_with("*.")) glob.erase(0, 2);
      filter.extensions.push_back(glob);
      dbus_message_iter_next(&patterns);
    }
    out.push_back(std::move(filter));
    dbus_message_iter_next(&list);
  }
}

// Reads the parent window, the title and then the options dictionary. When the arguments end
// early, the fields read so far are returned and the rest stay empty.
FakePortalCall read_call(DBusMessage* message) {
  FakePortalCall call;
  call.method = dbus_message_get_member(message);
  call.sender = dbus_message_get_sender(message);
  DBusMessageIter it;
  if (!dbus_message_iter_init(message, &it)) return call;
  call.parent_window = read_string(&it);
  dbus_message_iter_next(&it);
  call.title = read_string(&it);
  dbus_message_iter_next(&it);
  if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return call;
  DBusMessageIter options;
  dbus_message_iter_recurse(&it, &options);
  while (dbus_message_iter_get_arg_type(&options) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&options, &entry);
    const std::string key = read_string(&entry);
    dbus_message_iter_next(&entry);
    DBusMessageIter value;
    // Option values are wrapped in variants, so one more step inwards is needed before the type
    // can be checked.
    dbus_message_iter_recurse(&entry, &value);
    if (key == "handle_token") {
      call.handle_token = read_string(&value);
    } else if (key == "current_name") {
      call.current_name = read_string(&value);
    } else if (key == "multiple" && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_BOOLEAN) {
      // libdbus writes a 32-bit dbus_bool_t; reading into a plain bool would overrun it.
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(&value, &b);
      call.multiple = b != FALSE;
    } else if (key == "current_folder" && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_ARRAY) {
      DBusMessageIter bytes;
      dbus_message_iter_recurse(&value, &bytes);
      const char* data = nullptr;
      int n = 0;
      dbus_message_iter_get_fixed_array(&bytes, &data, &n);
      std::string folder(data, static_cast<std::size_t>(n));
      // The folder travels as a byte array ending in a NUL, which is taken off so that the text
      // compares equal to an ordinary path.
      if (!folder.empty() && folder.back() == '\0') folder.pop_back();
      call.current_folder = folder;
    } else if (key == "filters") {
      read_filters(&value, call.filters);
    }
    dbus_message_iter_next(&options);
  }
  return call;
}

// Builds a Response with a code and a results dictionary; the caller must unref it. Addressing it
// to `destination` sends it to that one client instead of broadcasting it.
DBusMessage* response_signal(const std::string& path, const std::string& destination, std::uint32_t code,
                             const std::vector<std::string>& uris) {
  DBusMessage* signal = dbus_message_new_signal(path.c_str(), kRequest, "Response");
  dbus_message_set_destination(signal, destination.c_str());
  DBusMessageIter args;
  dbus_message_iter_init_append(signal, &args);
  const dbus_uint32_t c = code;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &c);
  DBusMessageIter results;
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &results);
  // With no URIs the dictionary stays empty, which is how a test gets code 0 without a file.
  if (!uris.empty()) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter list;
    const char* key = "uris";
    dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
    for (const std::string& uri : uris) {
      const char* s = uri.c_str();
      dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &s);
    }
    // Containers must be closed in the reverse order of opening, innermost first.
    dbus_message_iter_close_container(&variant, &list);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&results, &entry);
  }
  dbus_message_iter_close_container(&args, &results);
  return signal;
}

// A private connection is not shared with other libdbus users in the process, so the fake, the
// forger and the client under test each get a unique name of their own. Returns null on failure.
DBusConnection* connect_private(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* conn = dbus_connection_open_private(address.c_str(), &error);
  if (conn != nullptr && !dbus_bus_register(conn, &error)) {
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    conn = nullptr;
  }
  // Keeps libdbus from ending the whole test process when this connection is lost.
  if (conn != nullptr) dbus_connection_set_exit_on_disconnect(conn, FALSE);
  dbus_error_free(&error);
  return conn;
}

// Clears the caller's pointer, so a second close does nothing and the portal's loop can see that
// its connection is gone. The flush sends out queued messages first.
void close_connection(DBusConnection*& conn) {
  if (conn == nullptr) return;
  dbus_connection_flush(conn);
  dbus_connection_close(conn);
  dbus_connection_unref(conn);
  conn = nullptr;
}

}  // namespace

PrivateBus::PrivateBus() {
  // mkdtemp fills in the X characters in place, so this has to be a writable array.
  char pattern[] = "/tmp/quillon-bus-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = pattern;
  const std::string config = dir_ + "/bus.conf";
  // The temporary stream is closed at the end of this statement, so the configuration is fully on
  // disk before the daemon reads it.
  std::ofstream(config) << fmt::format(fmt::runtime(kBusConfig), dir_);
  const std::string command =
      fmt::format("dbus-daemon --config-file='{}' --fork --print-address=1 --print-pid=1 2>&1", config);
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) {
    error_ = "cannot run dbus-daemon";
    return;
  }
  const std::string address = read_line(out);
  const std::string pid = read_line(out);
  ::pclose(out);
  if (!address.starts_with("unix:") || pid.empty()) {
    error_ = "dbus-daemon did not start: " + address;
    return;
  }
  address_ = address;
  pid_ = static_cast<pid_t>(std::stol(pid));
}

PrivateBus::~PrivateBus() {
  // The check matters because `pid_` is -1 when no daemon started, and kill with -1 would signal
  // every process the user may signal.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

struct FakePortal::State {
  std::string address;
  std::mutex mutex;
  std::condition_variable changed;
  Script script = Script::Answer;
  std::uint32_t code = 1;
  std::vector<std::string> uris;
  std::optional<std::string> forged_uri;
  std::vector<FakePortalCall> calls;
  // Also the index of the first unanswered entry in `calls`, so it must not exceed the size of
  // that list.
  std::size_t answered = 0;  // calls answered so far
  bool answer_held = false;
  std::size_t closes = 0;
  std::atomic<bool> stop{false};
  DBusConnection* conn = nullptr;
};

FakePortal::FakePortal(const std::string& bus_address) : state_(std::make_shared<State>()) {
  // The fake and the client under test use libdbus from different threads of one process, so its
  // locking has to be set up first.
  dbus_threads_init_default();
  state_->address = bus_address;
  state_->conn = connect_private(bus_address);
  if (state_->conn == nullptr) return;
  DBusError error;
  dbus_error_init(&error);
  // Without queueing, a name that is already taken is reported at once, and `ok()` stays false
  // instead of the fake waiting in line.
  const int owned = dbus_bus_request_name(state_->conn, kPortalService, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
  dbus_error_free(&error);
  if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    close_connection(state_->conn);
    return;
  }
  ok_ = true;
  // Started last, since the loop uses the connection without a lock and relies on it being ready.
  thread_ = std::thread([this] { run(); });
}

FakePortal::~FakePortal() {
  state_->stop.store(true);
  // The join has to come before the close, because the loop still uses the connection. It is
  // short: an idle loop wakes about every 20 ms to look at `stop`.
  if (thread_.joinable()) thread_.join();
  close_connection(state_->conn);
}

void FakePortal::set_script(Script script) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->script = script;
}

void FakePortal::set_response(std::uint32_t code, std::vector<std::string> uris) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->code = code;
  state_->uris = std::move(uris);
}

void FakePortal::set_forged_response(std::string uri) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->forged_uri = std::move(uri);
}

void FakePortal::answer_held() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Nothing is signalled here; the loop notices the flag on its next pass. The flag stays set, so
  // calls that arrive later under Hold are answered too.
  state_->answer_held = true;
}

bool FakePortal::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The count is a total since construction, and the condition is tested before sleeping, so calls
  // that came in earlier are not missed. False means the timeout ran out.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->calls.size() >= count; });
}

bool FakePortal::wait_for_closes(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->closes >= count; });
}

std::vector<FakePortalCall> FakePortal::calls() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Returns a copy, so the test can inspect it while the thread goes on recording.
  return state_->calls;
}

void FakePortal::run() {
  State& s = *state_;
  DBusConnection* forger = nullptr;
  while (!s.stop.load() && s.conn != nullptr) {
    // Waits at most 20 ms for traffic, which bounds how late a stop or a changed script is seen.
    // It returns false once the connection is lost.
    if (!dbus_connection_read_write(s.conn, 20)) break;
    while (DBusMessage* message = dbus_connection_pop_message(s.conn)) {
      const bool chooser_call = dbus_message_is_method_call(message, kFileChooser, "OpenFile") ||
                                dbus_message_is_method_call(message, kFileChooser, "SaveFile");
      bool refuse = false;
      {
        // The lock is released again before anything is sent; the branches below take the same
        // mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(s.mutex);
        refuse = s.script == Script::NoFileChooser;
      }
      // A refused call is not recorded, so it neither counts for wait_for_calls nor receives a
      // Response later.
      if (chooser_call && refuse) {
        DBusMessage* error = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "No such interface");
        dbus_connection_send(s.conn, error, nullptr);
        dbus_message_unref(error);
      } else if (chooser_call && dbus_message_has_path(message, kPortalPath)) {
        FakePortalCall call = read_call(message);
        call.handle = portal_request_path(call.sender, call.handle_token);
        DBusMessage* reply = dbus_message_new_method_return(message);
        const char* handle = call.handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
        // The reply is queued before any Response for this call on the same connection, so the
        // client learns its handle first.
        dbus_connection_send(s.conn, reply, nullptr);
        dbus_message_unref(reply);
        std::lock_guard<std::mutex> lock(s.mutex);
        // The move comes after the reply is built, because `handle` pointed into this record until
        // then.
        s.calls.push_back(std::move(call));
        s.changed.notify_all();
      } else if (dbus_message_is_method_call(message, kRequest, "Close")) {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.closes;
        s.changed.notify_all();
      }
      dbus_message_unref(message);
    }

    // Answer what the script says may be answered now.
    std::vector<FakePortalCall> to_answer;
    // The script's state is copied under the lock, so the sending below works on one consistent
    // snapshot and does not hold up the test's thread.
    Script script;
    std::uint32_t code;
    std::vector<std::string> uris;
    std::optional<std::string> forged;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      script = s.script;
      code = s.code;
      uris = s.uris;
      forged = s.forged_uri;
      const bool now = script != Script::Hold || s.answer_held;
      if (now) {
        // Takes the calls not answered yet: with three recorded and two answered, the third is
        // copied and `answered` becomes 3, so no call is answered twice.
        to_answer.assign(s.calls.begin() + static_cast<std::ptrdiff_t>(s.answered), s.calls.end());
        s.answered = s.calls.size();
      }
    }
    for (const FakePortalCall& call : to_answer) {
      if (script == Script::LeaveBus) {
        // This sets the connection to null, which also ends the outer loop. The handle reply is
        // flushed on the way out, so the client sees the portal vanish after accepting the
        // request.
        close_connection(s.conn);
        break;
      }
      if (forged) {
        // The bus itself stamps the sender on each message, so a Response from a different sender
        // needs a second real connection. It is opened on first use and kept for later calls.
        if (forger == nullptr) forger = connect_private(s.address);
        if (forger != nullptr) {
          DBusMessage* fake = response_signal(call.handle, call.sender, 0, {*forged});
          dbus_connection_send(forger, fake, nullptr);
          dbus_message_unref(fake);
          // Flushed before the genuine signal is even built, so that the forgery goes out first.
          dbus_connection_flush(forger);
        }
      }
      DBusMessage* signal = response_signal(call.handle, call.sender, code, uris);
      dbus_connection_send(s.conn, signal, nullptr);
      dbus_message_unref(signal);
      dbus_connection_flush(s.conn);
    }
  }
  close_connection(forger);
}

}  // namespace quillon::testing
