/*
 * Turns the bytes at an offset into one framed block, whose body leaves out the type and both
 * length fields. A section header supplies its own byte order, while other blocks depend on the
 * order passed in.
 */
#include "pcap-core/pcap/capture/pcapng_frame.h"

#include "pcap-core/pcap/capture/pcapng_section.h"

namespace quillon {

Result<PcapngBlock> read_pcapng_block(ByteSpan content, std::uint64_t offset, std::optional<ByteOrder> order) {
  if (!has_range(content, offset, 12)) return make_error("pcapng block header is truncated");

  PcapngBlock block;
  // The section magic reads the same in both byte orders, so it is recognised
  // before the section's order is known.
  const bool section_header = *read_u32(content, offset, ByteOrder::little) == kPcapngSectionHeader;
  if (section_header) {
    auto own = read_section_byte_order(content, offset);
    if (!own) return make_error(own.error());
    order = *own;
    block.byte_order = *own;
    block.type = kPcapngSectionHeader;
  } else if (!order) {
    return make_error("pcapng section header is missing");
  } else {
    block.type = *read_u32(content, offset, *order);
  }

  const std::uint64_t total = *read_u32(content, offset + 4, *order);
  const std::uint64_t minimum = section_header ? 28 : 12;
  // This check must precede the trailer read and the body slice, as both are dereferenced without
  // a test of their own.
  if (total < minimum || total % 4 != 0 || !has_range(content, offset, total)) {
    return make_error("pcapng block is truncated");
  }
  if (*read_u32(content, offset + total - 4, *order) != total) {
    return make_error("pcapng block length trailer mismatch");
  }
  // A total of 32 gives a 20-byte body at offset 8, with the trailer at offset 28.
  block.body = *slice_bytes(content, offset + 8, total - 12);
  block.total_length = total;
  return block;
}

}  // namespace quillon
