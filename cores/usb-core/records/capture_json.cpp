/*
 * Maps the capture records to and from JSON. State and request are each described by one field
 * table that drives both read_record and write_record, so the two directions cannot drift apart;
 * the adapter is written by hand and has no reader. The named functions at the end are thin entry
 * points over the write_value overloads and read_json_document.
 */
#include "usb-core/records/capture_json.h"

#include "usb-core/json/binding.h"
#include "usb-core/records/trigger_filter_json.h"

namespace quillon {
namespace {

// The order here is the order of the keys written, and also of the elements when a record is read
// from an array. Optional fields may be missing from an object, but the array form still needs all
// four.
constexpr std::array kStateFields{
    field<&CaptureState::status>("status"),
    field<&CaptureState::startedAt>("startedAt"),
    field<&CaptureState::endedAt>("endedAt", Presence::Optional),
    field<&CaptureState::error>("error", Presence::Optional),
};

// When several required fields are missing, the earliest in this table is the one reported: "{}"
// names adapterId, not scope.
constexpr std::array kRequestFields{
    field<&CaptureRequest::adapterId>("adapterId"),
    field<&CaptureRequest::scope>("scope"),
    field<&CaptureRequest::deviceKey>("deviceKey", Presence::Optional),
    field<&CaptureRequest::snaplen>("snaplen", Presence::Optional),
    field<&CaptureRequest::captureDataBytes>("captureDataBytes", Presence::Optional),
    field<&CaptureRequest::trigger>("trigger", Presence::Optional),
};

}  // namespace

bool read_value(JsonReader& r, CaptureState& out) { return read_record(r, kStateFields, "CaptureState", out); }
void write_value(JsonWriter& w, const CaptureState& state) { write_record(w, kStateFields, state); }
bool read_value(JsonReader& r, CaptureRequest& out) { return read_record(r, kRequestFields, "CaptureRequest", out); }
void write_value(JsonWriter& w, const CaptureRequest& request) { write_record(w, kRequestFields, request); }

void write_value(JsonWriter& w, const CaptureAdapter& adapter) {
  w.begin_object();
  w.key("id");
  w.string_value(adapter.id);
  w.key("platform");
  // Overload resolution picks the writer for the enum type, here and for status below.
  write_value(w, adapter.platform);
  w.key("label");
  w.string_value(adapter.label);
  w.key("status");
  write_value(w, adapter.status);
  w.key("detail");
  w.string_value(adapter.detail);
  w.end_object();
}

void write_capture_state_json(std::string& out, const CaptureState& state) { append_compact_json(out, state); }
void write_capture_state_pretty(JsonWriter& w, const CaptureState& state) { write_value(w, state); }
Result<CaptureState> read_capture_state_json(std::string_view text) { return read_json_document<CaptureState>(text); }

void write_capture_request_json(std::string& out, const CaptureRequest& request) {
  append_compact_json(out, request);
}
void write_capture_request_pretty(JsonWriter& w, const CaptureRequest& request) { write_value(w, request); }
Result<CaptureRequest> read_capture_request_json(std::string_view text) {
  return read_json_document<CaptureRequest>(text);
}

void write_adapter_pretty(JsonWriter& w, const CaptureAdapter& adapter) { write_value(w, adapter); }

}  // namespace quillon
