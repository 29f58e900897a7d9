#pragma once
// Classic pcap files: the 24-byte global header and 16-byte record headers,
// parsed through a stream that can be fed the file in pieces.
#include <cstdint>
#include <span>
#include <vector>

#include "pcap-core/pcap/capture/record_visitor.h"
#include "usb-core/bytes/byte_reader.h"
#include "usb-core/convert/capture_record.h"
#include "usb-core/result.h"

namespace quillon {

struct PcapStream {
  std::vector<std::uint8_t> pending;      // bytes fed but not consumed yet
  std::optional<ByteOrder> byte_order;    // unknown until the global header is read
  bool nanoseconds = false;               // record time field counts nanoseconds
  std::uint32_t link_type = 0;            // all 32 bits of the global header's field
};

// Appends `bytes` to the stream and returns the records completed by them, in
// file order. Fails only on an unknown magic.
Result<std::vector<CaptureRecord>> parse_pcap_stream(PcapStream& stream, ByteSpan bytes);

// Whether `head` begins with one of the four magic numbers of a classic pcap file.
bool starts_with_pcap_magic(ByteSpan head);

// Walks a whole classic pcap file, visiting each record as a view into
// `content`. Records before a malformed structure have been visited when it fails.
// With `cut_records` given, a file that ends inside a record is no error: the
// number of whole records is stored there instead.
Status walk_pcap(ByteSpan content, CaptureRecordVisitor visit, std::optional<std::uint64_t>* cut_records = nullptr);

// Reads a whole classic pcap file.
Result<std::vector<CaptureRecord>> read_pcap(ByteSpan content);

}  // namespace quillon
