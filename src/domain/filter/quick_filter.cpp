/*
 * Decides which rows and raw records each quick-filter preset admits. Rows are judged by their own
 * badge, transfer type and packet ids, whereas records have no badge and use their transfer type
 * or an answer supplied by the caller. The Bookmarked preset looks ids up in a set that
 * build_bookmark_set makes from the annotations beforehand.
 */
#include "domain/filter/quick_filter.h"

#include <array>

#include "usb-core/stats/transfer_statistics.h"

namespace quillon {
namespace {

bool bookmarked(const BookmarkSet& bookmarks, const CompactId& id) {
  // The buffer must live as long as the view used in the lookup. The transparent hash lets the set
  // be searched by that view without building a string.
  CompactId::Buffer buffer;
  return bookmarks.find(id.view(buffer)) != bookmarks.end();
}

}  // namespace

std::string_view quick_filter_label_key(QuickFilterPreset preset) {
  // The keys stand in the order of the enum values, because the preset's value is the index; a
  // value past the end gives an empty view.
  static constexpr std::array<std::string_view, kQuickFilterPresetCount> kKeys{
      "preset.all", "preset.errors", "preset.control", "preset.hid",
      "preset.cdc", "preset.msc",    "preset.uvc",     "preset.bookmarked"};
  const auto i = static_cast<std::size_t>(preset);
  return i < kKeys.size() ? kKeys[i] : std::string_view{};
}

BookmarkSet build_bookmark_set(std::span<const SessionAnnotation> annotations) {
  BookmarkSet set;
  set.reserve(annotations.size());
  // Several annotations on one target leave a single entry.
  for (const SessionAnnotation& annotation : annotations) set.insert(annotation.targetId);
  return set;
}

bool is_error_completion(const PreviewedTransfer& record) {
  // An accusation wins: a record that is both accused and excused still counts as an error.
  return record.failureAccused || (!record.failureExcused && is_failed_completion(record.transfer));
}

bool in_hid_reports(const TransactionRow& row) {
  return row.badge == "HID" || (row.transferType == UsbTransferType::Interrupt && row.badge == "INTR");
}

bool preset_matches_transfer(const TransactionRow& row, QuickFilterPreset preset, const BookmarkSet& bookmarks) {
  switch (preset) {
    case QuickFilterPreset::All:
      return true;
    case QuickFilterPreset::Errors:
      return completion_is_error(row);
    case QuickFilterPreset::Control:
      return row.transferType == UsbTransferType::Control;
    case QuickFilterPreset::Hid:
      return in_hid_reports(row);
    case QuickFilterPreset::Cdc:
      return row.badge == "CDC";
    case QuickFilterPreset::Msc:
      return row.badge == "MSC";
    case QuickFilterPreset::Uvc:
      // Isochronous rows pass under any badge, so this can admit more rows than the UVC count,
      // which goes by the badge alone.
      return row.badge == "UVC" || row.transferType == UsbTransferType::Isochronous;
    case QuickFilterPreset::Bookmarked:
      // With no bookmarks this saves up to three lookups for each row.
      if (bookmarks.empty()) return false;
      return bookmarked(bookmarks, row.primaryPacketId) ||
             (row.submitPacketId && bookmarked(bookmarks, *row.submitPacketId)) ||
             (row.completePacketId && bookmarked(bookmarks, *row.completePacketId));
  }
  return false;
}

bool preset_matches_event(const PreviewedTransfer& record, QuickFilterPreset preset, const BookmarkSet& bookmarks,
                          bool in_hid_row) {
  const UsbTransfer& t = record.transfer;
  switch (preset) {
    case QuickFilterPreset::All:
      return true;
    case QuickFilterPreset::Errors:
      return is_error_completion(record);
    case QuickFilterPreset::Control:
      return t.transferType == UsbTransferType::Control;
    case QuickFilterPreset::Hid:
      // The record alone cannot settle this, so the caller must have worked out the answer from
      // the row that holds it.
      return in_hid_row;
    case QuickFilterPreset::Cdc:
    case QuickFilterPreset::Msc:
      return t.transferType == UsbTransferType::Bulk;
    case QuickFilterPreset::Uvc:
      return t.transferType == UsbTransferType::Isochronous;
    case QuickFilterPreset::Bookmarked:
      return !bookmarks.empty() && bookmarked(bookmarks, t.id);
  }
  return false;
}

}  // namespace quillon
