#include "domain/transaction/drop_spans.h"

#include <algorithm>

#include "domain/transaction/kernel_drops.h"

namespace quillon {

bool drop_between(std::span<const std::uint64_t> drops, std::uint64_t submitted, std::uint64_t completed) {
  const auto first = std::lower_bound(drops.begin(), drops.end(), submitted);
  return first != drops.end() && *first < completed;
}

void DropSpanWatch::follow(ChunkedSpan<PreviewedTransfer> records, std::span<const std::uint64_t> drops,
                           std::vector<std::uint64_t>& spanned) {
  for (const PreviewedTransfer& record : records) {
    const UsbTransfer& t = record.transfer;
    if (t.urbId.empty()) continue;  // pairing cannot tell its requests apart either
    const std::optional<std::uint64_t> number = t.id.number_of(IdPrefix::Packet);
    if (!number) continue;
    const auto [found, first] = urbs_.try_emplace(directed_pipe_urb(record));
    Urb& urb = found->second;
    if (urb.spans_if_seen_again) {
      // Submitted again and again after all: the completion before may have
      // been a later submission's.
      spanned.push_back(urb.submitted);
      urb.spans_if_seen_again = false;
    }
    if (is_completion_record(t)) {
      if (urb.open && drop_between(drops, urb.submitted, *number)) {
        if (urb.again) {
          spanned.push_back(urb.submitted);
        } else {
          urb.spans_if_seen_again = true;
        }
      }
      urb.open = false;
      continue;
    }
    urb = Urb{*number, true, !first};
  }
}

std::vector<std::size_t> mark_drop_spans(ChunkedList<TransactionRow>& rows, std::vector<std::uint64_t> submissions,
                                         std::span<const std::uint64_t> drops) {
  std::vector<std::size_t> marked;
  const ChunkedList<TransactionRow>& read = rows;  // read without copying chunks
  for (const std::size_t at : rows_opened_by(read, std::move(submissions))) {
    const TransactionRow& row = read[at];
    if (row.spansKernelDrop || !row.completePacketId) continue;
    // Checked on the completion pairing joined, which may be another copy's.
    const std::optional<std::uint64_t> submitted = row.submitPacketId->number_of(IdPrefix::Packet);
    const std::optional<std::uint64_t> completed = row.completePacketId->number_of(IdPrefix::Packet);
    if (!submitted || !completed || !drop_between(drops, *submitted, *completed)) continue;
    rows.edit(at).spansKernelDrop = true;
    marked.push_back(at);
  }
  std::sort(marked.begin(), marked.end());
  return marked;
}

void mark_drop_spans(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                     std::span<const KernelDropPoint> points) {
  const std::vector<std::uint64_t> drops = drop_point_places(points);
  if (drops.empty()) return;
  DropSpanWatch watch;
  std::vector<std::uint64_t> spanned;
  watch.follow(records, drops, spanned);
  mark_drop_spans(rows, std::move(spanned), drops);
}

}  // namespace quillon
