#pragma once
// Opening a capture file and writing one of the window's saves or exports
// without a window, for command-line tools: the very worker requests the
// window sends, answered on the calling thread. Errors read as the window's
// notice reads them ("Could not open capture — …", "Export failed — …").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/worker.h"
#include "app/worker_request.h"
#include "domain/capture_session.h"
#include "usb-core/result.h"

namespace quillon {

struct SessionModel;

// The export kinds by the names tools take: pcapng, csv, json, txt, html,
// pdf, md (the Markdown brief) and qtrace (the session file).
std::optional<ExportKind> export_kind_from_name(std::string_view name);
inline constexpr std::string_view kExportKindNames = "pcapng, csv, json, txt, html, pdf, md, qtrace";

// The worker job that writes the model's session to `path` as `kind`, as the
// window sends it (the brief travels as the raw bytes of the Markdown export).
WorkerRequest::Job write_request_job(SessionModel& model, ExportKind kind, const std::filesystem::path& path);

// Opens `path` as the window's open request does: a .qtrace through the
// session loader, pcap/pcapng through the import, other names both in turn.
Result<CaptureSession> open_capture_like_window(const std::filesystem::path& path,
                                                const WorkerBackends& backends = system_worker_backends());

// Writes the model's session to `path` as `kind` through the worker's save or
// export request. Nothing is left at `path` when it fails. What the file
// could not hold, which the window's notice tells, goes to `warning` when
// given (empty when nothing).
Status write_export_like_window(SessionModel& model, ExportKind kind, const std::filesystem::path& path,
                                const WorkerBackends& backends = system_worker_backends(),
                                std::string* warning = nullptr);

// Loads an opened session into a fresh model, as the window does when the
// open request answers, then writes it as `kind`.
Status export_opened_capture(CaptureSession session, const std::filesystem::path& opened_from, ExportKind kind,
                             const std::filesystem::path& out,
                             const WorkerBackends& backends = system_worker_backends(),
                             std::string* warning = nullptr);

// Both of the above in turn.
Status open_and_export_capture(const std::filesystem::path& path, ExportKind kind, const std::filesystem::path& out,
                               const WorkerBackends& backends = system_worker_backends());

}  // namespace quillon
