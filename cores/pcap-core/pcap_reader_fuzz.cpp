// Feeds arbitrary bytes to the capture-file reader. Besides "no crash", checks
// that a classic file fed to the stream in two pieces gives what one read gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/pcap/capture/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quillon::ByteSpan bytes(data, size);
  auto records = quillon::read_capture_file(bytes);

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
