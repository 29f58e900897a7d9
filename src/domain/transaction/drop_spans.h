#pragma once
// Pairs borrowed across a kernel drop. A drop may take a submission's
// completion together with its URB's resubmissions and their completions (a
// keyboard's interrupt IN, a bulk IN ring); the next completion the capture
// shows of that URB answers a later submission, yet pairs with the one
// before the gap, and its status is a later transfer's and the time between
// no latency. Nothing after the gap shows whose a completion is (an unplug
// ends the URB's latest submission, and the capture never shows the URB
// again), so every pair whose submission and completion lie on either side
// of a drop reads "SPANS DROP" where its status would stand in the table,
// the inspector, the exports and the brief, and claims nothing of that
// completion as its own: no status, latency, error verdict, actual length or
// IN data (its summary included); it shows what its submission says. A pair
// that was whole loses no more: its completion's record stays among the raw
// URBs with its own status, bytes and verdict. A file holds one verdict on
// that completion: where it is an error, the error counts, the Errors preset,
// next error and the findings all count it, the window at the row that holds
// it (completion_is_error), the reports by its frame.
// Runs on the thread of its caller; live capture marks the rows each batch
// completes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/record_order.h"
#include "domain/transaction_row.h"

namespace quillon {

// The texts of such a row, the same in every view and export.
inline constexpr std::string_view kDropSpanName = "SPANS DROP";
inline constexpr std::string_view kDropSpanTitle = "Paired across a kernel drop";
inline constexpr std::string_view kDropSpanMeaning =
    "The kernel dropped events between this submission and the completion paired with it: the completion may "
    "answer a later submission of the same URB, so neither its status nor a latency is shown.";

// The row's latency as measured: none for a row that spans a drop.
inline std::optional<std::uint64_t> measured_latency(const TransactionRow& row) {
  if (row.spansKernelDrop) return std::nullopt;
  return row.durationUs;
}

// The row's status as its own: none for a row that spans a drop.
inline std::optional<std::int32_t> own_status(const TransactionRow& row) {
  if (row.spansKernelDrop) return std::nullopt;
  return row.status;
}

// Marks the row at `position` when its submission and the completion paired
// with it lie on either side of one of `drops` (ascending, each the key in
// `order` of the last record read before a gap: drop_keys). A live capture
// calls it for each row a batch completes: every gap before a record is told
// with or before it, and a row's completion never changes once paired.
void mark_drop_span(ChunkedList<TransactionRow>& rows, std::size_t position, std::span<const std::uint64_t> drops,
                    const RecordOrder& order);

// The keys in `order` of the records at drop places `places` (ascending
// positions, each the last record read before a gap); places beyond the
// records are left out.
std::vector<std::uint64_t> drop_keys(std::span<const std::uint64_t> places, ChunkedSpan<PreviewedTransfer> records,
                                     const RecordOrder& order);

// Marks the rows of a whole capture that span one of its drop points.
void mark_drop_spans(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                     std::span<const KernelDropPoint> points);

}  // namespace quillon
