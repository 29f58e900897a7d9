/*
 * Writes the session snapshot key by key and reads and writes annotations through one field table.
 * The snapshot's writer emits a single object into a JsonWriter that the caller owns, handing
 * nested records to their own writers.
 */
#include "domain/records/session_view_json.h"

#include "usb-core/json/binding.h"
#include "usb-core/records/capture_json.h"
#include "usb-core/records/decoded_event_json.h"
#include "usb-core/records/descriptor_node_json.h"
#include "usb-core/records/device_json.h"
#include "usb-core/records/diagnostic_json.h"
#include "usb-core/records/statistics_json.h"
#include "usb-core/records/trigger_filter_json.h"

namespace quillon {
namespace {

// This is the order in which the keys are written and in which the array form is read; an object
// may give them in any order.
constexpr std::array kAnnotationFields{
    field<&SessionAnnotation::id>("id"),
    field<&SessionAnnotation::targetKind>("targetKind"),
    field<&SessionAnnotation::targetId>("targetId"),
    field<&SessionAnnotation::text>("text"),
    field<&SessionAnnotation::createdAt>("createdAt"),
};

}  // namespace

bool read_value(JsonReader& r, SessionAnnotation& out) {
  return read_record(r, kAnnotationFields, "SessionAnnotation", out);
}
void write_value(JsonWriter& w, const SessionAnnotation& annotation) {
  write_record(w, kAnnotationFields, annotation);
}

void write_annotation_json(std::string& out, const SessionAnnotation& annotation) {
  append_compact_json(out, annotation);
}
void write_annotation_pretty(JsonWriter& w, const SessionAnnotation& annotation) { write_value(w, annotation); }
Result<SessionAnnotation> read_annotation_json(std::string_view text) {
  return read_json_document<SessionAnnotation>(text);
}

void write_session_view_pretty(JsonWriter& w, const SessionView& view) {
  w.begin_object();
  w.key("sessionId");
  w.string_value(view.sessionId);
  w.key("state");
  write_capture_state_pretty(w, view.state);
  w.key("request");
  // An absent request or adapter is written as null, not left out, so each snapshot has the same
  // keys.
  if (view.request) {
    write_capture_request_pretty(w, *view.request);
  } else {
    w.null_value();
  }
  w.key("adapter");
  if (view.adapter) {
    write_adapter_pretty(w, *view.adapter);
  } else {
    w.null_value();
  }
  w.key("devices");
  write_value(w, view.devices);
  w.key("descriptors");
  write_value(w, view.descriptors.vector());
  w.key("decodedEvents");
  w.begin_array();
  // The chunked list is walked event by event, so the array is opened and closed by hand; an empty
  // list still gives [].
  for (const DecodedEvent& event : view.decodedEvents) write_value(w, event);
  w.end_array();
  // This helper, like those for the statistics and the filters, writes the key along with the
  // value, so no key call may come before it.
  write_diagnostics_field_pretty(w, "diagnostics", view.diagnostics);
  w.key("timeline");
  write_value(w, view.timeline.vector());
  write_statistics_field_pretty(w, "statistics", view.statistics);
  write_filter_field_pretty(w, "filters", view.filters);
  w.key("annotations");
  write_value(w, view.annotations);
  w.key("metadata");
  write_value(w, view.metadata);
  w.end_object();
}

// Needs an object already open in the writer, as it adds one entry and no braces around it.
void write_view_field_pretty(JsonWriter& w, const SessionView& view) {
  w.key("view");
  write_session_view_pretty(w, view);
}

}  // namespace quillon
