#pragma once
// The raw records that belong to a row, for the preset whose raw view follows
// the rows: a raw record has no badge, so HID Reports shows the records of the
// rows it shows. Pure; built afresh for each pass over the records, on the
// thread of the pass.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"

namespace quillon {

// Appends the positions of the records holding the row's packet ids (its
// primary, submission and completion ids, each the first record with that
// id). Every one of them lies at or after `from` when `from` is no later
// than the record that opened the row; records are in ascending order of
// their packet numbers, so each is found by a search forward from there.
// Returns the smallest position appended, or `from` when none was.
std::size_t append_row_records(ChunkedSpan<PreviewedTransfer> records, const TransactionRow& row, std::size_t from,
                               std::vector<std::size_t>& out);

// A bit per record position.
class RecordMarks {
 public:
  RecordMarks() = default;
  explicit RecordMarks(std::size_t records) : bits_((records + 63) / 64, 0) {}

  bool holds(std::size_t position) const {
    const std::size_t word = position >> 6;
    return word < bits_.size() && ((bits_[word] >> (position & 63)) & 1) != 0;
  }
  void set(std::size_t position, bool marked) {
    const std::size_t word = position >> 6;
    if (word >= bits_.size()) return;
    const std::uint64_t bit = std::uint64_t{1} << (position & 63);
    bits_[word] = marked ? (bits_[word] | bit) : (bits_[word] & ~bit);
  }

 private:
  std::vector<std::uint64_t> bits_;
};

// The records of every row that in_hid_reports holds.
RecordMarks mark_hid_report_records(ChunkedSpan<TransactionRow> rows, ChunkedSpan<PreviewedTransfer> records);

}  // namespace quillon
