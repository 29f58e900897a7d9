#include "pcap-core/pcap/capture/record.h"

#include <array>
#include <cstring>

namespace quillon {
namespace {

constexpr std::size_t kGlobalHeaderSize = 24;
constexpr std::size_t kRecordHeaderSize = 16;

struct MagicEntry {
  std::array<std::uint8_t, 4> bytes;
  ByteOrder order;
  bool nanoseconds;
};

constexpr std::array<MagicEntry, 4> kMagics = {{
    {{0xD4, 0xC3, 0xB2, 0xA1}, ByteOrder::little, false},
    {{0x4D, 0x3C, 0xB2, 0xA1}, ByteOrder::little, true},
    {{0xA1, 0xB2, 0xC3, 0xD4}, ByteOrder::big, false},
    {{0xA1, 0xB2, 0x3C, 0x4D}, ByteOrder::big, true},
}};

// Reads the global header from the front of `bytes` into the stream.
Status take_global_header(PcapStream& stream, ByteSpan bytes) {
  for (const auto& magic : kMagics) {
    if (std::memcmp(bytes.data(), magic.bytes.data(), magic.bytes.size()) == 0) {
      stream.byte_order = magic.order;
      stream.nanoseconds = magic.nanoseconds;
      stream.link_type = *read_u32(bytes, 20, magic.order);
      return {};
    }
  }
  return make_error("unsupported pcap magic");
}

}  // namespace

bool starts_with_pcap_magic(ByteSpan head) {
  if (head.size() < 4) return false;
  for (const auto& magic : kMagics) {
    if (std::memcmp(head.data(), magic.bytes.data(), magic.bytes.size()) == 0) return true;
  }
  return false;
}

namespace {

// Visits every complete record at the front of `bytes`; returns how many bytes
// they used. A record whose data is not all present ends the walk.
std::size_t walk_records(const PcapStream& stream, ByteSpan bytes, CaptureRecordVisitor visit) {
  const ByteOrder order = *stream.byte_order;
  std::size_t pos = 0;
  while (bytes.size() - pos >= kRecordHeaderSize) {
    const std::uint32_t captured = *read_u32(bytes, pos + 8, order);
    auto data = slice_bytes(bytes, std::uint64_t{pos} + kRecordHeaderSize, captured);
    if (!data) break;
    CaptureRecordView record;
    record.data = *data;
    record.ts_sec = *read_u32(bytes, pos, order);
    const std::uint32_t fraction = *read_u32(bytes, pos + 4, order);
    record.ts_usec = stream.nanoseconds ? fraction / 1000 : fraction;
    record.link_type = stream.link_type;
    visit(record);
    pos += kRecordHeaderSize + data->size();
  }
  return pos;
}

}  // namespace

Result<std::vector<CaptureRecord>> parse_pcap_stream(PcapStream& stream, ByteSpan bytes) {
  std::vector<CaptureRecord> records;
  // With nothing pending the fed bytes are parsed where they are and only the
  // unconsumed tail is kept, so a whole file fed at once is not copied twice.
  const bool from_pending = !stream.pending.empty();
  if (from_pending) stream.pending.insert(stream.pending.end(), bytes.begin(), bytes.end());
  const ByteSpan input = from_pending ? ByteSpan(stream.pending) : bytes;

  std::size_t consumed = 0;
  if (!stream.byte_order && input.size() >= kGlobalHeaderSize) {
    auto header = take_global_header(stream, input);
    if (!header) return make_error(header.error());
    consumed = kGlobalHeaderSize;
  }
  if (stream.byte_order) {
    consumed += walk_records(stream, input.subspan(consumed),
                             [&records](const CaptureRecordView& record) { records.push_back(to_capture_record(record)); });
  }

  // Keep the unconsumed remainder at the front of the pending bytes.
  if (from_pending) {
    stream.pending.erase(stream.pending.begin(), stream.pending.begin() + static_cast<std::ptrdiff_t>(consumed));
  } else {
    stream.pending.assign(input.begin() + static_cast<std::ptrdiff_t>(consumed), input.end());
  }
  return records;
}

Status walk_pcap(ByteSpan content, CaptureRecordVisitor visit, std::optional<std::uint64_t>* cut_records) {
  if (content.size() < kGlobalHeaderSize) return make_error("pcap stream is shorter than global header");
  PcapStream stream;
  auto header = take_global_header(stream, content);
  if (!header) return header;
  std::uint64_t visited = 0;
  const std::size_t consumed =
      kGlobalHeaderSize + walk_records(stream, content.subspan(kGlobalHeaderSize), [&](const CaptureRecordView& record) {
        ++visited;
        visit(record);
      });
  if (consumed != content.size()) {
    if (cut_records == nullptr) return make_error("pcap packet record is truncated");
    *cut_records = visited;
  }
  return {};
}

Result<std::vector<CaptureRecord>> read_pcap(ByteSpan content) {
  std::vector<CaptureRecord> records;
  auto walked = walk_pcap(content, [&records](const CaptureRecordView& record) {
    records.push_back(to_capture_record(record));
  });
  if (!walked) return make_error(walked.error());
  return records;
}

}  // namespace quillon
