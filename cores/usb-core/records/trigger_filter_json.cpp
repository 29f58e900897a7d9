/*
 * Maps the stop trigger and the trace filter to and from JSON through two field tables. Both
 * records carry endpoint and hex as plain strings, so their syntax is not checked here. The field
 * writers expect an object already open on the writer, and the read functions take a whole
 * document.
 */
#include "usb-core/records/trigger_filter_json.h"

#include "usb-core/json/binding.h"

namespace quillon {
namespace {

// Every trigger field has a default, so a trigger never lacks a field and a
// short array form is complete.
constexpr std::array kTriggerFields{
    field<&CaptureTrigger::enabled>("enabled", Presence::Defaulted),
    field<&CaptureTrigger::endpoint>("endpoint", Presence::Defaulted),
    field<&CaptureTrigger::direction>("direction", Presence::Defaulted),
    field<&CaptureTrigger::transferType>("transferType", Presence::Defaulted),
    field<&CaptureTrigger::statusError>("statusError", Presence::Defaulted),
    field<&CaptureTrigger::text>("text", Presence::Defaulted),
    field<&CaptureTrigger::hex>("hex", Presence::Defaulted),
    field<&CaptureTrigger::packetLimit>("packetLimit", Presence::Defaulted),
};

// These entries are marked Optional, while the trigger's are marked Defaulted even for its
// std::optional members. The note on short arrays above is about Defaulted entries, so do not
// carry it over to the filter.
constexpr std::array kFilterFields{
    field<&PacketFilter::deviceKey>("deviceKey", Presence::Optional),
    field<&PacketFilter::endpoint>("endpoint", Presence::Optional),
    field<&PacketFilter::direction>("direction", Presence::Optional),
    field<&PacketFilter::transferType>("transferType", Presence::Optional),
    field<&PacketFilter::text>("text", Presence::Optional),
    field<&PacketFilter::hex>("hex", Presence::Optional),
};

}  // namespace

// An empty object {} reads as a trigger with enabled and statusError false and no other condition
// set.
bool read_value(JsonReader& r, CaptureTrigger& out) { return read_record(r, kTriggerFields, "CaptureTrigger", out); }
void write_value(JsonWriter& w, const CaptureTrigger& trigger) { write_record(w, kTriggerFields, trigger); }
bool read_value(JsonReader& r, PacketFilter& out) { return read_record(r, kFilterFields, "PacketFilter", out); }
void write_value(JsonWriter& w, const PacketFilter& filter) { write_record(w, kFilterFields, filter); }

// The key is written even without a trigger, so the enclosing object keeps the same set of keys.
void write_trigger_field_json(JsonWriter& w, std::string_view key, const std::optional<CaptureTrigger>& trigger) {
  w.key(key);
  write_value(w, trigger);
}

void write_trigger_field_pretty(JsonWriter& w, std::string_view key, const std::optional<CaptureTrigger>& trigger) {
  w.key(key);
  write_value(w, trigger);
}

Result<CaptureTrigger> read_trigger_json(std::string_view text) { return read_json_document<CaptureTrigger>(text); }

void write_filter_json(std::string& out, const PacketFilter& filter) { append_compact_json(out, filter); }

// The filter is not optional here, so the entry holds an object even when no criterion is set.
void write_filter_field_pretty(JsonWriter& w, std::string_view key, const PacketFilter& filter) {
  w.key(key);
  write_value(w, filter);
}

Result<PacketFilter> read_filter_json(std::string_view text) { return read_json_document<PacketFilter>(text); }

}  // namespace quillon
