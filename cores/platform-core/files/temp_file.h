#pragma once
// Uniquely named files created beside a target, for writes that are moved
// over the target by one rename once they are complete.
#include <string>

#include "usb-core/result.h"

namespace quillon {

// An open, newly created file: its path and its descriptor (read-write).
struct NamedTempFile {
  std::string path;
  int fd = -1;
};

// The names of our temporary files: prefix, six random ASCII letters or
// digits, suffix. A session save's database may have SQLite's companions
// ("-wal", "-shm", "-journal") beside it.
inline constexpr char kOutputTempPrefix[] = ".output-";
inline constexpr char kOutputTempSuffix[] = ".part";
inline constexpr char kSessionTempPrefix[] = ".quillon-save-";
inline constexpr char kSessionTempSuffix[] = ".qtrace";

// Creates `dir`/`prefix` + six random ASCII letters or digits + `suffix`,
// exclusively (an existing name is never opened; another is drawn) and with
// mode 0600 before the umask, and takes an exclusive flock on it that lasts as
// long as the descriptor (or a dup of it) is open: the mark of a save in
// progress. The error text is the OS error and a path:
// "<os text> at path \"<path>\"", naming `shown_path` when it is given (the
// user's target) and otherwise the path last tried.
Result<NamedTempFile> create_named_temp_file(const std::string& dir, const std::string& prefix,
                                             const std::string& suffix, const std::string& shown_path = {});

// Removes, from `dir`, the temporary files a killed save of ours left behind.
// Only a name of exactly our two patterns is looked at, and it is removed only
// when it is a regular file (not a link) with one name, owned by this user,
// untouched for a minute and not locked: no running save holds it. Errors are
// ignored; returns how many files were removed.
int remove_stale_temp_files(const std::string& dir);

// The permission bits an output file is committed with: those of the regular
// file it replaces, or for a new file 0666 less the process umask.
unsigned output_file_mode(const std::string& target);

// Six characters drawn uniformly from the 62 ASCII letters and digits.
std::string random_name_chars();

// The OS text of an errno value, e.g. "No such file or directory"; EFBIG is
// "file too large".
std::string errno_text(int err);

// The directory that holds `path`: its parent, or "." for a bare name.
std::string parent_dir_or_dot(const std::string& path);

}  // namespace quillon
