#include "backend/export/export_session.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "backend/export/csv_export.h"
#include "backend/export/html_report.h"
#include "backend/export/json_export.h"
#include "backend/export/pcapng_export.h"
#include "backend/export/report/lab_report.h"
#include "backend/export/text_report.h"
#include "backend/storage/session_writer.h"
#include "platform-core/files/atomic_output.h"

namespace quillon {
namespace {

// Writes the export of a streamed kind into `output`, piece by piece.
Status stream_export(ExportKind kind, const CaptureSession& session, AtomicOutput& output) {
  ExportOutput out([&output](std::string_view bytes) { return output.write_all(bytes); });
  switch (kind) {
    case ExportKind::Pcapng: write_pcapng_export(session, out); break;
    case ExportKind::Csv: write_csv_export(session, out); break;
    case ExportKind::Html: write_html_report(session, out); break;
    case ExportKind::Json: write_json_export(session, out); break;
    case ExportKind::Text: write_text_report(session, out); break;
    case ExportKind::Pdf:
    case ExportKind::RawBytes:
    case ExportKind::SessionFile: break;
  }
  return out.finish();
}

bool is_streamed(ExportKind kind) {
  switch (kind) {
    case ExportKind::Pcapng:
    case ExportKind::Csv:
    case ExportKind::Html:
    case ExportKind::Json:
    case ExportKind::Text: return true;
    case ExportKind::Pdf:
    case ExportKind::RawBytes:
    case ExportKind::SessionFile: break;
  }
  return false;
}

// The kind's name in "Not enough memory to export ... as JSON".
const char* kind_name(ExportKind kind) {
  switch (kind) {
    case ExportKind::SessionFile: return "a session file";
    case ExportKind::Pcapng: return "pcapng";
    case ExportKind::Csv: return "CSV";
    case ExportKind::Html: return "HTML";
    case ExportKind::Pdf: return "PDF";
    case ExportKind::Json: return "JSON";
    case ExportKind::Text: return "text";
    case ExportKind::RawBytes: return "Markdown";
  }
  return "this kind";
}

Status export_session_unguarded(const std::string& target, ExportKind kind, const CaptureSession& session,
                                std::span<const std::uint8_t> raw);

}  // namespace

std::string export_out_of_memory_text(const std::string& target, ExportKind kind) {
  return "Not enough memory to export " + target + " as " + kind_name(kind);
}

Status export_session(const std::string& target, ExportKind kind, const CaptureSession& session,
                      std::span<const std::uint8_t> raw) {
  // Running out of memory fails this export alone, in words; whatever it had
  // staged is dropped with the unwinding.
  const std::string out_of_memory = export_out_of_memory_text(target, kind);
  return run_within_memory(out_of_memory.c_str(), [&] { return export_session_unguarded(target, kind, session, raw); });
}

namespace {

Status export_session_unguarded(const std::string& target, ExportKind kind, const CaptureSession& session,
                                std::span<const std::uint8_t> raw) {
  if (kind == ExportKind::SessionFile) return save_session_file(target, session);
  if (!is_streamed(kind) && kind != ExportKind::Pdf && kind != ExportKind::RawBytes) {
    return make_error("unknown export kind " + std::to_string(static_cast<unsigned>(kind)));
  }

  // The report is laid out whole before anything is written, so that a
  // failed layout touches nothing on disk; its size does not grow with the
  // capture's.
  std::vector<std::uint8_t> pdf;
  if (kind == ExportKind::Pdf) {
    auto built = build_lab_report(session, session.records);
    if (!built) return make_error(built.error());
    pdf = std::move(built.value());
  }

  const std::filesystem::path parent = std::filesystem::path(target).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return make_error(ec.message());
  }

  auto output = create_output_temp(target, true);
  if (!output) return make_error("Stage export file failed: " + output.error());
  // The streamed kinds are written as they are made, in pieces of a few
  // megabytes, so memory does not grow with the output. On failure the output
  // is dropped here, which deletes the temporary file.
  Status written = kind == ExportKind::Pdf      ? output->write_all(pdf.data(), pdf.size())
                   : kind == ExportKind::RawBytes ? output->write_all(raw.data(), raw.size())
                                                  : stream_export(kind, session, *output);
  if (!written) return make_error("Write export bytes failed: " + written.error());
  if (Status committed = persist_output(std::move(output.value())); !committed) {
    return make_error("Commit export file failed: " + committed.error());
  }
  return {};
}

}  // namespace

}  // namespace quillon
