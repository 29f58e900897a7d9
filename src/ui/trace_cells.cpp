/*
 * Turns trace records, device summaries and scope buckets into the short texts, tones and indices
 * that the views show. The functions keep no state and can be called in any order; what ties them
 * together is shared rules, such as the header-to-sort map that is read in both directions.
 * Verdicts on a row come in as flags, and the result cells combine them with the status. Where a
 * column may be narrow, a function returns several texts, longest first, and leaves the choice to
 * the caller.
 */
#include "ui/trace_cells.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "domain/devices/device_descriptions.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/status_explanation.h"
#include "usb-core/stats/completion_verdict.h"

namespace quillon {

using orvik::StatusTone;

// The order of the tests is the rule: a drop span hides the status, a missing status comes next,
// then a timeout, and only then the status's own meaning.
CellText result_cell(std::optional<std::int32_t> status, bool is_error, bool completion_lost, bool timed_out,
                     bool spans_drop) {
  if (spans_drop) return {std::string(kDropSpanName), is_error ? StatusTone::Danger : StatusTone::Warning};
  // completion_lost matters only here; a status that did arrive is shown as itself, so status 0
  // with the flag set still reads "OK".
  if (!status) {
    return completion_lost ? CellText{std::string(kLostStatusName), StatusTone::Warning} : CellText{"PEND", StatusTone::Neutral};
  }
  if (timed_out) return {describe_timed_out_status(*status), is_error ? StatusTone::Danger : StatusTone::Neutral};
  const StatusExplanation explained = explain_status(*status);
  // This comes before is_error is looked at, so a status that explains as no error stays in the
  // success tone even if the flag is set.
  if (!explained.is_error) return {std::string(explained.label), StatusTone::Success};
  return {describe_status(*status), is_error ? StatusTone::Danger : StatusTone::Neutral};
}

// Without " (" find gives npos and substr keeps the whole text, so "OK" stays "OK".
std::string result_name(std::string_view full) { return std::string(full.substr(0, full.find(" ("))); }

// The first three forms carry no unit because the column header states ms; the seconds forms must
// write theirs.
std::vector<std::string> elapsed_ms_texts(double ms) {
  std::vector<std::string> out{fmt::format("{:.2f}", ms), fmt::format("{:.1f}", ms), fmt::format("{:.0f}", ms)};
  if (ms >= 1000.0) {
    out.push_back(fmt::format("{:.1f} s", ms / 1000.0));
    out.push_back(fmt::format("{:.0f} s", ms / 1000.0));
  }
  // Equal neighbours (small values) are tried once.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Below 1000 bytes there is a single form, and it keeps its space: 999 gives just "999 B".
std::vector<std::string> length_texts(std::uint64_t bytes) {
  std::vector<std::string> out{fmt::format("{} B", bytes)};
  const double value = static_cast<double>(bytes);
  if (bytes >= 1024u * 1024u) {
    out.push_back(fmt::format("{:.1f} MB", value / (1024.0 * 1024.0)));
    out.push_back(fmt::format("{:.0f} MB", value / (1024.0 * 1024.0)));
  } else if (bytes >= 1000u) {
    // Four figures and the unit do not fit a narrow column; below 1024 the
    // kilobyte forms round to 1.
    out.push_back(fmt::format("{:.1f} KB", value / 1024.0));
    // The rounded form has to be the last one added, because the closed-up text is built from
    // out.back(): 1536 gives "2 KB" and from it "2KB".
    out.push_back(fmt::format("{:.0f} KB", value / 1024.0));
  }
  // Narrowest, the unit closes up to its figure ("977KB") rather than being dropped.
  if (out.size() > 1) out.push_back(out.back().substr(0, out.back().find(' ')) + out.back().substr(out.back().find(' ') + 1));
  return out;
}

std::string duration_cell(std::optional<std::uint64_t> duration_us) {
  // Only an absent duration gives the dash; a measured zero reads "0 µs".
  if (!duration_us) return "\u2014";
  const double us = static_cast<double>(*duration_us);
  if (*duration_us < 1000) return fmt::format("{} \u00b5s", *duration_us);
  // Each step keeps the figure within the column: at most six characters and
  // the unit.
  if (us < 99995.0) return fmt::format("{:.2f} ms", us / 1000.0);
  // The limits lie half a last digit below the round figure, so rounding cannot add a digit:
  // 999949 gives "999.9 ms", while 999950 moves on to "1.00 s".
  if (us < 999950.0) return fmt::format("{:.1f} ms", us / 1000.0);
  if (us < 99995000.0) return fmt::format("{:.2f} s", us / 1000000.0);
  if (us < 9999950000.0) return fmt::format("{:.1f} s", us / 1000000.0);
  return fmt::format("{:.0f} s", us / 1000000.0);
}

// The match is exact and case-sensitive; other badges, "HID" among them, are neutral.
StatusTone badge_tone(std::string_view badge) {
  if (badge == "ENUM" || badge == "CTRL") return StatusTone::Accent;
  if (badge == "BULK" || badge == "CDC") return StatusTone::Success;
  if (badge == "MSC" || badge == "UVC" || badge == "ISO") return StatusTone::Warning;
  return StatusTone::Neutral;
}

CellText raw_result_cell(std::string_view event_type, std::optional<std::int32_t> status, bool excused, bool accused) {
  if (!status) return {"\u2014", StatusTone::Success};
  // Other events keep the success tone even with a negative status, as a submission with -115
  // does.
  const bool completion = event_type == kEventCallback || event_type == kEventSubmitError;
  if (!completion || *status >= 0) return {format_status_code(*status), StatusTone::Success};
  // Tested before excused, so an accusation wins if both are set.
  if (accused) return {format_status_code(*status), StatusTone::Danger};
  if (excused) return {format_status_code(*status), StatusTone::Neutral};
  // With neither mark the status is judged alone, through a transfer holding just the event type
  // and status. The event type counts: -2 is muted on a callback but a fault on a submit error.
  UsbTransfer event;
  event.eventType = event_type;
  event.status = status;
  return {format_status_code(*status), is_fault(completion_verdict(event)) ? StatusTone::Danger : StatusTone::Neutral};
}

std::string transfer_type_name(UsbTransferType type) {
  switch (type) {
    case UsbTransferType::Control: return "Control";
    case UsbTransferType::Bulk: return "Bulk";
    case UsbTransferType::Interrupt: return "Interrupt";
    case UsbTransferType::Isochronous: return "Isochronous";
    default: return "Unknown";
  }
}

namespace {
// Header column to sort column; 0xFF where a click does not sort.
constexpr std::array<std::uint8_t, 8> kHeaderSort{0, 1, 2, 3, 0xFF, 4, 5, 6};
}  // namespace

// Headers after the summary are shifted by one: Result is header 7 but sort column 6.
std::optional<std::uint8_t> header_sort_column(std::size_t header, bool raw_view) {
  if (header >= kHeaderSort.size() || kHeaderSort[header] == 0xFF) return std::nullopt;
  if (raw_view && header == 6) return std::nullopt;  // Bus:Dev
  return kHeaderSort[header];
}

std::size_t sort_indicator_header(std::uint8_t sort_column) {
  for (std::size_t h = 0; h < kHeaderSort.size(); ++h) {
    if (kHeaderSort[h] == sort_column) return h;
  }
  // A column that no header maps to, such as 7, falls back to the first header.
  return 0;
}

bool row_is_bookmarked(const TransactionRow& row, std::span<const SessionAnnotation> annotations) {
  for (const SessionAnnotation& a : annotations) {
    // The submit and complete ids are optional and are compared only when present, so a note on
    // either half marks the pair.
    if (a.targetId == row.primaryPacketId || (row.submitPacketId && a.targetId == *row.submitPacketId) ||
        (row.completePacketId && a.targetId == *row.completePacketId))
      return true;
  }
  return false;
}

std::string device_title(const UsbDeviceSummary& device) {
  // "Product (vid:pid)" when both are known.
  if (std::optional<std::string> name = device_display_name(device)) return std::move(*name);
  // The key is the last resort, for example "linux:2:9" when only one of the two ids is known.
  return device.key;
}

// Both ids are needed, or a dash replaces the pair; speed is decided separately.
std::string device_subtitle(const UsbDeviceSummary& device) {
  const std::string ids =
      device.vid && device.pid ? fmt::format("{}:{}", *device.vid, *device.pid) : std::string("\u2014");
  // Only what the capture says: a dash where nothing tells the speed.
  const std::string speed = device.speed ? fmt::format("{}M", *device.speed) : std::string("\u2014");
  return ids + " \u00b7 " + speed;
}

ScopeBarClass scope_bar_class(const ScopeBucket& b) {
  if (b.errors > 0) return ScopeBarClass::Error;
  // The test for more than zero keeps an empty bucket from winning the tie at 0 and lets it end as
  // Bulk. Isochronous and control win ties with bulk, whereas interrupt needs strictly more.
  if (b.isochronous > 0 && b.isochronous >= b.bulk) return ScopeBarClass::Isochronous;
  if (b.control > 0 && b.control >= b.bulk) return ScopeBarClass::Control;
  if (b.interrupt > b.bulk) return ScopeBarClass::Interrupt;
  return ScopeBarClass::Bulk;
}

std::string scope_bytes_text(std::uint64_t bytes) {
  if (bytes > 1048575) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
  if (bytes > 1023) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{} B", bytes);
}

// The unit follows the span and not the value, so labels on one axis agree: 0 on a 118135.88 ms
// span reads "0.0 s".
std::string scope_axis_label(double ms, double span_ms) {
  if (span_ms < 10000.0) return fmt::format("{:.1f} ms", ms);
  return fmt::format("{:.1f} s", ms / 1000.0);
}

std::string scope_bucket_readout(const ScopeBucket& b, const orvik::Catalog& catalog) {
  return orvik::translate_with(catalog, "scope.readout",
                               {{"from", fmt::format("{:.1f}", b.start)},
                                {"to", fmt::format("{:.1f}", b.end)},
                                {"count", std::to_string(b.packets)},
                                {"errors", std::to_string(b.errors)},
                                {"bytes", scope_bytes_text(b.bytes)}});
}

// The minimum width of 1 avoids dividing by zero, and the clamp maps points outside the strip to
// its ends: with 10 buckets over 100, x = 55 gives 5, -5 gives 0 and 500 gives 9.
std::size_t scope_bucket_at(float x, float left, float width, std::size_t n) {
  const float t = std::clamp((x - left) / std::max(width, 1.0f), 0.0f, 0.999f);
  // For n = 0 the result is 0, which is no valid bucket, so check for an empty strip before
  // indexing.
  return std::min(static_cast<std::size_t>(std::floor(static_cast<float>(n) * t)), n == 0 ? 0 : n - 1);
}

}  // namespace quillon
