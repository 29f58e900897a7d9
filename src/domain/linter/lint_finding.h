#pragma once
// One protocol finding of the linter. Lives only in memory: it is rebuilt on
// every run and never written to a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usb-core/records/diagnostic.h"

namespace quillon {

struct LintFinding {
  std::optional<std::uint64_t> tx_seq;  // row the finding points to; absent for descriptor findings
  std::string title;
  std::string evidence;
  std::string fix;
  std::string_view rule_id;  // one of the fixed rule identifiers below
  DiagnosticSeverity severity = DiagnosticSeverity::Warning;

  bool operator==(const LintFinding&) const = default;
};

inline constexpr std::string_view kLintInvalidEp0Mps = "lint.descriptor.invalid-ep0-mps";
inline constexpr std::string_view kLintHighBusPower = "lint.descriptor.high-bus-power";
inline constexpr std::string_view kLintEp0Stall = "lint.protocol.ep0-stall";
inline constexpr std::string_view kLintBulkStall = "lint.protocol.bulk-stall";
inline constexpr std::string_view kLintBabbleOverflow = "lint.protocol.babble-overflow";
inline constexpr std::string_view kLintInterruptJitter = "lint.timing.interrupt-jitter";
inline constexpr std::string_view kLintEnumerationFailed = "lint.protocol.enumeration-failed";
inline constexpr std::string_view kLintExpectedStall = "lint.protocol.expected-stall";
inline constexpr std::string_view kLintExpectedBulkStall = "lint.protocol.expected-bulk-stall";
inline constexpr std::string_view kLintControlTimeout = "lint.protocol.control-timeout";

}  // namespace quillon
