#pragma once
// The trace filter: whether one transaction row or one raw URB record is shown,
// given the filter bar's PacketFilter, the quick-filter preset and the
// errors-only flag. Text tests trim Unicode white space and compare ASCII
// case-insensitively; absent or blank fields place no constraint.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/filter/quick_filter.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "usb-core/records/trigger_filter.h"
#include "usb-core/text/hex_pattern.h"

namespace quillon {

using OptionalPayload = std::optional<std::span<const std::uint8_t>>;

// The filter prepared once for a pass over many rows and records: needles
// trimmed and lower-cased, the hex pattern parsed. It keeps small search
// buffers, so one instance serves one pass on one thread.
class TraceFilter {
 public:
  TraceFilter(const PacketFilter& filter, QuickFilterPreset preset, bool errors_only);

  // Nothing can fail: preset All, errors-only clear and no active field.
  bool accepts_everything() const { return accepts_everything_; }
  // Nothing can pass: the hex text is not a valid pattern.
  bool rejects_everything() const { return pattern_.kind == HexPatternKind::Invalid; }
  // Only the Bookmarked preset reads the bookmark set.
  bool needs_bookmarks() const { return preset_ == QuickFilterPreset::Bookmarked; }
  // Only the HID preset reads, for a raw record, whether its row is
  // in_hid_reports (the records' `in_hid_row` below).
  bool needs_hid_rows() const { return preset_ == QuickFilterPreset::Hid; }

  // Whether every row and record this filter accepts is accepted by `wider`
  // too, judged from the two filters alone: everything equal but a text that
  // holds the wider one's text (or the wider one has none) and a hex pattern
  // that holds the wider one's bytes in one run (or the wider one has none).
  // A list filtered by `wider` then only needs its own entries tested again.
  bool narrows(const TraceFilter& wider) const;

  bool matches_row(const TransactionRow& row, const BookmarkSet& bookmarks, const PayloadMap& payloads) const;

  // The row test in two steps, like the record test below: every test but
  // the hex search, then the hex search over the row's payload
  // (find_transaction_payload), needed only when needs_row_payload().
  bool check_row(const TransactionRow& row, const BookmarkSet& bookmarks) const;
  bool needs_row_payload() const { return pattern_.kind == HexPatternKind::Bytes; }
  bool finish_row(const TransactionRow& row, std::span<const std::uint8_t> payload) const;

  // Start loading what matches_row and a record pass read outside the row or record itself.
  void prefetch_row(const TransactionRow& row) const;
  void prefetch_record(const PreviewedTransfer& record) const;

  // `payload` is the record's bytes from the payload map, absent when the map
  // has none. `in_hid_row`: the row holding the record is in_hid_reports.
  bool matches_record(const PreviewedTransfer& record, const BookmarkSet& bookmarks, bool in_hid_row,
                      OptionalPayload payload) const;
  // Looks the record's payload up by its id, and only when a test needs the bytes.
  bool matches_record(const PreviewedTransfer& record, const BookmarkSet& bookmarks, bool in_hid_row,
                      const PayloadMap& payloads) const;

  // The record test in two steps, so that a pass over many records can look
  // the payloads of a whole block up together: everything that needs no
  // payload first, then the payload tests for the records that still need them.
  enum class RecordStep : std::uint8_t { Fails, Passes, NeedsPayload, NeedsPayloadText };
  RecordStep check_record(const PreviewedTransfer& record, const BookmarkSet& bookmarks, bool in_hid_row) const;
  bool finish_record(RecordStep step, OptionalPayload payload) const;
  // For a pass that looks payloads up in the session's map: a record whose
  // preview covers its whole payload (not truncated) and does not hold the
  // text cannot hold it in the payload either, so it fails without a lookup.
  RecordStep settle_by_preview(const PreviewedTransfer& record, RecordStep step) const;

 private:
  bool record_fields_match(const UsbTransfer& transfer) const;
  bool record_text_in_line(const UsbTransfer& transfer) const;

  QuickFilterPreset preset_;
  bool errors_only_;
  bool accepts_everything_ = false;
  std::optional<std::string> device_;    // exact, untrimmed
  std::string endpoint_;                 // trimmed, lower-cased; empty when inactive
  std::optional<UsbDirection> direction_;     // in or out only
  std::optional<UsbTransferType> type_;       // never unknown
  std::string text_;                     // trimmed, lower-cased; empty when inactive
  bool text_has_space_ = false;
  std::array<bool, 3> text_in_direction_{};  // the text occurs in the display word
  std::array<bool, 5> text_in_type_{};
  HexPattern pattern_;                   // None when inactive
  mutable std::string line_;             // a raw record's searchable line
  mutable std::vector<std::uint8_t> preview_bytes_;  // bytes decoded from a row's hex preview
};

// The payload map's bytes for a raw record; absent when the record captured
// no bytes (it has no dataRef) or the map holds none for its id.
OptionalPayload find_record_payload(const PreviewedTransfer& record, const PayloadMap& payloads);

// The row test in full: errors-only, preset, device, endpoint (contained in
// the label, or the address as "0x" and two digits), direction, type, text
// (summary, label, badge, ASCII preview, URB id) and hex (the row's payload,
// else the bytes of its preview).
bool filter_matches_transfer(const TransactionRow& row, const PacketFilter& filter, QuickFilterPreset preset,
                             bool errors_only, const BookmarkSet& bookmarks, const PayloadMap& payloads);

// The raw record test: errors-only and preset (HID by `in_hid_row`, see
// preset_matches_event), then match_event_text with the record's payload.
bool filter_matches_event(const PreviewedTransfer& record, const PacketFilter& filter, QuickFilterPreset preset,
                          bool errors_only, const BookmarkSet& bookmarks, bool in_hid_row, OptionalPayload payload);

}  // namespace quillon
