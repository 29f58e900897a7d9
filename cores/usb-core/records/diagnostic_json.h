#pragma once
// JSON form of findings and evidence references.
#include <string>
#include <string_view>
#include <vector>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/diagnostic.h"
#include "usb-core/result.h"

namespace quillon {

void write_diagnostic_json(std::string& out, const Diagnostic& diagnostic);
void write_diagnostic_pretty(JsonWriter& w, const Diagnostic& diagnostic);
// The entry `key` of an enclosing pretty object: the list as an array.
void write_diagnostics_field_pretty(JsonWriter& w, std::string_view key, const std::vector<Diagnostic>& list);
// The entry "related" of a finding or timeline entry being written.
void write_related_field_json(JsonWriter& w, const std::vector<EvidenceRef>& related);
void write_related_field_pretty(JsonWriter& w, const std::vector<EvidenceRef>& related);
Result<Diagnostic> read_diagnostic_json(std::string_view text);
Result<EvidenceRef> read_evidence_ref_json(std::string_view text);

bool read_value(JsonReader& r, EvidenceRef& out);
void write_value(JsonWriter& w, const EvidenceRef& ref);
bool read_value(JsonReader& r, Diagnostic& out);
void write_value(JsonWriter& w, const Diagnostic& diagnostic);

}  // namespace quillon
