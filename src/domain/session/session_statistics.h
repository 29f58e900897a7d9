#pragma once
// The statistics a session's records and rows read: its events, and their
// failures by each one's settled verdict, counted from the records; the bytes
// from the rows (counted_bytes), so that the totals, each endpoint's bytes and
// the lanes are one figure; the throughput over the records' span, from the
// first record to the last. For a whole session at once (an import, a lab
// capture, a file opened) or batch by batch (a live capture). Runs on the
// thread that owns the session.
#include <cstdint>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction_row.h"
#include "usb-core/records/statistics.h"
#include "usb-core/stats/endpoint_table.h"
#include "usb-core/stats/transfer_statistics.h"

namespace quillon {

// What the records' events count (count_transfer_events over their
// transfers), the failed completions by each record's verdict
// (is_error_completion): by its status alone until settling marks it.
TransferEventCounts count_record_events(ChunkedSpan<PreviewedTransfer> records);

// What the rows moved per endpoint label, in the order the labels are first
// met.
std::vector<EndpointBytes> bytes_by_endpoint(ChunkedSpan<TransactionRow> rows);

// The records' events with their rows' bytes, over the records' span. Failed
// completions count by their verdict (is_error_completion): for records
// settled before, excused and accused as marked. `droppedEvents` is left 0:
// only the capture knows it.
TransferStatistics session_statistics(ChunkedSpan<PreviewedTransfer> records, ChunkedSpan<TransactionRow> rows);

// The same kept up as a live capture adds records and pairs them, without a
// pass over the whole session per batch.
class RunningStatistics {
 public:
  // Records appended to the session: their events and the failures their
  // status alone says, until a verdict changes one (note_verdict).
  void add_records(ChunkedSpan<PreviewedTransfer> records);
  // A record whose verdict was settled: whether it counted as an error before
  // and whether it does now.
  void note_verdict(bool was_error, bool is_error);
  // After pairing: the rows `outcome` created count their bytes, and those it
  // changed move from what they counted before (ChangedRow::bytes) to what
  // they count now. Call once a batch, after every mark on its rows.
  void note_rows(ChunkedSpan<TransactionRow> rows, const PairingOutcome& outcome);
  // Counts a whole session anew: one the count did not follow (a session
  // opened, then given live batches), before its next batch.
  void recount(ChunkedSpan<PreviewedTransfer> records, ChunkedSpan<TransactionRow> rows);
  // How many records were counted.
  std::size_t records() const { return records_; }
  // The bytes, endpoints, errors and throughput of `statistics` as counted,
  // over the span of `records` (the session's); the rest is left as it is.
  void fill(TransferStatistics& statistics, ChunkedSpan<PreviewedTransfer> records) const;

 private:
  struct Totals {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
  };

  EndpointTable<Totals> endpoints_;
  std::uint64_t errors_ = 0;
  std::size_t records_ = 0;
};

}  // namespace quillon
