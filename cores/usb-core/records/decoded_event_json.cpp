/*
 * Converts decoded events and timeline entries to and from JSON through one field table per
 * record. The read_value and write_value overloads hand the matching table to read_record or
 * write_record, so both directions use the same key names. The other functions only choose between
 * compact text, pretty text and parsing a whole document.
 */
#include "usb-core/records/decoded_event_json.h"

#include "usb-core/json/binding.h"
#include "usb-core/records/diagnostic_json.h"

namespace quillon {
namespace {

// No row is marked optional, so each of these keys must be present in the input. Row order
// matters: keys are written in it, and a record given as a JSON array is read by position.
constexpr std::array kDecodedEventFields{
    field<&DecodedEvent::id>("id"),           field<&DecodedEvent::timestamp>("timestamp"),
    field<&DecodedEvent::packetId>("packetId"), field<&DecodedEvent::deviceKey>("deviceKey"),
    field<&DecodedEvent::decoder>("decoder"), field<&DecodedEvent::event>("event"),
    field<&DecodedEvent::summary>("summary"), field<&DecodedEvent::detail>("detail"),
    field<&DecodedEvent::severity>("severity"),
};

// Only details may be missing from the input, which leaves the optional empty.
constexpr std::array kTimelineFields{
    field<&TimelineEvent::id>("id"),
    field<&TimelineEvent::timestamp>("timestamp"),
    field<&TimelineEvent::severity>("severity"),
    field<&TimelineEvent::label>("label"),
    field<&TimelineEvent::details>("details", Presence::Optional),
    field<&TimelineEvent::related>("related"),
};

}  // namespace

bool read_value(JsonReader& r, DecodedEvent& out) {
  return read_record(r, kDecodedEventFields, "DecodedEvent", out);
}
void write_value(JsonWriter& w, const DecodedEvent& event) { write_record(w, kDecodedEventFields, event); }
bool read_value(JsonReader& r, TimelineEvent& out) { return read_record(r, kTimelineFields, "TimelineEvent", out); }
void write_value(JsonWriter& w, const TimelineEvent& event) { write_record(w, kTimelineFields, event); }

void write_decoded_event_json(std::string& out, const DecodedEvent& event) { append_compact_json(out, event); }
void write_decoded_event_pretty(JsonWriter& w, const DecodedEvent& event) { write_value(w, event); }
Result<DecodedEvent> read_decoded_event_json(std::string_view text) { return read_json_document<DecodedEvent>(text); }

void write_timeline_event_json(std::string& out, const TimelineEvent& event) { append_compact_json(out, event); }
void write_timeline_event_pretty(JsonWriter& w, const TimelineEvent& event) { write_value(w, event); }
Result<TimelineEvent> read_timeline_event_json(std::string_view text) {
  return read_json_document<TimelineEvent>(text);
}

}  // namespace quillon
