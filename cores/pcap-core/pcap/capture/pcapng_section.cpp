/*
 * Decodes what packet reading needs to know about a section: its byte order and each interface's
 * link type, snaplen and tick rate, along with drop counts. Fixed fields are length-checked and
 * read first, then the options are walked. An option of unexpected size is passed over, which
 * leaves the field as it was.
 */
#include "pcap-core/pcap/capture/pcapng_section.h"

#include <limits>

namespace quillon {
namespace {
constexpr std::uint16_t kOptionTsresol = 9;
constexpr std::uint16_t kOptionIfDrop = 5;
constexpr std::uint64_t kStatisticsOptions = 12;  // after the interface id and the timestamp
}  // namespace

Result<ByteOrder> read_section_byte_order(ByteSpan content, std::uint64_t offset) {
  // The magic is read as big-endian, so a byte-swapped value means the section is little-endian.
  auto magic = read_u32(content, offset + 8, ByteOrder::big);
  if (magic == 0x4D3C2B1Au) return ByteOrder::little;
  if (magic == 0x1A2B3C4Du) return ByteOrder::big;
  return make_error("pcapng byte-order magic is invalid");
}

Uint128 ticks_per_second_from_tsresol(std::uint8_t tsresol) {
  // The top bit picks the base and the low seven bits the exponent: 0x06 gives 1000000 and 0x8A
  // gives 1024.
  const Uint128 base = (tsresol & 0x80) ? 2 : 10;
  const unsigned exponent = tsresol & 0x7F;
  const Uint128 max = std::numeric_limits<Uint128>::max();
  Uint128 result = 1;
  for (unsigned i = 0; i < exponent; ++i) {
    // Testing before multiplying makes a rate too large for 128 bits, such as 10 to the 39th, stop
    // at the maximum instead of wrapping.
    if (result > max / base) return max;
    result *= base;
  }
  return result;
}

Result<PcapngInterface> read_interface_description(ByteSpan body, ByteOrder order) {
  if (body.size() < 8) return make_error("truncated pcapng interface description block");
  PcapngInterface interface;
  interface.link_type = *read_u16(body, 0, order);
  interface.snaplen = *read_u32(body, 4, order);
  if (body.size() < 12) return interface;

  for_each_option(body, 8, order, [&](std::uint16_t code, ByteSpan value) {
    if (code != kOptionTsresol || value.size() != 1) return true;
    interface.ticks_per_second = ticks_per_second_from_tsresol(value[0]);
    return false;
  });
  return interface;
}

Result<PcapngInterfaceDrops> read_interface_statistics(ByteSpan body, ByteOrder order) {
  if (body.size() < kStatisticsOptions) return make_error("truncated pcapng interface statistics block");
  PcapngInterfaceDrops drops;
  drops.interface_id = *read_u32(body, 0, order);
  for_each_option(body, kStatisticsOptions, order, [&](std::uint16_t code, ByteSpan value) {
    // Later matches overwrite earlier ones, so the last valid drop count wins.
    if (code == kOptionIfDrop && value.size() == 8) drops.dropped = *read_u64(value, 0, order);
    return true;
  });
  return drops;
}

}  // namespace quillon
