/*
 * Resolves typed text to a path and asks the file system whether it will do, without opening the
 * file itself. check_typed_path trims and resolves the text, then hands OpenCapture to check_open
 * and every other kind to check_write, which report through reject and accept. complete_typed_path
 * resolves only the part up to the last slash and lists that folder itself. No state is kept
 * between calls, so a replacement takes two checks: the first answers AskReplace, the second
 * passes replace_agreed.
 */
#include "app/dialogs/typed_path.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "app/dialogs/file_dialogs.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Completion reads the whole folder, however large, but never for longer
// than this; the matches shown are at most so many (the completion itself
// takes every match into account).
constexpr auto kListingTime = std::chrono::milliseconds(500);
constexpr std::size_t kMaxShownMatches = 1000;

// An empty folder becomes "/", and "/" stays as it is, so the slash is never doubled.
std::string with_trailing_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// `key` must not be null, because it is turned into a std::string.
TypedPathCheck reject(fs::path path, const char* key, std::string subject) {
  return TypedPathCheck{TypedPathCheck::Verdict::Reject, std::move(path), key, std::move(subject)};
}

TypedPathCheck accept(fs::path path, TypedPathCheck::Verdict verdict = TypedPathCheck::Verdict::Accept) {
  return TypedPathCheck{verdict, std::move(path), {}, {}};
}

bool ends_with_slash(std::string_view text) { return !text.empty() && text.back() == '/'; }

TypedPathCheck check_open(fs::path path, bool folder_named) {
  // Copied first because reject takes `path` by move, and arguments are evaluated in no fixed
  // order, so path.string() inside the same call could read a moved-from path.
  const std::string shown = path.string();
  struct stat st {};
  // stat follows symbolic links, so a link is judged by its target and a dangling one counts as
  // missing.
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means a file stands where a folder is needed, as in "leonardo.pcapng/inner".
    if (errno == ENOENT || errno == ENOTDIR) return reject(std::move(path), "path.err_missing", shown);
    if (errno == ENAMETOOLONG) return reject(std::move(path), "path.err_too_long", shown);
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
  // The next line reads errno from this call, so nothing that may set it can go in between.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno == ENAMETOOLONG) return reject(std::move(path), "path.err_too_long", shown);
  // Must precede the folder search: parent_path() of "/a/new/" is "/a/new", so the search would
  // take the named folder for a parent.
  if ((exists && S_ISDIR(st.st_mode)) || folder_named) return reject(std::move(path), "path.err_folder", shown);

  // The nearest folder that exists must be a folder we may write in; the
  // ones missing below it are created when the file is written.
  fs::path folder = path.parent_path();
  // Climbs one folder at a time while stat says ENOENT. For "/r/sessions/deeper/new.qtrace" with
  // only "/r/sessions" present, it tries "/r/sessions/deeper", then settles on "/r/sessions".
  while (true) {
    struct stat parent {};
    if (::stat(folder.c_str(), &parent) == 0) {
      if (!S_ISDIR(parent.st_mode)) return reject(std::move(path), "path.err_parent_not_folder", folder.string());
      // Making an entry in a folder takes both write and search permission.
      if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return reject(std::move(path), "path.err_folder_readonly", folder.string());
      break;
    }
    if (errno == ENOTDIR) return reject(std::move(path), "path.err_parent_not_folder", folder.string());
    // Only a missing folder lets the climb go on. "/" and an empty path have no relative part,
    // which ends the loop where parent_path() would give nothing new.
    if (errno != ENOENT || !folder.has_relative_path()) return reject(std::move(path), "path.err_unreadable", folder.string());
    folder = folder.parent_path();
  }

  if (!exists) return accept(std::move(path));
  if (!S_ISREG(st.st_mode)) return reject(std::move(path), "path.err_not_file", shown);
  // Looks at the write bits of owner, group and others instead of calling access, which would let
  // root through. It comes before the question about replacing, so the user's consent does not
  // override it.
  if ((st.st_mode & 0222) == 0) return reject(std::move(path), "path.err_readonly", shown);
  if (!replace_agreed) return accept(std::move(path), TypedPathCheck::Verdict::AskReplace);
  return accept(std::move(path));
}

std::string common_beginning(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string common = names.front();
  for (const std::string& name : names) {
    // The four-iterator form stops at the end of the shorter name, so a name that is a prefix of
    // the other is not read past its end.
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
  // An empty or relative HOME is passed over, since the result serves as the base for other paths.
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
  // Both characters are dropped: "/x" left over from "~/x" would be absolute, and joining it would
  // discard the home folder. "~ana/x" is not expanded and counts as a relative path.
  if (text.starts_with("~/")) return fs::path(home_folder()) / fs::path(text.substr(2));
  const fs::path path(text);
  if (path.is_absolute()) return path;
  return fs::path(folder.empty() ? home_folder() : folder) / path;
}

TypedPathCheck check_typed_path(DialogKind kind, std::string_view typed, const std::string& folder,
                                bool replace_agreed) {
  const std::string_view text = trim_unicode_whitespace(typed);
  // Refused before resolving, because empty text would resolve to the dialog's folder.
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
  // Otherwise "~" would be looked up as an entry name in the dialog's folder.
  if (folder_part.empty() && name_part == "~") return {"~/", {}};
  const fs::path listed = folder_part.empty() ? fs::path(folder.empty() ? home_folder() : folder)
                                              : resolve_typed_path(folder_part, folder);

  // Read with the plain directory calls: the entry's name and type come with
  // the listing, and only a kept match whose type it does not give costs a
  // file-status call.
  std::vector<std::string> names;
  // Counted apart from `names`, which stops growing at the cap.
  std::size_t matched = 0;
  std::string common;  // the common beginning of every match
  if (DIR* dir = ::opendir(listed.c_str())) {
    const auto deadline = std::chrono::steady_clock::now() + kListingTime;
    std::size_t read = 0;
    while (const dirent* entry = ::readdir(dir)) {
      // The clock only now and then: a listing is millions of entries a second.
      if ((++read & 1023) == 0 && std::chrono::steady_clock::now() >= deadline) break;
      const std::string_view name(entry->d_name);
      if (name == "." || name == ".." || !name.starts_with(name_part)) continue;
      if (name.starts_with('.') && !name_part.starts_with('.')) continue;
      if (matched++ == 0) {
        common = name;
      } else {
        // `common` can only shrink: "leonardo-2.pcapng" followed by "leonardo.pcapng" leaves
        // "leonardo".
        const auto diverge = std::mismatch(common.begin(), common.end(), name.begin(), name.end());
        common.erase(diverge.first, common.end());
      }
      // Placed after the update of `common`, so entries beyond the cap still shape the completion
      // but cost no stat call.
      if (names.size() >= kMaxShownMatches) continue;
      std::string shown(name);
      bool folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat st {};
        // A link to a folder counts as a folder; if stat fails, the entry is shown as a plain
        // name.
        folder = ::stat((listed / shown).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      if (folder) shown.push_back('/');
      names.push_back(std::move(shown));
    }
    ::closedir(dir);
  }
  if (names.empty()) return {text, {}};
  std::sort(names.begin(), names.end());
  if (matched == 1) return {folder_part + names.front(), {}};
  common = common_beginning({common});
  // Typed text is never shortened: if the shared beginning comes out shorter than name_part,
  // name_part stands.
  return {folder_part + (common.size() >= name_part.size() ? common : name_part), std::move(names)};
}

}  // namespace quillon
