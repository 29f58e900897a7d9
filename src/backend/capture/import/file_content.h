#pragma once
// The whole content of a file as read-only bytes: the file mapped into memory
// when it can be, otherwise read into a buffer (pipes, character devices and
// other files that cannot be mapped, and empty files).
#include <cstdint>
#include <filesystem>
#include <vector>

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/result.h"

namespace quillon {

class FileContent {
 public:
  FileContent() = default;
  FileContent(FileContent&& other) noexcept;
  FileContent& operator=(FileContent&& other) noexcept;
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;
  ~FileContent();

  ByteSpan bytes() const { return mapped_ ? ByteSpan(mapped_, mapped_size_) : ByteSpan(buffer_); }
  bool is_mapped() const { return mapped_ != nullptr; }

 private:
  friend Result<FileContent> open_file_content(const std::filesystem::path& path);
  void release();

  const std::uint8_t* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// Errors are the operating system's text of the failure, e.g. "No such file or directory".
Result<FileContent> open_file_content(const std::filesystem::path& path);

}  // namespace quillon
