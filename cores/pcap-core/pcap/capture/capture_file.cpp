#include "pcap-core/pcap/capture/capture_file.h"

#include <cstring>
#include <limits>
#include <map>

#include "pcap-core/pcap/capture/pcapng_frame.h"
#include "pcap-core/pcap/capture/pcapng_packet.h"
#include "pcap-core/pcap/capture/pcapng_section.h"
#include "pcap-core/pcap/capture/record.h"

namespace quillon {

namespace {

template <class Walk>
Result<std::vector<CaptureRecord>> collect_records(ByteSpan content, const Walk& walk) {
  std::vector<CaptureRecord> records;
  auto walked = walk(content, [&records](const CaptureRecordView& record) {
    records.push_back(to_capture_record(record));
  });
  if (!walked) return make_error(walked.error());
  return records;
}

constexpr std::uint32_t kObsoletePacketBlock = 2;

bool is_packet_block(std::uint32_t type) {
  return type == kPcapngEnhancedPacket || type == kPcapngSimplePacket || type == kObsoletePacketBlock;
}

// Whether the block at `offset` runs past the end of the file: fewer bytes
// left than a block header, or a well-formed length that reaches beyond the
// end. `packet` tells whether it is a packet block, when its type is there.
bool block_cut_short(ByteSpan content, std::uint64_t offset, std::optional<ByteOrder> order, bool& packet) {
  const std::uint64_t left = content.size() - offset;
  packet = true;
  if (left < 8) {
    if (left >= 4 && order) packet = is_packet_block(*read_u32(content, offset, *order));
    return true;
  }
  const bool section_header = *read_u32(content, offset, ByteOrder::little) == kPcapngSectionHeader;
  if (section_header) {
    packet = false;
    if (left < 12) return true;
    auto own = read_section_byte_order(content, offset);
    if (!own) return false;
    order = *own;
  }
  if (!order) return false;
  packet = !section_header && is_packet_block(*read_u32(content, offset, *order));
  const std::uint64_t total = *read_u32(content, offset + 4, *order);
  return total >= 12 && total % 4 == 0 && total > left;
}

}  // namespace

std::string describe_cut_short(const CutShort& cut) {
  std::string text = cut.inside_record ? "file ends inside record " + std::to_string(cut.records_read + 1)
                                       : "file ends inside a block after record " + std::to_string(cut.records_read);
  text += "; " + std::to_string(cut.records_read) + (cut.records_read == 1 ? " record read" : " records read");
  return text;
}

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The packets the interfaces of a file counted as dropped: per interface of
// each section the last count its statistics blocks gave, summed; and, with
// `points`, each place where that sum went up.
class InterfaceDrops {
 public:
  explicit InterfaceDrops(std::vector<CaptureDropPoint>* points) : points_(points) {}

  void new_section() {
    for (const auto& [interface, count] : section_) add(count);
    section_.clear();
    section_sum_ = 0;
  }
  void note(const PcapngInterfaceDrops& drops, std::uint64_t records_before) {
    if (!drops.dropped) return;
    const auto [it, added] = section_.try_emplace(drops.interface_id, *drops.dropped);
    if (!added) {
      section_sum_ -= it->second;
      it->second = *drops.dropped;
    }
    section_sum_ += *drops.dropped;
    if (points_ == nullptr) return;
    // The same value as adding up every interface's count with saturation,
    // which only ever stops at the largest value.
    const unsigned __int128 exact = section_sum_ + total_;
    const std::uint64_t running = exact > std::numeric_limits<std::uint64_t>::max()
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : static_cast<std::uint64_t>(exact);
    if (running <= raised_to_) return;  // nothing new, or a count that started again
    raised_to_ = running;
    // Blocks of several interfaces at one place are one gap.
    if (!points_->empty() && points_->back().records_before == records_before) {
      points_->back().dropped_through = running;
    } else {
      points_->push_back(CaptureDropPoint{records_before, running});
    }
  }
  // Ends the walk: the total, or nothing when no block counted.
  void finish(std::optional<std::uint64_t>* out) {
    new_section();
    if (out != nullptr && counted_) *out = total_;
  }

 private:
  void add(std::uint64_t count) {
    counted_ = true;
    total_ = saturating_add(total_, count);
  }

  std::map<std::uint32_t, std::uint64_t> section_;
  // The section's counts added up without a bound, kept as each block
  // comes: fewer than 2^32 interfaces below 2^64 each cannot overflow it.
  unsigned __int128 section_sum_ = 0;
  std::uint64_t total_ = 0;
  bool counted_ = false;
  std::vector<CaptureDropPoint>* points_;
  std::uint64_t raised_to_ = 0;  // the running count at the last point
};

// Appends the comments among a block's options, from `from` in its body, as
// those of the packet numbered `record` (or of the section that begins there).
void read_comments(ByteSpan body, std::uint64_t from, ByteOrder order, std::uint64_t record, bool section,
                   std::vector<CapturePacketComment>& out) {
  for_each_option(body, from, order, [&](std::uint16_t code, ByteSpan value) {
    if (code == kOptionComment) {
      out.push_back(CapturePacketComment{record, std::string(reinterpret_cast<const char*>(value.data()), value.size()),
                                         section});
    }
    return true;
  });
}

}  // namespace

Status walk_pcapng(ByteSpan content, CaptureRecordVisitor visit, std::optional<CutShort>* cut,
                   std::optional<std::uint64_t>* dropped, std::vector<CaptureDropPoint>* drop_points,
                   std::vector<CapturePacketComment>* comments) {
  PcapngInterfaceTable interfaces;
  InterfaceDrops drops(drop_points);
  std::optional<ByteOrder> order;
  std::uint64_t offset = 0;
  std::uint64_t visited = 0;
  while (offset < content.size()) {
    auto block = read_pcapng_block(content, offset, order);
    bool packet = true;
    if (!block && cut != nullptr && block_cut_short(content, offset, order, packet)) {
      *cut = CutShort{visited, packet};
      drops.finish(dropped);
      return {};
    }
    if (!block) return make_error(block.error());
    switch (block->type) {
      case kPcapngSectionHeader:
        order = block->byte_order;
        interfaces.clear();
        drops.new_section();
        // Most sections carry no options: their header ends with its length.
        if (comments != nullptr && block->body.size() > kSectionHeaderOptions) {
          read_comments(block->body, kSectionHeaderOptions, *order, visited, true, *comments);
        }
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
        ++visited;
        visit(*record);
        break;
      }
      case kPcapngEnhancedPacket: {
        auto record = read_enhanced_packet(block->body, *order, interfaces);
        if (!record) return make_error(record.error());
        // Most packets carry no options: their body ends with their data.
        const std::uint64_t options = enhanced_packet_options(static_cast<std::uint32_t>(record->data.size()));
        if (comments != nullptr && block->body.size() > options) {
          read_comments(block->body, options, *order, visited, false, *comments);
        }
        ++visited;
        visit(*record);
        break;
      }
      case kPcapngInterfaceStatistics:
        // A block too short to name its interface counts nothing.
        if (auto statistics = read_interface_statistics(block->body, *order)) drops.note(*statistics, visited);
        break;
      default:
        break;  // name resolution, custom and obsolete blocks
    }
    offset += block->total_length;
  }
  drops.finish(dropped);
  return {};
}

Result<std::vector<CaptureRecord>> read_pcapng(ByteSpan content) {
  return collect_records(content, [](ByteSpan bytes, CaptureRecordVisitor visit) { return walk_pcapng(bytes, visit); });
}

namespace {

constexpr std::uint8_t kNetworkMonitor[4] = {'G', 'M', 'B', 'U'};
constexpr std::uint8_t kPcapng[4] = {0x0A, 0x0D, 0x0D, 0x0A};
constexpr std::uint8_t kGzip[2] = {0x1F, 0x8B};

// The checks of the file's first bytes that come before any walk.
Status check_leading_bytes(ByteSpan content) {
  if (content.size() >= 2 && std::memcmp(content.data(), kGzip, 2) == 0) {
    return make_error("gzip-compressed capture: decompress it first");
  }
  if (content.size() < 4) return make_error("capture file is too short");
  if (std::memcmp(content.data(), kNetworkMonitor, 4) == 0) {
    return make_error("unsupported capture file format: Microsoft Network Monitor");
  }
  return {};
}

}  // namespace

Status check_capture_file_start(ByteSpan head) {
  // A file this short is read whole anyway: the walk judges it.
  if (head.size() < 24) return {};
  if (Status leading = check_leading_bytes(head); !leading) return leading;
  if (std::memcmp(head.data(), kPcapng, 4) == 0 || starts_with_pcap_magic(head)) return {};
  return make_error("unsupported pcap magic");
}

Status walk_capture_file(ByteSpan content, CaptureRecordVisitor visit, std::optional<CutShort>* cut,
                         std::optional<std::uint64_t>* dropped, std::vector<CaptureDropPoint>* drop_points,
                         std::vector<CapturePacketComment>* comments) {
  if (Status leading = check_leading_bytes(content); !leading) return leading;
  if (std::memcmp(content.data(), kPcapng, 4) == 0) {
    return walk_pcapng(content, visit, cut, dropped, drop_points, comments);
  }
  if (cut == nullptr) return walk_pcap(content, visit);
  std::optional<std::uint64_t> cut_records;
  Status walked = walk_pcap(content, visit, &cut_records);
  if (walked && cut_records) *cut = CutShort{*cut_records, true};
  return walked;
}

Result<std::vector<CaptureRecord>> read_capture_file(ByteSpan content) {
  return collect_records(content,
                         [](ByteSpan bytes, CaptureRecordVisitor visit) { return walk_capture_file(bytes, visit); });
}

}  // namespace quillon
