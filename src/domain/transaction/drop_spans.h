#pragma once
// Pairs borrowed across a kernel drop. A URB that its driver submits again
// and again (a keyboard's interrupt IN, a bulk IN ring) may lose to one drop
// its completion, its resubmissions and their completions alike; the next
// completion the capture shows answers a later submission, yet pairs with
// the submission before the gap. Such a row's status is a later transfer's
// and the time between is no latency: it reads "SPANS DROP" where its
// status would stand in the table, the inspector, the exports and the brief,
// shows neither that status nor a latency, and no statistic counts it. A URB
// is taken as submitted again and again when the capture shows it on its pipe
// before the submission the row opens with, or after the completion paired
// with it: its first submission in the capture (a keyboard's interrupt IN,
// submitted at enumeration and idle until the drop) borrows a later one's
// completion as readily as any other.
// Runs on the thread of its caller; live capture follows batch by batch.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction_row.h"

namespace quillon {

// The texts of such a row, the same in every view and export.
inline constexpr std::string_view kDropSpanName = "SPANS DROP";
inline constexpr std::string_view kDropSpanTitle = "Paired across a kernel drop";
inline constexpr std::string_view kDropSpanMeaning =
    "The kernel dropped events between this submission and the completion paired with it, and its URB is "
    "submitted again and again: the completion may answer a later submission, so no latency is measured.";

// The row's latency as measured: none for a row that spans a drop.
inline std::optional<std::uint64_t> measured_latency(const TransactionRow& row) {
  if (row.spansKernelDrop) return std::nullopt;
  return row.durationUs;
}

// Whether a drop place (ascending `drops`, each the last packet read before
// a gap) lies between the submission and the completion numbered so.
bool drop_between(std::span<const std::uint64_t> drops, std::uint64_t submitted, std::uint64_t completed);

// Follows a capture's records in order, as pairing does, and tells which
// submissions were paired across a drop on a URB seen on their pipe before
// them or after their completion. Pipes are kept apart by capture interface,
// bus, address, endpoint number and, but on control pipes, direction.
class DropSpanWatch {
 public:
  // Follows `records`, the next ones of the capture; `drops` are the drop
  // places told so far, which hold every gap before these records. Appends
  // to `spanned` the packet numbers of the submissions whose completion lies
  // on the other side of a gap, as soon as the records show their URB again:
  // a URB's first submission, its completion among these records or earlier
  // ones, once the URB is seen after it.
  void follow(ChunkedSpan<PreviewedTransfer> records, std::span<const std::uint64_t> drops,
              std::vector<std::uint64_t>& spanned);
  void clear() { urbs_.clear(); }

 private:
  struct Urb {
    std::uint64_t submitted = 0;  // packet number of its last submission
    bool open = false;            // that submission has not completed yet
    bool again = false;           // the URB was seen before that submission
    // That submission, the URB's first, completed across a gap: it spans the
    // drop once the URB shows again.
    bool spans_if_seen_again = false;
  };
  std::unordered_map<PipeUrb, Urb, PipeUrbHash> urbs_;
};

// Marks the rows opened by the listed submissions whose completion lies on
// the other side of one of `drops`. Returns the positions marked, ascending.
std::vector<std::size_t> mark_drop_spans(ChunkedList<TransactionRow>& rows, std::vector<std::uint64_t> submissions,
                                         std::span<const std::uint64_t> drops);

// Marks the rows of a whole capture that span one of its drop points.
void mark_drop_spans(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                     std::span<const KernelDropPoint> points);

}  // namespace quillon
