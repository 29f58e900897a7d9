/*
 * Maps findings and their references to and from JSON through two field tables. The same table
 * drives reading and writing, so a field added there reaches both directions at once. The string
 * and document functions are thin entry points over the read_value and write_value overloads, and
 * the field writers add one keyed entry to an object the caller has already opened.
 */
#include "usb-core/records/diagnostic_json.h"

#include "usb-core/json/binding.h"

namespace quillon {
namespace {

// Entry order is also the order of written keys and of positions in the array form, so moving an
// entry changes both.
constexpr std::array kEvidenceFields{
    field<&EvidenceRef::kind>("kind"),
    field<&EvidenceRef::id>("id"),
};

// A missing ruleId reads as "" and a missing confidence as 0.75 (the
// struct's own defaults); null is refused for both.
constexpr std::array kDiagnosticFields{
    field<&Diagnostic::id>("id"),
    field<&Diagnostic::severity>("severity"),
    field<&Diagnostic::ruleId>("ruleId", Presence::Defaulted),
    field<&Diagnostic::confidence>("confidence", Presence::Defaulted),
    field<&Diagnostic::title>("title"),
    field<&Diagnostic::evidence>("evidence"),
    field<&Diagnostic::possibleCause>("possibleCause"),
    field<&Diagnostic::suggestedAction>("suggestedAction"),
    field<&Diagnostic::related>("related"),
};

}  // namespace

bool read_value(JsonReader& r, EvidenceRef& out) { return read_record(r, kEvidenceFields, "EvidenceRef", out); }
void write_value(JsonWriter& w, const EvidenceRef& ref) { write_record(w, kEvidenceFields, ref); }
// Confidence is taken as stored, with no clamp: a stored 5 stays 5.0. The limit to [0, 1] is
// applied in set_confidence alone.
bool read_value(JsonReader& r, Diagnostic& out) { return read_record(r, kDiagnosticFields, "Diagnostic", out); }
void write_value(JsonWriter& w, const Diagnostic& diagnostic) { write_record(w, kDiagnosticFields, diagnostic); }

void write_diagnostic_json(std::string& out, const Diagnostic& diagnostic) { append_compact_json(out, diagnostic); }
void write_diagnostic_pretty(JsonWriter& w, const Diagnostic& diagnostic) { write_value(w, diagnostic); }

void write_diagnostics_field_pretty(JsonWriter& w, std::string_view key, const std::vector<Diagnostic>& list) {
  w.key(key);
  write_value(w, list);
}

// The key must match the "related" entry in kDiagnosticFields. Compact or indented layout comes
// from the writer passed in.
void write_related_field_json(JsonWriter& w, const std::vector<EvidenceRef>& related) {
  w.key("related");
  write_value(w, related);
}

void write_related_field_pretty(JsonWriter& w, const std::vector<EvidenceRef>& related) {
  w.key("related");
  write_value(w, related);
}

Result<Diagnostic> read_diagnostic_json(std::string_view text) { return read_json_document<Diagnostic>(text); }
Result<EvidenceRef> read_evidence_ref_json(std::string_view text) { return read_json_document<EvidenceRef>(text); }

}  // namespace quillon
