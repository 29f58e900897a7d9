#include "app/session_export.h"

#include <fmt/format.h>

#include <new>
#include <stdexcept>
#include <utility>
#include <variant>

#include "app/overloaded.h"
#include "domain/session/session_model.h"
#include "domain/session/trace_refresh.h"

namespace quillon {
namespace {

// The worker's answer as the window's notice and status line word it; what
// a file written could not hold goes to `warning`, when given.
Status answer_status(BackendEvent event, std::string* warning = nullptr) {
  if (auto* notice = std::get_if<BackendEvent::ErrorNotice>(&event.payload)) {
    return make_error(fmt::format("{} \u2014 {}", notice->title, notice->body));
  }
  if (auto* done = std::get_if<BackendEvent::SaveOrExportDone>(&event.payload); done && warning) {
    *warning = std::move(done->warning);
  }
  return {};
}

// Runs a step of the window's open or write here, as the worker runs it:
// want of memory is told in the worker's words for `job`, anything else
// thrown in its general words.
template <typename Step>
auto as_worker_would(const WorkerRequest::Job& job, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return make_error(answer_status(BackendEvent{out_of_memory_notice(job)}).error());
  } catch (const std::length_error&) {
    return make_error(answer_status(BackendEvent{out_of_memory_notice(job)}).error());
  } catch (...) {
    return make_error("Background worker error \u2014 An unexpected error occurred while processing the request.");
  }
}

}  // namespace

std::optional<ExportKind> export_kind_from_name(std::string_view name) {
  if (name == "pcapng") return ExportKind::Pcapng;
  if (name == "csv") return ExportKind::Csv;
  if (name == "json") return ExportKind::Json;
  if (name == "txt") return ExportKind::Text;
  if (name == "html") return ExportKind::Html;
  if (name == "pdf") return ExportKind::Pdf;
  if (name == "md") return ExportKind::RawBytes;
  if (name == "qtrace") return ExportKind::SessionFile;
  return std::nullopt;
}

WorkerRequest::Job write_request_job(SessionModel& model, ExportKind kind, const std::filesystem::path& path) {
  if (kind == ExportKind::SessionFile) {
    // The file carries its own name as the session's title, so it reopens
    // under that name rather than the name of the capture it came from.
    SessionToWrite session =
        session_to_write(model, path.has_filename() ? path.filename().string() : path.string());
    return WorkerRequest::SaveSession{path, std::move(session), model.revision};  // after the held batches it took in
  }
  SessionToWrite session = session_to_write(model);
  std::vector<std::uint8_t> raw;
  if (kind == ExportKind::RawBytes) {
    // The brief is written as the session is now: the cached one follows
    // the selection only, not the bookmarks and notes changed since.
    refresh_brief(model);
    raw.assign(model.brief.markdown.begin(), model.brief.markdown.end());
  }
  return WorkerRequest::Export{path, std::move(raw), std::move(session), kind};
}

Result<CaptureSession> open_capture_like_window(const std::filesystem::path& path, const WorkerBackends& backends) {
  BackendEvent event;
  const WorkerRequest::OpenCapture job{path, {}};
  if (Status handled = as_worker_would(job, [&]() -> Status {
        event = handle_worker_request(WorkerRequest{job}, backends);
        return {};
      });
      !handled) {
    return make_error(handled.error());
  }
  if (auto* loaded = std::get_if<BackendEvent::SessionLoaded>(&event.payload)) {
    if (loaded->session) return std::move(*loaded->session);
  }
  Status status = answer_status(std::move(event));
  if (!status) return make_error(status.error());
  return make_error("Could not open capture \u2014 no session");
}

Status write_export_like_window(SessionModel& model, ExportKind kind, const std::filesystem::path& path,
                                const WorkerBackends& backends, std::string* warning) {
  const WorkerRequest::Job job = kind == ExportKind::SessionFile
                                    ? WorkerRequest::Job(WorkerRequest::SaveSession{path, {}})
                                    : WorkerRequest::Job(WorkerRequest::Export{path, {}, {}, kind});
  return as_worker_would(job, [&] {
    return answer_status(handle_worker_request(WorkerRequest{write_request_job(model, kind, path)}, backends),
                         warning);
  });
}

Status export_opened_capture(CaptureSession session, const std::filesystem::path& opened_from, ExportKind kind,
                             const std::filesystem::path& out, const WorkerBackends& backends, std::string* warning) {
  SessionModel model = initial_session_state();
  // The window builds what taking a session in needs on the worker, as part
  // of the open: here too its want of memory is the open's.
  if (Status taken = as_worker_would(WorkerRequest::OpenCapture{opened_from, {}}, [&]() -> Status {
        load_capture_session(model, std::move(session), SessionSource::from_file(opened_from.string()));
        return {};
      });
      !taken) {
    return taken;
  }
  return write_export_like_window(model, kind, out, backends, warning);
}

Status open_and_export_capture(const std::filesystem::path& path, ExportKind kind, const std::filesystem::path& out,
                               const WorkerBackends& backends) {
  auto opened = open_capture_like_window(path, backends);
  if (!opened) return make_error(opened.error());
  return export_opened_capture(std::move(opened.value()), path, kind, out, backends);
}

}  // namespace quillon
