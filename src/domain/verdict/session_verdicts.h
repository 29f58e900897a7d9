#pragma once
// The verdicts on failed completions that need more than the event: a STALL
// the specification allows for the request the row carries, a STALL that
// ended the short data phase of a mass-storage command that passed, and a
// device that stopped answering and then went away, which are no errors; and
// a control request the host cancelled only after waiting for it, which timed
// out and is one. Pairing and the event counters judge by the status alone
// (completion_verdict.h); this settles the rest once the session's rows and
// devices are known, with the same verdict.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/capture_session.h"
#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "usb-core/records/device.h"
#include "usb-core/stats/completion_verdict.h"

namespace quillon {

// A device is gone when it has no traffic for a second while the capture
// goes on, or when its first answer after its failures is its device
// descriptor (it was enumerated again) unless the hub read its port connected
// throughout, with no connection change (its driver reset it where it was);
// a completion that did not answer is its unplug when nothing but such
// completions and the host's own requests follow it, never a second apart,
// until the device is gone. A hub reading the port a device was enumerated
// on not connected, or its connection changed, is the device leaving, and so
// is a port the capture placed no device on reading not connected right
// around the failures of a device it placed on no port. Records that carry no
// transfer (the host's stack aborting a pipe) are no traffic of the device;
// when one fails as a transfer to a missing device does, the host found the
// device gone. Each capture interface's records are followed apart; the
// capture ends with its latest record.
inline constexpr std::int64_t kUnplugWindowUs = 1'000'000;

// The completions of `records` that did not answer (is_no_answer_status), by what
// the records tell: the unplug of their device, or still open because the
// records end within a second after their device's last event (a live capture
// may yet show it gone). Packet ids, sorted; the others are faults.
struct UnplugCompletions {
  std::vector<std::string> unplugged;
  std::vector<std::string> open;
};
// `whole` says whether `records` begin with the capture's first record: only
// then does it know that a port never had a device placed on it.
UnplugCompletions find_unplug_completions(ChunkedSpan<PreviewedTransfer> records, bool whole = true);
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

// Whether the row's verdict may differ from its status's: a failure that may
// be excused with more context than its status, or a control request that
// timed out and is not an error yet.
bool row_needs_context(const TransactionRow& row);
// The packet id of the completion that gave the row its failing status.
std::string failing_packet(const TransactionRow& row);
bool contains_packet(const std::vector<std::string>& sorted, std::string_view id);

// How the bulk-only mass-storage command a bulk STALL belongs to ended, by
// its status wrapper (CSW): the one that follows the STALL on its device,
// recorded by the same capture interface, before another command wrapper
// (CBW) and carries the tag of the command's CBW. Unknown for a STALL outside a command; Open while the command has no
// status yet.
enum class CommandOutcome : std::uint8_t { Unknown, Passed, Failed, Open };

// The outcome for each row of `stalls` (positions of bulk rows, sorted, none
// before `from`), reading the rows from `from` on: one pass, whatever the
// number of STALLs. Rows begin a command and end it as their payload
// previews show a CBW or a CSW.
std::vector<CommandOutcome> judge_command_stalls(ChunkedSpan<TransactionRow> rows, std::size_t from,
                                                 std::span<const std::size_t> stalls);

// The verdict on a row whose completion failed, with its request, its device,
// whether the failing completion is the unplug of its device and whether the
// mass-storage command it belongs to passed. A row's own wait tells whether a
// control request it cancelled timed out.
CompletionVerdict row_verdict(const TransactionRow& row, const UsbDeviceSummary* device, bool unplugged,
                              bool command_passed = false);

// A completion whose routine status became an error with its row's verdict:
// the cancel of a control request that timed out, after `waitedUs`.
struct AccusedCompletion {
  std::string packet;
  std::uint64_t waitedUs = 0;
};

// What settling changed: the failing completions of the rows it excused, and
// the completions of the rows it made errors; each sorted by packet id.
struct SettledVerdicts {
  std::vector<std::string> excused;
  std::vector<AccusedCompletion> accused;

  bool empty() const { return excused.empty() && accused.empty(); }
};

// Clears `isError` on the rows whose failure the verdict excuses, sets it on
// those whose verdict is a timeout, and returns the completions of both. A
// copy of a completion takes the verdict of its twin. A pair across a kernel
// drop claims no verdict: its completion's is kept apart from it
// (completion_is_error), for the record and the counts.
SettledVerdicts settle_row_verdicts(ChunkedSpan<PreviewedTransfer> records, std::span<const UsbDeviceSummary> devices,
                                    std::vector<TransactionRow>& rows);
SettledVerdicts settle_row_verdicts(ChunkedSpan<PreviewedTransfer> records, std::span<const UsbDeviceSummary> devices,
                                    ChunkedList<TransactionRow>& rows);

// Where a live session keeps the devices the system reported gone during
// the capture: their keys, sorted, separated by commas (a live capture's
// keys hold none). Its file, opened again, lists them as disconnected; the
// failures their leaving ended are told by the verdicts the file keeps
// (kLiveVerdictsKey), never by this list.
inline constexpr std::string_view kDisconnectedDevicesKey = "disconnectedDevices";
void keep_disconnected_devices(TextMap& metadata, std::span<const std::string> keys);
std::vector<std::string> kept_disconnected_devices(const TextMap& metadata);

// Where a live session's file keeps the verdicts the capture gave the failed
// completions that needed more than their status (what the system said of
// a device leaving, the traffic after them, how long a request waited):
// "excused:P,P;accused:P,P", each P the place of a completion marked
// failureExcused, or failureAccused, among the session's records, ascending.
// A place, so that it holds whatever the records' ids read. The file opened
// again reads exactly these verdicts, as the capture did, with no capture
// to judge again; a file without them is judged as an import is.
inline constexpr std::string_view kLiveVerdictsKey = "liveVerdicts";
// Writes the key from the records' marks, one pass over them.
void keep_live_verdicts(TextMap& metadata, ChunkedSpan<PreviewedTransfer> records);
// Gives `rows` the verdicts `metadata` keeps: the row whose failing
// completion was excused is no error, the one whose completion was accused
// is one, and every other keeps its status's verdict. Returns them as
// settling returns what it changed, for mark_settled_records; nothing, and
// the rows untouched, when the metadata keeps none or none that fits the
// records (then the session is to be settled as an import is).
std::optional<SettledVerdicts> settle_kept_live_verdicts(const TextMap& metadata,
                                                         ChunkedSpan<PreviewedTransfer> records,
                                                         ChunkedList<TransactionRow>& rows);

// The same from the places themselves (each below the number of records):
// what a live session's pcapng says of its failed completions.
SettledVerdicts settle_live_verdicts_at(std::span<const std::size_t> excused, std::span<const std::size_t> accused,
                                        ChunkedSpan<PreviewedTransfer> records, ChunkedList<TransactionRow>& rows);

// Where a session opened from a live session's pcapng says that its
// verdicts are that capture's, as the file said: its own file and exports
// keep them as a live session's do.
inline constexpr std::string_view kCapturedLiveKey = "capturedLive";
// Whether the session reads the verdicts a live capture gave: a live
// session, one saved from it, or one opened from its pcapng.
bool reads_live_verdicts(const SessionView& view);

// A live session's pcapng carries its verdicts where any pcapng reader sees
// them: its section header's comment says that they are the capture's, and
// each failed completion the capture excused or accused carries a packet
// comment saying, in words, what the capture read. Opened again, a file with
// that section comment or such packet comments reads every failure as the
// session did (those without a comment by their status), even when the
// capture marked none; a file without either is judged as an import.
inline constexpr std::string_view kLiveVerdictsSectionComment =
    "Quillon: the failure verdicts in this file are those its live capture gave; a failed completion without a "
    "Quillon verdict comment reads by its status alone.";
// The comment of a completion marked excused or accused; `reported_gone`:
// the system reported its device disconnected during the capture.
std::string live_verdict_comment(const PreviewedTransfer& record, bool reported_gone);
// What such a comment says: the verdict, and whether it rests on the
// system's word that the device was disconnected (so that a file opened
// again lists the device gone, as the session did).
struct CommentedVerdict {
  bool excused = false;
  bool reportedGone = false;
};
std::optional<CommentedVerdict> read_live_verdict_comment(std::string_view text);

// Marks the records settling excused as failures that are no error, and
// those it accused as errors, so that the raw records show and filter them
// as their rows do. Only completions are looked at.
void mark_settled_records(std::vector<PreviewedTransfer>& records, const SettledVerdicts& settled);
void mark_settled_records(ChunkedList<PreviewedTransfer>& records, const SettledVerdicts& settled);

// Brings the counts made from the events to the settled verdicts: the
// excused completions leave the statistics' error count and the
// failed-transfer diagnostics, the accused ones join both (a finding each, in
// capture order, from their record in `records`); the diagnostics are
// numbered again by position.
void settle_failure_counts(SessionView& snapshot, const SettledVerdicts& settled,
                           ChunkedSpan<PreviewedTransfer> records);

// All three, for a session whose statistics and diagnostics were made from
// its events: an import, a lab capture.
void settle_session_verdicts(CaptureSession& session);

}  // namespace quillon
