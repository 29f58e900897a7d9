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

// Creates `dir`/`prefix` + six random ASCII letters or digits + `suffix`,
// exclusively (an existing name is never opened; another is drawn) and with
// mode 0600 before the umask. The error text is the OS error and the path
// last tried: "<os text> at path \"<path>\"".
Result<NamedTempFile> create_named_temp_file(const std::string& dir, const std::string& prefix,
                                             const std::string& suffix);

// Six characters drawn uniformly from the 62 ASCII letters and digits.
std::string random_name_chars();

// The OS text of an errno value, e.g. "No such file or directory".
std::string errno_text(int err);

// The directory that holds `path`: its parent, or "." for a bare name.
std::string parent_dir_or_dot(const std::string& path);

}  // namespace quillon
