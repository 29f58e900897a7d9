#pragma once
// Whether one URB event passes the trace filter.
#include <cstdint>
#include <optional>
#include <span>

#include "usb-core/records/trigger_filter.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// Tests device, endpoint, direction, type, text and hex in that order. The text
// is searched, ASCII case-insensitively, in the event's id, device key, display
// direction and type, endpoint label and status, then in the ASCII preview of
// `payload`. An absent payload never matches a hex pattern.
bool match_event_text(const UsbTransfer& transfer, const PacketFilter& filter,
                      std::optional<std::span<const std::uint8_t>> payload);

}  // namespace quillon
