/*
 * Turns packet block bodies into capture records whose data are slices of the body. Both readers
 * take link type and limits from the interface table passed in, so an interface must be in it
 * before a packet that refers to it is read. The simple form derives its captured length and sets
 * no time, while the enhanced form reads its length and scales ticks to seconds and microseconds.
 */
#include "pcap-core/pcap/capture/pcapng_packet.h"

#include <limits>
#include <string>

namespace quillon {

Result<CaptureRecordView> read_simple_packet(ByteSpan body, ByteOrder order, const PcapngInterfaceTable& interfaces) {
  if (body.size() < 4) return make_error("truncated pcapng simple packet");
  if (interfaces.empty()) return make_error("pcapng simple packet has no interface");
  const PcapngInterface& interface = interfaces.front();

  std::uint64_t captured = *read_u32(body, 0, order);
  // The stored length may exceed what was kept, so snaplen caps it, and a snaplen of zero means no
  // cap. With a stored length of 1500 and a snaplen of 64, captured is 64 and the body must be
  // exactly 68 bytes.
  if (interface.snaplen != 0 && interface.snaplen < captured) captured = interface.snaplen;
  if (body.size() != 4 + pad_to_4(captured)) {
    return make_error("pcapng simple packet length does not match interface snaplen");
  }
  CaptureRecordView record;
  record.data = *slice_bytes(body, 4, captured);
  record.link_type = interface.link_type;
  return record;
}

Result<CaptureRecordView> read_enhanced_packet(ByteSpan body, ByteOrder order, const PcapngInterfaceTable& interfaces) {
  if (body.size() < 20) return make_error("truncated pcapng enhanced packet block");
  const std::uint32_t interface_id = *read_u32(body, 0, order);
  if (interface_id >= interfaces.size()) {
    return make_error("pcapng packet references missing interface " + std::to_string(interface_id));
  }
  const PcapngInterface& interface = interfaces[interface_id];
  const std::uint32_t captured = *read_u32(body, 12, order);
  auto data = slice_bytes(body, 20, captured);
  if (!data) return make_error("pcapng enhanced packet is truncated");

  // The high word comes first. At 1000000000 ticks per second, 1500000000 ticks give 1 second and
  // 500000 microseconds.
  const std::uint64_t ticks = (std::uint64_t{*read_u32(body, 4, order)} << 32) | *read_u32(body, 8, order);
  const Uint128 resolution = interface.ticks_per_second;
  const Uint128 seconds = ticks / resolution;
  CaptureRecordView record;
  record.data = *data;
  record.link_type = interface.link_type;
  record.interface_id = interface_id;
  if (seconds > std::numeric_limits<std::uint32_t>::max()) {
    // One damaged time does not make the file unreadable: the record is
    // kept at the latest time a record carries, and said to be out of range.
    record.ts_sec = std::numeric_limits<std::uint32_t>::max();
    record.ts_usec = 999'999;
    record.time_out_of_range = true;
    return record;
  }
  // ticks < 2^64 so the remainder times one million stays far inside 128 bits.
  const Uint128 micros = (ticks - seconds * resolution) * 1'000'000 / resolution;
  record.ts_sec = static_cast<std::uint32_t>(seconds);
  record.ts_usec = static_cast<std::uint32_t>(micros);
  return record;
}

}  // namespace quillon
