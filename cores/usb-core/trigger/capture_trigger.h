#pragma once
// The stop trigger of a live capture: cleaned when the user applies the
// dialog, compiled once when the capture starts, and tested against every URB
// event the capture keeps.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "usb-core/records/trigger_filter.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/stats/completion_verdict.h"

namespace quillon {

// Owned by the capture for its whole run; the counter is never reset.
struct CompiledTrigger {
  CaptureTrigger criteria;
  std::uint64_t packetCounter = 0;  // transfers tested so far

  bool operator==(const CompiledTrigger&) const = default;
};

// Trims endpoint, text and hex (empty becomes absent); a packet limit of 0
// becomes absent.
CaptureTrigger normalize_capture_trigger(CaptureTrigger trigger);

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
