/*
 * Decides when a live capture must stop, by counting transfers and comparing them with the
 * criteria a user set. normalize_capture_trigger cleans what was typed, capture_trigger_problem
 * explains why an enabled trigger is unusable, and compile_capture_trigger turns a usable one into
 * a CompiledTrigger whose counter starts at 0. The match_capture_trigger overloads all end in the
 * one that takes a verdict, which tests the packet limit first and then requires all set criteria
 * to hold. That call changes the counter, so the same CompiledTrigger has to be passed for the
 * whole capture.
 */
#include "usb-core/trigger/capture_trigger.h"

#include <fmt/format.h>

#include <limits>
#include <string_view>

#include "usb-core/stats/transfer_statistics.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

void trim_or_drop(std::optional<std::string>& value) {
  if (!value) return;
  // The view refers to the characters of *value, so the kept part is copied into a new string
  // before the assignment overwrites them.
  const std::string_view trimmed = trim_unicode_whitespace(*value);
  if (trimmed.empty()) {
    value.reset();
  } else {
    *value = std::string(trimmed);
  }
}

bool present_and_non_empty(const std::optional<std::string>& value) {
  return value && !value->empty();
}

// The packet limit is left out on purpose: it is decided before this is asked, and counting it
// here would let a trigger with only a limit pass as a criteria match.
bool has_criterion(const CaptureTrigger& t) {
  return t.endpoint || t.direction || t.transferType || t.statusError || t.text || t.hex;
}

std::string lower_direction(UsbDirection d) { return ascii_lower(display_direction(d)); }

std::string lower_transfer_type(UsbTransferType t) { return ascii_lower(display_transfer_type(t)); }

// For address 0x81 the accepted spellings are the label "0x81 IN", "0x81" and "129", in any ASCII
// case. Hex is padded to two digits, so "0x2" does not match endpoint 2.
bool endpoint_matches(const std::string& endpoint, const UsbTransfer& transfer) {
  const std::string needle = ascii_lower(trim_unicode_whitespace(endpoint));
  return needle == ascii_lower(transfer.endpointLabel) ||
         needle == fmt::format("0x{:02x}", transfer.endpoint) ||
         needle == fmt::format("{}", transfer.endpoint);
}


// The values a user can see for an event, as one line: id, device, direction,
// type, endpoint label, status and the payload's ASCII preview.
bool text_matches(const std::string& text, const UsbTransfer& transfer,
                  std::span<const std::uint8_t> payload) {
  const std::string needle = ascii_lower(trim_unicode_whitespace(text));
  std::string haystack;
  haystack.reserve(64 + payload.size());
  haystack += transfer.id;
  haystack += ' ';
  haystack += transfer.deviceKey;
  haystack += ' ';
  haystack += display_direction(transfer.direction);
  haystack += ' ';
  haystack += display_transfer_type(transfer.transferType);
  haystack += ' ';
  haystack += transfer.endpointLabel;
  haystack += ' ';
  // The separators around the status are added even when it is absent, so the fields keep their
  // order and two spaces then stand between label and preview.
  if (transfer.status) haystack += fmt::format("{}", *transfer.status);
  haystack += ' ';
  append_payload_ascii_preview(haystack, payload);
  return ascii_lower(haystack).find(needle) != std::string::npos;
}

// Lists the criteria in the order the matcher tests them and quotes endpoint, text and hex as
// stored, not as trimmed for comparison. The caller has already made sure that at least one is
// set.
std::string explain_match(const CaptureTrigger& t) {
  std::string parts;
  auto add = [&](std::string part) {
    if (!parts.empty()) parts += ", ";
    parts += part;
  };
  if (t.endpoint) add(fmt::format("endpoint {}", *t.endpoint));
  if (t.direction) add(fmt::format("direction {}", lower_direction(*t.direction)));
  if (t.transferType) add(fmt::format("type {}", lower_transfer_type(*t.transferType)));
  if (t.statusError) add("status error");
  if (t.text) add(fmt::format("text '{}'", *t.text));
  if (t.hex) add(fmt::format("hex '{}'", *t.hex));
  return fmt::format("trigger matched {}", parts);
}

}  // namespace

bool trigger_endpoint_usable(std::string_view text) {
  const std::string needle = ascii_lower(trim_unicode_whitespace(text));
  if (needle.empty()) return true;
  // Only lower-case letters are needed because the needle was lowered first; -1 marks a character
  // that is no hex digit.
  auto hex_digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // Bits 4 to 6 must be clear: 0x81 & 0x70 is 0 and passes, 0x51 & 0x70 is 0x50 and fails. The
  // 0xFF bound matters for decimal input, since 256 has those bits clear too.
  auto an_endpoint = [](unsigned address) { return address <= 0xFF && (address & 0x70) == 0; };
  // The length test guards the reads of needle[2] and needle[3]. Shorter texts such as "0x1" fall
  // through to the decimal rules and fail there on the leading zero.
  if (needle.starts_with("0x") && needle.size() >= 4) {
    const int high = hex_digit(needle[2]);
    const int low = hex_digit(needle[3]);
    if (high < 0 || low < 0) return false;
    const auto address = static_cast<unsigned>(high * 16 + low);
    if (!an_endpoint(address)) return false;
    const std::string_view rest = std::string_view(needle).substr(4);
    // A live transfer's label names the direction its address carries.
    return rest.empty() || rest == ((address & 0x80) != 0 ? " in" : " out");
  }
  // Decimal as the matcher writes it: no sign, no leading zero.
  if (needle.size() > 3 || (needle.size() > 1 && needle.front() == '0')) return false;
  // At most three digits get this far, so the sum cannot exceed 999 and needs no overflow check.
  unsigned address = 0;
  for (const char c : needle) {
    if (c < '0' || c > '9') return false;
    address = address * 10 + static_cast<unsigned>(c - '0');
  }
  return an_endpoint(address);
}

std::optional<std::uint64_t> parse_trigger_limit(std::string_view text) {
  std::string_view digits = trim_unicode_whitespace(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Blank text and a lone "+" both end here, which is why trigger_limit_usable checks for blank
  // itself.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps. With 1844674407370955161 read so far, a
    // next digit of 5 gives exactly the 64-bit maximum and passes, while 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool trigger_limit_usable(std::string_view text) {
  return trim_unicode_whitespace(text).empty() || parse_trigger_limit(text).value_or(0) > 0;
}

bool trigger_hex_usable(std::string_view text) {
  return trim_unicode_whitespace(text).empty() || parse_hex_pattern(text).kind == HexPatternKind::Bytes;
}

// Reports the first problem found, in the order endpoint, limit, hex. A disabled trigger has none,
// whatever its fields hold.
std::optional<std::string> capture_trigger_problem(const CaptureTrigger& trigger) {
  if (!trigger.enabled) return std::nullopt;
  if (trigger.endpoint && !trigger_endpoint_usable(*trigger.endpoint)) {
    return fmt::format("endpoint '{}' is not an endpoint: use 0x81, 0x81 IN or 129", *trigger.endpoint);
  }
  if (trigger.packetLimit == 0u) return "a packet limit of 0 stops nothing: use 1 or more";
  if (trigger.hex && !trigger_hex_usable(*trigger.hex)) {
    return fmt::format("payload hex '{}' does not read as bytes: use 55 53 42 43 or 0x55, 0x53", *trigger.hex);
  }
  return std::nullopt;
}

// Ask capture_trigger_problem before this step if a limit of 0 should be reported, because here it
// silently becomes no limit.
CaptureTrigger normalize_capture_trigger(CaptureTrigger trigger) {
  trim_or_drop(trigger.endpoint);
  trim_or_drop(trigger.text);
  trim_or_drop(trigger.hex);
  if (trigger.packetLimit == 0u) trigger.packetLimit.reset();
  return trigger;
}

std::optional<CompiledTrigger> compile_capture_trigger(const std::optional<CaptureTrigger>& trigger) {
  if (!trigger || !trigger->enabled) return std::nullopt;
  const CaptureTrigger& t = *trigger;
  // A direction or type of Unknown counts as something to test, although the matcher lets it
  // accept any transfer.
  const bool testable = present_and_non_empty(t.endpoint) || t.direction || t.transferType ||
                        t.statusError || present_and_non_empty(t.text) ||
                        present_and_non_empty(t.hex) || t.packetLimit;
  if (!testable) return std::nullopt;
  return CompiledTrigger{t, 0, parse_hex_pattern(t.hex.value_or(std::string()))};
}

std::optional<std::string> match_capture_trigger(CompiledTrigger& trigger, const UsbTransfer& transfer,
                                                 std::span<const std::uint8_t> payload) {
  return match_capture_trigger(trigger, transfer, payload, completion_verdict(transfer));
}

std::optional<std::string> match_capture_trigger(CompiledTrigger& trigger, const UsbTransfer& transfer,
                                                 std::span<const std::uint8_t> payload, CompletionVerdict verdict) {
  // Counted before any test, so transfers that fail the criteria also use up the limit, and a
  // limit of 3 is reached on the third call.
  ++trigger.packetCounter;
  const CaptureTrigger& t = trigger.criteria;
  if (t.packetLimit && trigger.packetCounter >= *t.packetLimit) {
    return fmt::format("packet limit {} reached", trigger.packetCounter);
  }
  // Without this return, a trigger with just a limit would pass all the checks below and stop on
  // its first transfer.
  if (!has_criterion(t)) return std::nullopt;

  if (t.endpoint && !endpoint_matches(*t.endpoint, transfer)) return std::nullopt;
  if (t.direction && *t.direction != UsbDirection::Unknown && *t.direction != transfer.direction) {
    return std::nullopt;
  }
  if (t.transferType && *t.transferType != UsbTransferType::Unknown &&
      *t.transferType != transfer.transferType) {
    return std::nullopt;
  }
  if (t.statusError && !is_fault(verdict)) return std::nullopt;
  // The searchable line is built only for transfers that passed the cheaper comparisons above.
  if (t.text && !text_matches(*t.text, transfer, payload)) return std::nullopt;
  // Whole bytes in order, at byte boundaries; a hex that reads as no bytes
  // matches nothing.
  if (t.hex && !(trigger.hexPattern.kind == HexPatternKind::Bytes &&
                 payload_contains_pattern(payload, trigger.hexPattern))) {
    return std::nullopt;
  }
  return explain_match(t);
}

std::optional<std::string> match_capture_trigger(std::optional<CompiledTrigger>& trigger,
                                                 const UsbTransfer& transfer,
                                                 std::span<const std::uint8_t> payload) {
  if (!trigger) return std::nullopt;
  return match_capture_trigger(*trigger, transfer, payload);
}

std::optional<std::string> match_capture_trigger(std::optional<CompiledTrigger>& trigger,
                                                 const UsbTransfer& transfer, std::span<const std::uint8_t> payload,
                                                 CompletionVerdict verdict) {
  if (!trigger) return std::nullopt;
  return match_capture_trigger(*trigger, transfer, payload, verdict);
}

}  // namespace quillon
