#pragma once
// JSON form of the settings file.
#include <string>
#include <string_view>

#include "domain/records/settings.h"
#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/result.h"

namespace quillon {

// Two-space-indented object, no final line break.
void write_settings_pretty(std::string& out, const AppSettings& settings);
void write_recent_session_pretty(JsonWriter& w, const RecentSession& recent);
// Object or array of up to 10 values; what is missing keeps its default.
Result<AppSettings> read_settings_json(std::string_view text);
Result<RecentSession> read_recent_session_json(std::string_view text);

bool read_value(JsonReader& r, RecentSession& out);
void write_value(JsonWriter& w, const RecentSession& recent);
bool read_value(JsonReader& r, AppSettings& out);
void write_value(JsonWriter& w, const AppSettings& settings);

}  // namespace quillon
