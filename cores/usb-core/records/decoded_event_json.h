/*
 * Declares the JSON entry points for decoded events and timeline entries. Compact output goes to a
 * string and pretty output to the caller's writer, while reading returns a Result with either the
 * record or an error.
 */
#pragma once
// JSON form of decoded class events and timeline entries.
#include <string>
#include <string_view>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/result.h"

namespace quillon {

void write_decoded_event_json(std::string& out, const DecodedEvent& event);
void write_decoded_event_pretty(JsonWriter& w, const DecodedEvent& event);
Result<DecodedEvent> read_decoded_event_json(std::string_view text);

void write_timeline_event_json(std::string& out, const TimelineEvent& event);
void write_timeline_event_pretty(JsonWriter& w, const TimelineEvent& event);
Result<TimelineEvent> read_timeline_event_json(std::string_view text);

// These overloads work on a reader or writer already in use.
bool read_value(JsonReader& r, DecodedEvent& out);
void write_value(JsonWriter& w, const DecodedEvent& event);
bool read_value(JsonReader& r, TimelineEvent& out);
void write_value(JsonWriter& w, const TimelineEvent& event);

}  // namespace quillon
