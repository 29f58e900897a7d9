#pragma once
// The headless acceptance run: builds the failing STM32 enumeration lab and
// its golden reference, lints, compares, writes the engineer brief, four
// exports and a session file into a directory, reopens the session file and
// sums everything up in a small JSON report.
#include <cstdint>
#include <string>

#include "usb-core/result.h"

namespace quillon {

inline constexpr const char* kAcceptanceReportSchema = "quillon.acceptance-smoke.v1";

// The files the run writes into its directory, in the order it writes them.
inline constexpr const char* kAcceptanceSessionFile = "stm32-enum-stall.qtrace";
inline constexpr const char* kAcceptanceJsonFile = "stm32-enum-stall.json";
inline constexpr const char* kAcceptanceHtmlFile = "stm32-enum-stall.html";
inline constexpr const char* kAcceptancePdfFile = "stm32-enum-stall.pdf";
inline constexpr const char* kAcceptanceBriefFile = "stm32-enum-stall-ai-brief.md";
inline constexpr const char* kAcceptanceReportFile = "report.json";

struct AcceptanceReport {
  std::string schema;
  std::string product;
  std::string version;
  std::uint64_t transactions = 0;      // rows of the failing capture
  std::uint64_t diffDivergences = 0;   // changed + missing + extra against the reference
  std::uint64_t lintFindings = 0;      // linter findings on the failing capture
  std::uint64_t aiBriefTokens = 0;     // the brief's token estimate
  std::uint64_t roundtripPackets = 0;  // URB records read back from the session file

  bool operator==(const AcceptanceReport&) const = default;
};

// Runs the whole chain in `output_dir`, which must be an existing directory;
// returns the report text (also written to report.json there).
Result<std::string> run_acceptance_smoke(const std::string& output_dir);

// The report as two-space indented JSON, keys in a fixed order, no final
// line feed.
Result<std::string> write_acceptance_report_json(const AcceptanceReport& report);

// Reads a report text back (unknown keys skipped, every key required).
Result<AcceptanceReport> read_acceptance_report_json(const std::string& text);

// Writes `text` to `path` through an atomic output file: a temporary file
// beside it, moved over it once complete.
Status write_report_file(const std::string& path, const std::string& text);

}  // namespace quillon
