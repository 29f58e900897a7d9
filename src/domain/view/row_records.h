#pragma once
// The raw records that belong to a row, for the preset whose raw view follows
// the rows: a raw record has no badge, so HID Reports shows the records of the
// rows it shows. Pure; built afresh for each pass over the records, shared
// out to threads of its own like the pass (chunked_pass.h).
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "domain/view/chunked_pass.h"
#include "usb-core/text/compact_id.h"

namespace quillon {

// Appends the positions of the records holding the row's packet ids (its
// primary, submission and completion ids). Every one of them lies at or
// after `from` when `from` is no later than the record that opened the row;
// records are in ascending order of their packet numbers, so each is found
// by a search forward from there. Returns the position of the record that
// opened the row, or `from` when it was not found.
std::size_t append_row_records(ChunkedSpan<PreviewedTransfer> records, const TransactionRow& row, std::size_t from,
                               std::vector<std::size_t>& out);

// A set of packet ids, so that a raw record is tested by its own id: a bit
// per number for the ids the session numbers ("packet-N"), a set for others.
// Built from the rows alone, it costs a pass no reads of the records.
class PacketMarks {
 public:
  void add(const CompactId& id);
  // The id "packet-N" of this number N, below kMaxIndexedPacket.
  void add_number(std::uint64_t number);
  // Every packet id of the row: primary, submission and completion.
  void add_row(const TransactionRow& row);
  bool holds(const CompactId& id) const;

 private:
  // Bits of the numbers from 64 * first_word_ on: a live batch's few ids
  // take a few words, wherever the session's numbers stand.
  std::vector<std::uint64_t> numbered_;
  std::size_t first_word_ = 0;
  std::unordered_set<CompactId> others_;
};

// The packet ids of every row that in_hid_reports holds. Throws
// PassCancelled when the split's cancel flag is set.
PacketMarks mark_hid_report_packets(ChunkedSpan<TransactionRow> rows, const PassSplit& split = {});

}  // namespace quillon
