#pragma once
// The settings file: where it lives, reading it at start-up, writing it after
// every change (never at exit) and the recent-sessions list. GUI thread only;
// the file is small and written synchronously.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/records/settings.h"
#include "domain/session/notice.h"

namespace quillon {

struct SessionModel;

// Computed once at start-up and kept by the application object.
struct SettingsPaths {
  std::string directory;  // <data directory>/morvane-works/quillon
  std::string file;       // <directory>/settings.json

  bool operator==(const SettingsPaths&) const = default;
};

// What the settings location depends on, read from the process (or made up by
// tests). An absent value was not set or not found.
struct SettingsEnvironment {
  std::optional<std::string> xdg_data_home;  // $XDG_DATA_HOME
  std::optional<std::string> home;           // $HOME
  std::optional<std::string> account_home;   // the user's home in the password database
};

SettingsEnvironment read_settings_environment();

// The data directory is $XDG_DATA_HOME when it is absolute, else the home
// directory ($HOME when not empty, else the account's) plus ".local/share",
// else "." when no home is known.
SettingsPaths resolve_settings_paths(const SettingsEnvironment& env);
SettingsPaths resolve_settings_paths();

struct SettingsError {
  enum class Kind : std::uint8_t { Read, Malformed, Write };

  Kind kind = Kind::Read;
  std::string detail;  // the OS's, the JSON reader's or the failing step's text

  // "Could not read settings: …", "Settings file is malformed: …" or
  // "Could not save settings: …".
  std::string display_text() const;

  bool operator==(const SettingsError&) const = default;
};

// Outcome of reading the file: settings (normalised), an error, or neither
// when there is no file.
struct SettingsLoad {
  std::optional<AppSettings> settings;
  std::optional<SettingsError> error;  // Read or Malformed

  bool missing() const { return !settings && !error; }
};

// Reads and parses the file; never changes it.
SettingsLoad load_settings(const std::string& file);

// Creates the directory if needed and replaces the file atomically with the
// normalised settings as pretty JSON. A file there that does not load (not
// readable or malformed) is first kept beside itself as
// `settings_backup_path(file)`, replacing an older copy; if it cannot be kept
// nothing is written. Returns nothing on success, else a Write error; the old
// file is then intact.
std::optional<SettingsError> save_settings(const std::string& file, const AppSettings& settings);

// Where save_settings keeps a settings file it could not load: "<file>.malformed".
std::string settings_backup_path(const std::string& file);

// Schema version 1, snaplen within 64..1048576, a blank language "en" (any
// other language untouched, spaces included), at most 8 recent sessions.
AppSettings normalize_settings(AppSettings settings);

inline constexpr std::size_t kMaxRecentSessions = 8;

// Drops every entry with exactly this path (bytes compared), puts the new one
// first and keeps the 8 newest.
void remember_recent_session(AppSettings& settings, std::string title, std::string path,
                             std::uint64_t opened_at_epoch);

// Saves the model's settings to `paths.file`; a failure replaces the model's
// notice with the warning "Could not save settings" (body: the error's text).
// The settings in memory stay as they are either way.
void persist_settings(SessionModel& model, const SettingsPaths& paths);

// The start-up warning for a settings file that could not be loaded: title
// "Settings could not be loaded", body the error's text, what happens now and
// where the file will be kept when the settings are next saved.
Notice settings_load_notice(const SettingsError& error, const SettingsPaths& paths);

}  // namespace quillon
