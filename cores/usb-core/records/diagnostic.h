#pragma once
// Findings about a capture and the references that tie them to records.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "usb-core/records/enum_text.h"

namespace quillon {

enum class DiagnosticSeverity : std::uint8_t { Info, Warning, Error };

template <>
struct EnumTexts<DiagnosticSeverity> {
  static constexpr std::array<std::string_view, 3> json{"info", "warning", "error"};
  static constexpr std::array<std::string_view, 3> display{"Info", "Warning", "Error"};
};

constexpr std::string_view display_severity(DiagnosticSeverity value) {
  const auto i = static_cast<std::size_t>(value);
  return i < 3 ? EnumTexts<DiagnosticSeverity>::display[i] : std::string_view{};
}

struct EvidenceRef {
  std::string kind;  // "packet" for everything the system creates; open text
  std::string id;

  bool operator==(const EvidenceRef&) const = default;
};

inline constexpr float kDefaultConfidence = 0.75f;

struct Diagnostic {
  std::string id;  // empty until a capture source numbers it "diag-N"
  DiagnosticSeverity severity = DiagnosticSeverity::Info;
  std::string ruleId;
  float confidence = kDefaultConfidence;
  std::string title;
  std::string evidence;
  std::string possibleCause;
  std::string suggestedAction;
  std::vector<EvidenceRef> related;

  bool operator==(const Diagnostic&) const = default;
};

// A fresh finding: empty id, rule "diagnostic.generic", confidence 0.75.
Diagnostic new_diagnostic(DiagnosticSeverity severity, std::string_view title, std::string_view evidence,
                          std::string_view possible_cause, std::string_view suggested_action,
                          std::vector<EvidenceRef> related);

// Replaces the rule id and sets the confidence clamped to [0, 1]. NaN becomes 0
// so that a stored finding always reads back.
Diagnostic set_confidence(Diagnostic diagnostic, std::string_view rule_id, float confidence);

}  // namespace quillon
