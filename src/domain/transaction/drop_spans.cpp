#include "domain/transaction/drop_spans.h"

#include <algorithm>
#include <vector>

#include "domain/transaction/summary.h"

namespace quillon {
namespace {

// Whether a drop place (ascending `drops`, each the key of the last record
// read before a gap) lies between the submission and the completion keyed so.
bool drop_between(std::span<const std::uint64_t> drops, std::uint64_t submitted, std::uint64_t completed) {
  const auto first = std::lower_bound(drops.begin(), drops.end(), submitted);
  return first != drops.end() && *first < completed;
}

// Takes from a row just marked as spanning a drop what its completion gave
// it: the error verdict (kept apart for the completion's record), the actual
// length, the data an IN transfer brought back, and the summary those made.
// What the submission said stays: request, setup, OUT data, requested
// length. The status and wait stay only for judging the completion; every
// view reads them through own_status and measured_latency.
void drop_borrowed_completion(TransactionRow& row) {
  const TransactionRow paired = row;
  row.borrowedError = row.isError;
  row.isError = false;
  row.actualLength = 0;
  if (row.direction == UsbDirection::In) {
    row.payloadPreview = PayloadPreview{};
    row.payloadTruncated = false;
    row.capturedLength = 0;
  }
  if (row.submitPacketId) row.primaryPacketId = *row.submitPacketId;
  row.summary = summary_across_drop(paired, row);
}

}  // namespace

void mark_drop_span(ChunkedList<TransactionRow>& rows, std::size_t position, std::span<const std::uint64_t> drops,
                    const RecordOrder& order) {
  const ChunkedList<TransactionRow>& read = rows;  // read without copying chunks
  if (drops.empty() || position >= read.size()) return;
  const TransactionRow& row = read[position];
  if (row.spansKernelDrop || !row.submitPacketId || !row.completePacketId) return;
  const std::optional<std::uint64_t> submitted = order.key_of(*row.submitPacketId);
  const std::optional<std::uint64_t> completed = order.key_of(*row.completePacketId);
  if (!submitted || !completed || !drop_between(drops, *submitted, *completed)) return;
  TransactionRow& marked = rows.edit(position);
  marked.spansKernelDrop = true;
  drop_borrowed_completion(marked);
}

std::vector<std::uint64_t> drop_keys(std::span<const std::uint64_t> places, ChunkedSpan<PreviewedTransfer> records,
                                     const RecordOrder& order) {
  std::vector<std::uint64_t> keys;
  keys.reserve(places.size());
  for (const std::uint64_t place : places) {
    if (place < records.size()) keys.push_back(order.key_at(records, static_cast<std::size_t>(place)));
  }
  return keys;
}

void mark_drop_spans(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                     std::span<const KernelDropPoint> points) {
  const std::vector<std::uint64_t> places = drop_point_places(points);
  if (places.empty()) return;
  RecordOrder order;
  order.extend(records);
  const std::vector<std::uint64_t> drops = drop_keys(places, records, order);
  for (std::size_t i = 0; i < rows.size(); ++i) mark_drop_span(rows, i, drops, order);
}

}  // namespace quillon
