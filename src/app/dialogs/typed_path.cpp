#include "app/dialogs/typed_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/dialogs/file_dialogs.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// A folder listing stops here: completion on a huge folder stays quick.
constexpr std::size_t kMaxListedEntries = 20000;

std::string with_trailing_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

TypedPathCheck reject(fs::path path, const char* key, std::string subject) {
  return TypedPathCheck{TypedPathCheck::Verdict::Reject, std::move(path), key, std::move(subject)};
}

TypedPathCheck accept(fs::path path, TypedPathCheck::Verdict verdict = TypedPathCheck::Verdict::Accept) {
  return TypedPathCheck{verdict, std::move(path), {}, {}};
}

bool ends_with_slash(std::string_view text) { return !text.empty() && text.back() == '/'; }

TypedPathCheck check_open(fs::path path, bool folder_named) {
  const std::string shown = path.string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return reject(std::move(path), "path.err_missing", shown);
    return reject(std::move(path), "path.err_unreadable", shown);
  }
  if (S_ISDIR(st.st_mode)) return reject(std::move(path), "path.err_folder", shown);
  if (folder_named || !S_ISREG(st.st_mode)) return reject(std::move(path), "path.err_not_file", shown);
  if (::access(path.c_str(), R_OK) != 0) return reject(std::move(path), "path.err_unreadable", shown);
  return accept(std::move(path));
}

TypedPathCheck check_write(fs::path path, bool folder_named, bool replace_agreed) {
  const std::string shown = path.string();
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if ((exists && S_ISDIR(st.st_mode)) || folder_named) return reject(std::move(path), "path.err_folder", shown);

  // The nearest folder that exists must be a folder we may write in; the
  // ones missing below it are created when the file is written.
  fs::path folder = path.parent_path();
  while (true) {
    struct stat parent {};
    if (::stat(folder.c_str(), &parent) == 0) {
      if (!S_ISDIR(parent.st_mode)) return reject(std::move(path), "path.err_parent_not_folder", folder.string());
      if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return reject(std::move(path), "path.err_folder_readonly", folder.string());
      break;
    }
    if (errno == ENOTDIR) return reject(std::move(path), "path.err_parent_not_folder", folder.string());
    if (errno != ENOENT || !folder.has_relative_path()) return reject(std::move(path), "path.err_unreadable", folder.string());
    folder = folder.parent_path();
  }

  if (!exists) return accept(std::move(path));
  if (!S_ISREG(st.st_mode)) return reject(std::move(path), "path.err_not_file", shown);
  if ((st.st_mode & 0222) == 0) return reject(std::move(path), "path.err_readonly", shown);
  if (!replace_agreed) return accept(std::move(path), TypedPathCheck::Verdict::AskReplace);
  return accept(std::move(path));
}

std::string common_beginning(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string common = names.front();
  for (const std::string& name : names) {
    const auto diverge = std::mismatch(common.begin(), common.end(), name.begin(), name.end());
    common.erase(diverge.first, common.end());
  }
  // Never stop inside a UTF-8 sequence.
  while (!common.empty() && (static_cast<unsigned char>(common.back()) & 0xC0) == 0x80) common.pop_back();
  if (!common.empty() && (static_cast<unsigned char>(common.back()) & 0xC0) == 0xC0) common.pop_back();
  return common;
}

}  // namespace

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/')
    return user->pw_dir;
  return "/";
}

std::string typed_path_prefill(DialogKind kind, const std::string& folder, std::string_view session_title) {
  std::string text = with_trailing_slash(folder);
  const DialogRequest request = pick_file_dialog(kind, std::nullopt, session_title);
  if (request.mode == DialogRequest::Mode::SaveFile) text += request.default_name;
  return text;
}

fs::path resolve_typed_path(std::string_view typed, const std::string& folder) {
  const std::string_view text = trim_unicode_whitespace(typed);
  if (text == "~") return fs::path(home_folder());
  if (text.starts_with("~/")) return fs::path(home_folder()) / fs::path(text.substr(2));
  const fs::path path(text);
  if (path.is_absolute()) return path;
  return fs::path(folder.empty() ? home_folder() : folder) / path;
}

TypedPathCheck check_typed_path(DialogKind kind, std::string_view typed, const std::string& folder,
                                bool replace_agreed) {
  const std::string_view text = trim_unicode_whitespace(typed);
  if (text.empty()) return reject({}, "path.err_empty", {});
  fs::path path = resolve_typed_path(text, folder);
  if (kind == DialogKind::OpenCapture) return check_open(std::move(path), ends_with_slash(text));
  return check_write(std::move(path), ends_with_slash(text) || text == "~", replace_agreed);
}

PathCompletion complete_typed_path(std::string_view typed, const std::string& folder) {
  const std::string text(typed);
  const std::size_t slash = text.rfind('/');
  const std::string folder_part = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  const std::string name_part = slash == std::string::npos ? text : text.substr(slash + 1);
  if (folder_part.empty() && name_part == "~") return {"~/", {}};
  const fs::path listed = folder_part.empty() ? fs::path(folder.empty() ? home_folder() : folder)
                                              : resolve_typed_path(folder_part, folder);

  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(listed, fs::directory_options::skip_permission_denied, error);
  std::size_t listed_count = 0;
  for (; !error && it != fs::directory_iterator() && listed_count < kMaxListedEntries; it.increment(error), ++listed_count) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(name_part)) continue;
    if (name.starts_with('.') && !name_part.starts_with('.')) continue;
    std::error_code kind_error;
    if (it->is_directory(kind_error)) name.push_back('/');
    names.push_back(std::move(name));
  }
  if (names.empty()) return {text, {}};
  std::sort(names.begin(), names.end());
  if (names.size() == 1) return {folder_part + names.front(), {}};
  const std::string common = common_beginning(names);
  return {folder_part + (common.size() >= name_part.size() ? common : name_part), std::move(names)};
}

}  // namespace quillon
