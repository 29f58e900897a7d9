/*
 * Decides whether rows and raw records pass a packet filter combined with a preset and an
 * errors-only switch. The constructor prepares the filter's fields once, so that each test only
 * compares. Testing then has two stages: check_row or check_record uses what the item itself
 * carries, and finish_row or finish_record searches the payload where the first stage left the
 * answer open. The matches functions run both stages and look a payload up only when it is needed.
 * Some const methods reuse member buffers, whose contents last only until the next call.
 */
#include "domain/filter/trace_filter.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "domain/filter/folded_search.h"
#include "domain/filter/hex_preview.h"
#include "domain/transaction/pairing.h"
#include "usb-core/records/device_address.h"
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

bool equals_folded(std::string_view text, std::string_view needle) {
  // The needle is already lower-cased, so only the text is folded; the length check also keeps the
  // index inside both.
  if (text.size() != needle.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (ascii_lower_char(text[k]) != needle[k]) return false;
  }
  return true;
}

bool is_address_text(std::string_view needle, std::uint8_t endpoint) {
  // Endpoint 0x81 is matched by exactly "0x81": the high four bits pick the "8" and the low four
  // the "1". A shorter form such as "0x1" does not match endpoint 1 here.
  return needle.size() == 4 && needle[0] == '0' && needle[1] == 'x' && needle[2] == kHexDigits[endpoint >> 4] &&
         needle[3] == kHexDigits[endpoint & 0x0F];
}

bool is_decimal_text(std::string_view needle, std::uint8_t endpoint) {
  // An eight-bit endpoint needs at most three digits, so the conversion always fits; 0x81 is
  // written as "129".
  char digits[4];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(endpoint)).ptr;
  return needle == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

TraceFilter::TraceFilter(const PacketFilter& filter, QuickFilterPreset preset, bool errors_only)
    : preset_(preset), errors_only_(errors_only) {
  // An empty device key places no constraint, and neither does an Unknown direction or transfer
  // type below.
  if (filter.deviceKey && !filter.deviceKey->empty()) device_ = *filter.deviceKey;
  endpoint_ = active_needle(filter.endpoint);
  if (filter.direction && *filter.direction != UsbDirection::Unknown) direction_ = filter.direction;
  if (filter.transferType && *filter.transferType != UsbTransferType::Unknown) type_ = filter.transferType;
  text_ = active_needle(filter.text);
  text_has_space_ = text_.find(' ') != std::string::npos;
  for (std::size_t i = 0; i < text_in_direction_.size(); ++i) {
    // The text is tested against each direction's and type's display name here, indexed by enum
    // value, so that checking a record needs only a table lookup.
    text_in_direction_[i] = contains_folded(display_direction(static_cast<UsbDirection>(i)), text_);
  }
  for (std::size_t i = 0; i < text_in_type_.size(); ++i) {
    text_in_type_[i] = contains_folded(display_transfer_type(static_cast<UsbTransferType>(i)), text_);
  }
  // A blank hex field is not parsed and leaves the pattern as it is by default, so that it does
  // not count as a malformed one.
  if (filter.hex && !trim_unicode_whitespace(*filter.hex).empty()) pattern_ = parse_hex_pattern(*filter.hex);
  // This must come after every other member is set, since it reads them all.
  accepts_everything_ = preset_ == QuickFilterPreset::All && !errors_only_ && !device_ && endpoint_.empty() &&
                        !direction_ && !type_ && text_.empty() && pattern_.kind == HexPatternKind::None;
}

bool TraceFilter::narrows(const TraceFilter& wider) const {
  // These settings must be equal, even where one is plainly stricter. The answer may be false for
  // a filter that does narrow, but true has to mean that nothing outside the wider result can
  // match.
  if (preset_ != wider.preset_ || errors_only_ != wider.errors_only_ || device_ != wider.device_ ||
      endpoint_ != wider.endpoint_ || direction_ != wider.direction_ || type_ != wider.type_) {
    return false;
  }
  // Both needles are trimmed and lower-cased, and every text test is a
  // containment in a lower-cased field: a field holding this needle holds
  // the wider one too. The endpoint test is not narrowed this way, because
  // its address form is an equality that a longer needle can newly satisfy.
  if (text_.find(wider.text_) == std::string::npos) return false;
  switch (wider.pattern_.kind) {
    case HexPatternKind::None:
      return true;
    case HexPatternKind::Invalid:
      return rejects_everything();  // the wider filter shows nothing to narrow
    case HexPatternKind::Bytes:
      break;
  }
  // A filter that shows nothing narrows any other.
  if (rejects_everything()) return true;
  // The wider filter demands bytes, so one without a byte pattern could admit items that the wider
  // one refused.
  if (pattern_.kind != HexPatternKind::Bytes) return false;
  // The wider pattern must occur as one unbroken run inside this one: 01 02 is found in 00 01 02
  // but not in 01 00 02.
  return std::search(pattern_.bytes.begin(), pattern_.bytes.end(), wider.pattern_.bytes.begin(),
                     wider.pattern_.bytes.end()) != pattern_.bytes.end();
}

namespace {

// The device as the table shows it ("1.5"): searched like the other columns.
bool device_text_contains(std::string_view device_key, std::string_view needle) {
  char device[24];
  const std::size_t length = write_device_address_text(device_key, device);
  // A length of zero means there is no address text to search, which counts as no match.
  return length != 0 && contains_folded(std::string_view(device, length), needle);
}

// Whether the preview's ASCII text holds `needle`, searched in the bytes
// themselves when the preview holds them.
bool preview_text_contains(const PayloadPreview& preview, std::string_view needle) {
  // A preview holds either ready-made texts or raw bytes. The bytes are folded as they are read,
  // so no string is built for them.
  if (const PayloadPreview::Texts* texts = preview.texts()) return contains_folded(texts->ascii, needle);
  return preview_contains_folded(preview.bytes(), needle);
}

}  // namespace

// Tests everything except a byte pattern. When the filter has one, true is only provisional and
// finish_row has to confirm it.
bool TraceFilter::check_row(const TransactionRow& row, const BookmarkSet& bookmarks) const {
  if (errors_only_ && !completion_is_error(row)) return false;
  if (!preset_matches_transfer(row, preset_, bookmarks)) return false;
  if (device_ && row.deviceKey != *device_) return false;
  if (direction_ && row.direction != *direction_) return false;
  if (type_ && row.transferType != *type_) return false;
  // Part of the label is enough, but the address form must be complete.
  if (!endpoint_.empty() && !contains_folded(row.endpointLabel, endpoint_) &&
      !is_address_text(endpoint_, row.endpoint)) {
    return false;
  }
  // Each field is searched by itself, so text that spans two columns does not match a row.
  if (!text_.empty() && !contains_folded(row.summary, text_) && !contains_folded(row.endpointLabel, text_) &&
      !contains_folded(row.badge, text_) && !preview_text_contains(row.payloadPreview, text_) &&
      !contains_folded(TextOf(row.urbId), text_) && !device_text_contains(row.deviceKey, text_)) {
    return false;
  }
  // A pattern that could not be parsed rejects the row rather than being ignored.
  return pattern_.kind != HexPatternKind::Invalid;
}

bool TraceFilter::finish_row(const TransactionRow& row, std::span<const std::uint8_t> payload) const {
  if (pattern_.kind != HexPatternKind::Bytes) return true;
  // Once payload bytes are present they alone decide, and the preview is not consulted.
  if (!payload.empty()) return payload_contains_pattern(payload, pattern_);
  // Without payload bytes only the preview's first bytes can be searched.
  const PayloadPreview::Texts* texts = row.payloadPreview.texts();
  if (texts == nullptr) return payload_contains_pattern(row.payloadPreview.bytes(), pattern_);
  // Decoding appends, so bytes left from an earlier row would otherwise be searched too.
  preview_bytes_.clear();
  append_decoded_hex_preview(preview_bytes_, texts->hex);
  return payload_contains_pattern(preview_bytes_, pattern_);
}

bool TraceFilter::matches_row(const TransactionRow& row, const BookmarkSet& bookmarks,
                              const PayloadMap& payloads) const {
  if (!check_row(row, bookmarks)) return false;
  // The payload lookup is skipped when the row's own fields have already settled the answer.
  return !needs_row_payload() || finish_row(row, find_transaction_payload(row, payloads));
}

bool TraceFilter::record_fields_match(const UsbTransfer& t) const {
  if (device_ && t.deviceKey != *device_) return false;
  // Unlike the row test, the label must match in full here; the address may be given in
  // hexadecimal or in decimal, so "0x81" and "129" both find endpoint 0x81.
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
  // Twelve characters hold any signed 32-bit number, the longest being "-2147483648" with eleven.
  // Without a status the length stays 0 and the field is empty.
  char status[12];
  std::size_t status_length = 0;
  if (t.status) {
    status_length = static_cast<std::size_t>(std::to_chars(status, status + sizeof status, *t.status).ptr - status);
  }
  if (!text_has_space_) {
    // Without a space the text cannot reach across a separator: search the fields one by one.
    const auto direction = static_cast<std::size_t>(t.direction);
    const auto type = static_cast<std::size_t>(t.transferType);
    CompactId::Buffer id;
    return contains_folded(t.id.view(id), text_) || contains_folded(t.deviceKey, text_) ||
           device_text_contains(t.deviceKey, text_) ||
           (direction < text_in_direction_.size() && text_in_direction_[direction]) ||
           (type < text_in_type_.size() && text_in_type_[type]) || contains_folded(t.endpointLabel, text_) ||
           contains_folded(std::string_view(status, status_length), text_);
  }
  // Text with a space may begin in one field and end in the next, so the order of the fields and
  // the single separators decide what can match. An empty field still gets its separator, which
  // leaves two spaces in a row.
  line_.clear();
  t.id.append_to(line_);
  line_ += ' ';
  line_ += t.deviceKey;
  line_ += ' ';
  char device[24];
  line_.append(device, write_device_address_text(t.deviceKey, device));
  line_ += ' ';
  line_ += display_direction(t.direction);
  line_ += ' ';
  line_ += display_transfer_type(t.transferType);
  line_ += ' ';
  line_ += t.endpointLabel;
  line_ += ' ';
  line_.append(status, status_length);
  return contains_folded(line_, text_);
}

// Returns Fails or Passes when the record's own fields decide, and otherwise names what the
// payload still has to show. That step must be handed to finish_record.
TraceFilter::RecordStep TraceFilter::check_record(const PreviewedTransfer& record, const BookmarkSet& bookmarks,
                                                  bool in_hid_row) const {
  const UsbTransfer& t = record.transfer;
  if (errors_only_ && !is_error_completion(record)) return RecordStep::Fails;
  if (!preset_matches_event(record, preset_, bookmarks, in_hid_row)) return RecordStep::Fails;
  if (!record_fields_match(t)) return RecordStep::Fails;
  if (rejects_everything()) return RecordStep::Fails;
  // A miss in the line is not final, because the text may still occur in the payload's ASCII form.
  if (!text_.empty() && !record_text_in_line(t)) return RecordStep::NeedsPayloadText;
  return pattern_.kind == HexPatternKind::Bytes ? RecordStep::NeedsPayload : RecordStep::Passes;
}

bool TraceFilter::finish_record(RecordStep step, OptionalPayload payload) const {
  switch (step) {
    case RecordStep::Fails:
      return false;
    case RecordStep::Passes:
      return true;
    case RecordStep::NeedsPayloadText:
      // Text not found in the line must be found in the payload, so a missing payload fails here.
      // A hit goes on to the byte pattern, as both conditions have to hold.
      if (!payload || !preview_contains_folded(*payload, text_)) return false;
      break;
    case RecordStep::NeedsPayload:
      break;
  }
  // Without a byte pattern nothing is left to check; with one, a missing payload fails.
  return pattern_.kind != HexPatternKind::Bytes || (payload && payload_contains_pattern(*payload, pattern_));
}

bool TraceFilter::matches_record(const PreviewedTransfer& record, const BookmarkSet& bookmarks, bool in_hid_row,
                                 OptionalPayload payload) const {
  return finish_record(check_record(record, bookmarks, in_hid_row), payload);
}

// Tries to avoid a payload lookup. If the preview covers the whole payload, text missing from it
// cannot be in the payload either, and the record fails at once. With 8 captured bytes and 8
// preview characters a miss is final; with 64 captured bytes and 16 characters the step stays
// open.
TraceFilter::RecordStep TraceFilter::settle_by_preview(const PreviewedTransfer& record, RecordStep step) const {
  if (step != RecordStep::NeedsPayloadText || record.payloadTruncated ||
      record.payloadPreview.ascii_size() != record.transfer.capturedLength) {
    return step;
  }
  // A hit leaves the step unchanged, since finish_record still has the byte pattern to test.
  return preview_text_contains(record.payloadPreview, text_) ? step : RecordStep::Fails;
}

bool TraceFilter::matches_record(const PreviewedTransfer& record, const BookmarkSet& bookmarks, bool in_hid_row,
                                 const PayloadMap& payloads) const {
  const RecordStep step = settle_by_preview(record, check_record(record, bookmarks, in_hid_row));
  // Both outcomes are final, so the payload map is not searched for them.
  if (step == RecordStep::Fails || step == RecordStep::Passes) return step == RecordStep::Passes;
  return finish_record(step, find_record_payload(record, payloads));
}

// Only a hint to load memory early; it changes no result. The summary and preview are read just
// for a text search, so without one there is nothing to fetch.
void TraceFilter::prefetch_row(const TransactionRow& row) const {
  if (!text_.empty()) {
    __builtin_prefetch(row.summary.data());
    row.payloadPreview.prefetch();
  }
}

void TraceFilter::prefetch_record(const PreviewedTransfer& record) const {
  if (!text_.empty()) record.payloadPreview.prefetch();
}

OptionalPayload find_record_payload(const PreviewedTransfer& record, const PayloadMap& payloads) {
  // A record holds payload bytes exactly when it has a dataRef, so the map
  // need not be searched for the others.
  if (!record.transfer.dataRef) return std::nullopt;
  const PayloadBytes* bytes = payloads.get(record.transfer.id);
  if (bytes == nullptr) return std::nullopt;
  // The span refers to the map's own bytes and must not outlive them. A payload that is found but
  // empty gives an empty span, which differs from no payload at all.
  return std::span<const std::uint8_t>(*bytes);
}

bool filter_matches_transfer(const TransactionRow& row, const PacketFilter& filter, QuickFilterPreset preset,
                             bool errors_only, const BookmarkSet& bookmarks, const PayloadMap& payloads) {
  // Prepares the whole filter for a single row; for many rows, build one TraceFilter and reuse it.
  return TraceFilter(filter, preset, errors_only).matches_row(row, bookmarks, payloads);
}

bool filter_matches_event(const PreviewedTransfer& record, const PacketFilter& filter, QuickFilterPreset preset,
                          bool errors_only, const BookmarkSet& bookmarks, bool in_hid_row, OptionalPayload payload) {
  // Does not go through TraceFilter: the switch and the preset are tested here, and
  // match_event_text applies the filter's fields.
  if (errors_only && !is_error_completion(record)) return false;
  if (!preset_matches_event(record, preset, bookmarks, in_hid_row)) return false;
  return match_event_text(record.transfer, filter, payload);
}

}  // namespace quillon
