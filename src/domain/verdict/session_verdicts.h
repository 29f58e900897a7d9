#pragma once
// The verdicts on failed completions that need more than the event: a STALL
// the specification allows for the request the row carries, and a device that
// stopped answering and then went away. Pairing and the event counters judge
// by the status alone (completion_verdict.h); this settles the rest once the
// session's rows and devices are known, with the same verdict.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "domain/capture_session.h"
#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "usb-core/records/device.h"
#include "usb-core/stats/completion_verdict.h"

namespace quillon {

// A device is gone when it has no traffic for a second while the capture
// goes on; a completion that did not answer is its unplug when nothing but
// such completions and the host's own requests follow it, never a second
// apart, until the device is gone.
inline constexpr std::int64_t kUnplugWindowUs = 1'000'000;

// The completions of `records` that did not answer (-71, -84, -62), by what
// the records tell: the unplug of their device, or still open because the
// records end within a second after their device's last event (a live capture
// may yet show it gone). Packet ids, sorted; the others are faults.
struct UnplugCompletions {
  std::vector<std::string> unplugged;
  std::vector<std::string> open;
};
UnplugCompletions find_unplug_completions(ChunkedSpan<PreviewedTransfer> records);
// The unplugged ones alone, for a capture that has ended.
std::vector<std::string> unplug_completions(ChunkedSpan<PreviewedTransfer> records);

// Failed completions that a capture recording one bus on two interfaces
// holds twice (see CompletionCopyKey): the packet id of each later copy and
// that of its first copy, its twin; sorted by the copy's id. Empty when the
// failed completions all came on one interface.
struct CompletionCopy {
  std::string copy;
  std::string twin;
};
std::vector<CompletionCopy> find_completion_copies(ChunkedSpan<PreviewedTransfer> records);

// Whether the row's failure may be excused with more context than its status.
bool row_needs_context(const TransactionRow& row);
// The packet id of the completion that gave the row its failing status.
std::string failing_packet(const TransactionRow& row);
bool contains_packet(const std::vector<std::string>& sorted, std::string_view id);

// The verdict on a row whose completion failed, with its request, its device
// and whether the failing completion is the unplug of its device.
CompletionVerdict row_verdict(const TransactionRow& row, const UsbDeviceSummary* device, bool unplugged);

// Clears `isError` on the rows whose failure the verdict excuses, and returns
// the packet ids of the failing completions of those rows, sorted. A copy of
// a completion takes the verdict of its twin.
std::vector<std::string> settle_row_verdicts(ChunkedSpan<PreviewedTransfer> records,
                                             std::span<const UsbDeviceSummary> devices,
                                             std::vector<TransactionRow>& rows);
std::vector<std::string> settle_row_verdicts(ChunkedSpan<PreviewedTransfer> records,
                                             std::span<const UsbDeviceSummary> devices,
                                             ChunkedList<TransactionRow>& rows);

// Marks the records of `excused` (packet ids, sorted, as settle_row_verdicts
// returns them) as failures that are no error, so that the raw records show
// and filter them as their rows do. Only failed completions are looked at.
void mark_excused_records(std::vector<PreviewedTransfer>& records, const std::vector<std::string>& excused);
void mark_excused_records(ChunkedList<PreviewedTransfer>& records, const std::vector<std::string>& excused);

// Takes the excused completions out of the counts made from the events: the
// statistics' error count and the failed-transfer diagnostics, renumbering
// the diagnostics that follow.
void drop_excused_failures(SessionView& snapshot, const std::vector<std::string>& excused);

// All three, for a session whose statistics and diagnostics were made from
// its events: an import, a lab capture.
void settle_session_verdicts(CaptureSession& session);

}  // namespace quillon
