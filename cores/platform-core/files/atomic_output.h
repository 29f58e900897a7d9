#pragma once
// A pending output file: bytes go into a fresh temporary file beside the
// target, and only a successful commit moves it over the target with one
// rename. Readers of the target see the old file or the complete new one;
// a failed or abandoned write leaves the target untouched and no temporary
// file behind.
#include <cstddef>
#include <string>
#include <string_view>

#include "usb-core/result.h"

namespace quillon {

class AtomicOutput {
 public:
  AtomicOutput(std::string target, std::string temp_path, int fd, bool replace);
  AtomicOutput(AtomicOutput&& other) noexcept;
  AtomicOutput& operator=(AtomicOutput&& other) noexcept;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  // Abandons the write: closes the handle and deletes the temporary file.
  ~AtomicOutput();

  // The absolute target the commit renames onto.
  const std::string& target() const { return target_; }
  const std::string& temp_path() const { return temp_path_; }
  // The temporary file's open descriptor (read-write).
  int fd() const { return fd_; }
  bool replace() const { return replace_; }

  // Writes every byte, retrying short and interrupted writes.
  Status write_all(std::string_view bytes);
  Status write_all(const void* data, std::size_t size);

 private:
  friend Status persist_output(AtomicOutput output);
  void abandon() noexcept;

  std::string target_;
  std::string temp_path_;
  int fd_ = -1;
  bool replace_ = true;
};

// Refuses a target that exists and is neither a regular file nor a
// directory: a character or block device, a FIFO, a socket, or a symbolic
// link to one. Error: "<target> is not a regular file". Every save and export
// runs this check, before writing and again before the rename.
Status check_not_special_file(const std::string& target);

// Checks that the target may be written: not a device, FIFO or socket (see
// above), not a directory and, when it exists, carrying a write bit
// (replace; a symbolic link to a regular file is looked at itself, never
// followed, since the commit replaces the link); not existing at all
// (no replace); and its directory carrying a write bit. Errors: "is a
// directory", "permission denied", "entity already exists" or the OS error text.
Status check_output_target(const std::string& target, bool replace);

// The directory part of the check above: the target's directory, when it
// exists, carries a write bit (mode bits only, so root is refused too).
// Error: "permission denied". The session save runs it as well, so that a
// save and an export refuse the same read-only folder.
Status check_output_directory(const std::string& target);

// Checks the target, makes it absolute (no links resolved), removes stale
// temporary files of killed saves from its directory and creates
// ".output-XXXXXX.part" (mode 0600, locked while the write runs) there.
// A creation error names the target, not the hidden temporary file.
Result<AtomicOutput> create_output_temp(const std::string& target, bool replace);

// Flushes, sets the committed mode (a replaced file's own, else 0666 less the
// umask), closes and renames the temporary file over the target. On any
// failure the temporary file is gone and the target is as it was.
Status persist_output(AtomicOutput output);

// The commit's rename: re-checks the target, renames (replacing it, or with
// replace false refusing an existing name) and syncs the directory. On
// failure the temporary file is deleted.
Status rename_over_target(const std::string& temp_path, const std::string& target, bool replace);

}  // namespace quillon
