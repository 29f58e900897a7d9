#include "backend/export/export_session.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>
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

// The rendered export: text formats build a string, the PDF a byte vector,
// and raw bytes are the caller's, unchanged.
using ExportBytes = std::variant<std::string, std::vector<std::uint8_t>, std::span<const std::uint8_t>>;

Result<ExportBytes> render_export(ExportKind kind, const CaptureSession& session, std::span<const std::uint8_t> raw) {
  switch (kind) {
    case ExportKind::Pcapng: return ExportBytes(render_pcapng_export(session));
    case ExportKind::Csv: return ExportBytes(render_csv_export(session));
    case ExportKind::Html: return ExportBytes(render_html_report(session));
    case ExportKind::Json: return ExportBytes(render_json_export(session));
    case ExportKind::Text: return ExportBytes(render_text_report(session));
    case ExportKind::RawBytes: return ExportBytes(raw);
    case ExportKind::Pdf: {
      auto pdf = build_lab_report(session, session.records);
      if (!pdf) return make_error(pdf.error());
      return ExportBytes(std::move(pdf.value()));
    }
    case ExportKind::SessionFile: break;  // written by the session file writer
  }
  return make_error("unknown export kind " + std::to_string(static_cast<unsigned>(kind)));
}

std::string_view bytes_of(const ExportBytes& bytes) {
  return std::visit(
      [](const auto& b) {
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
      },
      bytes);
}

}  // namespace

Status export_session(const std::string& target, ExportKind kind, const CaptureSession& session,
                      std::span<const std::uint8_t> raw) {
  if (kind == ExportKind::SessionFile) return save_session_file(target, session);

  // Rendering comes first so that a failed render touches nothing on disk.
  auto rendered = render_export(kind, session, raw);
  if (!rendered) return make_error(rendered.error());

  const std::filesystem::path parent = std::filesystem::path(target).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return make_error(ec.message());
  }

  auto output = create_output_temp(target, true);
  if (!output) return make_error("Stage export file failed: " + output.error());
  // On failure the output is dropped here, which deletes the temporary file.
  if (Status written = output->write_all(bytes_of(*rendered)); !written) {
    return make_error("Write export bytes failed: " + written.error());
  }
  if (Status committed = persist_output(std::move(output.value())); !committed) {
    return make_error("Commit export file failed: " + committed.error());
  }
  return {};
}

}  // namespace quillon
