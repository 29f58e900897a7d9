#include "backend/export/output_buffer.h"

#include <algorithm>
#include <utility>

#include "usb-core/memory/huge_pages.h"

namespace quillon {

void reserve_output(std::string& out, std::size_t bytes) {
  out.reserve(bytes);
  advise_huge_pages(out.data(), out.capacity());
}

ExportOutput::ExportOutput(Sink sink, std::size_t flush_bytes) : sink_(std::move(sink)), flush_bytes_(flush_bytes) {}

void ExportOutput::reserve(std::size_t bytes) {
  if (!sink_) {
    reserve_output(buffer_, bytes);
    return;
  }
  // One piece and room for the entry that takes the buffer past it.
  buffer_.reserve(std::min(bytes, flush_bytes_ + flush_bytes_ / 4));
}

void ExportOutput::flush() {
  if (status_.ok() && !buffer_.empty()) status_ = sink_(buffer_);
  buffer_.clear();
  // An entry far above a piece (a huge payload) leaves no lasting buffer.
  if (buffer_.capacity() > 2 * flush_bytes_) std::string().swap(buffer_);
}

Status ExportOutput::finish() {
  if (sink_) flush();
  return status_;
}

}  // namespace quillon
