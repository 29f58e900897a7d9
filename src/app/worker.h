#pragma once
// The background worker "quillon-worker": every job that may block for long
// (the capture readiness probe, the access repairs, opening or importing a
// capture file, saving a session, writing an export) runs here, one at a time
// in the order sent, so the GUI thread never waits. The GUI thread owns the
// WorkerLink and sends without blocking; the worker answers every request with
// exactly one BackendEvent and asks for a repaint. Both queues hold at most 16
// messages; nothing else is shared.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/backend_event.h"
#include "app/worker_request.h"
#include "platform-core/bounded_queue.h"
#include "usb-core/result.h"

namespace quillon {

inline constexpr std::size_t kWorkerQueueCapacity = 16;

// What the worker calls; the real backends by default, single entries
// replaced by tests.
struct WorkerBackends {
  std::function<std::vector<CaptureAdapter>()> list_adapters;
  std::function<std::vector<UsbDeviceSummary>()> enumerate_devices;
  std::function<LinuxCaptureReadiness()> readiness;
  std::function<HelperOutput()> repair_linux_capture;
  std::function<UsbPcapRepairStatus()> repair_usbpcap;
  std::function<Result<CaptureSession>(const std::filesystem::path&)> load_session_file;
  std::function<Result<CaptureSession>(const std::filesystem::path&)> import_capture_file;
  std::function<Status(const std::filesystem::path&, const CaptureSession&)> save_session_file;
  std::function<Status(const std::filesystem::path&, ExportKind, const CaptureSession&, std::span<const std::uint8_t>)>
      export_session;
};

WorkerBackends system_worker_backends();

// Starts a thread; throws std::system_error when the system cannot (as
// std::thread does). Tests pass one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
ThreadStarter system_thread_starter();

// Which loader opens a capture file, by the lower-cased last extension of its
// name: "qtrace" the session file only; "pcap", "pcapng", "cap" the import
// only; anything else (or none, or not UTF-8) the session file, then the import.
enum class CaptureLoader : std::uint8_t { SessionFile, Import, SessionFileThenImport };
CaptureLoader choose_capture_loader(const std::filesystem::path& path);

// Why a path cannot be opened as a capture without reading it: a directory,
// a named pipe, a device or a socket. Nothing for a regular file (or a link to
// one), and nothing when the path cannot be examined (the loaders then report).
std::optional<std::string> refuse_non_regular_file(const std::filesystem::path& path);

// One request's answer. Loaders, savers and exporters that fail give an
// ErrorNotice; one that runs out of memory gives out_of_memory_notice; one
// that throws anything else gives "Background worker error".
BackendEvent handle_worker_request(WorkerRequest request, const WorkerBackends& backends);

// What a job that ran out of memory (std::bad_alloc, or std::length_error
// from a container asked for more than it can hold) says, under the title
// of its failure, with its file: "Not enough memory to open <path>", as the
// session writer and the exports say it for a save or an export ("Not
// enough memory to save <path>", "... to export <path> as JSON"). Other jobs
// say "Not enough memory to finish the request." as a background worker error.
BackendEvent::ErrorNotice out_of_memory_notice(const WorkerRequest::Job& job);

// The queues and flags between a WorkerLink and its thread.
struct WorkerChannel {
  BoundedQueue<WorkerRequest> requests{kWorkerQueueCapacity};
  BoundedQueue<BackendEvent> events{kWorkerQueueCapacity};
  // The window is going away: queued saves and exports still run, the rest
  // is skipped and no answer is sent.
  std::atomic<bool> closing{false};
  std::atomic<int> writes_pending{0};  // saves and exports sent and not yet done
  std::atomic<bool> finished{false};   // the thread body has returned
};

// The thread body: answers requests in order until the GUI's sending end is
// gone or an answer cannot be delivered. Never throws.
void worker_loop(WorkerChannel& channel, const std::function<void()>& request_repaint,
                 const WorkerBackends& backends);

// The GUI thread's end of the worker.
class WorkerLink {
 public:
  enum class SendResult : std::uint8_t { Sent, Full, Disconnected };

  WorkerLink(std::shared_ptr<WorkerChannel> channel, std::thread thread);
  WorkerLink(const WorkerLink&) = delete;
  WorkerLink& operator=(const WorkerLink&) = delete;
  // Closes the request queue. A save or export still queued or running is
  // waited for, so the user's file is finished; otherwise the thread is
  // joined only when it has already ended, else left to end on its own.
  ~WorkerLink();

  // Never blocks; on Full and Disconnected the request is dropped.
  SendResult try_send_worker_request(WorkerRequest request);

  // One answer without waiting. With none, `gone` tells whether the worker
  // has ended (its sending end closed and nothing left to read).
  std::optional<BackendEvent> try_receive(bool& gone);

  // A save or export has been sent and not yet answered.
  bool writes_in_flight() const { return channel_->writes_pending.load() > 0; }

 private:
  std::shared_ptr<WorkerChannel> channel_;
  std::thread thread_;
};

// Starts "quillon-worker" with fresh queues. Fails with the system's error
// text when the thread cannot be created.
Result<std::unique_ptr<WorkerLink>> spawn_worker(std::function<void()> request_repaint,
                                                 WorkerBackends backends = system_worker_backends(),
                                                 const ThreadStarter& start_thread = system_thread_starter());

}  // namespace quillon
