/*
 * Builds findings and passes them by value. One function fills a record with a generic rule and
 * the default confidence; the other returns a finding with a specific rule and bounded confidence,
 * so calls can be nested.
 */
#include "usb-core/records/diagnostic.h"

#include <cmath>
#include <utility>

namespace quillon {

Diagnostic new_diagnostic(DiagnosticSeverity severity, std::string_view title, std::string_view evidence,
                          std::string_view possible_cause, std::string_view suggested_action,
                          std::vector<EvidenceRef> related) {
  Diagnostic d;
  d.severity = severity;
  d.ruleId = "diagnostic.generic";
  d.confidence = kDefaultConfidence;
  d.title = std::string(title);
  d.evidence = std::string(evidence);
  d.possibleCause = std::string(possible_cause);
  d.suggestedAction = std::string(suggested_action);
  d.related = std::move(related);
  return d;
}

Diagnostic set_confidence(Diagnostic diagnostic, std::string_view rule_id, float confidence) {
  diagnostic.ruleId = std::string(rule_id);
  // NaN has to be tested first: both comparisons below are false for it, so it would pass through
  // unchanged.
  if (std::isnan(confidence)) {
    confidence = 0.0f;  // a NaN would be written null and never read back
  } else if (confidence < 0.0f) {
    confidence = 0.0f;
  } else if (confidence > 1.0f) {
    confidence = 1.0f;
  }
  diagnostic.confidence = confidence;
  return diagnostic;
}

}  // namespace quillon
