#include "domain/filter/trace_filter.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "domain/filter/hex_preview.h"
#include "domain/transaction/pairing.h"
#include "usb-core/text/event_match.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The trimmed, lower-cased text of a filter field; empty when it places no constraint.
std::string active_needle(const std::optional<std::string>& field) {
  if (!field) return {};
  return ascii_lower(trim_unicode_whitespace(*field));
}

bool tail_matches(const char* at, std::string_view needle) {
  for (std::size_t k = 1; k < needle.size(); ++k) {
    if (ascii_lower_char(at[k]) != needle[k]) return false;
  }
  return true;
}

// Whether `needle` (already lower-cased) occurs in `hay` compared with ASCII
// letters lower-cased, without copying `hay`.
bool contains_folded(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  const char first = needle.front();
  const char* p = hay.data();
  const char* const last = hay.data() + (hay.size() - needle.size());
  if (first >= 'a' && first <= 'z') {
    // For a letter, c | 0x20 equals it exactly for its two cases.
    for (; p <= last; ++p) {
      if ((*p | 0x20) == first && tail_matches(p, needle)) return true;
    }
    return false;
  }
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return false;
    if (tail_matches(p, needle)) return true;
    ++p;
  }
  return false;
}

char folded_preview_char(std::uint8_t b) { return ascii_lower_char(ascii_preview_char(b)); }

// The same search over the ASCII preview of `bytes`, without building it.
bool preview_contains_folded(std::span<const std::uint8_t> bytes, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > bytes.size()) return false;
  const std::size_t last = bytes.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (folded_preview_char(bytes[i]) != needle.front()) continue;
    std::size_t k = 1;
    while (k < needle.size() && folded_preview_char(bytes[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool equals_folded(std::string_view text, std::string_view needle) {
  return text.size() == needle.size() && (needle.empty() || (ascii_lower_char(text.front()) == needle.front() &&
                                                             tail_matches(text.data(), needle)));
}

bool is_address_text(std::string_view needle, std::uint8_t endpoint) {
  return needle.size() == 4 && needle[0] == '0' && needle[1] == 'x' && needle[2] == kHexDigits[endpoint >> 4] &&
         needle[3] == kHexDigits[endpoint & 0x0F];
}

bool is_decimal_text(std::string_view needle, std::uint8_t endpoint) {
  char digits[4];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(endpoint)).ptr;
  return needle == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

TraceFilter::TraceFilter(const PacketFilter& filter, QuickFilterPreset preset, bool errors_only)
    : preset_(preset), errors_only_(errors_only) {
  if (filter.deviceKey && !filter.deviceKey->empty()) device_ = *filter.deviceKey;
  endpoint_ = active_needle(filter.endpoint);
  if (filter.direction && *filter.direction != UsbDirection::Unknown) direction_ = filter.direction;
  if (filter.transferType && *filter.transferType != UsbTransferType::Unknown) type_ = filter.transferType;
  text_ = active_needle(filter.text);
  if (filter.hex && !trim_unicode_whitespace(*filter.hex).empty()) pattern_ = parse_hex_pattern(*filter.hex);
  accepts_everything_ = preset_ == QuickFilterPreset::All && !errors_only_ && !device_ && endpoint_.empty() &&
                        !direction_ && !type_ && text_.empty() && pattern_.kind == HexPatternKind::None;
}

bool TraceFilter::matches_row(const TransactionRow& row, const BookmarkSet& bookmarks,
                              const PayloadMap& payloads) const {
  if (errors_only_ && !row.isError) return false;
  if (!preset_matches_transfer(row, preset_, bookmarks)) return false;
  if (device_ && row.deviceKey != *device_) return false;
  if (direction_ && row.direction != *direction_) return false;
  if (type_ && row.transferType != *type_) return false;
  if (!endpoint_.empty() && !contains_folded(row.endpointLabel, endpoint_) &&
      !is_address_text(endpoint_, row.endpoint)) {
    return false;
  }
  if (!text_.empty() && !contains_folded(row.summary, text_) && !contains_folded(row.endpointLabel, text_) &&
      !contains_folded(row.badge, text_) && !contains_folded(row.payloadPreviewAscii, text_) &&
      !contains_folded(row.urbId, text_)) {
    return false;
  }
  switch (pattern_.kind) {
    case HexPatternKind::None:
      return true;
    case HexPatternKind::Invalid:
      return false;
    case HexPatternKind::Bytes:
      break;
  }
  if (const auto payload = find_transaction_payload(row, payloads); !payload.empty()) {
    return payload_contains_pattern(payload, pattern_);
  }
  // Without payload bytes only the preview's first bytes can be searched.
  preview_bytes_.clear();
  append_decoded_hex_preview(preview_bytes_, row.payloadPreviewHex);
  return payload_contains_pattern(preview_bytes_, pattern_);
}

bool TraceFilter::record_fields_match(const UsbTransfer& t) const {
  if (device_ && t.deviceKey != *device_) return false;
  if (!endpoint_.empty() && !equals_folded(t.endpointLabel, endpoint_) && !is_address_text(endpoint_, t.endpoint) &&
      !is_decimal_text(endpoint_, t.endpoint)) {
    return false;
  }
  if (direction_ && t.direction != *direction_) return false;
  if (type_ && t.transferType != *type_) return false;
  return true;
}

// The line of id, device, direction, type, label and status joined by spaces.
bool TraceFilter::record_text_in_line(const UsbTransfer& t) const {
  line_.clear();
  line_ += t.id;
  line_ += ' ';
  line_ += t.deviceKey;
  line_ += ' ';
  line_ += display_direction(t.direction);
  line_ += ' ';
  line_ += display_transfer_type(t.transferType);
  line_ += ' ';
  line_ += t.endpointLabel;
  line_ += ' ';
  if (t.status) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, *t.status).ptr;
    line_.append(digits, end);
  }
  return contains_folded(line_, text_);
}

bool TraceFilter::record_payload_match(OptionalPayload payload) const {
  if (!text_.empty() && !(payload && preview_contains_folded(*payload, text_))) return false;
  if (pattern_.kind == HexPatternKind::Bytes && !(payload && payload_contains_pattern(*payload, pattern_))) {
    return false;
  }
  return true;
}

template <typename PayloadOf>
bool TraceFilter::matches_record_with(const PreviewedTransfer& record, const BookmarkSet& bookmarks,
                                      PayloadOf payload_of) const {
  const UsbTransfer& t = record.transfer;
  if (errors_only_ && !is_error_completion(t)) return false;
  if (!preset_matches_event(record, preset_, bookmarks)) return false;
  if (!record_fields_match(t)) return false;
  if (rejects_everything()) return false;
  const bool text_found = text_.empty() || record_text_in_line(t);
  if (text_found && pattern_.kind != HexPatternKind::Bytes) return true;
  // Only now are the payload bytes needed.
  const OptionalPayload payload = payload_of();
  if (text_found) return payload && payload_contains_pattern(*payload, pattern_);
  return record_payload_match(payload);
}

bool TraceFilter::matches_record(const PreviewedTransfer& record, const BookmarkSet& bookmarks,
                                 OptionalPayload payload) const {
  return matches_record_with(record, bookmarks, [&] { return payload; });
}

bool TraceFilter::matches_record(const PreviewedTransfer& record, const BookmarkSet& bookmarks,
                                 const PayloadMap& payloads) const {
  return matches_record_with(record, bookmarks, [&]() -> OptionalPayload {
    const auto it = payloads.find(record.transfer.id);
    if (it == payloads.end()) return std::nullopt;
    return std::span<const std::uint8_t>(it->second);
  });
}

bool filter_matches_transfer(const TransactionRow& row, const PacketFilter& filter, QuickFilterPreset preset,
                             bool errors_only, const BookmarkSet& bookmarks, const PayloadMap& payloads) {
  return TraceFilter(filter, preset, errors_only).matches_row(row, bookmarks, payloads);
}

bool filter_matches_event(const PreviewedTransfer& record, const PacketFilter& filter, QuickFilterPreset preset,
                          bool errors_only, const BookmarkSet& bookmarks, OptionalPayload payload) {
  if (errors_only && !is_error_completion(record.transfer)) return false;
  if (!preset_matches_event(record, preset, bookmarks)) return false;
  return match_event_text(record.transfer, filter, payload);
}

}  // namespace quillon
