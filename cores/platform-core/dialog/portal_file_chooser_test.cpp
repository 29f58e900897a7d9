/*
 * Runs the file chooser client against a fake portal on a private bus and checks both sides of the
 * talk: the call the portal received and the outcome the client hands back. Each bus test scripts
 * the portal, starts a dialog, then polls until it ends. The script and response have to be set
 * before the dialog starts, because the portal's own thread may answer as soon as the call
 * arrives. Two plain tests need no bus and check the error table and the text helpers.
 */
#include "platform-core/dialog/portal_file_chooser.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform-core/dialog/testing/fake_portal.h"

namespace quillon {
namespace {

using Outcome = FileDialogOutcome::Kind;
using testing::FakePortal;
using testing::PrivateBus;

// Polls like a frame loop would, until the dialog ends or five seconds pass.
std::optional<FileDialogOutcome> poll_until_done(PendingFileDialog& dialog) {
  // The deadline turns a dialog that never ends into an empty result, so the caller's ASSERT fails
  // instead of the run hanging.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto outcome = dialog.poll()) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// googletest builds a fresh fixture for each test, so the bus is new and `wakes_` starts at zero.
// Dialogs are locals of the test body and are gone before these members, which the waker's
// captured `this` depends on.
class PortalFileChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without a working dbus-daemon
    // reports skipped tests, not failures.
    if (bus_.address().empty()) GTEST_SKIP() << "no private session bus: " << bus_.error();
    parent_.bus_address = bus_.address();
    parent_.parent_window = x11_parent_window(0x4a00007);
  }
  std::unique_ptr<PendingFileDialog> start(const DialogRequest& request) {
    // The waker runs on the dialog's thread while the test reads the count, hence the atomic.
    return start_native_dialog(parent_, request, [this] { wakes_.fetch_add(1); });
  }

  PrivateBus bus_;
  PortalDialog parent_;
  std::atomic<int> wakes_{0};
};

DialogRequest open_request() {
  DialogRequest request;
  request.options = set_dialog_title({}, "Open USB Capture");
  request.options = set_dialog_directory(request.options, "/home/ana/captures");
  // The filter call returns a variant; std::get throws if it holds something other than options,
  // so a rejected filter stops the test here.
  request.options = std::get<DialogOptions>(
      add_extension_filter(request.options, "USB Captures", {"cap", "pcap", "pcapng", "qtrace"}));
  return request;
}

TEST_F(PortalFileChooser, OpenFileReturnsTheDecodedPathOfTheChosenUri) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  // Without Hold the fake would answer at once, and the checks on a dialog that is still open
  // would race with the outcome.
  portal.set_script(FakePortal::Script::Hold);
  portal.set_response(0, {"file:///home/ana/USB%20Logs/%C3%BCber%20%E6%8D%95%E8%8E%B7.pcapng"});

  auto dialog = start(open_request());
  // Once the call has been recorded, the dialog is known to be waiting on the portal, so the poll
  // below is timed in the state it is meant for.
  ASSERT_TRUE(portal.wait_for_calls(1));
  // Open while the user chooses: polling finds nothing and returns at once.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(dialog->poll());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
  EXPECT_EQ(wakes_.load(), 0);

  portal.answer_held();
  const auto outcome = poll_until_done(*dialog);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, Outcome::Chosen) << outcome->detail;
  // The percent escapes must come back as raw bytes: `USB%20Logs` becomes `USB Logs`. The literal
  // is split because a hex escape would otherwise swallow the `b` that follows it.
  EXPECT_EQ(outcome->path,
            "/home/ana/USB Logs/\xC3\xBC"
            "ber \xE6\x8D\x95\xE8\x8E\xB7.pcapng");
  EXPECT_EQ(wakes_.load(), 1);
  EXPECT_FALSE(dialog->poll());  // handed out once

  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_EQ(calls[0].parent_window, "x11:4a00007");
  EXPECT_EQ(calls[0].title, "Open USB Capture");
  EXPECT_EQ(calls[0].current_folder, "/home/ana/captures");
  // `multiple` is an optional, so this comparison also fails when the option was not sent: it has
  // to be present and false.
  EXPECT_EQ(calls[0].multiple, false);
  EXPECT_FALSE(calls[0].current_name);
  ASSERT_EQ(calls[0].filters.size(), 1u);
  EXPECT_EQ(calls[0].filters[0], (DialogFilter{"USB Captures", {"cap", "pcap", "pcapng", "qtrace"}}));
  EXPECT_FALSE(calls[0].handle_token.empty());
}

TEST_F(PortalFileChooser, SaveFileProposesTheNameAndCancelYieldsNothing) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  // Code 1 is a cancel. The script stays at its default, Answer, so the portal responds without
  // being prompted.
  portal.set_response(1, {});

  DialogRequest request;
  request.options = set_dialog_title({}, "Export Capture Summary (Markdown)");
  request.options = std::get<DialogOptions>(add_extension_filter(request.options, "Markdown", {"md"}));
  request.mode = DialogRequest::Mode::SaveFile;
  request.default_name = "USB-Live-Capture-summary.md";
  auto dialog = start(request);

  const auto outcome = poll_until_done(*dialog);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, Outcome::Cancelled);
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SaveFile");
  EXPECT_EQ(calls[0].current_name, "USB-Live-Capture-summary.md");
  EXPECT_FALSE(calls[0].current_folder);  // none given: the chooser picks
  // Unlike the OpenFile check, this tests for absence: a SaveFile call must not carry `multiple`
  // at all, and even a value of false would fail.
  EXPECT_FALSE(calls[0].multiple);
}

TEST_F(PortalFileChooser, ResponsesThatAreNotAUsableChoice) {
  struct Case {
    std::uint32_t code;
    std::vector<std::string> uris;
    Outcome expected;
  } cases[] = {
      {0, {}, Outcome::Cancelled},                           // success without a file
      {2, {}, Outcome::Failed},                              // ended some other way
      {0, {"https://example.org/a.pcap"}, Outcome::Failed},  // never passed on as a path
      {0, {"file:///tmp/first.csv", "file:///tmp/second.csv"}, Outcome::Chosen},
  };
  // Each pass has its own portal. The dialog is destroyed first, then the portal, which gives up
  // the bus name so that the next pass can own it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FakePortal portal(bus_.address());
    ASSERT_TRUE(portal.ok());
    portal.set_response(c.code, c.uris);
    auto dialog = start(open_request());
    const auto outcome = poll_until_done(*dialog);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, c.expected) << outcome->detail;
    if (c.expected == Outcome::Chosen) {
      // Two URIs arrived, and the first one is the path reported.
      EXPECT_EQ(outcome->path, "/tmp/first.csv");
    }
  }
}

TEST_F(PortalFileChooser, IgnoresAResponseFromAnotherSender) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  // The forged signal has the right path, code and destination, and differs in its sender. A
  // client that matched on the path alone would report forged.pcap.
  portal.set_forged_response("file:///tmp/forged.pcap");
  portal.set_response(0, {"file:///tmp/real.pcap"});
  auto dialog = start(open_request());
  const auto outcome = poll_until_done(*dialog);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, Outcome::Chosen);
  EXPECT_EQ(outcome->path, "/tmp/real.pcap");
}

// "No file chooser here" is told apart from a chooser that failed, and
// quickly: the window falls back to a typed path on the one and shows a
// notice on the other.
TEST_F(PortalFileChooser, NoPortalIsUnavailableAndKnownWithinASecond) {
  // The one-second limit is separate from the five seconds of polling, so a slow result still
  // comes back and can be examined. EXPECT is used since ASSERT cannot return from a lambda that
  // yields a value.
  const auto quickly = [](PendingFileDialog& dialog) {
    const auto started = std::chrono::steady_clock::now();
    auto outcome = poll_until_done(dialog);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    return outcome;
  };
  {
    auto dialog = start(open_request());  // nobody owns the portal's name
    const auto outcome = quickly(*dialog);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Outcome::Unavailable);
    EXPECT_EQ(outcome->detail, "no desktop portal is running");
    // Checked in the first block, while the fixture's count can come from just one dialog.
    EXPECT_EQ(wakes_.load(), 1);
  }
  {
    FakePortal portal(bus_.address());  // a portal without a file chooser
    ASSERT_TRUE(portal.ok());
    portal.set_script(FakePortal::Script::NoFileChooser);
    auto dialog = start(open_request());
    const auto outcome = quickly(*dialog);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Outcome::Unavailable);
    // The detail has to carry the D-Bus error name, which here comes from the fake's refusal.
    EXPECT_NE(outcome->detail.find("UnknownMethod"), std::string::npos) << outcome->detail;
  }
  {
    PortalDialog nowhere = parent_;  // a bus address whose socket is gone
    nowhere.bus_address = "unix:path=/nonexistent/quillon-bus";
    // An empty waker is passed on purpose: the dialog must end normally without a callback to run.
    auto dialog = start_native_dialog(nowhere, open_request(), {});
    const auto outcome = quickly(*dialog);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Outcome::Unavailable);
  }
}

TEST_F(PortalFileChooser, APortalLeavingPartWayFailed) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  // The fake still replies with a request handle before it drops off, so the chooser had been
  // asked and the outcome is Failed, not Unavailable.
  portal.set_script(FakePortal::Script::LeaveBus);
  auto dialog = start(open_request());
  const auto outcome = poll_until_done(*dialog);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, Outcome::Failed);
  EXPECT_EQ(outcome->detail, "the file chooser service left the bus");
}

TEST(PortalErrors, WhichErrorsMeanNoFileChooser) {
  const struct {
    const char* name;
    bool none;
  } cases[] = {
      {"org.freedesktop.DBus.Error.ServiceUnknown", true},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", true},
      {"org.freedesktop.DBus.Error.UnknownMethod", true},
      {"org.freedesktop.DBus.Error.UnknownInterface", true},
      {"org.freedesktop.DBus.Error.UnknownObject", true},
      {"org.freedesktop.DBus.Error.Spawn.ChildExited", true},
      {"org.freedesktop.DBus.Error.NoReply", false},  // a running portal that is slow failed
      {"org.freedesktop.DBus.Error.AccessDenied", false},
      {"org.freedesktop.portal.Error.Failed", false},
  };
  for (const auto& c : cases) EXPECT_EQ(error_means_no_file_chooser(c.name), c.none) << c.name;
}

TEST_F(PortalFileChooser, DroppingAnOpenDialogClosesItsRequest) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  portal.set_script(FakePortal::Script::Hold);
  auto dialog = start(open_request());
  ASSERT_TRUE(portal.wait_for_calls(1));
  // Give the client a moment to read the request's path from the answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Destroying the dialog has to send Close for the request it holds. No Response was ever sent,
  // so the waker must stay silent, as the last check confirms.
  dialog.reset();
  EXPECT_TRUE(portal.wait_for_closes(1));
  EXPECT_EQ(wakes_.load(), 0);
}

TEST(PortalFileChooserMessages, RequestPathAndParentHandle) {
  // The unique name loses its leading colon and its dots become underscores, so `:1.42` turns into
  // `1_42`. The fake builds its handles with this same function, so this literal is what pins the
  // format down.
  EXPECT_EQ(portal_request_path(":1.42", "quillon_7_1"), "/org/freedesktop/portal/desktop/request/1_42/quillon_7_1");
  EXPECT_EQ(x11_parent_window(0x1c00003), "x11:1c00003");
}

}  // namespace
}  // namespace quillon
