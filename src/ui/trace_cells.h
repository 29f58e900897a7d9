#pragma once
// The texts and tones of the trace views' cells and labels, kept apart from
// the drawing so that each rule can be checked on its own: the result and
// duration cells, the badge tones, the raw view's cells, the header-to-sort
// map, the sidebar's device titles and the scope strip's bar class and byte
// totals. Pure.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "domain/records/session_view.h"
#include "domain/scope/scope_buckets.h"
#include "domain/transaction_row.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/i18n/catalog.h"
#include "usb-core/records/device.h"

namespace quillon {

struct CellText {
  std::string text;
  orvik::StatusTone tone = orvik::StatusTone::Neutral;
  bool operator==(const CellText&) const = default;
};

// The Result cell of a paired row: "PEND" without a status ("LOST", in the
// warning tone, when the kernel dropped its completion), the short name of
// a status that is no error, else "NAME (status)", the status in hex for a
// Windows or macOS code ("STALL (0xC0000004)"); a failure that is no error
// (the row's verdict clears `is_error`: a host's own cancel, an allowed STALL,
// an unplug) in the muted tone. A control request that timed out reads
// "TIMEOUT (status)", an error whatever its status. A pair that spans a
// kernel drop reads "SPANS DROP" whatever its status, in the warning tone
// (the error tone when it is an error): its completion may be a later one's.
CellText result_cell(std::optional<std::int32_t> status, bool is_error, bool completion_lost = false,
                     bool timed_out = false, bool spans_drop = false);
// The status's name alone ("STALL (0xC0000004)" gives "STALL"): what a
// Result cell too narrow for the whole text shows, never a cut name or number.
std::string result_name(std::string_view full);
// What a "+ms" cell may show, longest first: "1236.04", "1236.0", "1236",
// then in seconds with the unit written out ("1.2 s", "1 s"); a narrow
// column takes the first that fits, never a cut number.
std::vector<std::string> elapsed_ms_texts(double ms);
// What a Len cell may show, longest first, always with its unit: "1536 B",
// then "1.5 KB", "2 KB", "2KB" (KB from 1000 bytes, MB from 1 MiB).
std::vector<std::string> length_texts(std::uint64_t bytes);
// The Lat cell with its unit at every magnitude: "999 µs", "1.50 ms",
// "118.1 ms", "2.50 s", "118.1 s"; "—" without a duration.
std::string duration_cell(std::optional<std::uint64_t> duration_us);
// The tone of a row's class badge.
orvik::StatusTone badge_tone(std::string_view badge);
// The Result cell of a raw record: the status in decimal or "—"; the error
// tone only for a negative status of a completion or submit error that is a
// fault. A failure that is no error (the host's own cancel, or one the
// verdict on its row excused: `excused`, an allowed STALL or an unplug's
// completion) keeps its status, in the muted tone; one the verdict on its row
// accused (`accused`: the cancel of a control request that timed out) takes
// the error tone.
CellText raw_result_cell(std::string_view event_type, std::optional<std::int32_t> status, bool excused = false,
                         bool accused = false);
std::string transfer_type_name(UsbTransferType type);

// A header column (0..7) to the sort column it asks for; none for the summary
// and, in the raw view, for Bus:Dev.
std::optional<std::uint8_t> header_sort_column(std::size_t header, bool raw_view);
// The header that shows a sort column's indicator.
std::size_t sort_indicator_header(std::uint8_t sort_column);

// Whether a row is bookmarked: some annotation targets one of its packets.
bool row_is_bookmarked(const TransactionRow& row, std::span<const SessionAnnotation> annotations);

// The sidebar's device row: title and the "ids · speed" subtitle.
std::string device_title(const UsbDeviceSummary& device);
std::string device_subtitle(const UsbDeviceSummary& device);

// The scope strip's bar colour class.
enum class ScopeBarClass : std::uint8_t { Control, Bulk, Interrupt, Isochronous, Error };
ScopeBarClass scope_bar_class(const ScopeBucket& bucket);
// "1.5 MB", "2.0 KB" or "512 B".
std::string scope_bytes_text(std::uint64_t bytes);
// A label of the scope strip's time axis: "12.5 ms" while the span is below
// ten seconds, "118.1 s" beyond.
std::string scope_axis_label(double ms, double span_ms);
// The hover read-out of a bucket, in the trace catalogue's language.
std::string scope_bucket_readout(const ScopeBucket& bucket, const orvik::Catalog& catalog);
// The bucket under x, over a rectangle [left, left + width) of n buckets.
std::size_t scope_bucket_at(float x, float left, float width, std::size_t n);

}  // namespace quillon
