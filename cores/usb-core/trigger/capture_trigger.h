#pragma once
// The stop trigger of a live capture: cleaned when the user applies the
// dialog, compiled once when the capture starts, and tested against every URB
// event the capture keeps.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "usb-core/records/trigger_filter.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/stats/completion_verdict.h"
#include "usb-core/text/hex_pattern.h"

namespace quillon {

// Owned by the capture for its whole run; the counter is never reset.
struct CompiledTrigger {
  CaptureTrigger criteria;
  std::uint64_t packetCounter = 0;  // transfers tested so far
  HexPattern hexPattern;            // the criteria's hex, read once

  bool operator==(const CompiledTrigger&) const = default;
};

// Trims endpoint, text and hex (empty becomes absent); a packet limit of 0
// becomes absent.
CaptureTrigger normalize_capture_trigger(CaptureTrigger trigger);

// The endpoint text of the trigger form as the matcher can use it on a live
// capture: blank (no endpoint criterion), or, trimmed and in any case, one of
// the renderings the matcher compares with: "0x" and two hex digits
// ("0x81"), that with the direction its label carries ("0x81 IN", "0x02
// OUT") or the address in decimal ("129"). The address must be one a device
// can have (number 0 to 15, bit 7 the direction), so "81" (0x51), which no
// transfer ever carries, is refused rather than armed to never fire.
bool trigger_endpoint_usable(std::string_view text);

// A packet limit as typed: trimmed, one optional leading "+", then decimal
// digits only, within 64 bits. Anything else is no limit.
std::optional<std::uint64_t> parse_trigger_limit(std::string_view text);

// Blank (no limit) or a limit of 1 or more that parse_trigger_limit reads: a
// limit of 0 would be dropped and stop nothing.
bool trigger_limit_usable(std::string_view text);

// Blank (no hex criterion) or bytes as the trace filter reads them: pieces
// between blanks, commas, colons or hyphens, each an optional "0x" and an
// even number of hex digits ("55 53 42 43", "0x55, 0x53", "55534243").
bool trigger_hex_usable(std::string_view text);

// Why an armed trigger cannot be used as it stands (an endpoint, a payload
// hex or a packet limit the dialog refuses), or nothing. A trigger read from
// a file is taken as written, so whoever arms one asks this first: such a
// trigger would never fire, or fire on what nobody asked for.
std::optional<std::string> capture_trigger_problem(const CaptureTrigger& trigger);

// Nothing when there is no trigger, it is disabled, or it has nothing to test.
std::optional<CompiledTrigger> compile_capture_trigger(const std::optional<CaptureTrigger>& trigger);

// Counts the transfer, then returns why the capture must stop, or nothing.
std::optional<std::string> match_capture_trigger(CompiledTrigger& trigger, const UsbTransfer& transfer,
                                                 std::span<const std::uint8_t> payload);

// The same with the verdict on the transfer's failure judged by the caller,
// who may know more than the event (its request, its device, an unplug): the
// status-error criterion matches only a fault.
std::optional<std::string> match_capture_trigger(CompiledTrigger& trigger, const UsbTransfer& transfer,
                                                 std::span<const std::uint8_t> payload, CompletionVerdict verdict);

// A trigger that did not compile never matches.
std::optional<std::string> match_capture_trigger(std::optional<CompiledTrigger>& trigger,
                                                 const UsbTransfer& transfer,
                                                 std::span<const std::uint8_t> payload);
std::optional<std::string> match_capture_trigger(std::optional<CompiledTrigger>& trigger,
                                                 const UsbTransfer& transfer, std::span<const std::uint8_t> payload,
                                                 CompletionVerdict verdict);

}  // namespace quillon
