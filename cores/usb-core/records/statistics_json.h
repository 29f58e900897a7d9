/*
 * Declares how session statistics are written as compact text or as an entry of a larger object,
 * and how they are read back with a result that carries either the record or an error.
 */
#pragma once
// JSON form of session statistics.
#include <string>
#include <string_view>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/statistics.h"
#include "usb-core/result.h"

namespace quillon {

void write_statistics_json(std::string& out, const TransferStatistics& statistics);
// The entry `key` of an enclosing pretty object.
void write_statistics_field_pretty(JsonWriter& w, std::string_view key, const TransferStatistics& statistics);
Result<TransferStatistics> read_statistics_json(std::string_view text);
Result<EndpointStat> read_endpoint_stat_json(std::string_view text);

// These overloads share a namespace with their types so that templates calling them unqualified
// can find them.
bool read_value(JsonReader& r, EndpointStat& out);
void write_value(JsonWriter& w, const EndpointStat& stat);
bool read_value(JsonReader& r, TransferStatistics& out);
void write_value(JsonWriter& w, const TransferStatistics& statistics);

}  // namespace quillon
