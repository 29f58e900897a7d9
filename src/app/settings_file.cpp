#include "app/settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/notices.h"
#include "domain/records/settings_json.h"
#include "domain/session/session_model.h"
#include "platform-core/files/atomic_output.h"
#include "platform-core/files/temp_file.h"
#include "usb-core/json/utf8.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env_text(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> account_home_dir() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    if (buffer.size() >= (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

// A settings file is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The whole file, or why it was not read: the errno of the failing call, or
// a text of ours for a file refused unread (not a regular file, too large).
struct FileBytes {
  std::string bytes;
  int error = 0;
  std::string refused;

  bool ok() const { return error == 0 && refused.empty(); }
  std::string error_text() const { return refused.empty() ? errno_text(error) : refused; }
};

// Opened without blocking (a FIFO in the file's place would wait for a
// writer forever) and read only when it is a regular file of at most
// kMaxSettingsBytes, so that a link to a device cannot keep start-up reading.
FileBytes read_whole_file(const std::string& path) {
  FileBytes out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    out.error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    out.refused = "the settings file is not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxSettingsBytes) {
    out.refused = "the settings file is larger than 1 MB";
  }
  if (!out.ok()) {
    ::close(fd);
    return out;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      break;
    }
    if (n == 0) break;
    out.bytes.append(buffer, static_cast<std::size_t>(n));
    // It may have grown since it was looked at.
    if (out.bytes.size() > kMaxSettingsBytes) {
      out.bytes.clear();
      out.refused = "the settings file is larger than 1 MB";
      break;
    }
  }
  ::close(fd);
  return out;
}

SettingsError write_error(std::string detail) { return SettingsError{SettingsError::Kind::Write, std::move(detail)}; }

Status write_file_atomically(const std::string& target, std::string_view bytes) {
  auto output = create_output_temp(target, /*replace=*/true);
  if (!output) return make_error(output.error());
  if (Status written = output->write_all(bytes); !written) return written;
  return persist_output(std::move(*output));
}

// A second name for a file we may not read, so that replacing the original
// keeps its content: a hard link under a temporary name, moved over `backup`.
Status link_as_backup(const std::string& file, const std::string& backup) {
  const std::string dir = parent_dir_or_dot(backup);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = (fs::path(dir) / (".output-" + random_name_chars() + ".part")).string();
    if (::link(file.c_str(), temp.c_str()) == 0) return rename_over_target(temp, backup, /*replace=*/true);
    if (errno != EEXIST) return make_error(errno_text(errno));
  }
  return make_error(errno_text(EEXIST));
}

// Keeps a settings file that does not load before it is replaced: the user
// may still want what was in it.
Status keep_unloadable_file(const std::string& file) {
  const SettingsLoad current = load_settings(file);
  if (!current.error) return {};
  // A directory in the file's place is never replaced; the write reports it.
  std::error_code ec;
  if (fs::is_directory(file, ec)) return {};
  const std::string backup = settings_backup_path(file);
  const FileBytes existing = read_whole_file(file);
  const Status kept = existing.ok() ? write_file_atomically(backup, existing.bytes) : link_as_backup(file, backup);
  if (!kept) {
    return make_error(
        fmt::format("could not keep the unreadable settings file as \"{}\": {}", backup, kept.error()));
  }
  // A file we could not read lives on under the backup's name only: the new
  // settings are a new file with the usual mode, not a replacement that would
  // inherit the old, unreadable one.
  if (!existing.ok() && ::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return make_error(fmt::format("could not replace the unreadable settings file: {}", errno_text(errno)));
  }
  return {};
}

}  // namespace

SettingsEnvironment read_settings_environment() {
  return SettingsEnvironment{env_text("XDG_DATA_HOME"), env_text("HOME"), account_home_dir()};
}

SettingsPaths resolve_settings_paths(const SettingsEnvironment& env) {
  fs::path data_dir;
  if (env.xdg_data_home && fs::path(*env.xdg_data_home).is_absolute()) {
    data_dir = *env.xdg_data_home;
  } else if (env.home && !env.home->empty()) {
    data_dir = fs::path(*env.home) / ".local" / "share";
  } else if (env.account_home && !env.account_home->empty()) {
    data_dir = fs::path(*env.account_home) / ".local" / "share";
  } else {
    data_dir = ".";
  }
  const fs::path directory = data_dir / "morvane-works" / "quillon";
  return SettingsPaths{directory.string(), (directory / "settings.json").string()};
}

SettingsPaths resolve_settings_paths() { return resolve_settings_paths(read_settings_environment()); }

std::string SettingsError::display_text() const {
  switch (kind) {
    case Kind::Read:
      return "Could not read settings: " + detail;
    case Kind::Malformed:
      return "Settings file is malformed: " + detail;
    case Kind::Write:
      break;
  }
  return "Could not save settings: " + detail;
}

SettingsLoad load_settings(const std::string& file) {
  const FileBytes read = read_whole_file(file);
  if (read.error == ENOENT) return {};
  if (!read.ok()) return SettingsLoad{std::nullopt, SettingsError{SettingsError::Kind::Read, read.error_text()}};
  if (!is_valid_utf8(read.bytes)) {
    return SettingsLoad{std::nullopt, SettingsError{SettingsError::Kind::Read, "the file is not valid UTF-8"}};
  }
  Result<AppSettings> parsed = read_settings_json(read.bytes);
  if (!parsed) return SettingsLoad{std::nullopt, SettingsError{SettingsError::Kind::Malformed, parsed.error()}};
  return SettingsLoad{normalize_settings(std::move(*parsed)), std::nullopt};
}

std::optional<SettingsError> save_settings(const std::string& file, const AppSettings& settings) {
  const fs::path parent = fs::path(file).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return write_error(fmt::format("{} at path \"{}\"", ec.message(), parent.string()));
  }
  if (Status kept = keep_unloadable_file(file); !kept) return write_error(kept.error());

  std::string text;
  write_settings_pretty(text, normalize_settings(settings));
  if (Status written = write_file_atomically(file, text); !written) return write_error(written.error());
  return std::nullopt;
}

std::string settings_backup_path(const std::string& file) { return file + ".malformed"; }

AppSettings normalize_settings(AppSettings settings) {
  settings.schemaVersion = 1;
  settings.snaplen = std::clamp(settings.snaplen, kMinCaptureSnaplen, kMaxCaptureSnaplen);
  if (trim_unicode_whitespace(settings.language).empty()) settings.language = "en";
  if (settings.recentSessions.size() > kMaxRecentSessions) settings.recentSessions.resize(kMaxRecentSessions);
  return settings;
}

void remember_recent_session(AppSettings& settings, std::string title, std::string path,
                             std::uint64_t opened_at_epoch) {
  auto& recents = settings.recentSessions;
  std::erase_if(recents, [&](const RecentSession& r) { return r.path == path; });
  recents.insert(recents.begin(), RecentSession{std::move(title), std::move(path), opened_at_epoch});
  if (recents.size() > kMaxRecentSessions) recents.resize(kMaxRecentSessions);
}

void persist_settings(SessionModel& model, const SettingsPaths& paths) {
  if (std::optional<SettingsError> failed = save_settings(paths.file, model.settings)) {
    model.notice = make_warning_notice_with_text("Could not save settings", failed->display_text());
  }
}

Notice settings_load_notice(const SettingsError& error, const SettingsPaths& paths) {
  return make_warning_notice_with_text(
      "Settings could not be loaded",
      fmt::format("{}. Using defaults in memory; existing file was preserved. It is kept as \"{}\" "
                  "when the settings are next saved.",
                  error.display_text(), settings_backup_path(paths.file)));
}

}  // namespace quillon
