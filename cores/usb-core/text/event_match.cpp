/*
 * Runs a filter's constraints one after another against a transfer and stops at the first that
 * fails. Endpoint, text and hex fields that are blank after trimming place no constraint, while
 * the device key is compared exactly as given. The endpoint and text needles are lowercased once
 * by match_event_text, so the helpers fold only the transfer's side.
 */
#include "usb-core/text/event_match.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "usb-core/text/hex_pattern.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

// `lowered` must already be lowercase, since only `text` is folded; an uppercase letter in
// `lowered` could never match.
bool equals_ascii_lower(std::string_view lowered, std::string_view text) {
  if (lowered.size() != text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lowered[i] != ascii_lower_char(text[i])) return false;
  }
  return true;
}

// The trimmed filter text, or empty when the field places no constraint.
std::string_view active_text(const std::optional<std::string>& field) {
  if (!field) return {};
  return trim_unicode_whitespace(*field);
}

// Accepts three spellings: for endpoint 0x81 these are its label, "0x81" and "129". Bare digits
// are read as decimal, so "81" means endpoint 0x51.
bool endpoint_matches(std::string_view wanted_lower, const UsbTransfer& transfer) {
  if (equals_ascii_lower(wanted_lower, transfer.endpointLabel)) return true;
  static constexpr char kHex[] = "0123456789abcdef";
  const char hex[4] = {'0', 'x', kHex[transfer.endpoint >> 4], kHex[transfer.endpoint & 0x0F]};
  if (wanted_lower == std::string_view(hex, 4)) return true;
  // An 8-bit value needs at most three digits, so to_chars has room for it.
  char dec[4];
  const auto end = std::to_chars(dec, dec + sizeof dec, static_cast<unsigned>(transfer.endpoint)).ptr;
  return wanted_lower == std::string_view(dec, static_cast<std::size_t>(end - dec));
}

bool text_matches(std::string_view needle_lower, const UsbTransfer& transfer,
                  std::optional<std::span<const std::uint8_t>> payload) {
  std::string line;
  // Single spaces join the fields, so a needle may run across neighbouring ones.
  line.reserve(transfer.id.size() + transfer.deviceKey.size() + transfer.endpointLabel.size() + 40);
  line += transfer.id;
  line += ' ';
  line += transfer.deviceKey;
  line += ' ';
  line += display_direction(transfer.direction);
  line += ' ';
  line += display_transfer_type(transfer.transferType);
  line += ' ';
  line += transfer.endpointLabel;
  line += ' ';
  if (transfer.status) line += std::to_string(*transfer.status);
  for (char& c : line) c = ascii_lower_char(c);
  if (line.find(needle_lower) != std::string::npos) return true;
  if (!payload) return false;
  // Rendered only once the line has failed, and searched apart from it, so no match can straddle
  // the two.
  std::string preview;
  append_payload_ascii_preview(preview, *payload);
  for (char& c : preview) c = ascii_lower_char(c);
  return preview.find(needle_lower) != std::string::npos;
}

}  // namespace

bool match_event_text(const UsbTransfer& transfer, const PacketFilter& filter,
                      std::optional<std::span<const std::uint8_t>> payload) {
  if (filter.deviceKey && !filter.deviceKey->empty() && transfer.deviceKey != *filter.deviceKey) return false;

  if (const std::string_view endpoint = active_text(filter.endpoint); !endpoint.empty()) {
    if (!endpoint_matches(ascii_lower(endpoint), transfer)) return false;
  }
  // Unknown in the filter means any direction, not transfers whose direction is unknown.
  if (filter.direction && *filter.direction != UsbDirection::Unknown && *filter.direction != transfer.direction) {
    return false;
  }
  if (filter.transferType && *filter.transferType != UsbTransferType::Unknown &&
      *filter.transferType != transfer.transferType) {
    return false;
  }
  if (const std::string_view text = active_text(filter.text); !text.empty()) {
    if (!text_matches(ascii_lower(text), transfer, payload)) return false;
  }
  if (!active_text(filter.hex).empty()) {
    // The untrimmed text will do here, because the parser treats white space as separators. Text
    // such as " - " is not blank yet still parses to None, hence that case below.
    const HexPattern pattern = parse_hex_pattern(*filter.hex);
    switch (pattern.kind) {
      case HexPatternKind::None:
        break;
      case HexPatternKind::Invalid:
        return false;
      case HexPatternKind::Bytes:
        if (!payload || !payload_contains_pattern(*payload, pattern)) return false;
        break;
    }
  }
  return true;
}

}  // namespace quillon
