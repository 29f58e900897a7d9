#pragma once
// Sort orders of the trace table's two lists. Unequal keys honour the
// descending flag; equal keys always fall back to ascending sequence (rows)
// or ascending position (raw records), in both directions.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"

namespace quillon {

// Type sorts the rows by the class badge their Class column shows, in the
// order of its text, and the raw records by their transfer type.
enum class TraceSortColumn : std::uint8_t { Sequence, Time, Endpoint, Type, Length, Latency, Status };

inline constexpr std::uint8_t kTraceSortColumnCount = 7;

// True when row i sorts before row j. Time compares relMs numerically; a value
// that is not a number sorts after every number and equal to another such value,
// which keeps the order total. An absent latency or status counts as 0. Length
// puts the rows that have no actual length yet (awaits_in_data) after all
// others in both directions, in ascending sequence among themselves.
bool compare_transaction_rows(ChunkedSpan<TransactionRow> rows, TraceSortColumn column, bool descending,
                              std::size_t i, std::size_t j);

// True when record i sorts before record j. Sequence and Time order by position;
// Latency has no key, so records keep their capture order.
bool compare_urb_records(ChunkedSpan<PreviewedTransfer> records, TraceSortColumn column, bool descending,
                         std::size_t i, std::size_t j);

// The column's key folded into one unsigned number, complemented when
// descending, so that ordering entries by (key, then sequence or position)
// ascending is exactly the comparator's order. Lets the lists be sorted and
// searched without reaching back into the rows.
std::uint64_t row_sort_key(const TransactionRow& row, TraceSortColumn column, bool descending);
std::uint64_t record_sort_key(const PreviewedTransfer& record, std::size_t position, TraceSortColumn column,
                              bool descending);

}  // namespace quillon
