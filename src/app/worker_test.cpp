/*
 * Checks what jobs answer and how the worker thread lives and ends. Job tests call
 * handle_worker_request on the test's own thread, with the real backends or with single entries
 * replaced by lambdas that log, fail or throw, and read the payload out of the returned event.
 * Thread tests go through spawn_worker or a hand-made WorkerLink, poll for answers, and use a Gate
 * to hold the worker inside a job, so that a full queue or a busy worker at closing is reached by
 * order and not by luck. State used by a job that may outlast its link is held by shared_ptr.
 */
#include "app/worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "app/session_export.h"
#include "app/testing/background_fakes.h"
#include "app/testing/scratch_dir.h"
#include "backend/capture/import/capture_import.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/export/export_session.h"
#include "backend/storage/session_loader.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::Gate;

CaptureSession titled(std::string title) {
  CaptureSession s;
  s.title = std::move(title);
  return s;
}

// Backends that record what the worker called.
struct Calls {
  std::vector<std::string> log;
};

// Both loaders log their name and return a copy of the given result whenever they are called. The
// other entries are the real ones, but an open job does not reach them.
WorkerBackends recording_backends(std::shared_ptr<Calls> calls, Result<CaptureSession> session_result,
                                  Result<CaptureSession> import_result) {
  WorkerBackends b = system_worker_backends();
  b.load_session_file = [calls, session_result](const fs::path&) {
    calls->log.push_back("session");
    return session_result;
  };
  b.import_capture_file = [calls, import_result](const fs::path&) {
    calls->log.push_back("import");
    return import_result;
  };
  return b;
}

// The default id and generation differ, 7 and 3, so an answer that swapped them would fail the
// checks.
WorkerRequest open_request(fs::path path, std::uint64_t id = 7, std::uint64_t generation = 3) {
  return WorkerRequest{WorkerRequest::OpenCapture{std::move(path), {}}, id, generation};
}

TEST(CaptureLoaderChoice, ByLowerCasedLastExtension) {
  // The pairs cover the rule's edges: "old.qtrace.pcapng" goes by its last dot and imports,
  // "dir.pcap/capture" has its dot outside the file name, and "capture." has an empty extension.
  const std::vector<std::pair<std::string, CaptureLoader>> cases = {
      {"a.qtrace", CaptureLoader::SessionFile},
      {"/x/A.QTrace", CaptureLoader::SessionFile},
      {"trace.PCAPNG", CaptureLoader::Import},
      {"trace.pcap", CaptureLoader::Import},
      {"trace.Cap", CaptureLoader::Import},
      {"old.qtrace.pcapng", CaptureLoader::Import},
      {"capture", CaptureLoader::SessionFileThenImport},
      {".pcap", CaptureLoader::SessionFileThenImport},  // a hidden name, no extension
      {"dir.pcap/capture", CaptureLoader::SessionFileThenImport},
      {"capture.", CaptureLoader::SessionFileThenImport},
      {"capture.txt", CaptureLoader::SessionFileThenImport},
      {"capture.p\xff", CaptureLoader::SessionFileThenImport},
      {"", CaptureLoader::SessionFileThenImport},
  };
  for (const auto& [path, loader] : cases) EXPECT_EQ(choose_capture_loader(path), loader) << path;
}

TEST(WorkerOpen, LoaderOrderAndWhichErrorShows) {
  struct Case {
    std::string name;
    bool session_ok;
    bool import_ok;
    std::vector<std::string> calls;
    std::string outcome;  // the loaded title or the error shown
  };
  // "x.PCAPNG" would succeed in both stubs, so the title "imported" shows which one was asked;
  // "capture" failing in both shows that the import's error is the one that remains.
  const std::vector<Case> cases = {
      {"x.PCAPNG", true, true, {"import"}, "imported"},
      {"x.qtrace", false, true, {"session"}, "not a session file"},  // never imported
      {"capture", false, true, {"session", "import"}, "imported"},
      {"capture", false, false, {"session", "import"}, "no USB records"},
      {"capture.bin", true, true, {"session"}, "session"},
  };
  for (const Case& c : cases) {
    auto calls = std::make_shared<Calls>();
    Result<CaptureSession> session = c.session_ok ? Result<CaptureSession>(titled("session"))
                                                  : Result<CaptureSession>(make_error("not a session file"));
    Result<CaptureSession> imported = c.import_ok ? Result<CaptureSession>(titled("imported"))
                                                  : Result<CaptureSession>(make_error("no USB records"));
    // The directory is not expected to exist, so stat fails, refuse_non_regular_file returns
    // nothing and the request goes on to the stub loaders.
    BackendEvent e = handle_worker_request(open_request("/nonexistent-dir/" + c.name),
                                           recording_backends(calls, session, imported));
    EXPECT_EQ(calls->log, c.calls) << c.name;
    EXPECT_EQ(e.request_id, 7u);
    EXPECT_EQ(e.generation, 3u);
    if (auto* loaded = std::get_if<BackendEvent::SessionLoaded>(&e.payload)) {
      EXPECT_EQ(loaded->session->title, c.outcome) << c.name;
      EXPECT_EQ(loaded->path, "/nonexistent-dir/" + c.name);
    } else {
      const auto& notice = std::get<BackendEvent::ErrorNotice>(e.payload);
      EXPECT_EQ(notice.title, "Could not open capture");
      EXPECT_EQ(notice.body, c.outcome) << c.name;
    }
  }
}

TEST(WorkerOpen, NonRegularFilesAreRefusedBeforeAnyRead) {
  testing::ScratchDir dir;
  // The name ends in .pcapng, so the import would be chosen if the file type were not looked at
  // first.
  const std::string fifo = dir.file("stream.pcapng");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {fifo, fifo + " is a named pipe, not a capture file"},
      {dir.path().string(), dir.path().string() + " is a directory, not a capture file"},
      {"/dev/zero", "/dev/zero is a character device, not a capture file"},
  };
  for (const auto& [path, reason] : cases) {
    auto calls = std::make_shared<Calls>();
    BackendEvent e = handle_worker_request(open_request(path), recording_backends(calls, titled("s"), titled("i")));
    const auto& notice = std::get<BackendEvent::ErrorNotice>(e.payload);
    EXPECT_EQ(notice.title, "Could not open capture");
    EXPECT_EQ(notice.body, reason);
    // An empty log shows that the refusal came before either loader was called.
    EXPECT_TRUE(calls->log.empty()) << path;
  }
}

TEST(WorkerOpen, RealFileWithoutExtensionFallsBackToImport) {
  testing::ScratchDir dir;
  const std::string pcapng = dir.file("lab.pcapng");
  // A pcapng file is written from a lab capture, so the open below runs the real loaders on a real
  // file.
  ASSERT_TRUE(export_session(pcapng, ExportKind::Pcapng, load_lab_capture(LabCapture::HidKeyboardJitter)).ok());
  // Without an extension both loaders are tried: the session loader has to reject the pcapng bytes
  // before the import takes them.
  const std::string bare = dir.file("capture");
  fs::copy_file(pcapng, bare);
  const std::string garbage = dir.file("notes");
  testing::write_file(garbage, "plain text, no capture here\n");

  WorkerRequest request = open_request(bare);
  TraceQuery query;
  query.filter.text = "in";
  query.sortColumn = TraceSortColumn::Latency;
  std::get<WorkerRequest::OpenCapture>(request.job).query = query;
  BackendEvent opened = handle_worker_request(std::move(request), system_worker_backends());
  auto* loaded = std::get_if<BackendEvent::SessionLoaded>(&opened.payload);
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(loaded->session->rows.empty());
  // The session comes with its views, the lists built for the query asked for.
  ASSERT_NE(loaded->views, nullptr);
  // Built a second time from the same session and query; equal lists mean that the worker used the
  // query of the request.
  const LoadedViews expected = build_loaded_views(*loaded->session, query);
  EXPECT_EQ(loaded->views->trace.cache.query, query);
  EXPECT_EQ(loaded->views->trace.visibleRows, expected.trace.visibleRows);
  EXPECT_EQ(loaded->views->trace.visibleRecords, expected.trace.visibleRecords);
  EXPECT_EQ(loaded->views->lint_findings, expected.lint_findings);
  EXPECT_EQ(loaded->views->scope_buckets, expected.scope_buckets);

  // A .qtrace holding a pcapng fails with the session loader's error.
  const std::string misnamed = dir.file("misnamed.qtrace");
  // The same bytes were imported above under the name "capture", so an error here comes from the
  // extension choosing the session loader alone.
  fs::copy_file(pcapng, misnamed);
  BackendEvent refused = handle_worker_request(open_request(misnamed), system_worker_backends());
  // The last extension is "missing", which selects both loaders, and the absent file passes the
  // type check because stat fails.
  BackendEvent from_import = handle_worker_request(open_request(pcapng + ".missing"), system_worker_backends());
  BackendEvent neither = handle_worker_request(open_request(garbage), system_worker_backends());
  const auto& session_error = std::get<BackendEvent::ErrorNotice>(refused.payload).body;
  const auto& import_error = std::get<BackendEvent::ErrorNotice>(neither.payload).body;
  EXPECT_NE(session_error, import_error);
  // Neither format: the import's error, the same the importer gives alone.
  EXPECT_EQ(import_error, import_capture_file(garbage).error());
  EXPECT_TRUE(std::holds_alternative<BackendEvent::ErrorNotice>(from_import.payload));
}

TEST(WorkerJobs, SaveExportAndRepairAnswers) {
  WorkerBackends b = system_worker_backends();
  std::vector<std::string> written;
  // The path decides the outcome, so one stub serves both the success and the failure case.
  // Capturing by reference works because handle_worker_request runs the stub before it returns.
  b.save_session_file = [&](const fs::path& p, const CaptureSession&) -> Status {
    if (p == "/bad.qtrace") return make_error("disk full");
    written.push_back(p.string());
    return {};
  };
  b.export_session = [&](const fs::path& p, ExportKind kind, const CaptureSession&,
                         std::span<const std::uint8_t> raw) -> Status {
    if (p == "/bad.csv") return make_error("Stage export file failed: is a directory");
    // Logs path, kind number and raw bytes joined by colons: the Markdown export below becomes
    // "/b.md:7:# b", with 7 for RawBytes.
    written.push_back(p.string() + ":" + std::to_string(static_cast<int>(kind)) + ":" +
                      std::string(raw.begin(), raw.end()));
    return {};
  };

  BackendEvent saved = handle_worker_request({WorkerRequest::SaveSession{"/s.qtrace", {}}, 4, 9}, b);
  const auto& done = std::get<BackendEvent::SaveOrExportDone>(saved.payload);
  EXPECT_EQ(done.kind, ExportKind::SessionFile);
  EXPECT_EQ(saved.request_id, 4u);
  EXPECT_EQ(saved.generation, 9u);
  BackendEvent exported =
      handle_worker_request({WorkerRequest::Export{"/b.md", {'#', ' ', 'b'}, {}, ExportKind::RawBytes}, 5, 9}, b);
  EXPECT_EQ(std::get<BackendEvent::SaveOrExportDone>(exported.payload).kind, ExportKind::RawBytes);
  EXPECT_EQ(written, (std::vector<std::string>{"/s.qtrace", "/b.md:7:# b"}));
  EXPECT_EQ(std::get<BackendEvent::SaveOrExportDone>(exported.payload).warning, "");
  // A pcapng export says what it left out: a USBPcap record of no transfer.
  CaptureSession usbpcap_stack;
  // A single record of unknown transfer type, which the real pcapng_export_warning counts as left
  // out. The export itself is the stub; the warning is worked out by the job from the session.
  UsbTransfer& abort = usbpcap_stack.records.emplace_back().transfer;
  abort.id = "packet-0";
  abort.deviceKey = "windows:1:3";
  abort.transferType = UsbTransferType::Unknown;
  BackendEvent pcapng =
      handle_worker_request({WorkerRequest::Export{"/c.pcapng", {}, usbpcap_stack, ExportKind::Pcapng}, 5, 9}, b);
  EXPECT_EQ(std::get<BackendEvent::SaveOrExportDone>(pcapng.payload).warning,
            "1 USBPcap record carries no transfer (a URB function such as ABORT_PIPE) and was left out: a usbmon "
            "capture has no event for it.");

  BackendEvent save_failed = handle_worker_request({WorkerRequest::SaveSession{"/bad.qtrace", {}}, 6, 9}, b);
  EXPECT_EQ(std::get<BackendEvent::ErrorNotice>(save_failed.payload).title, "Save session failed");
  EXPECT_EQ(std::get<BackendEvent::ErrorNotice>(save_failed.payload).body, "disk full");
  BackendEvent export_failed =
      handle_worker_request({WorkerRequest::Export{"/bad.csv", {}, {}, ExportKind::Csv}, 7, 9}, b);
  EXPECT_EQ(std::get<BackendEvent::ErrorNotice>(export_failed.payload).title, "Export failed");
  EXPECT_EQ(std::get<BackendEvent::ErrorNotice>(export_failed.payload).body,
            "Stage export file failed: is a directory");

  BackendEvent usbpcap = handle_worker_request({WorkerRequest::RepairUsbPcap{}, 8, 9}, b);
  EXPECT_EQ(std::get<BackendEvent::UsbPcapStatus>(usbpcap.payload).status.message,
            "Windows USBPcap repair is only supported on Windows.");
  b.repair_linux_capture = [] {
    HelperOutput out;
    out.cancelled = true;
    return out;
  };
  BackendEvent repair = handle_worker_request({WorkerRequest::RepairLinuxCapture{}, 9, 9}, b);
  EXPECT_TRUE(std::get<BackendEvent::LinuxRepairResult>(repair.payload).outcome.cancelled);
}

// Reads answers until `count` have come, or gives up after a while.
std::vector<BackendEvent> receive(WorkerLink& link, std::size_t count) {
  std::vector<BackendEvent> out;
  // The deadline turns a lost answer into a short vector, which the callers catch by its size, in
  // place of an endless loop.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (out.size() < count && std::chrono::steady_clock::now() < until) {
    bool gone = false;
    if (auto e = link.try_receive(gone)) {
      out.push_back(std::move(*e));
    } else {
      if (gone) break;
      std::this_thread::sleep_for(1ms);
    }
  }
  return out;
}

TEST(WorkerThread, SeventeenthRequestIsRefusedAndTheRestAnsweredInOrder) {
  auto gate = std::make_shared<Gate>();
  WorkerBackends b = system_worker_backends();
  b.repair_usbpcap = [gate] {
    gate->pass();
    return UsbPcapRepairStatus{};
  };
  int repaints = 0;
  std::mutex repaint_mutex;
  auto link = spawn_worker(
      [&] {
        // The callback runs on the worker's thread while the test reads the counter on its own,
        // hence the mutex.
        std::lock_guard lock(repaint_mutex);
        ++repaints;
      },
      b);
  ASSERT_TRUE(link.ok());
  ASSERT_EQ((*link)->try_send_worker_request({WorkerRequest::RepairUsbPcap{}, 1, 1}), WorkerLink::SendResult::Sent);
  // Without this wait request 1 might still be in the queue, taking one of the 16 slots, and 15 of
  // the later requests would fit instead of 16.
  gate->wait_reached();  // the worker is busy with request 1
  std::vector<WorkerLink::SendResult> results;
  // Sends 17 requests, ids 2 to 18: the first 16 fill the queue and id 18 is refused.
  for (std::uint64_t id = 2; id <= 18; ++id) {
    results.push_back((*link)->try_send_worker_request({WorkerRequest::RepairUsbPcap{}, id, 1}));
  }
  EXPECT_EQ(std::count(results.begin(), results.end(), WorkerLink::SendResult::Sent), 16);
  EXPECT_EQ(results.back(), WorkerLink::SendResult::Full);
  gate->release();
  std::vector<BackendEvent> answers = receive(**link, 17);
  ASSERT_EQ(answers.size(), 17u);
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].request_id, i + 1);
  std::lock_guard lock(repaint_mutex);
  EXPECT_EQ(repaints, 17);
}

TEST(WorkerThread, ThrowingJobGivesWorkerErrorAndTheWorkerGoesOn) {
  WorkerBackends b = system_worker_backends();
  // std::runtime_error is none of the memory exceptions, so it passes through
  // handle_worker_request and is caught in guarded_handle.
  b.load_session_file = [](const fs::path&) -> Result<CaptureSession> { throw std::runtime_error("boom"); };
  // std::bad_alloc is caught one level earlier, where the job is still known, and so gives a
  // notice that names the file.
  b.import_capture_file = [](const fs::path&) -> Result<CaptureSession> { throw std::bad_alloc(); };
  b.repair_usbpcap = [] { return UsbPcapRepairStatus{}; };
  // A null callback becomes an empty std::function, which worker_loop tests before it calls it.
  auto link = spawn_worker(nullptr, b);
  ASSERT_TRUE(link.ok());
  (*link)->try_send_worker_request(open_request("/nowhere/a.qtrace", 1, 5));
  (*link)->try_send_worker_request(open_request("/nowhere/a.pcap", 2, 5));
  (*link)->try_send_worker_request({WorkerRequest::RepairUsbPcap{}, 3, 5});
  std::vector<BackendEvent> answers = receive(**link, 3);
  ASSERT_EQ(answers.size(), 3u);
  const auto& thrown = std::get<BackendEvent::ErrorNotice>(answers[0].payload);
  EXPECT_EQ(thrown.title, "Background worker error");
  EXPECT_EQ(thrown.body, "An unexpected error occurred while processing the request.");
  const auto& no_memory = std::get<BackendEvent::ErrorNotice>(answers[1].payload);
  EXPECT_EQ(no_memory.title, "Could not open capture");
  EXPECT_EQ(no_memory.body, "Not enough memory to open /nowhere/a.pcap");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(answers[i].generation, 5u);
  EXPECT_EQ(answers[1].request_id, 2u);
  EXPECT_TRUE(std::holds_alternative<BackendEvent::UsbPcapStatus>(answers[2].payload));
}

// A job that runs out of memory says so, with its file's name, under the
// title of its failure; so does the same job run for a command-line tool.
TEST(WorkerJobs, WantOfMemoryIsSaidWithTheFile) {
  const auto no_memory = [] { throw std::bad_alloc(); };
  // As std::vector says it when asked for more than it can hold.
  const auto too_long = [] { std::vector<std::uint64_t>().reserve(std::vector<std::uint64_t>().max_size() + 1); };
  // Each round runs all the cases with one way of failing, because handle_worker_request catches
  // the two exception types in separate handlers that must answer alike.
  for (const std::function<void()>& fail : {std::function<void()>(no_memory), std::function<void()>(too_long)}) {
    WorkerBackends b = system_worker_backends();
    b.load_session_file = [&](const fs::path&) -> Result<CaptureSession> {
      fail();
      return CaptureSession{};
    };
    // Both loaders fail alike, so the .pcapng and the .qtrace case must end in the same wording
    // whichever one is called.
    b.import_capture_file = b.load_session_file;
    b.save_session_file = [&](const fs::path&, const CaptureSession&) -> Status {
      fail();
      return {};
    };
    b.export_session = [&](const fs::path&, ExportKind, const CaptureSession&, std::span<const std::uint8_t>) -> Status {
      fail();
      return {};
    };
    b.repair_usbpcap = [&] {
      fail();
      return UsbPcapRepairStatus{};
    };
    const struct {
      WorkerRequest::Job job;
      const char* title;
      const char* body;
    } cases[] = {
        {WorkerRequest::OpenCapture{"/caps/big.pcapng", {}}, "Could not open capture",
         "Not enough memory to open /caps/big.pcapng"},
        {WorkerRequest::OpenCapture{"/caps/big.qtrace", {}}, "Could not open capture",
         "Not enough memory to open /caps/big.qtrace"},
        {WorkerRequest::SaveSession{"/out/big.qtrace", {}}, "Save session failed",
         "Not enough memory to save /out/big.qtrace"},
        {WorkerRequest::Export{"/out/big.json", {}, {}, ExportKind::Json}, "Export failed",
         "Not enough memory to export /out/big.json as JSON"},
        {WorkerRequest::RepairUsbPcap{}, "Background worker error", "Not enough memory to finish the request."},
    };
    for (const auto& c : cases) {
      const BackendEvent e = handle_worker_request({c.job, 4, 9}, b);
      const auto* notice = std::get_if<BackendEvent::ErrorNotice>(&e.payload);
      ASSERT_NE(notice, nullptr) << c.body;
      EXPECT_EQ(notice->title, c.title);
      EXPECT_EQ(notice->body, c.body);
      EXPECT_EQ(e.request_id, 4u);
      EXPECT_EQ(e.generation, 9u);
    }

    // The tools' open and export read as the window's notice reads.
    Result<CaptureSession> opened = open_capture_like_window("/caps/big.pcapng", b);
    ASSERT_FALSE(opened.ok());
    // This caller gets one string, so title and body are joined by a dash: "Could not open
    // capture" and then the same body as in the table above.
    EXPECT_EQ(opened.error(), "Could not open capture \u2014 Not enough memory to open /caps/big.pcapng");
    SessionModel model = initial_session_state();
    load_capture_session(model, load_lab_capture(LabCapture::Stm32EnumStall), SessionSource::from_lab(0));
    const Status exported = write_export_like_window(model, ExportKind::Csv, "/out/rows.csv", b);
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error(), "Export failed \u2014 Not enough memory to export /out/rows.csv as CSV");
  }

  // The loaders' own words for it are said with the file too.
  for (const char* said : {kImportOutOfMemory, kLoadOutOfMemory}) {
    WorkerBackends b = system_worker_backends();
    // Here the loader returns the text as an ordinary error and throws nothing, so this exercises
    // the comparison in open_capture_file and not the exception handlers.
    b.load_session_file = [&](const fs::path&) -> Result<CaptureSession> { return make_error(said); };
    b.import_capture_file = b.load_session_file;
    // One path goes to the import and the other to the session loader, so each text is tried
    // through both.
    for (const char* path : {"/caps/big.pcapng", "/caps/big.qtrace"}) {
      const BackendEvent e = handle_worker_request(open_request(path), b);
      const auto& notice = std::get<BackendEvent::ErrorNotice>(e.payload);
      EXPECT_EQ(notice.title, "Could not open capture");
      EXPECT_EQ(notice.body, std::string("Not enough memory to open ") + path) << said;
    }
  }
}

TEST(WorkerThread, ClosingWaitsForASaveButNotForOtherWork) {
  // Held by shared_ptr, so the stubs copied into the worker keep the counters alive even if a
  // detached thread outlasts the test.
  auto saved = std::make_shared<std::atomic<int>>(0);
  auto repaired = std::make_shared<std::atomic<int>>(0);
  WorkerBackends b = system_worker_backends();
  b.repair_usbpcap = [repaired] {
    repaired->fetch_add(1);
    return UsbPcapRepairStatus{};
  };
  b.save_session_file = [saved](const fs::path&, const CaptureSession&) -> Status {
    // Meant to be long enough for the three sends and the closing to happen while the first save
    // runs, so that the repair is popped with closing already set.
    std::this_thread::sleep_for(200ms);
    saved->fetch_add(1);
    return {};
  };
  {
    auto link = spawn_worker(nullptr, b);
    ASSERT_TRUE(link.ok());
    (*link)->try_send_worker_request({WorkerRequest::SaveSession{"/a.qtrace", {}}, 1, 1});
    (*link)->try_send_worker_request({WorkerRequest::RepairUsbPcap{}, 2, 1});  // skipped once closing
    (*link)->try_send_worker_request({WorkerRequest::SaveSession{"/b.qtrace", {}}, 3, 1});
    EXPECT_TRUE((*link)->writes_in_flight());
  }  // the link goes: both saves are finished first
  // "/b.qtrace" was still queued when the link went; the pending count made the destructor join,
  // and the worker ran it after skipping the repair.
  EXPECT_EQ(saved->load(), 2);
  EXPECT_EQ(repaired->load(), 0);

  // A link dropped while a slow job runs returns at once; the job is abandoned.
  auto gate = std::make_shared<Gate>();
  b.repair_usbpcap = [gate] {
    gate->pass();
    return UsbPcapRepairStatus{};
  };
  auto link = spawn_worker(nullptr, b);
  ASSERT_TRUE(link.ok());
  (*link)->try_send_worker_request({WorkerRequest::RepairUsbPcap{}, 1, 1});
  gate->wait_reached();
  // Dropped on another thread with a time limit: if the destructor joined, it would wait for the
  // gate, and the check would fail after 2 seconds in place of hanging.
  auto dropped = std::async(std::launch::async, [&] { link->reset(); });
  EXPECT_EQ(dropped.wait_for(2s), std::future_status::ready);
  gate->release();
}

TEST(WorkerThread, SpawnFailureAndAVanishedWorker) {
  // Throws the same exception type as std::thread does when the system has no thread to give,
  // without having to use them all up.
  const ThreadStarter failing = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto failed = spawn_worker(nullptr, system_worker_backends(), failing);
  ASSERT_FALSE(failed.ok());
  // Compares with the message of the code alone, since spawn_worker takes e.code().message() and
  // not what().
  EXPECT_EQ(failed.error(), std::make_error_code(std::errc::resource_unavailable_try_again).message());

  // Builds by hand the queue state that worker_loop leaves behind when it returns: both of its
  // ends closed.
  auto channel = std::make_shared<WorkerChannel>();
  channel->requests.close_receiver();
  channel->events.close_senders();
  // The thread does nothing but must be joinable, since a link without a joinable thread answers
  // Disconnected before it asks the queue.
  WorkerLink link(channel, std::thread([] {}));
  EXPECT_EQ(link.try_send_worker_request({WorkerRequest::LinuxSetupStatus{}, 1, 1}),
            WorkerLink::SendResult::Disconnected);
  bool gone = false;
  EXPECT_FALSE(link.try_receive(gone).has_value());
  // gone needs both conditions: the senders were closed before the read, and the read found
  // nothing.
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace quillon
