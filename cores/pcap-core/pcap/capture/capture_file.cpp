#include "pcap-core/pcap/capture/capture_file.h"

#include <cstring>

#include "pcap-core/pcap/capture/pcapng_frame.h"
#include "pcap-core/pcap/capture/pcapng_packet.h"
#include "pcap-core/pcap/capture/pcapng_section.h"
#include "pcap-core/pcap/capture/record.h"

namespace quillon {

namespace {

Result<std::vector<CaptureRecord>> collect_records(ByteSpan content, Status (*walk)(ByteSpan, CaptureRecordVisitor)) {
  std::vector<CaptureRecord> records;
  auto walked = walk(content, [&records](const CaptureRecordView& record) {
    records.push_back(to_capture_record(record));
  });
  if (!walked) return make_error(walked.error());
  return records;
}

}  // namespace

Status walk_pcapng(ByteSpan content, CaptureRecordVisitor visit) {
  PcapngInterfaceTable interfaces;
  std::optional<ByteOrder> order;
  std::uint64_t offset = 0;
  while (offset < content.size()) {
    auto block = read_pcapng_block(content, offset, order);
    if (!block) return make_error(block.error());
    switch (block->type) {
      case kPcapngSectionHeader:
        order = block->byte_order;
        interfaces.clear();
        break;
      case kPcapngInterfaceDescription: {
        auto interface = read_interface_description(block->body, *order);
        if (!interface) return make_error(interface.error());
        interfaces.push_back(*interface);
        break;
      }
      case kPcapngSimplePacket: {
        auto record = read_simple_packet(block->body, *order, interfaces);
        if (!record) return make_error(record.error());
        visit(*record);
        break;
      }
      case kPcapngEnhancedPacket: {
        auto record = read_enhanced_packet(block->body, *order, interfaces);
        if (!record) return make_error(record.error());
        visit(*record);
        break;
      }
      default:
        break;  // name resolution, statistics, custom and obsolete blocks
    }
    offset += block->total_length;
  }
  return {};
}

Result<std::vector<CaptureRecord>> read_pcapng(ByteSpan content) { return collect_records(content, walk_pcapng); }

Status walk_capture_file(ByteSpan content, CaptureRecordVisitor visit) {
  static constexpr std::uint8_t kNetworkMonitor[4] = {'G', 'M', 'B', 'U'};
  static constexpr std::uint8_t kPcapng[4] = {0x0A, 0x0D, 0x0D, 0x0A};
  if (content.size() < 4) return make_error("capture file is too short");
  if (std::memcmp(content.data(), kNetworkMonitor, 4) == 0) {
    return make_error("unsupported capture file format: Microsoft Network Monitor");
  }
  if (std::memcmp(content.data(), kPcapng, 4) == 0) return walk_pcapng(content, visit);
  return walk_pcap(content, visit);
}

Result<std::vector<CaptureRecord>> read_capture_file(ByteSpan content) {
  return collect_records(content, walk_capture_file);
}

}  // namespace quillon
