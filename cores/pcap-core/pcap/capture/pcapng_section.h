#pragma once
// pcapng section header and interface description blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/result.h"

namespace quillon {

__extension__ typedef unsigned __int128 Uint128;

inline constexpr Uint128 kDefaultTicksPerSecond = 1'000'000;

struct PcapngInterface {
  Uint128 ticks_per_second = kDefaultTicksPerSecond;  // never 0
  std::uint32_t link_type = 0;
  std::uint32_t snaplen = 0;  // 0 means unlimited
};

// The interfaces of the current section, indexed by interface id.
using PcapngInterfaceTable = std::vector<PcapngInterface>;

// The byte order announced by the section header block at `offset`; the caller
// has checked that 12 bytes are present there.
Result<ByteOrder> read_section_byte_order(ByteSpan content, std::uint64_t offset);

// The time resolution that an if_tsresol value selects.
Uint128 ticks_per_second_from_tsresol(std::uint8_t tsresol);

Result<PcapngInterface> read_interface_description(ByteSpan body, ByteOrder order);

// What an interface statistics block says of the packets its interface
// dropped: the isb_ifdrop option (code 5), a running count since the capture
// began, when the block carries it.
struct PcapngInterfaceDrops {
  std::uint32_t interface_id = 0;
  std::optional<std::uint64_t> dropped;
};

Result<PcapngInterfaceDrops> read_interface_statistics(ByteSpan body, ByteOrder order);

// Where a section header block's options begin in its body: after the
// byte-order magic, the version and the section length.
inline constexpr std::uint64_t kSectionHeaderOptions = 16;

// Appends to `out` the text of every opt_comment (option code 1) among the
// options that begin at `from` in a block's body; options that run past the
// body end the list.
void read_option_comments(ByteSpan body, std::uint64_t from, ByteOrder order, std::vector<std::string>& out);

}  // namespace quillon
