/*
 * Checks how the GUI side of the background work queues requests, applies answers to the session
 * model and holds back a window close, using a fake host in place of the application. Two routes
 * are used. The queue and close tests submit real requests to a worker thread whose backends are
 * replaced, hold that thread at a gate where timing matters, and pump frames until an answer has
 * been applied. The others build an event, or run the worker's request handler on the test's own
 * thread, and hand the result straight to `apply_backend_event`, so they need no waiting. In both,
 * the evidence is read from the host: its model, its status line and its counters.
 */
#include "app/backend_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/notices.h"
#include "app/session_export.h"
#include "app/testing/background_fakes.h"
#include "backend/capture/lab/lab_capture.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::Gate;

// The clock stands still at a known second.
struct FakeHost : testing::FakeBackgroundHost {
  FakeHost() { now = 1764325000; }
};

// Waits by condition rather than by sleeping: the worker answers on its own thread, so the number
// of frames needed varies from run to run. The ten seconds are only the limit for a worker that
// does not answer.
template <class Done>
bool pump(Background& bg, FakeHost& host, Done done) {
  return testing::frames_until(bg, host, done, 10s);
}

// The request id is 99 each time, so several saves built this way tie on id, and a tie still lets
// the later answer name the session. A test whose model has moved to another load generation
// passes its own.
BackendEvent event(BackendEvent::Payload payload, std::uint64_t generation = 1) {
  return BackendEvent{std::move(payload), 99, generation};
}

// The worker is held inside one job while seventeen more are submitted: requests 0 to 15 fill the
// queue and request 16 is refused. The refused one is dropped, not retried, so sixteen imports run
// after the release.
TEST(BackgroundQueue, SeventeenRequestsGiveOneBusyNoticeAndSixteenAnswersInOrder) {
  auto gate = std::make_shared<Gate>();
  struct Order {
    std::mutex mutex;
    std::vector<std::string> paths;
  };
  // Shared ownership, because the import backend keeps its own handle to the list while it runs on
  // the worker's thread; the mutex covers the read by the test below.
  auto order = std::make_shared<Order>();
  Background::Options options;
  options.backends.repair_usbpcap = [gate] {
    gate->pass();
    return UsbPcapRepairStatus{};
  };
  // The import fails on purpose and puts the path in its error text, so the notice shown tells
  // which request was answered last.
  options.backends.import_capture_file = [order](const fs::path& path) -> Result<CaptureSession> {
    std::lock_guard lock(order->mutex);
    order->paths.push_back(path.string());
    return make_error("no USB records in " + path.string());
  };
  auto bg = Background::start(nullptr, options);
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  (*bg)->submit(host, WorkerRequest::RepairUsbPcap{});  // keeps the worker busy
  // The repair has to be out of the queue before the loop starts. If it were still waiting there
  // it would take one of the sixteen places, and only fifteen of the paths would fit.
  gate->wait_reached();

  std::vector<std::string> notices;
  std::vector<std::string> expected_order;
  for (int i = 0; i < 17; ++i) {
    // Both are set anew in each round: a notice found after the submit can then only come from
    // this request, and the busy text is there for a refusal to clear.
    host.m.notice.reset();
    host.m.busy_text = "Loading USB capture\u2026";
    const std::string path = "/none/" + std::to_string(i) + ".pcap";
    (*bg)->submit(host, WorkerRequest::OpenCapture{path, {}});
    // An accepted request leaves no notice, so the notice alone sorts the paths into refused and
    // accepted.
    if (host.m.notice) {
      notices.push_back(host.status());
    } else {
      expected_order.push_back(path);
    }
  }
  EXPECT_EQ(notices, std::vector<std::string>{
                         "Background queue busy \u2014 Wait for the active file or adapter task to finish."});
  // This speaks for the last round only. The seventeenth request was the refused one; had it been
  // accepted, the loading text set just before it would still stand.
  EXPECT_EQ(host.m.busy_text, std::nullopt);  // the refusal's notice shows
  EXPECT_EQ(expected_order.size(), 16u);

  gate->release();
  // Each failed import replaces the notice of the one before. Answers are applied in arrival
  // order, so seeing the last accepted path means the fifteen before it have been applied too.
  ASSERT_TRUE(pump(**bg, host, [&] {
    return host.m.notice && host.m.notice->body == "no USB records in " + expected_order.back();
  }));
  std::lock_guard lock(order->mutex);
  EXPECT_EQ(order->paths, expected_order);
}

TEST(BackgroundQueue, VanishedWorkerIsRestartedWithoutABusyTextLeftBehind) {
  // Counts calls of the spawn function: the first hands out a worker that has already gone, later
  // ones start a real worker. A total of 2 therefore means exactly one restart.
  int spawns = 0;
  Background::Options options;
  options.backends.repair_usbpcap = [] {
    UsbPcapRepairStatus s;
    s.message = "answered";
    return s;
  };
  // The first worker is already gone when the window starts.
  options.spawn_worker = [&spawns](std::function<void()> repaint, WorkerBackends backends,
                                   const ThreadStarter& start) -> Result<std::unique_ptr<WorkerLink>> {
    if (spawns++ > 0) return spawn_worker(std::move(repaint), std::move(backends), start);
    // Both ends are closed because they are noticed in different places: the closed request side
    // makes a submit report a disconnected worker, the closed event side makes a drain find it
    // gone. The thread has nothing to do and is there for the link to own.
    auto channel = std::make_shared<WorkerChannel>();
    channel->requests.close_receiver();
    channel->events.close_senders();
    return std::make_unique<WorkerLink>(channel, std::thread([] {}));
  };
  auto bg = Background::start(nullptr, options);
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  host.m.busy_text = "Repairing USBPcap setup\u2026";
  (*bg)->submit(host, WorkerRequest::RepairUsbPcap{});
  EXPECT_EQ(host.status(), "Worker restarted \u2014 The background worker stopped unexpectedly and is restarting.");
  // One spawn from `start` and one from the submit that found the worker gone. The request that
  // found it was dropped with the notice, which is why the repair is submitted a second time
  // below.
  EXPECT_EQ(spawns, 2);
  (*bg)->submit(host, WorkerRequest::RepairUsbPcap{});  // the new worker answers
  ASSERT_TRUE(pump(**bg, host, [&] { return host.m.notice && host.m.notice->body == "answered"; }));

  // Found gone while draining: restarted silently, the busy text cleared.
  spawns = 0;
  // With the count back at 0, the first worker is again one that has gone. No request is submitted
  // this time, so the loss is found by the drain and not by a send.
  auto again = Background::start(nullptr, options);
  ASSERT_TRUE(again.ok());
  host.m.notice.reset();
  host.m.busy_text = "Saving .qtrace session\u2026";
  (*again)->apply_worker_events(host);
  // The drain returns right after the restart instead of polling the new worker, so a single call
  // adds one spawn at most.
  EXPECT_EQ(spawns, 2);
  EXPECT_EQ(host.m.busy_text, std::nullopt);
  EXPECT_EQ(host.m.notice, std::nullopt);
}

TEST(BackendEventApply, GenerationIsCheckedOnlyForLoadsAndLiveEvents) {
  auto bg = Background::start(nullptr);
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  // An answer is stale when its generation is strictly lower than this one: 3 and 9 are stale, 10
  // and 11 are not.
  host.m.load_generation = 10;
  Background& b = **bg;

  // Stale answers that concern no particular load still apply.
  BackendEvent::LinuxSetupStatus setup;
  setup.readiness.state = "ready";
  b.apply_backend_event(host, event(std::move(setup), 3));
  EXPECT_EQ(host.m.readiness.state, "ready");
  b.apply_backend_event(host, event(BackendEvent::ErrorNotice{"Export failed", "no room"}, 3));
  EXPECT_EQ(host.status(), "Export failed \u2014 no room");
  b.apply_backend_event(host, event(BackendEvent::SaveOrExportDone{"/out/report.pdf", ExportKind::Pdf}, 3));
  EXPECT_EQ(host.status(), "Saved \u2014 Exported report.pdf");
  b.apply_backend_event(
      host, event(BackendEvent::SaveOrExportDone{"/out/trace.pcapng", ExportKind::Pcapng, "2 records were left out."}, 3));
  EXPECT_EQ(host.status(), "Saved \u2014 Exported trace.pcapng; 2 records were left out.");
  // The warning text turns the notice from a success into a warning, though the file was written.
  EXPECT_EQ(host.m.notice->severity, NoticeSeverity::Warning);

  // Stale live events are dropped whole.
  CaptureState failed;
  failed.status = CaptureStatus::Failed;
  b.apply_backend_event(host, event(BackendEvent::LiveCaptureState{failed, 4}, 9));
  auto batch = std::make_unique<LiveCaptureBatch>();
  batch->transfers.resize(1);
  b.apply_backend_event(host, event(BackendEvent::LiveCaptureBatch{std::move(batch)}, 9));
  // Had the stale state been applied, the status would be failed and the total 4; had the stale
  // batch been taken in, there would be one record.
  EXPECT_EQ(host.m.snapshot.state.status, CaptureStatus::Idle);
  EXPECT_EQ(host.m.dropped_batch_total, 0u);
  EXPECT_TRUE(host.m.records.empty());

  // Current ones apply.
  b.apply_backend_event(host, event(BackendEvent::LiveCaptureState{failed, 4}, 10));
  // The failed state carries no error text, so the notice falls back on the general start failure
  // message.
  EXPECT_EQ(host.status(), "Live capture failed \u2014 Could not start live USB capture.");
  EXPECT_EQ(host.m.dropped_batch_total, 4u);
  b.apply_backend_event(host, event(BackendEvent::LiveCaptureState{failed, ~std::uint64_t{0}}, 11));
  // The total was 4 and the event adds the largest 64-bit value. A plain addition would wrap round
  // to 3; the sum stays at the maximum instead.
  EXPECT_EQ(host.m.dropped_batch_total, ~std::uint64_t{0});  // saturates
}

TEST(BackendEventApply, SaveAndExportDone) {
  auto bg = Background::start(nullptr);
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  host.m.title = "Bench rig";
  host.m.unsaved_changes = true;
  host.m.busy_text = "Exporting .csv\u2026";
  (*bg)->apply_backend_event(host, event(BackendEvent::SaveOrExportDone{"/out/rows.csv", ExportKind::Csv}));
  EXPECT_EQ(host.m.busy_text, std::nullopt);
  // An export is a copy in another format and leaves the session itself unsaved, unlisted and
  // under its old title. Only an answer for a session file changes those.
  EXPECT_TRUE(host.m.unsaved_changes);
  EXPECT_TRUE(host.m.settings.recentSessions.empty());
  EXPECT_EQ(host.persisted, 0);

  (*bg)->apply_backend_event(host, event(BackendEvent::SaveOrExportDone{"/out/rig.qtrace", ExportKind::SessionFile}));
  // The answer was built without a revision, so it carries 0. That equals the revision of this
  // model, whose fields were set directly, and so the save counts as holding everything.
  EXPECT_FALSE(host.m.unsaved_changes);
  EXPECT_EQ(host.m.session_file_path, "/out/rig.qtrace");
  ASSERT_EQ(host.m.settings.recentSessions.size(), 1u);
  // The session is named after its file from now on, in the list and the title.
  EXPECT_EQ(host.m.settings.recentSessions[0].title, "rig.qtrace");
  EXPECT_EQ(host.m.title, "rig.qtrace");
  EXPECT_EQ(host.m.snapshot.metadata.at("title"), "rig.qtrace");
  EXPECT_EQ(host.persisted, 1);
  EXPECT_EQ(host.status(), "Session saved \u2014 rig.qtrace");
}

// The sessions a worker's save backend was handed, in order.
struct SavedFiles {
  // Whole copies, so that two saves can be compared after the model has moved on.
  std::vector<CaptureSession> sessions;
};

// Starts from the system's backends and replaces only the session save, which records and reports
// success without touching the disk. The closure shares ownership of the list with the test.
WorkerBackends recording_saves(std::shared_ptr<SavedFiles> files) {
  WorkerBackends b = system_worker_backends();
  b.save_session_file = [files](const fs::path&, const CaptureSession& session) -> Status {
    files->sessions.push_back(session);
    return {};
  };
  return b;
}

// A save as the window sends it (the copy taken now), answered by the
// worker's own handler; the answer is applied when the test says.
BackendEvent save_now(SessionModel& m, const fs::path& path, const WorkerBackends& b) {
  // Runs the handler at once on the calling thread, so the answer exists when this returns but the
  // model has not seen it. What a test does between this call and applying the answer plays the
  // part of work done during the save. The id is always 42, so between two such saves the one
  // applied later names the session.
  return handle_worker_request(
      WorkerRequest{write_request_job(m, ExportKind::SessionFile, path), 42, m.load_generation}, b);
}

// The stall example with its first packet bookmarked: unsaved.
SessionModel stall_lab_with_a_bookmark() {
  SessionModel m = initial_session_state();
  load_capture_session(m, load_lab_capture(LabCapture::Stm32EnumStall), SessionSource::from_lab(0));
  // Has to follow the load, which supplies the packet whose id is used. The empty text makes a
  // plain bookmark; a case below repeats the same call on this packet to take the bookmark away.
  add_packet_annotation(m, m.records[0].transfer.id.str(), "");
  return m;
}

// Whatever changes the session after a save took its copy keeps it unsaved
// when that save ends, though it is named after its file from then on; the
// next save writes the change and the session is saved.
TEST(BackendEventApply, ASaveLeavesUnsavedWhatChangedAfterItsCopy) {
  // Each change runs between the save's copy and its answer. The empty function in the first entry
  // marks the control case, where the session must end up saved.
  const struct {
    const char* name;
    std::function<void(SessionModel&)> change;  // none: nothing changes during the save
  } cases[] = {
      {"nothing", nullptr},
      {"bookmark", [](SessionModel& m) { add_packet_annotation(m, m.records[3].transfer.id.str(), ""); }},
      {"note", [](SessionModel& m) { add_packet_annotation(m, m.records[0].transfer.id.str(), "checked"); }},
      {"removed bookmark", [](SessionModel& m) { add_packet_annotation(m, m.records[0].transfer.id.str(), ""); }},
      {"live rows",
       [](SessionModel& m) {
         LiveCaptureBatch batch;
         PreviewedTransfer record = m.records[m.records.size() - 1];
         // An id of its own keeps the added row apart from the one it was copied from. This case
         // changes no annotation, so the two saved sessions have to differ in their number of
         // records.
         record.transfer.id = "packet-live-1";
         batch.transfers.push_back(std::move(record));
         ingest_live_batch(m, std::move(batch));
       }},
  };
  auto bg = Background::start(nullptr);
  ASSERT_TRUE(bg.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.m = stall_lab_with_a_bookmark();
    auto files = std::make_shared<SavedFiles>();
    // The copy is taken before the change below, so the answer carries the revision from before
    // it. Swapping the two lines would put the change into the file and leave nothing unsaved.
    BackendEvent done = save_now(host.m, "/out/a.qtrace", recording_saves(files));
    if (c.change) c.change(host.m);
    (*bg)->apply_backend_event(host, std::move(done));
    // The save clears the flag only when its revision still equals the model's. The name and path
    // checked next follow the save either way, since the file does exist.
    EXPECT_EQ(host.m.unsaved_changes, c.change != nullptr);
    EXPECT_EQ(host.m.title, "a.qtrace");
    EXPECT_EQ(host.m.session_file_path, "/out/a.qtrace");
    EXPECT_EQ(host.status(), "Session saved \u2014 a.qtrace");
    if (!c.change) continue;

    (*bg)->apply_backend_event(host, save_now(host.m, "/out/a.qtrace", recording_saves(files)));
    EXPECT_FALSE(host.m.unsaved_changes);
    ASSERT_EQ(files->sessions.size(), 2u);
    const CaptureSession& first = files->sessions[0];
    const CaptureSession& second = files->sessions[1];
    // Confirms that the change really was missing from the first file: the live rows case differs
    // in record count, the others in their annotations.
    EXPECT_TRUE(first.snapshot.annotations != second.snapshot.annotations ||
                first.records.size() != second.records.size());
    EXPECT_EQ(second.snapshot.annotations, host.m.snapshot.annotations);
    EXPECT_EQ(second.records.size(), host.m.records.size());
  }
}

// Saves answered in turn each judge by their own copy; a save of a session
// that has since been replaced (another file opened, the trace cleared, a
// new capture started) leaves the new one as it is, though the file it
// wrote is listed among the recent sessions.
TEST(BackendEventApply, SavesInTurnAndSavesOfASessionReplacedSince) {
  auto bg = Background::start(nullptr);
  ASSERT_TRUE(bg.ok());
  auto files = std::make_shared<SavedFiles>();
  const WorkerBackends b = recording_saves(files);
  {
    SCOPED_TRACE("Ctrl+S twice");
    FakeHost host;
    host.m = stall_lab_with_a_bookmark();
    // Both copies are taken at the same revision. The first answer already marks the session
    // saved, and the second finds the revision unchanged and must not undo that.
    BackendEvent first = save_now(host.m, "/out/a.qtrace", b);
    BackendEvent second = save_now(host.m, "/out/a.qtrace", b);
    (*bg)->apply_backend_event(host, std::move(first));
    EXPECT_FALSE(host.m.unsaved_changes);
    (*bg)->apply_backend_event(host, std::move(second));
    EXPECT_FALSE(host.m.unsaved_changes);
  }
  {
    SCOPED_TRACE("a bookmark between two saves");
    FakeHost host;
    host.m = stall_lab_with_a_bookmark();
    BackendEvent first = save_now(host.m, "/out/a.qtrace", b);
    // Falls between the two copies, so only the second holds it. The first answer finds the
    // model's revision moved on and leaves it unsaved under the name a.qtrace; the second matches,
    // saves it and renames it to b.qtrace.
    add_packet_annotation(host.m, host.m.records[2].transfer.id.str(), "");
    BackendEvent second = save_now(host.m, "/out/b.qtrace", b);
    (*bg)->apply_backend_event(host, std::move(first));
    EXPECT_TRUE(host.m.unsaved_changes);
    EXPECT_EQ(host.m.title, "a.qtrace");
    (*bg)->apply_backend_event(host, std::move(second));
    EXPECT_FALSE(host.m.unsaved_changes);
    EXPECT_EQ(host.m.title, "b.qtrace");
    EXPECT_EQ(host.m.session_file_path, "/out/b.qtrace");
  }
  // Either replacement has to move the model to a later load generation than the save carries;
  // that, and not the path or title, is what tells the answer that its session is gone.
  const struct {
    const char* name;
    std::function<void(SessionModel&)> replace;
  } replaced[] = {
      {"another file opened",
       [](SessionModel& m) {
         CaptureSession other = load_lab_capture(LabCapture::CdcAtModem);
         other.title = "modem.pcapng";
         load_capture_session(m, std::move(other), SessionSource::from_file("/caps/modem.pcapng"));
       }},
      {"a new capture", [](SessionModel& m) { clear_session(m); }},
  };
  for (const auto& r : replaced) {
    SCOPED_TRACE(r.name);
    FakeHost host;
    host.m = stall_lab_with_a_bookmark();
    BackendEvent done = save_now(host.m, "/out/stall.qtrace", b);
    r.replace(host.m);
    // Gives the new session unsaved work of its own, so an answer wrongly applied to it would show
    // by clearing the flag. When the trace is empty there is no row to take an id from, and a
    // literal one is used.
    add_packet_annotation(host.m, host.m.records.empty() ? "packet-0" : host.m.records[0].transfer.id.str(), "");
    // Title and path are read after the replacement, because the late answer must leave those of
    // the new session as they are.
    const std::string title = host.m.title;
    const std::optional<std::string> path = host.m.session_file_path;
    (*bg)->apply_backend_event(host, std::move(done));
    EXPECT_TRUE(host.m.unsaved_changes);
    EXPECT_EQ(host.m.title, title);
    EXPECT_EQ(host.m.session_file_path, path);
    EXPECT_EQ(host.status(), "Session saved \u2014 stall.qtrace");
    ASSERT_FALSE(host.m.settings.recentSessions.empty());
    // The generation guards only the session on screen. The file was written all the same, so it
    // still heads the recent list and gets its notice.
    EXPECT_EQ(host.m.settings.recentSessions[0].path, "/out/stall.qtrace");
    EXPECT_EQ(host.m.settings.recentSessions[0].title, "stall.qtrace");
  }
}

// A save that fails, also for want of memory, leaves the session unsaved
// and says why.
TEST(BackendEventApply, AFailedSaveKeepsTheSessionUnsavedAndSaysWhy) {
  // One backend returns an error and the other throws. Both have to come back as an error event,
  // the thrown one with a text that names the file, since the exception brings no reason the user
  // could read.
  const struct {
    const char* name;
    std::function<Status()> save;
    const char* said;
  } cases[] = {
      {"disk full", [] { return Status(make_error("No space left on device")); },
       "Save session failed \u2014 No space left on device"},
      {"no memory", []() -> Status { throw std::bad_alloc(); },
       "Save session failed \u2014 Not enough memory to save /out/a.qtrace"},
  };
  auto bg = Background::start(nullptr);
  ASSERT_TRUE(bg.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.m = stall_lab_with_a_bookmark();
    const std::string title = host.m.title;
    WorkerBackends b = system_worker_backends();
    // Capturing the case by reference works because the handler calls this before the loop moves
    // on to the next case.
    b.save_session_file = [&](const fs::path&, const CaptureSession&) { return c.save(); };
    host.m.busy_text = "Saving .qtrace session\u2026";
    (*bg)->apply_backend_event(host, save_now(host.m, "/out/a.qtrace", b));
    EXPECT_TRUE(host.m.unsaved_changes);
    EXPECT_EQ(host.m.title, title);
    // The session never had a file, and a failed save must not give it one: a later save would
    // otherwise take that path for the session's own.
    EXPECT_FALSE(host.m.session_file_path);
    EXPECT_EQ(host.status(), c.said);
    EXPECT_EQ(host.m.notice->severity, NoticeSeverity::Error);
    EXPECT_TRUE(host.m.settings.recentSessions.empty());
  }
}

// An example saved as a session is that session from then on: once the
// notice is gone, the status line names the file as for any opened session.
TEST(BackendEventApply, ASavedExampleIsNamedAsItsSessionFile) {
  auto bg = Background::start(nullptr);
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  host.m.title = "stm32-enum-stall";
  host.m.source = SessionSource::from_lab(0);
  EXPECT_TRUE(host.status().starts_with("Example: stm32-enum-stall"));
  (*bg)->apply_backend_event(host, event(BackendEvent::SaveOrExportDone{"/out/rig.qtrace", ExportKind::SessionFile}));
  // Only a session that came from an example changes its source on saving.
  EXPECT_EQ(host.m.source, SessionSource::from_file("/out/rig.qtrace"));
  // While a notice is set it takes the status line, so it has to go before the source can be read
  // there. No rows were loaded, hence 0 tx.
  host.m.notice.reset();
  EXPECT_EQ(host.status(), "Opened: rig.qtrace \u00b7 0 tx");
}

// A capture and the session saved from it are listed apart, by file name,
// and the session reopens under its own name.
TEST(BackendEventApply, RecentSessionsAreListedByFileName) {
  auto bg = Background::start(nullptr);
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  // Passes the model's current generation, because a load with a lower one would be discarded. The
  // event brings no prepared views, so the model builds them as it takes the session in.
  auto loaded = [&](const char* path, const char* title) {
    auto session = std::make_unique<CaptureSession>();
    session->title = title;
    (*bg)->apply_backend_event(host, event(BackendEvent::SessionLoaded{path, std::move(session)},
                                           host.m.load_generation));
  };
  loaded("/caps/leonardo.pcapng", "leonardo.pcapng");
  (*bg)->apply_backend_event(host, event(BackendEvent::SaveOrExportDone{"/caps/leonardo.qtrace", ExportKind::SessionFile}));
  loaded("/caps/leonardo.qtrace", "leonardo.qtrace");  // as written by the save
  EXPECT_EQ(host.m.title, "leonardo.qtrace");
  const auto& recents = host.m.settings.recentSessions;
  // Three answers reach the list, two loads and one save, but the save and the second load share a
  // path and make one entry. The latest comes first.
  ASSERT_EQ(recents.size(), 2u);
  EXPECT_EQ(recents[0].title, "leonardo.qtrace");
  EXPECT_EQ(recents[1].title, "leonardo.pcapng");
}

TEST(BackendEventApply, AdapterChoiceAfterASetupAnswer) {
  auto adapter = [](std::string id, AdapterStatus status) {
    CaptureAdapter a;
    a.id = std::move(id);
    a.status = status;
    return a;
  };
  const auto ok = AdapterStatus::Available;
  const auto denied = AdapterStatus::PermissionDenied;
  struct Case {
    std::string selected;
    std::vector<CaptureAdapter> adapters;
    std::string chosen;
  };
  // In turn: an available choice is kept although another available adapter comes before it; a
  // denied choice gives way to the first available one; an id no longer listed does the same,
  // passing over the denied adapter in front; with none available the first is taken anyway; an
  // empty list leaves no choice.
  const std::vector<Case> cases = {
      {"linux-usbmon2", {adapter("linux-usbmon1", ok), adapter("linux-usbmon2", ok)}, "linux-usbmon2"},
      {"linux-usbmon2", {adapter("linux-usbmon1", ok), adapter("linux-usbmon2", denied)}, "linux-usbmon1"},
      {"gone", {adapter("linux-usbmon0", denied), adapter("linux-usbmon3", ok)}, "linux-usbmon3"},
      {"", {adapter("linux-usbmon0", denied), adapter("linux-usbmon1", denied)}, "linux-usbmon0"},
      {"linux-usbmon1", {}, ""},
  };
  auto bg = Background::start(nullptr);
  ASSERT_TRUE(bg.ok());
  for (const Case& c : cases) {
    FakeHost host;
    host.m.selected_adapter = c.selected;
    host.m.busy_text = "x";
    BackendEvent::LinuxSetupStatus setup;
    setup.adapters = c.adapters;
    UsbDeviceSummary device;
    device.key = "linux:1:4";
    setup.devices = {device};
    (*bg)->apply_backend_event(host, event(std::move(setup)));
    EXPECT_EQ(host.m.selected_adapter, c.chosen);
    EXPECT_EQ(host.m.busy_text, std::nullopt);
    EXPECT_EQ(host.m.environment_devices.size(), 1u);
    // The answer has to rebuild the entries from the new devices itself, as no capture or load
    // happens here that would do it.
    ASSERT_EQ(host.m.device_entries.size(), 1u);  // the sidebar lists the machine's devices
  }
}

TEST(BackendEventApply, RepairAnswers) {
  // A made-up machine: the setup asked for again after a success is answered
  // at once, and the test waits for it, so no look at the real machine is
  // still running when the process ends.
  auto bg = Background::start(nullptr, testing::ready_machine());
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  // A live capture is made to look as if it were waiting for the setup. A failed repair has to
  // drop that wait, or a later setup answer could start a capture the user no longer expects.
  host.pending = true;
  HelperOutput fail;
  fail.message = "pkexec is not installed; copy and run the terminal command below instead.";
  (*bg)->apply_backend_event(host, event(BackendEvent::LinuxRepairResult{fail}));
  EXPECT_FALSE(host.pending);
  EXPECT_EQ(host.m.repair_result, fail);
  EXPECT_EQ(host.m.notice->severity, NoticeSeverity::Warning);
  EXPECT_EQ(host.m.notice->title, "USB capture setup");

  UsbPcapRepairStatus usbpcap;
  usbpcap.message = "Windows USBPcap repair is only supported on Windows.";
  // Set again because the first failure cleared it; otherwise the check below would pass whatever
  // this answer did.
  host.pending = true;
  (*bg)->apply_backend_event(host, event(BackendEvent::UsbPcapStatus{usbpcap}));
  EXPECT_FALSE(host.pending);
  EXPECT_EQ(host.status(), "USBPcap setup \u2014 Windows USBPcap repair is only supported on Windows.");

  // Success asks for the setup again with the next request id.
  HelperOutput done;
  done.success = true;
  done.message = "USB capture enabled.";
  // Read before the answer is applied, so that the difference of one shows that success sends
  // exactly one further request.
  const std::uint64_t id = host.next_id;
  (*bg)->apply_backend_event(host, event(BackendEvent::LinuxRepairResult{done}));
  EXPECT_EQ(host.status(), "USB capture ready \u2014 USB capture enabled.");
  EXPECT_EQ(host.next_id, id + 1);
  EXPECT_TRUE(pump(**bg, host, [&] { return host.m.readiness.state == "ready"; }));
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The save is held at the gate with an export queued behind it, so the close has two writes to
// wait for. The second half repeats the wait with a save that fails.
TEST(BackgroundClose, ClosingWaitsForTheFileBeingWritten) {
  auto gate = std::make_shared<Gate>();
  // Shared and atomic, as the test sets it while the backend reads it on the worker's thread. The
  // second worker is built from the same options and so reads the same flag.
  auto fail_next = std::make_shared<std::atomic<bool>>(false);
  Background::Options options;
  options.backends.save_session_file = [gate, fail_next](const fs::path&, const CaptureSession&) -> Status {
    gate->pass();
    if (fail_next->load()) return make_error("disk full");
    return {};
  };
  options.backends.export_session = [](const fs::path&, ExportKind, const CaptureSession&,
                                       std::span<const std::uint8_t>) -> Status { return {}; };
  auto bg = Background::start(nullptr, options);
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  EXPECT_TRUE((*bg)->request_close(host));  // nothing being written

  (*bg)->submit(host, WorkerRequest::SaveSession{"/out/a.qtrace", {}});
  (*bg)->submit(host, WorkerRequest::Export{"/out/a.csv", {}, {}, ExportKind::Csv});
  // Makes sure the save has begun and is being held when the close is asked for.
  gate->wait_reached();
  EXPECT_FALSE((*bg)->request_close(host));
  EXPECT_EQ(host.status(), "Finishing the file being written; Quillon closes when it is done\u2026");
  gate->release();
  ASSERT_TRUE(pump(**bg, host, [&] { return host.closes > 0; }));
  // The pending close is cleared before the window is told to close, so the request is made once
  // and not again for later answers.
  EXPECT_EQ(host.closes, 1);
  EXPECT_FALSE((*bg)->writes_in_flight());

  // A save that fails keeps the window open with its error.
  fail_next->store(true);
  auto again = Background::start(nullptr, options);
  ASSERT_TRUE(again.ok());
  // The first half left the gate reached and open. Both are put back so that the next save is held
  // too; if it ran straight through, the close could find nothing being written.
  gate->reached = false;
  gate->open = false;
  (*again)->submit(host, WorkerRequest::SaveSession{"/out/b.qtrace", {}});
  gate->wait_reached();
  EXPECT_FALSE((*again)->request_close(host));
  gate->release();
  // Waits for the pending close to be dropped and not for the window to close, since a failed
  // write does not close it. The count checked next is still the 1 from the first half.
  ASSERT_TRUE(pump(**again, host, [&] { return !(*again)->close_pending(); }));
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(host.status(), "Save session failed \u2014 disk full");
}

// A close held back for a file being written was let go with the session
// as it was then: work done while it waited is asked about rather than lost.
TEST(BackgroundClose, WorkDoneWhileTheCloseWaitsIsAskedAbout) {
  // The question is asked only when the session is unsaved and its revision differs from the one
  // noted when the close was requested. In the third case the flag is set but the revision is the
  // same, so the user has already agreed to lose those changes and the window closes.
  const struct {
    const char* name;
    bool unsaved_when_asked;  // the user let it close with these changes
    bool changed_meanwhile;
    bool closes;
  } cases[] = {
      {"saved, nothing since", false, false, true},
      {"saved, a bookmark since", false, true, false},
      {"let go unsaved, nothing since", true, false, true},
      {"let go unsaved, a bookmark since", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = std::make_shared<Gate>();
    Background::Options options;
    // An export is used as the write because its answer leaves the unsaved flag alone; a session
    // save could clear it and blur the cases.
    options.backends.export_session = [gate](const fs::path&, ExportKind, const CaptureSession&,
                                             std::span<const std::uint8_t>) -> Status {
      gate->pass();
      return {};
    };
    auto bg = Background::start(nullptr, options);
    ASSERT_TRUE(bg.ok());
    FakeHost host;
    host.m = stall_lab_with_a_bookmark();
    // Overrides the flag the bookmark has set without touching the revision, so the two conditions
    // can be varied separately.
    host.m.unsaved_changes = c.unsaved_when_asked;
    (*bg)->submit(host, WorkerRequest::Export{"/out/a.csv", {}, {}, ExportKind::Csv});
    gate->wait_reached();
    EXPECT_FALSE((*bg)->request_close(host));
    // Comes after the close request, which noted the revision, and before the release, which lets
    // the answer through. The packet has no bookmark yet, so this adds one and leaves the session
    // unsaved even where it was saved before.
    if (c.changed_meanwhile) add_packet_annotation(host.m, host.m.records[4].transfer.id.str(), "");
    gate->release();
    ASSERT_TRUE(pump(**bg, host, [&] { return !(*bg)->close_pending(); }));
    // Exactly one of the two happens in each case: the window closes without a question, or the
    // question is asked and the window stays.
    EXPECT_EQ(host.closes, c.closes ? 1 : 0);
    EXPECT_EQ(host.close_questions, c.closes ? 0 : 1);
  }
}

}  // namespace
}  // namespace quillon
