#include "app/dialogs/portal_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "app/testing/fake_services.h"
#include "orvik-core/host/context.h"
#include "platform-core/dialog/testing/fake_portal.h"

namespace quillon {
namespace {

using testing::FakePortal;
using testing::PrivateBus;
using testing::TestApp;

// The application with the real file dialogs on a private bus; its widgets
// push the actions the test queues, one list per frame.
struct PortalApp {
  std::shared_ptr<std::deque<UiActions>> clicks = std::make_shared<std::deque<UiActions>>();
  TestApp t{std::nullopt, [clicks = clicks](orvik::Ui&, const WorkbenchView&, UiState&) {
              if (clicks->empty()) return UiActions{};
              UiActions actions = std::move(clicks->front());
              clicks->pop_front();
              return actions;
            }};

  explicit PortalApp(const std::string& bus_address) { t->dialogs = make_portal_dialogs(bus_address); }

  std::vector<WorkerRequest> requests_of(auto kind) const {
    std::vector<WorkerRequest> found;
    for (const WorkerRequest& r : t.log->requests)
      if (std::holds_alternative<decltype(kind)>(r.job)) found.push_back(r);
    return found;
  }
  // Runs frames until `done` holds, as the window would while the chooser is
  // open; false after five seconds.
  bool frames_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < give_up) {
      t.frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

class PortalDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "no private session bus: " << bus_.error();
  }
  PrivateBus bus_;
};

TEST_F(PortalDialogsTest, TheChosenFileIsOpenedByItsDecodedPath) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  portal.set_script(FakePortal::Script::Hold);
  portal.set_response(0,
                      {"file:///home/ana/USB%20Logs/%D0%97%D0%B0%D1%85%D0%B2%D0%B0%D1%82%20%E6%8D%95%E8%8E%B7.pcapng"});
  PortalApp app(bus_.address());
  const std::size_t requests_before = app.t.log->requests.size();

  // Open, then at once a save dialog: only the first reaches the chooser.
  app.clicks->push_back({UiAction::OpenCaptureDialog{}, UiAction::SaveSessionDialog{}});
  app.t.frame();
  ASSERT_TRUE(portal.wait_for_calls(1));
  app.clicks->push_back({UiAction::ExportDialog{2}});
  app.t.frame();
  EXPECT_TRUE(app.t->dialogs->dialog_pending());
  EXPECT_EQ(app.t.log->requests.size(), requests_before);  // nothing to act on yet

  const auto repaint = app.t.harness.ctx().repaint_signal();
  repaint->take_due(std::chrono::steady_clock::now() + std::chrono::hours(1));
  EXPECT_FALSE(repaint->deadline());
  portal.answer_held();
  // The answer asks the window for a frame by itself.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!repaint->deadline() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(repaint->deadline());
  ASSERT_TRUE(app.frames_until([&] { return !app.t->dialogs->dialog_pending(); }));
  const auto opens = app.requests_of(WorkerRequest::OpenCapture{});
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(std::get<WorkerRequest::OpenCapture>(opens[0].job).path.string(),
            "/home/ana/USB Logs/\xD0\x97\xD0\xB0\xD1\x85\xD0\xB2\xD0\xB0\xD1\x82 \xE6\x8D\x95\xE8\x8E\xB7.pcapng");
  EXPECT_TRUE(app.requests_of(WorkerRequest::SaveSession{}).empty());
  EXPECT_TRUE(app.requests_of(WorkerRequest::Export{}).empty());
  EXPECT_FALSE(app.t->model.notice && app.t->model.notice->severity == NoticeSeverity::Error);

  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_EQ(calls[0].title, "Open USB Capture");
}

// An export proposes the session file's own name (not the title's stem).
TEST_F(PortalDialogsTest, SaveDialogStartsBesideTheSessionFileWithItsName) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  portal.set_response(1, {});  // the user cancels
  PortalApp app(bus_.address());
  app.t->model.session_file_path = "/home/ana/bench/run 3.qtrace";
  app.t->model.title = "Foo Bar (2)";
  const std::size_t requests_before = app.t.log->requests.size();

  app.clicks->push_back({UiAction::ExportDialog{7}});
  app.t.frame();
  ASSERT_TRUE(app.frames_until([&] { return !app.t->dialogs->dialog_pending(); }));
  EXPECT_EQ(app.t.log->requests.size(), requests_before);  // cancelling does nothing
  EXPECT_FALSE(app.t->model.busy_text);
  EXPECT_FALSE(app.t->model.notice && app.t->model.notice->severity == NoticeSeverity::Error);

  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SaveFile");
  EXPECT_EQ(calls[0].title, "Export Capture Summary (Markdown)");
  EXPECT_EQ(calls[0].current_folder, "/home/ana/bench");
  EXPECT_EQ(calls[0].current_name, "run 3-summary.md");
}

TEST_F(PortalDialogsTest, WithoutAPortalThePathDialogOpensAndTheSlotIsFree) {
  PortalApp app(bus_.address());
  app.clicks->push_back({UiAction::OpenCaptureDialog{}});
  app.t.frame();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(app.frames_until([&] { return !app.t->dialogs->dialog_pending(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_FALSE(app.t->model.notice);
  EXPECT_EQ(app.t->ui.dialog, WorkbenchDialog::FilePath);
  EXPECT_EQ(app.t->ui.path_dialog.kind, DialogKind::OpenCapture);
  EXPECT_TRUE(app.t->ui.path_dialog.chooser_failure.empty());
  app.t->ui.dialog = WorkbenchDialog::None;  // the user cancels it

  // The next request starts a dialog again, on a portal that has come up since.
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  portal.set_response(0, {"file:///tmp/next%20one.pcap"});
  app.clicks->push_back({UiAction::OpenCaptureDialog{}});
  ASSERT_TRUE(app.frames_until([&] { return !app.requests_of(WorkerRequest::OpenCapture{}).empty(); }));
  EXPECT_EQ(std::get<WorkerRequest::OpenCapture>(app.requests_of(WorkerRequest::OpenCapture{})[0].job).path,
            "/tmp/next one.pcap");
}

TEST_F(PortalDialogsTest, APortalThatFailsPartWayFallsBackOnceWithANotice) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  portal.set_response(2, {});  // the interaction ended some other way
  PortalApp app(bus_.address());
  app.clicks->push_back({UiAction::LoadLab{0}});  // a session with something to save
  app.t.frame();
  app.clicks->push_back({UiAction::SaveSessionDialog{}});
  app.t.frame();
  ASSERT_TRUE(app.frames_until([&] { return !app.t->dialogs->dialog_pending(); }));
  ASSERT_TRUE(app.t->model.notice);
  EXPECT_EQ(app.t->model.notice->severity, NoticeSeverity::Warning);
  EXPECT_EQ(app.t->model.notice->body,
            "The desktop's file chooser failed (the file chooser ended with response 2) \u2014 type a path instead.");
  EXPECT_EQ(app.t->ui.dialog, WorkbenchDialog::FilePath);
  EXPECT_EQ(app.t->ui.path_dialog.kind, DialogKind::SaveSession);
  // Once: the portal was asked one time, and the typed-path dialog is the fallback.
  EXPECT_EQ(portal.calls().size(), 1u);
  for (int i = 0; i < 5; ++i) app.t.frame();
  EXPECT_EQ(portal.calls().size(), 1u);
  EXPECT_FALSE(app.t->dialogs->dialog_pending());
}

TEST_F(PortalDialogsTest, DroppedFiles) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  portal.set_script(FakePortal::Script::Hold);
  portal.set_response(1, {});
  PortalApp app(bus_.address());
  ASSERT_TRUE(app.t->ui.show_start_screen);

  // Three files in one drop: the first is opened and the start screen closes.
  app.t.harness.drop_file("/data/one.pcapng");
  app.t.harness.drop_file("/data/two.pcap");
  app.t.harness.drop_file("/data/three.qtrace");
  app.t.frame();
  auto opens = app.requests_of(WorkerRequest::OpenCapture{});
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(std::get<WorkerRequest::OpenCapture>(opens[0].job).path, "/data/one.pcapng");
  EXPECT_FALSE(app.t->ui.show_start_screen);
  app.t.frame();
  EXPECT_EQ(app.requests_of(WorkerRequest::OpenCapture{}).size(), 1u);  // the others are not kept for later

  // While a dialog is open a drop is ignored.
  app.clicks->push_back({UiAction::OpenCaptureDialog{}});
  app.t.frame();
  ASSERT_TRUE(portal.wait_for_calls(1));
  app.t.harness.drop_file("/data/four.pcap");
  app.t.frame();
  EXPECT_EQ(app.requests_of(WorkerRequest::OpenCapture{}).size(), 1u);
  portal.answer_held();
  ASSERT_TRUE(app.frames_until([&] { return !app.t->dialogs->dialog_pending(); }));
  app.t.frame();
  EXPECT_EQ(app.requests_of(WorkerRequest::OpenCapture{}).size(), 1u);
}

}  // namespace
}  // namespace quillon
