/*
 * Maps session totals and per-endpoint counts to and from JSON with one field table per record.
 * The EndpointStat overloads serve the elements of topEndpoints as well as single documents. The
 * remaining functions wrap these overloads for a compact string, a keyed entry in an object
 * already open, or a whole document.
 */
#include "usb-core/records/statistics_json.h"

#include "usb-core/json/binding.h"

namespace quillon {
namespace {

constexpr std::array kEndpointStatFields{
    field<&EndpointStat::endpoint>("endpoint"),
    field<&EndpointStat::packets>("packets"),
    field<&EndpointStat::bytes>("bytes"),
};

// Just droppedEvents may be missing, and it then stays 0; the other six keys are required. It
// stands last, so an array form that ends after topEndpoints is still complete. A new required
// field would make existing stored rows unreadable.
constexpr std::array kStatisticsFields{
    field<&TransferStatistics::totalPackets>("totalPackets"),
    field<&TransferStatistics::totalBytes>("totalBytes"),
    field<&TransferStatistics::errorCount>("errorCount"),
    field<&TransferStatistics::throughputBps>("throughputBps"),
    field<&TransferStatistics::transferTypes>("transferTypes"),
    field<&TransferStatistics::topEndpoints>("topEndpoints"),
    field<&TransferStatistics::droppedEvents>("droppedEvents", Presence::Defaulted),
};

}  // namespace

bool read_value(JsonReader& r, EndpointStat& out) { return read_record(r, kEndpointStatFields, "EndpointStat", out); }
void write_value(JsonWriter& w, const EndpointStat& stat) { write_record(w, kEndpointStatFields, stat); }
bool read_value(JsonReader& r, TransferStatistics& out) {
  return read_record(r, kStatisticsFields, "TransferStatistics", out);
}
void write_value(JsonWriter& w, const TransferStatistics& statistics) {
  write_record(w, kStatisticsFields, statistics);
}

void write_statistics_json(std::string& out, const TransferStatistics& statistics) {
  append_compact_json(out, statistics);
}

void write_statistics_field_pretty(JsonWriter& w, std::string_view key, const TransferStatistics& statistics) {
  w.key(key);
  write_value(w, statistics);
}

Result<TransferStatistics> read_statistics_json(std::string_view text) {
  return read_json_document<TransferStatistics>(text);
}
Result<EndpointStat> read_endpoint_stat_json(std::string_view text) { return read_json_document<EndpointStat>(text); }

}  // namespace quillon
