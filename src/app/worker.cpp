/*
 * Carries out the GUI's slow jobs on a background thread and turns their outcomes into events.
 * WorkerLink pushes a request into a bounded queue; worker_loop pops it, lets run_job pick the
 * backend by the job's type and pushes the answer into a second queue, which the GUI polls.
 * Failures become notices in layers: backend errors in run_job, want of memory in
 * handle_worker_request, other exceptions in guarded_handle. Both sides share one WorkerChannel,
 * whose flags and count of pending writes decide at shutdown whether the thread is joined or
 * detached.
 */
#include "app/worker.h"

#include <pthread.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/overloaded.h"
#include "backend/capture/import/capture_import.h"
#include "backend/capture/linux/repair.h"
#include "backend/capture/linux/sysfs.h"
#include "backend/export/export_session.h"
#include "backend/export/pcapng_export.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "usb-core/json/utf8.h"

namespace quillon {
namespace {

constexpr const char* kOpenFailedTitle = "Could not open capture";
constexpr const char* kSaveFailedTitle = "Save session failed";
constexpr const char* kExportFailedTitle = "Export failed";
constexpr const char* kWorkerErrorTitle = "Background worker error";
constexpr const char* kWorkerErrorBody = "An unexpected error occurred while processing the request.";

BackendEvent answer(BackendEvent::Payload payload, const WorkerRequest& request) {
  return BackendEvent{std::move(payload), request.request_id, request.generation};
}

std::string describe_open_out_of_memory(const std::filesystem::path& path) {
  return fmt::format("Not enough memory to open {}", to_valid_utf8(path.native()));
}

BackendEvent::Payload open_capture_file(const std::filesystem::path& path, const TraceQuery& query,
                                        const WorkerBackends& backends) {
  // Asked before a loader touches the path: opening a named pipe for reading can block until a
  // writer appears, and a device such as /dev/zero has no end.
  if (std::optional<std::string> refusal = refuse_non_regular_file(path)) {
    return BackendEvent::ErrorNotice{kOpenFailedTitle, std::move(*refusal)};
  }
  std::optional<Result<CaptureSession>> loaded;
  switch (choose_capture_loader(path)) {
    case CaptureLoader::SessionFile: loaded.emplace(backends.load_session_file(path)); break;
    case CaptureLoader::Import: loaded.emplace(backends.import_capture_file(path)); break;
    case CaptureLoader::SessionFileThenImport:
      loaded.emplace(backends.load_session_file(path));
      if (!*loaded) loaded.emplace(backends.import_capture_file(path));  // the first error is forgotten
      break;
  }
  if (!*loaded) {
    // The loaders' own want of memory is said with the file, as any other of the open.
    const std::string& error = loaded->error();
    // The loaders report this case as ordinary error text, so it is recognised by comparing
    // contents; a loader that worded it differently would have its own text shown instead.
    const bool no_memory = error == kImportOutOfMemory || error == kLoadOutOfMemory;
    return BackendEvent::ErrorNotice{kOpenFailedTitle, no_memory ? describe_open_out_of_memory(path) : error};
  }
  auto session = std::make_unique<CaptureSession>(std::move(loaded->value()));
  // The views are built here too, so that the window takes the session in
  // without a pass over it.
  auto views = std::make_unique<LoadedViews>(build_loaded_views(*session, query));
  return BackendEvent::SessionLoaded{path, std::move(session), std::move(views)};
}

// Used on both ends: try_send_worker_request raises writes_pending by it and worker_loop lowers it
// by it, so the two must agree. A new job kind that writes a user's file belongs here, or closing
// would skip it while it is queued.
bool is_write(const WorkerRequest& request) {
  return std::holds_alternative<WorkerRequest::SaveSession>(request.job) ||
         std::holds_alternative<WorkerRequest::Export>(request.job);
}

BackendEvent guarded_handle(WorkerRequest request, const WorkerBackends& backends) {
  const std::uint64_t request_id = request.request_id;
  const std::uint64_t generation = request.generation;
  try {
    return handle_worker_request(std::move(request), backends);
  } catch (...) {
    // Reached by, for example, a std::runtime_error from a backend. It costs the one request, and
    // worker_loop goes on with the next.
    return BackendEvent{BackendEvent::ErrorNotice{kWorkerErrorTitle, kWorkerErrorBody}, request_id, generation};
  }
}

}  // namespace

WorkerBackends system_worker_backends() {
  WorkerBackends b;
  b.list_adapters = [] { return list_usbmon_adapters(); };
  b.enumerate_devices = [] { return enumerate_sysfs_devices(); };
  b.readiness = [] { return usbmon_readiness(); };
  b.repair_linux_capture = [] { return run_usbmon_repair(); };
  b.repair_usbpcap = [] { return report_usbpcap_repair_unsupported(); };
  b.load_session_file = [](const std::filesystem::path& path) { return load_session_file(path.string()); };
  b.import_capture_file = [](const std::filesystem::path& path) { return import_capture_file(path); };
  b.save_session_file = [](const std::filesystem::path& path, const CaptureSession& session) {
    return save_session_file(path.string(), session);
  };
  b.export_session = [](const std::filesystem::path& path, ExportKind kind, const CaptureSession& session,
                        std::span<const std::uint8_t> raw) { return export_session(path.string(), kind, session, raw); };
  return b;
}

ThreadStarter system_thread_starter() {
  return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

CaptureLoader choose_capture_loader(const std::filesystem::path& path) {
  // The file name alone is searched, so a dot in a directory does not count: "dir.pcap/capture"
  // has no extension.
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return CaptureLoader::SessionFileThenImport;
  std::string extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return CaptureLoader::SessionFileThenImport;
  // Lowers ASCII letters only, whatever the locale: "/x/A.QTrace" gives "QTrace" and then
  // "qtrace".
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == "qtrace") return CaptureLoader::SessionFile;
  if (extension == "pcap" || extension == "pcapng" || extension == "cap") return CaptureLoader::Import;
  return CaptureLoader::SessionFileThenImport;
}

std::optional<std::string> refuse_non_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  // stat, unlike lstat, follows symbolic links, so a link to a directory is refused as a
  // directory.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const char* kind = nullptr;
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: return std::nullopt;
    case S_IFDIR: kind = "a directory"; break;
    case S_IFIFO: kind = "a named pipe"; break;
    case S_IFCHR: kind = "a character device"; break;
    case S_IFBLK: kind = "a block device"; break;
    case S_IFSOCK: kind = "a socket"; break;
    default: kind = "not a file"; break;
  }
  return fmt::format("{} is {}, not a capture file", to_valid_utf8(path.native()), kind);
}

// The typed lambdas win over the generic one by overload resolution, so the last serves the jobs
// without a file. A new job with a path would still compile and land there, with its path unsaid,
// until it gets a lambda of its own.
BackendEvent::ErrorNotice out_of_memory_notice(const WorkerRequest::Job& job) {
  return std::visit(
      Overloaded{
          [](const WorkerRequest::OpenCapture& j) {
            return BackendEvent::ErrorNotice{kOpenFailedTitle, describe_open_out_of_memory(j.path)};
          },
          [](const WorkerRequest::SaveSession& j) {
            return BackendEvent::ErrorNotice{kSaveFailedTitle, save_out_of_memory_text(j.path.string())};
          },
          [](const WorkerRequest::Export& j) {
            return BackendEvent::ErrorNotice{kExportFailedTitle, export_out_of_memory_text(j.path.string(), j.kind)};
          },
          [](const auto&) {
            return BackendEvent::ErrorNotice{kWorkerErrorTitle, "Not enough memory to finish the request."};
          },
      },
      job);
}

namespace {

// There is no generic lambda here, so a new alternative in Job fails to compile until it is
// handled. The job is taken by reference and its path is read, not moved, because
// handle_worker_request may still need it for an out-of-memory notice.
BackendEvent::Payload run_job(WorkerRequest::Job& job, const WorkerBackends& backends) {
  return std::visit(
      Overloaded{
          [&](WorkerRequest::LinuxSetupStatus&) -> BackendEvent::Payload {
            BackendEvent::LinuxSetupStatus status;
            status.adapters = backends.list_adapters();
            status.devices = backends.enumerate_devices();
            status.readiness = backends.readiness();
            return status;
          },
          [&](WorkerRequest::RepairLinuxCapture&) -> BackendEvent::Payload {
            return BackendEvent::LinuxRepairResult{backends.repair_linux_capture()};
          },
          [&](WorkerRequest::RepairUsbPcap&) -> BackendEvent::Payload {
            return BackendEvent::UsbPcapStatus{backends.repair_usbpcap()};
          },
          [&](WorkerRequest::OpenCapture& job) -> BackendEvent::Payload {
            return open_capture_file(job.path, job.query, backends);
          },
          [&](WorkerRequest::SaveSession& job) -> BackendEvent::Payload {
            const Status saved = backends.save_session_file(job.path, job.session.get());
            if (!saved) return BackendEvent::ErrorNotice{kSaveFailedTitle, saved.error()};
            return BackendEvent::SaveOrExportDone{job.path, ExportKind::SessionFile, {}, job.revision};
          },
          [&](WorkerRequest::Export& job) -> BackendEvent::Payload {
            const Status written = backends.export_session(job.path, job.kind, job.session.get(), job.raw_bytes);
            if (!written) return BackendEvent::ErrorNotice{kExportFailedTitle, written.error()};
            return BackendEvent::SaveOrExportDone{
                job.path, job.kind,
                job.kind == ExportKind::Pcapng ? pcapng_export_warning(job.session.get()) : std::string()};
          },
      },
      job);
}

}  // namespace

BackendEvent handle_worker_request(WorkerRequest request, const WorkerBackends& backends) {
  BackendEvent::Payload payload;
  // What a job had taken is given back as it unwinds, so the words fit.
  try {
    payload = run_job(request.job, backends);
  } catch (const std::bad_alloc&) {
    payload = out_of_memory_notice(request.job);
  } catch (const std::length_error&) {
    // std::length_error derives from std::logic_error and not from std::bad_alloc, so it needs a
    // handler of its own.
    payload = out_of_memory_notice(request.job);
  }
  return answer(std::move(payload), request);
}

void worker_loop(WorkerChannel& channel, const std::function<void()>& request_repaint,
                 const WorkerBackends& backends) {
  try {
    while (std::optional<WorkerRequest> request = channel.requests.pop_wait()) {
      const bool write = is_write(*request);
      // Requests still queued at closing are popped one by one: writes run and the rest are
      // dropped here, until the queue is empty and pop_wait returns nothing.
      if (channel.closing.load() && !write) continue;
      BackendEvent event = guarded_handle(std::move(*request), backends);
      // Lowered whether the write succeeded or failed, since guarded_handle returns an event
      // either way. A write left counted would keep writes_in_flight true for good.
      if (write) channel.writes_pending.fetch_sub(1);
      if (channel.closing.load()) continue;  // nobody reads answers any more
      // Waits while 16 answers are unread and fails once the receiving end is closed. The
      // destructor sets closing before it closes that end, so a failure during shutdown can be
      // told from one outside it.
      if (!channel.events.push_wait(std::move(event))) {
        if (channel.closing.load()) continue;  // finish the queued saves first
        break;
      }
      channel.events.notify();
      if (request_repaint) request_repaint();
    }
  } catch (...) {
    // Nothing may leave a thread body; the GUI sees the worker gone and starts another.
  }
  // From here on sends get Disconnected, and try_receive reports gone once the remaining answers
  // are read.
  channel.requests.close_receiver();
  channel.events.close_senders();
  if (!channel.closing.load() && request_repaint) request_repaint();
  // Set last, so that a destructor which sees it joins a thread with nothing left to do but
  // return.
  channel.finished.store(true);
}

WorkerLink::WorkerLink(std::shared_ptr<WorkerChannel> channel, std::thread thread)
    : channel_(std::move(channel)), thread_(std::move(thread)) {}

WorkerLink::~WorkerLink() {
  // This goes first: a worker woken by the next call must already see it, or it would take the
  // failed delivery as its end and leave queued saves unrun.
  channel_->closing.store(true);
  channel_->events.close_receiver();   // wakes a worker waiting to deliver
  channel_->requests.close_senders();  // the worker ends once the queue is empty
  if (!thread_.joinable()) return;
  // A pending write makes this wait for the rest of the thread's run, including a job of another
  // kind already under way. Otherwise a thread still at work is detached; its own shared_ptr keeps
  // the channel alive after this object is gone.
  if (channel_->writes_pending.load() > 0 || channel_->finished.load()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

WorkerLink::SendResult WorkerLink::try_send_worker_request(WorkerRequest request) {
  if (!thread_.joinable()) return SendResult::Disconnected;
  const bool write = is_write(request);
  // Counted after the push, a quick worker could lower the count from 0 to -1 before this raised
  // it.
  if (write) channel_->writes_pending.fetch_add(1);  // before the worker can finish it
  const auto sent = channel_->requests.try_push(std::move(request));
  if (sent != BoundedQueue<WorkerRequest>::TryPush::Sent && write) channel_->writes_pending.fetch_sub(1);
  switch (sent) {
    case BoundedQueue<WorkerRequest>::TryPush::Sent: channel_->requests.notify(); return SendResult::Sent;
    case BoundedQueue<WorkerRequest>::TryPush::Full: return SendResult::Full;
    case BoundedQueue<WorkerRequest>::TryPush::Disconnected: return SendResult::Disconnected;
  }
  return SendResult::Disconnected;
}

std::optional<BackendEvent> WorkerLink::try_receive(bool& gone) {
  // In the other order the worker could push its last answer and close between an empty read and
  // this check, and gone would be set with that answer still queued.
  const bool closed = channel_->events.senders_closed();  // before the read: nothing can follow it
  std::optional<BackendEvent> event = channel_->events.try_pop();
  gone = !event && closed;
  return event;
}

Result<std::unique_ptr<WorkerLink>> spawn_worker(std::function<void()> request_repaint, WorkerBackends backends,
                                                 const ThreadStarter& start_thread) {
  auto channel = std::make_shared<WorkerChannel>();
  std::thread thread;
  try {
    // The closure holds a shared_ptr to the channel and its own callbacks, so the body can outlive
    // the WorkerLink when it is detached.
    thread = start_thread([channel, repaint = std::move(request_repaint), backends = std::move(backends)] {
      // Linux limits a thread name to 15 characters and refuses longer ones; this one has 14.
      pthread_setname_np(pthread_self(), "quillon-worker");
      worker_loop(*channel, repaint, backends);
    });
  } catch (const std::system_error& e) {
    // Caught ahead of its base std::exception: code().message() is the bare system text, while
    // what() may carry more around it.
    return make_error(e.code().message());
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  return std::make_unique<WorkerLink>(std::move(channel), std::move(thread));
}

}  // namespace quillon
