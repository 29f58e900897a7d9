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

// Calls `visit(code, value)` for each option of a block's body, from `from`
// to the end of options; an option that runs past the body ends the list, as
// does `visit` returning false.
template <class Visit>
void for_each_option(ByteSpan body, std::uint64_t from, ByteOrder order, Visit visit) {
  constexpr std::uint16_t kOptionEnd = 0;
  std::uint64_t pos = from;
  while (has_range(body, pos, 4)) {
    const std::uint16_t code = *read_u16(body, pos, order);
    const std::uint16_t length = *read_u16(body, pos + 2, order);
    if (code == kOptionEnd || !has_range(body, pos + 4, length)) break;
    if (!visit(code, *slice_bytes(body, pos + 4, length))) break;
    pos += 4 + pad_to_4(length);
  }
}

// opt_comment: UTF-8 text, in any block.
inline constexpr std::uint16_t kOptionComment = 1;

}  // namespace quillon
