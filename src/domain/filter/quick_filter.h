#pragma once
// The quick-filter presets of the devices sidebar and the bookmark set that
// the Bookmarked preset tests.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"
#include "domain/transaction_row.h"

namespace quillon {

enum class QuickFilterPreset : std::uint8_t { All, Errors, Control, Hid, Cdc, Msc, Uvc, Bookmarked };

inline constexpr std::uint8_t kQuickFilterPresetCount = 8;

// The translation key of the preset's sidebar label ("preset.all" ...).
std::string_view quick_filter_label_key(QuickFilterPreset preset);

struct BookmarkHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The targets of the session's annotations, whatever their kind. Membership
// is exact text equality.
using BookmarkSet = std::unordered_set<std::string, BookmarkHash, std::equal_to<>>;

BookmarkSet build_bookmark_set(std::span<const SessionAnnotation> annotations);

// A raw record that reports an error: a "callback" or "submit-error" event
// whose negative status is a fault (is_failed_completion), and that the
// verdict on its row did not excuse (`failureExcused`: an allowed STALL, an
// unplug's completion), or one the verdict on its row accused
// (`failureAccused`: a control request that timed out), so that the raw
// view counts what the rows count.
bool is_error_completion(const PreviewedTransfer& record);

// The rows HID Reports holds, in the table and in the sidebar's count: those
// badged HID, and interrupt rows whose class the capture does not show (a
// keyboard whose configuration was read before the capture began). Interrupt
// rows of another class (a hub's, a serial port's) are not HID.
bool in_hid_reports(const TransactionRow& row);

// Whether the preset admits the row: errors by isError, class presets by the
// badge (HID also as in_hid_reports, UVC also by its transfer type),
// Bookmarked by any of the row's packet ids.
bool preset_matches_transfer(const TransactionRow& row, QuickFilterPreset preset, const BookmarkSet& bookmarks);

// The same for a raw record, which has no badge: HID follows the record's row
// (`in_hid_row`: the row holding the record is in_hid_reports), so that the
// raw view shows the records of the rows the paired view shows; the other
// class presets fall back to the transfer type their class uses (CDC and MSC
// both admit every bulk record).
bool preset_matches_event(const PreviewedTransfer& record, QuickFilterPreset preset, const BookmarkSet& bookmarks,
                          bool in_hid_row);

}  // namespace quillon
