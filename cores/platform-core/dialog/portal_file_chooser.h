#pragma once
// The desktop's own file chooser, reached through the XDG desktop portal's
// FileChooser interface on the D-Bus session bus. Each dialog runs on a
// thread of its own with a private bus connection: it sends OpenFile or
// SaveFile and waits for the Response signal of the portal's request object.
// The GUI thread only polls the outcome, never waits for it; a wake-up
// callback says when there is one to poll.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform-core/dialog/dialog_options.h"

struct DBusMessage;

namespace quillon {

// One file chooser request as the portal takes it.
struct PortalDialog {
  std::string parent_window;  // "x11:<hex window id>", or empty when unknown
  std::optional<std::string> title;
  std::optional<std::string> current_folder;
  std::vector<DialogFilter> filters;
  DialogRequest::Mode mode = DialogRequest::Mode::OpenFile;
  std::optional<std::string> current_name;  // SaveFile: the proposed file name
  std::string bus_address;                  // empty: the user's session bus
  bool operator==(const PortalDialog&) const = default;
};

// How a dialog ended. Unavailable: no file chooser could be asked at all (no
// session bus, nobody owns or can start the portal's name, or the portal has
// no FileChooser interface), known before any dialog showed; Failed: the
// chooser was asked and went wrong part-way.
struct FileDialogOutcome {
  enum class Kind : std::uint8_t { Failed, Cancelled, Chosen, Unavailable };
  Kind kind = Kind::Cancelled;
  std::string path;    // Chosen: a local path, never a URI
  std::string detail;  // Failed, Unavailable: what went wrong, in words for a notice
};

// Whether a D-Bus error name, as the bus or the portal answers a
// FileChooser call, means there is no file chooser to ask.
bool error_means_no_file_chooser(std::string_view error_name);

// The parent handle the portal expects for an X11 window id.
std::string x11_parent_window(unsigned long window_id);

// The dialog with the start folder, title and filters of `options` set
// (a folder given as an empty text is ignored).
PortalDialog apply_dialog_options(PortalDialog dialog, const DialogOptions& options);

// The object path the portal gives the request of a caller with this unique
// bus name and handle token.
std::string portal_request_path(std::string_view unique_name, std::string_view token);

// The OpenFile or SaveFile call for `dialog`; the caller owns the message.
DBusMessage* build_file_chooser_call(const PortalDialog& dialog, const std::string& handle_token);

// What a Request.Response signal reports: 0 with a URI is a choice, 1 the
// user cancelled, anything else (the interaction ended another way) failed.
FileDialogOutcome outcome_from_portal_response(DBusMessage* response);

class PendingFileDialog {
 public:
  // Starts the dialog at once; `waker` is called once, from the dialog's
  // thread, when the outcome is ready.
  PendingFileDialog(PortalDialog dialog, std::function<void()> waker);
  // A dialog still open is closed; the wait is bounded by the thread's poll
  // interval, since the thread never blocks on the bus for longer.
  ~PendingFileDialog();
  PendingFileDialog(const PendingFileDialog&) = delete;
  PendingFileDialog& operator=(const PendingFileDialog&) = delete;

  // The outcome once the dialog has ended, handed out once; never blocks.
  std::optional<FileDialogOutcome> poll();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Starts the dialog a request describes from a copy of `parent`, which
// carries the parent window and the bus to use.
std::unique_ptr<PendingFileDialog> start_native_dialog(const PortalDialog& parent, const DialogRequest& request,
                                                       std::function<void()> waker);

}  // namespace quillon
