/*
 * Turns a capture session's records and rows into packet, byte, error and throughput figures.
 * session_statistics works from complete lists, while RunningStatistics holds its totals between
 * batches and writes them out through fill. For each live batch, add_records comes first and
 * note_rows follows once pairing has produced its outcome; note_verdict then corrects the errors
 * already counted. Both ways share records_throughput and the same byte and error rules, so their
 * figures can be compared.
 */
#include "domain/session/session_statistics.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "domain/filter/quick_filter.h"
#include "usb-core/stats/endpoint_table.h"
#include "usb-core/text/compact_id.h"

namespace quillon {
namespace {

// Bytes × 8 over the seconds from the first record to the last, as an
// import of the capture reads them.
double records_throughput(std::uint64_t bytes, ChunkedSpan<PreviewedTransfer> records) {
  if (records.empty()) return 0.0;
  const TextOf first(records.front().transfer.timestamp);
  const TextOf last(records.back().transfer.timestamp);
  return throughput_bps(bytes, first, std::optional<std::string_view>(last));
}

}  // namespace

std::vector<EndpointBytes> bytes_by_endpoint(ChunkedSpan<TransactionRow> rows) {
  EndpointTable<std::uint64_t> table;
  // A row that counts 0 bytes still reaches the table, so its label is listed too.
  for (const TransactionRow& row : rows) table.at(row.endpointLabel.view()) += counted_bytes(row);
  std::vector<EndpointBytes> out;
  out.reserve(table.entries().size());
  for (const auto& e : table.entries()) out.push_back(EndpointBytes{e.label, e.count});
  return out;
}

TransferEventCounts count_record_events(ChunkedSpan<PreviewedTransfer> records) {
  std::vector<const UsbTransfer*> transfers;
  transfers.reserve(records.size());
  // The events count failures by status; a marked record's verdict moves it.
  std::uint64_t excused = 0;
  std::uint64_t accused = 0;
  for (const PreviewedTransfer& record : records) {
    transfers.push_back(&record.transfer);
    if (record.failureExcused || record.failureAccused) {
      const bool failed = is_failed_completion(record.transfer);
      const bool error = is_error_completion(record);
      excused += failed && !error;
      accused += error && !failed;
    }
  }
  TransferEventCounts events = count_transfer_events(std::span<const UsbTransfer* const>(transfers));
  // With statuses -32, -71 and a control -2, the status count is 2; excusing the -71 and accusing
  // the -2 gives 2 - 1 + 1 = 2.
  events.errors = events.errors - excused + accused;
  return events;
}

TransferStatistics session_statistics(ChunkedSpan<PreviewedTransfer> records, ChunkedSpan<TransactionRow> rows) {
  const TransferEventCounts events = count_record_events(records);
  // No span given: the throughput is the records' (records_throughput).
  TransferStatistics statistics = make_transfer_statistics(events, bytes_by_endpoint(rows), {}, std::string_view());
  statistics.throughputBps = records_throughput(statistics.totalBytes, records);
  return statistics;
}

void RunningStatistics::add_records(ChunkedSpan<PreviewedTransfer> records) {
  records_ += records.size();
  for (const PreviewedTransfer& record : records) {
    ++endpoints_.at(record.transfer.endpointLabel.view()).packets;
    // Only a negative status or a verdict can make an error: most events have neither.
    const std::optional<std::int32_t>& status = record.transfer.status;
    if ((status && *status < 0) || record.failureAccused) errors_ += is_error_completion(record);
  }
}

void RunningStatistics::note_verdict(bool was_error, bool is_error) {
  if (was_error == is_error) return;
  if (is_error) {
    ++errors_;
  } else if (errors_ > 0) {
    // The count is unsigned, so the check above keeps it from wrapping below zero.
    --errors_;
  }
}

void RunningStatistics::note_rows(ChunkedSpan<TransactionRow> rows, const PairingOutcome& outcome) {
  // A row merged into twice in one batch is listed twice: what it counted
  // before the batch is its first entry's.
  std::vector<const ChangedRow*> changed;
  changed.reserve(outcome.changedRows.size());
  for (const ChangedRow& c : outcome.changedRows) {
    // Positions index the session's whole row list, not the batch; one past its end is dropped
    // before it can be read.
    if (c.position < rows.size()) changed.push_back(&c);
  }
  // The sort must be stable: entries of one row become neighbours but keep their listed order, so
  // the loop below can take the first and skip the rest.
  std::stable_sort(changed.begin(), changed.end(),
                   [](const ChangedRow* a, const ChangedRow* b) { return a->position < b->position; });
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i > 0 && changed[i]->position == changed[i - 1]->position) continue;
    const TransactionRow& row = rows[changed[i]->position];
    const std::uint64_t now = counted_bytes(row);
    if (now == changed[i]->bytes) continue;
    Totals& totals = endpoints_.at(row.endpointLabel.view());
    // A write counted at 4096 whose completion says 1024 turns an endpoint total of 5000 into
    // 1928.
    totals.bytes = totals.bytes - changed[i]->bytes + now;  // the row's bytes were in it
  }
  for (std::size_t i = outcome.firstNewRow; i < rows.size(); ++i) {
    const TransactionRow& row = rows[i];
    endpoints_.at(row.endpointLabel.view()).bytes += counted_bytes(row);
  }
}

void RunningStatistics::recount(ChunkedSpan<PreviewedTransfer> records, ChunkedSpan<TransactionRow> rows) {
  *this = RunningStatistics{};
  add_records(records);
  // Counting each row relies on a default outcome that lists no changed rows and starts its new
  // rows at 0.
  note_rows(rows, PairingOutcome{});
}

void RunningStatistics::fill(TransferStatistics& statistics, ChunkedSpan<PreviewedTransfer> records) const {
  std::vector<EndpointStat> endpoints;
  endpoints.reserve(endpoints_.entries().size());
  std::uint64_t bytes = 0;
  for (const auto& e : endpoints_.entries()) {
    endpoints.push_back(EndpointStat{e.label, e.count.packets, e.count.bytes});
    bytes += e.count.bytes;
  }
  // Summed over the whole table, so the total does not depend on which endpoints busiest_endpoints
  // returns.
  statistics.totalBytes = bytes;
  statistics.errorCount = errors_;
  statistics.topEndpoints = busiest_endpoints(std::move(endpoints));
  // No timestamps are kept here, so the caller passes the whole session's records; a single batch
  // would shorten the span and raise the rate.
  statistics.throughputBps = records_throughput(bytes, records);
}

}  // namespace quillon
