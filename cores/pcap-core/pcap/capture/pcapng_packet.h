#pragma once
// pcapng simple and enhanced packet blocks, read as views into the block body.
#include "pcap-core/pcap/capture/pcapng_section.h"
#include "usb-core/bytes/byte_reader.h"
#include "usb-core/convert/capture_record.h"
#include "usb-core/result.h"

namespace quillon {

// A simple packet belongs to the section's first interface and has no time.
Result<CaptureRecordView> read_simple_packet(ByteSpan body, ByteOrder order, const PcapngInterfaceTable& interfaces);

Result<CaptureRecordView> read_enhanced_packet(ByteSpan body, ByteOrder order, const PcapngInterfaceTable& interfaces);

// Where the options of an enhanced packet block whose captured data is
// `captured` bytes long begin in its body.
inline std::uint64_t enhanced_packet_options(std::uint32_t captured) { return 20 + pad_to_4(captured); }

}  // namespace quillon
