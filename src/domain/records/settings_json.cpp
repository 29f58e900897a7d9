/*
 * Turns settings and recent-session records into JSON and back. One field table per record drives
 * both directions, so a key is spelled once and what is written can be read again. The
 * document-level functions only wrap this: writing goes through the write_value overloads, reading
 * through read_json_document.
 */
#include "domain/records/settings_json.h"

#include "usb-core/json/binding.h"

namespace quillon {
namespace {

// No presence is given, so all three are required: an entry without openedAtEpoch fails the whole
// settings read. The order matters too, since an array is matched by position: ["t","/p",5] gives
// title, path and openedAtEpoch.
constexpr std::array kRecentFields{
    field<&RecentSession::title>("title"),
    field<&RecentSession::path>("path"),
    field<&RecentSession::openedAtEpoch>("openedAtEpoch"),
};

// Every setting has a default: the defaults of AppSettings itself.
constexpr std::array kSettingsFields{
    field<&AppSettings::schemaVersion>("schemaVersion", Presence::Defaulted),
    field<&AppSettings::theme>("theme", Presence::Defaulted),
    field<&AppSettings::language>("language", Presence::Defaulted),
    field<&AppSettings::traceViewMode>("traceViewMode", Presence::Defaulted),
    field<&AppSettings::showOscilloscope>("showOscilloscope", Presence::Defaulted),
    field<&AppSettings::followTail>("followTail", Presence::Defaulted),
    field<&AppSettings::leftSidebarOpen>("leftSidebarOpen", Presence::Defaulted),
    field<&AppSettings::snaplen>("snaplen", Presence::Defaulted),
    field<&AppSettings::autoFixUsbmon>("autoFixUsbmon", Presence::Defaulted),
    field<&AppSettings::recentSessions>("recentSessions", Presence::Defaulted),
};

}  // namespace

// The quoted name shows up in error texts, such as "expected struct RecentSession with 3
// elements".
bool read_value(JsonReader& r, RecentSession& out) { return read_record(r, kRecentFields, "RecentSession", out); }
void write_value(JsonWriter& w, const RecentSession& recent) { write_record(w, kRecentFields, recent); }
bool read_value(JsonReader& r, AppSettings& out) { return read_record(r, kSettingsFields, "AppSettings", out); }
void write_value(JsonWriter& w, const AppSettings& settings) { write_record(w, kSettingsFields, settings); }

void write_settings_pretty(std::string& out, const AppSettings& settings) {
  JsonWriter w(out, JsonWriter::Style::Pretty);
  write_value(w, settings);
}

// The layout is that of the caller's writer.
void write_recent_session_pretty(JsonWriter& w, const RecentSession& recent) { write_value(w, recent); }

Result<AppSettings> read_settings_json(std::string_view text) { return read_json_document<AppSettings>(text); }
Result<RecentSession> read_recent_session_json(std::string_view text) {
  return read_json_document<RecentSession>(text);
}

}  // namespace quillon
