#pragma once
// Where an export's bytes go. The export appends to one text buffer and says
// where an entry ends (`drain`); a streaming output hands the buffer on to
// its sink (the temporary file of the export) whenever it holds more than a
// few megabytes, so memory stays bounded however large the output grows. An
// output without a sink keeps every byte, for callers that want the text.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "usb-core/result.h"

namespace quillon {

// Reserves `bytes` in `out`. A large export fills hundreds of megabytes;
// backing the buffer by huge pages saves most of the page faults of filling
// it. Only a hint to the kernel.
void reserve_output(std::string& out, std::size_t bytes);

class ExportOutput {
 public:
  using Sink = std::function<Status(std::string_view)>;
  // The buffer is handed on once it holds this much.
  static constexpr std::size_t kFlushBytes = std::size_t{4} << 20;

  // Keeps every byte in memory.
  ExportOutput() = default;
  // Hands the bytes to `sink`, in order, in pieces of about `flush_bytes`.
  explicit ExportOutput(Sink sink, std::size_t flush_bytes = kFlushBytes);

  // The text the export appends to. It may be emptied at every `drain`, so
  // nothing may keep a position in it across one.
  std::string& text() { return buffer_; }

  // Called where an entry ends: a streaming output hands the buffer on when
  // it is full. False once the sink has failed, so that the export can stop.
  bool drain() {
    if (sink_ && buffer_.size() >= flush_bytes_) flush();
    return status_.ok();
  }

  // The export's estimate of its whole size: reserved when the bytes stay in
  // memory, never more than one piece when they are streamed.
  void reserve(std::size_t bytes);

  // Hands on what is left; the sink's first failure, if any.
  Status finish();

  // The bytes of an output without a sink.
  std::string take() { return std::move(buffer_); }

 private:
  void flush();

  Sink sink_;
  std::size_t flush_bytes_ = kFlushBytes;
  std::string buffer_;
  Status status_{};
};

}  // namespace quillon
