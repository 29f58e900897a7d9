#include "domain/filter/row_records.h"

#include <algorithm>
#include <optional>

#include "domain/devices/device_attribution.h"
#include "domain/filter/quick_filter.h"

namespace quillon {
namespace {

std::uint64_t number_at(ChunkedSpan<PreviewedTransfer> records, std::size_t position) {
  return packet_number(records[position].transfer.id);
}

// The first record with this id at or after `from`. A row's records lie
// close after its opening record, so the search gallops forward from there
// before it halves; ids that do not follow the numbering are looked for
// record by record, as find_record_position does.
std::optional<std::size_t> find_from(ChunkedSpan<PreviewedTransfer> records, std::size_t from, const CompactId& id) {
  const std::size_t size = records.size();
  const std::uint64_t number = packet_number(id);
  std::size_t low = from;  // every record in [from, low) has a smaller number
  std::size_t high = from;
  std::size_t step = 1;
  while (high < size && number_at(records, high) < number) {
    low = high + 1;
    high = low + step;
    step *= 2;
  }
  high = std::min(high, size);
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (number_at(records, mid) < number) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  for (std::size_t p = low; p < size && number_at(records, p) == number; ++p) {
    if (records[p].transfer.id == id) return p;
  }
  return find_record_position(records, IdText(id).view());
}

}  // namespace

std::size_t append_row_records(ChunkedSpan<PreviewedTransfer> records, const TransactionRow& row, std::size_t from,
                               std::vector<std::size_t>& out) {
  std::optional<std::size_t> first;
  const auto take = [&](const CompactId& id) {
    const std::optional<std::size_t> at = find_from(records, from, id);
    if (!at) return;
    out.push_back(*at);
    if (!first || *at < *first) first = at;
  };
  take(row.primaryPacketId);
  if (row.submitPacketId && *row.submitPacketId != row.primaryPacketId) take(*row.submitPacketId);
  if (row.completePacketId && *row.completePacketId != row.primaryPacketId &&
      (!row.submitPacketId || *row.completePacketId != *row.submitPacketId)) {
    take(*row.completePacketId);
  }
  return first.value_or(from);
}

RecordMarks mark_hid_report_records(ChunkedSpan<TransactionRow> rows, ChunkedSpan<PreviewedTransfer> records) {
  RecordMarks marks(records.size());
  std::vector<std::size_t> found;
  // Rows are opened in capture order: each row's records lie at or after the
  // record that opened the row before it.
  std::size_t from = 0;
  for (const TransactionRow& row : rows) {
    if (!in_hid_reports(row)) continue;
    found.clear();
    from = append_row_records(records, row, from, found);
    for (const std::size_t p : found) marks.set(p, true);
  }
  return marks;
}

}  // namespace quillon
