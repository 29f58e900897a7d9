#pragma once
// The whole content of a regular file read into memory. The file is read, not mapped:
// a mapped file that another program truncates while it is being imported
// would end the whole process with SIGBUS, taking any unsaved capture with it.
// The buffer is left uninitialised and hinted for huge pages, so reading costs
// little more than the copy from the page cache.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/result.h"

namespace quillon {

class FileContent;
using FileStartCheck = std::function<Status(ByteSpan head)>;

class FileContent {
 public:
  ByteSpan bytes() const { return ByteSpan(data_.get(), size_); }

  // Gives the memory of the bytes before `end` back to the system, a whole
  // huge page at a time, once the reader is done with them: an import that
  // has converted the start of a file need not hold it beside what it made
  // of it. Those bytes read as zeros afterwards. `end` points into bytes()
  // or just past them; calls may come in any order. True when memory went
  // back (the system may refuse; the bytes are then kept as they are).
  bool release_before(const std::uint8_t* end) noexcept;

 private:
  friend Result<FileContent> open_file_content(const std::filesystem::path& path, const FileStartCheck& check_start);

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // bytes from the start whose memory went back
};

inline constexpr std::string_view kNotRegularFile = "not a regular file";

// Checks the first bytes of a file (up to kFileStartBytes of them) before the
// rest is read (FileStartCheck); its error is the read's error.
inline constexpr std::size_t kFileStartBytes = 64 * 1024;

// How far a file may read beyond the size it was given when it was opened (a
// capture still being written grows): past this it is taken for a file that
// never ends, such as some system files that give their size as zero.
inline constexpr std::uint64_t kMaxGrowthBytes = std::uint64_t{1} << 30;

// Reads a regular file whole. Anything else (a FIFO, a device, a socket) is
// refused with kNotRegularFile before it is opened for reading, a directory
// with "Is a directory". With `check_start`, the file's first bytes are
// checked before anything more is read. A file that reads on past its size
// by more than kMaxGrowthBytes is refused with "the file does not end (...)".
// Other errors are the operating system's text of the failure, e.g. "No such
// file or directory".
Result<FileContent> open_file_content(const std::filesystem::path& path, const FileStartCheck& check_start = {});

}  // namespace quillon
