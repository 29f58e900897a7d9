#pragma once
// pcapng block framing: type, total length, body and the trailing length copy.
#include <cstdint>
#include <optional>

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/result.h"

namespace quillon {

inline constexpr std::uint32_t kPcapngSectionHeader = 0x0A0D0D0A;
inline constexpr std::uint32_t kPcapngInterfaceDescription = 1;
inline constexpr std::uint32_t kPcapngSimplePacket = 3;
inline constexpr std::uint32_t kPcapngInterfaceStatistics = 5;
inline constexpr std::uint32_t kPcapngEnhancedPacket = 6;

struct PcapngBlock {
  std::uint32_t type = 0;
  ByteSpan body;                         // from block offset 8, total length - 12 bytes
  std::uint64_t total_length = 0;
  std::optional<ByteOrder> byte_order;   // set for a section header block: its own order
};

// Checks the framing of the block at `offset` and returns it. `order` is the
// current section's byte order, or nothing before the first section header.
Result<PcapngBlock> read_pcapng_block(ByteSpan content, std::uint64_t offset, std::optional<ByteOrder> order);

}  // namespace quillon
