/*
 * Takes one failing lab capture through the linter, the reference diff and the brief builder,
 * exports it, loads the session file again and condenses the results into an AcceptanceReport.
 * Findings and diff feed the brief, the brief's bytes feed the exports, and the reloaded session
 * supplies only a record count. One field table drives both the writer and the reader of the
 * report. A failing step ends the run with its error and leaves the files written before it in
 * place. The report is written last, so it appears only after every earlier step has succeeded.
 */
#include "app/acceptance_smoke.h"

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "app/product.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/export/export_session.h"
#include "backend/storage/session_loader.h"
#include "domain/brief/engineer_brief.h"
#include "domain/diff/reference_diff.h"
#include "domain/linter/protocol_linter.h"
#include "platform-core/files/atomic_output.h"
#include "platform-core/files/temp_file.h"
#include "usb-core/json/binding.h"
#include "usb-core/json/utf8.h"

namespace quillon {

namespace {

// The order of this table is the key order of the report text. kKeys in
// acceptance_report_check_main.cpp must list the same names in the same order.
constexpr std::array<FieldBinding<AcceptanceReport>, 8> kReportFields{{
    field<&AcceptanceReport::schema>("schema"),
    field<&AcceptanceReport::product>("product"),
    field<&AcceptanceReport::version>("version"),
    field<&AcceptanceReport::transactions>("transactions"),
    field<&AcceptanceReport::diffDivergences>("diffDivergences"),
    field<&AcceptanceReport::lintFindings>("lintFindings"),
    field<&AcceptanceReport::aiBriefTokens>("aiBriefTokens"),
    field<&AcceptanceReport::roundtripPackets>("roundtripPackets"),
}};

// The error_code overload reports problems through ec instead of throwing, so a missing path, an
// empty one and a plain file all simply give false.
bool is_existing_directory(const std::string& path) {
  std::error_code ec;
  const bool dir = std::filesystem::is_directory(std::filesystem::path(path), ec);
  return dir && !ec;
}

std::string join(const std::string& dir, const char* name) {
  return (std::filesystem::path(dir) / name).string();
}

// Gives the row's seq, not its position, and nothing when the capture has no error row.
std::optional<std::uint64_t> first_error_seq(ChunkedSpan<TransactionRow> rows) {
  for (const TransactionRow& row : rows) {
    if (row.isError) return row.seq;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> write_acceptance_report_json(const AcceptanceReport& report) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::Pretty);
  write_record(w, kReportFields, report);
  return out;
}

Result<AcceptanceReport> read_acceptance_report_json(const std::string& text) {
  JsonReader r(text);
  AcceptanceReport report;
  // finish() is asked only after the record was read; either failure takes its message from the
  // same reader.
  if (!read_record(r, kReportFields, "AcceptanceReport", report) || !r.finish()) return make_error(r.error_text());
  return report;
}

Status write_report_file(const std::string& path, const std::string& text) {
  // Through the same atomic writer as every export: a link named report.json
  // is replaced rather than followed, and a failed write keeps the old report.
  auto output = create_output_temp(path, true);
  if (!output) return make_error(output.error());
  if (Status st = output->write_all(text); !st) return st;
  // Reached only when the whole text has been written, so path is not replaced by a partial file.
  return persist_output(std::move(output.value()));
}

Result<std::string> run_acceptance_smoke(const std::string& output_dir) {
  // Comes before any capture is built or file written. The path may hold bytes that are not UTF-8,
  // so the message gets a cleaned copy: a lone 0xFF shows as U+FFFD.
  if (!is_existing_directory(output_dir))
    return make_error("output directory does not exist: " + to_valid_utf8(output_dir));

  const CaptureSession failing =
      build_stm32_lab_capture("lab-stm32-enum-stall", "STM32H7 \u2014 Bulk STALL & BOS Failure", false);
  const CaptureSession golden =
      build_stm32_lab_capture("lab-stm32-enum-golden", "STM32H7 \u2014 Reference Capture", true);

  const std::vector<LintFinding> findings = lint_transactions(failing.snapshot.descriptors, failing.rows);
  // The reference's four arguments come first, then the same four of the failing capture.
  const ReferenceDiff diff =
      diff_against_reference(golden.title, golden.snapshot.descriptors, golden.rows, golden.payloads, failing.title,
                             failing.snapshot.descriptors, failing.rows, failing.payloads);
  const EngineerBrief brief =
      build_engineer_brief(failing.snapshot, failing.rows, failing.records, failing.payloads, findings, &diff,
                           first_error_seq(failing.rows), BriefOptions{});
  // A view into brief.markdown, not a copy: brief must stay alive and unchanged until the exports
  // are done.
  const std::span<const std::uint8_t> brief_bytes(reinterpret_cast<const std::uint8_t*>(brief.markdown.data()),
                                                  brief.markdown.size());

  const std::string session_path = join(output_dir, kAcceptanceSessionFile);
  const std::pair<const char*, ExportKind> exports[] = {
      {kAcceptanceSessionFile, ExportKind::SessionFile}, {kAcceptanceJsonFile, ExportKind::Json},
      {kAcceptanceHtmlFile, ExportKind::Html},           {kAcceptancePdfFile, ExportKind::Pdf},
      {kAcceptanceBriefFile, ExportKind::RawBytes},
  };
  // Stops at the first failure: if the HTML export fails, the session and JSON files are there but
  // the PDF and the brief are not.
  for (const auto& [name, kind] : exports) {
    if (Status st = export_session(join(output_dir, name), kind, failing, brief_bytes); !st)
      return make_error(st.error());
  }

  // Reads the file from disk, so roundtripPackets counts what was really stored and not what is
  // still in memory.
  auto reopened = load_session_file_roundtrip(session_path);
  if (!reopened) return make_error(reopened.error());

  AcceptanceReport report;
  report.schema = kAcceptanceReportSchema;
  report.product = kProductIdentifier;
  report.version = kProductVersion;
  report.transactions = failing.rows.size();
  // One sum over the three kinds of difference: 4 changed, 2 missing and 1 extra would give 7.
  report.diffDivergences = diff.changed + diff.missing + diff.extra;
  report.lintFindings = findings.size();
  report.aiBriefTokens = brief.estimated_tokens;
  report.roundtripPackets = reopened->records.size();

  auto text = write_acceptance_report_json(report);
  if (!text) return make_error("serialize report: " + text.error());
  if (Status st = write_report_file(join(output_dir, kAcceptanceReportFile), *text); !st)
    return make_error("write report.json: " + st.error());
  // value() yields an lvalue, so the move is what avoids a copy. The caller gets the same text
  // that went into the file.
  return std::move(text.value());
}

}  // namespace quillon
