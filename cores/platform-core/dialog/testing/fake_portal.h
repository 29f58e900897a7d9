#pragma once
// Test doubles for the file chooser client: a private D-Bus session bus of
// our own (a dbus-daemon with no activatable services), and a fake desktop
// portal on it that answers OpenFile and SaveFile as a test scripts it.
// The fake runs on a thread of its own with its own connection; its record is
// read under a lock from the test's thread.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform-core/dialog/dialog_options.h"

namespace quillon::testing {

// A dbus-daemon listening in a scratch folder, stopped when this goes away.
class PrivateBus {
 public:
  // Starts the daemon; `address()` is empty when that failed (no dbus-daemon).
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  std::string address_;
  std::string error_;
  pid_t pid_ = -1;
};

// One FileChooser call as the fake received it.
struct FakePortalCall {
  std::string method;  // "OpenFile" or "SaveFile"
  std::string sender;
  std::string parent_window;
  std::string title;
  std::string handle_token;
  std::optional<std::string> current_folder;
  std::optional<std::string> current_name;
  std::optional<bool> multiple;
  std::vector<DialogFilter> filters;  // patterns "*.ext" read back as "ext"
  std::string handle;                 // the request path the fake answered with
};

class FakePortal {
 public:
  enum class Script : std::uint8_t {
    Answer,    // answer every call at once with the scripted response
    Hold,      // answer only when answer_held() is called
    LeaveBus,  // drop off the bus instead of answering
    NoFileChooser,  // own the name but refuse every call as an unknown method,
                    // as a portal without a file chooser backend does
  };

  // Connects to the bus and owns the portal's name; `ok()` says whether it did.
  explicit FakePortal(const std::string& bus_address);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  bool ok() const { return ok_; }
  void set_script(Script script);
  // The Response the fake sends: code 0 with these URIs, 1 cancelled, 2 ended.
  void set_response(std::uint32_t code, std::vector<std::string> uris);
  // Before its own answer, the fake has another connection send a Response
  // with `uri` on the same request path, as anyone on the bus could.
  void set_forged_response(std::string uri);
  // Answers the calls held so far.
  void answer_held();

  // Waits until the fake has received `count` calls (or `count` Close calls).
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool wait_for_closes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::vector<FakePortalCall> calls();

 private:
  struct State;
  void run();

  std::shared_ptr<State> state_;
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace quillon::testing
