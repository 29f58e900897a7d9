#pragma once
// JSON form of the capture stop trigger and the trace filter.
#include <optional>
#include <string>
#include <string_view>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/trigger_filter.h"
#include "usb-core/result.h"

namespace quillon {

// The entry `key` whose value is an optional trigger (null when absent),
// compact or indented as the writer is.
void write_trigger_field_json(JsonWriter& w, std::string_view key, const std::optional<CaptureTrigger>& trigger);
void write_trigger_field_pretty(JsonWriter& w, std::string_view key, const std::optional<CaptureTrigger>& trigger);
Result<CaptureTrigger> read_trigger_json(std::string_view text);

void write_filter_json(std::string& out, const PacketFilter& filter);
void write_filter_field_pretty(JsonWriter& w, std::string_view key, const PacketFilter& filter);
Result<PacketFilter> read_filter_json(std::string_view text);

bool read_value(JsonReader& r, CaptureTrigger& out);
void write_value(JsonWriter& w, const CaptureTrigger& trigger);
bool read_value(JsonReader& r, PacketFilter& out);
void write_value(JsonWriter& w, const PacketFilter& filter);

}  // namespace quillon
