// Feeds arbitrary bytes to the capture-file reader. Besides "no crash", checks
// that the walk visits exactly the records the whole read returns, with the
// same error, and that a classic file fed to the stream in two pieces gives
// what one read gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/pcap/capture/record.h"
#include "platform-core/process/tool_usage.h"

namespace {
bool same(const quillon::CaptureRecordView& view, const quillon::CaptureRecord& record) {
  return view.ts_sec == record.ts_sec && view.ts_usec == record.ts_usec && view.link_type == record.link_type &&
         std::vector<std::uint8_t>(view.data.begin(), view.data.end()) == record.data;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillon::answer_fuzz_target_help(*argc, *argv, "Feeds arbitrary bytes to the capture-file reader.");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quillon::ByteSpan bytes(data, size);
  auto records = quillon::read_capture_file(bytes);

  std::vector<quillon::CaptureRecordView> views;
  auto walked = quillon::walk_capture_file(bytes, [&views, bytes](const quillon::CaptureRecordView& view) {
    // A view always lies inside the content it was walked from.
    const std::uint8_t* begin = view.data.data();
    if (!view.data.empty() && (begin < bytes.data() || begin + view.data.size() > bytes.data() + bytes.size())) {
      std::abort();
    }
    views.push_back(view);
  });
  if (walked.ok() != records.ok()) std::abort();
  if (!walked && walked.error() != records.error()) std::abort();
  if (records) {
    if (views.size() != records->size()) std::abort();
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (!same(views[i], (*records)[i])) std::abort();
    }
  }

  auto whole = quillon::read_pcap(bytes);
  if (whole && size > 0) {
    quillon::PcapStream stream;
    const std::size_t split = data[0] % size;
    auto first = quillon::parse_pcap_stream(stream, bytes.first(split));
    auto second = quillon::parse_pcap_stream(stream, bytes.subspan(split));
    if (!first || !second || !stream.pending.empty()) std::abort();
    if (first->size() + second->size() != whole->size()) std::abort();
    for (std::size_t i = 0; i < whole->size(); ++i) {
      const auto& piece = i < first->size() ? (*first)[i] : (*second)[i - first->size()];
      if (piece.data != (*whole)[i].data || piece.ts_usec != (*whole)[i].ts_usec) std::abort();
    }
  }
  return 0;
}
