#pragma once
// Rewrites a capture as if one bus had been recorded on two interfaces at
// once (usbmon0 and usbmonN, or two USBPcap instances): every record is
// written again on a second interface, and the file holds each interface's
// records in blocks, as a capture program writes what each interface gave it
// in turn. Time steps back wherever a block of the second interface follows
// one of the first. For tests; header-only.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/testing/capture_file_builder.h"

namespace quillon::testing {

// `content` (pcap or pcapng) as a pcapng file whose records alternate in
// blocks of `block` records: a block of the originals, then the same block
// again as copies stamped `copy_delay_us` later. A record of interface i is
// written on interface 2i, its copy on interface 2i + 1. Nothing when the
// file does not read.
inline std::optional<Bytes> two_interface_copy(std::span<const std::uint8_t> content, std::size_t block,
                                               std::uint32_t copy_delay_us = 0) {
  auto records = read_capture_file(ByteSpan(content.data(), content.size()));
  if (!records || block == 0) return std::nullopt;
  // The interfaces the records name, with their link types.
  std::vector<std::uint32_t> link_types;
  for (const CaptureRecord& r : *records) {
    if (r.interface_id >= link_types.size()) link_types.resize(r.interface_id + 1, r.link_type);
    link_types[r.interface_id] = r.link_type;
  }
  PcapngBuilder out;
  out.section();
  for (const std::uint32_t link_type : link_types) {
    out.interface(static_cast<std::uint16_t>(link_type)).interface(static_cast<std::uint16_t>(link_type));
  }
  const auto write = [&](const CaptureRecord& r, bool copy) {
    const std::uint64_t us = std::uint64_t{r.ts_sec} * 1'000'000 + r.ts_usec + (copy ? copy_delay_us : 0);
    out.enhanced(2 * r.interface_id + (copy ? 1 : 0), us, r.data);
  };
  for (std::size_t start = 0; start < records->size(); start += block) {
    const std::size_t end = std::min(records->size(), start + block);
    for (const bool copy : {false, true}) {
      for (std::size_t i = start; i < end; ++i) write((*records)[i], copy);
    }
  }
  return out.bytes();
}

}  // namespace quillon::testing
