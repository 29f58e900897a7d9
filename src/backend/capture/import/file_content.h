#pragma once
// The whole content of a regular file read into memory. The file is read, not mapped:
// a mapped file that another program truncates while it is being imported
// would end the whole process with SIGBUS, taking any unsaved capture with it.
// The buffer is left uninitialised and hinted for huge pages, so reading costs
// little more than the copy from the page cache.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/result.h"

namespace quillon {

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
  friend Result<FileContent> open_file_content(const std::filesystem::path& path);

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // bytes from the start whose memory went back
};

inline constexpr std::string_view kNotRegularFile = "not a regular file";

// Reads a regular file whole. Anything else (a FIFO, a device, a socket) is
// refused with kNotRegularFile before it is opened for reading, a directory
// with "Is a directory". Other errors are the operating system's text of the
// failure, e.g. "No such file or directory".
Result<FileContent> open_file_content(const std::filesystem::path& path);

}  // namespace quillon
