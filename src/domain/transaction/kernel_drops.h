#pragma once
// Events the kernel dropped during a capture (its capture buffer overflowed),
// and the rows whose completion went with them. A submission whose
// completion was never seen has lost it only where the kernel dropped events
// after it was submitted and the completion must have come before something
// the capture did see: a later transfer on the same pipe completed (a pipe
// completes its transfers in order), or its URB was submitted again (a URB
// is resubmitted only once it completed). A submission still waiting when
// the capture stopped (an idle interrupt IN, a hub's status read) is
// waiting, drops or not. Every output that shows a
// row's status reads it through here, so that the table, the inspector, the
// exports and the brief agree.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"
#include "domain/transaction_row.h"
#include "usb-core/text/compact_text.h"

namespace quillon {

// The status name and title of a row whose completion the kernel dropped.
inline constexpr std::string_view kLostStatusName = "LOST";
inline constexpr std::string_view kLostStatusTitle = "Completion dropped by the kernel";

// The snapshot's metadata key that keeps, as a decimal packet number, the
// last record read before the kernel's last drop (0: before the first).
// Written while capturing, read when such a session is opened again.
inline constexpr std::string_view kLastKernelDropKey = "lastKernelDropAfterPacket";

// "The kernel dropped 12894 USB events during this capture", for the files
// shared from such a capture.
std::string describe_dropped_events(std::uint64_t dropped);

// The row's completion was never seen: it has a submission and nothing
// completed it.
inline bool completion_unseen(const TransactionRow& row) { return row.submitPacketId && !row.completePacketId; }

// The row reads "LOST" where a status would stand.
inline bool reads_lost(const TransactionRow& row) { return row.completionLost && !row.status; }

// The packet number through which a submission may have lost its completion
// to the kernel: the last record read before its last drop. The kernel tells
// how many events it dropped, not exactly where: a drop is placed at the end
// of the events it held when it was counted, so it may lie anywhere before
// that point but never after it; a submission after the last drop lost
// nothing to it. Absent when nothing was dropped, or every gap came before
// the first packet; the largest number when the capture only counts its
// drops without saying where.
std::optional<std::uint64_t> lost_completions_through(const SessionView& snapshot);

// Follows a capture's records in order, as pairing does, and tells which
// submissions lost their completion to the kernel's drops: those whose
// completion must have come (a later transfer of their pipe completed, or
// their URB was submitted again on the pipe) and whose submission the
// kernel's last drop does not precede. Such a submission with no drop after
// it is held until one comes (the drop is told after the records before it).
// Pipes are kept apart by capture interface, bus, address, endpoint number
// and, but on control pipes, direction.
class LostCompletionWatch {
 public:
  // Follows `records`, the next ones of the capture; `through` is
  // lost_completions_through as far as the capture has told. Appends to
  // `lost` the packet numbers of the submissions found to have lost their
  // completion, those held from earlier calls among them.
  void follow(ChunkedSpan<PreviewedTransfer> records, std::optional<std::uint64_t> through,
              std::vector<std::uint64_t>& lost);
  void clear() {
    pipes_.clear();
    held_.clear();
    told_.reset();
  }

 private:
  struct Waiting {
    std::uint64_t submitted = 0;  // packet number
    CompactUrbId urb;
  };
  struct PipeKey {
    std::uint32_t interface = 0;
    std::uint32_t bus = 0;
    std::uint32_t address = 0;
    std::uint8_t endpoint = 0;  // the number, with bit 7 for IN but on control pipes

    bool operator==(const PipeKey&) const = default;
  };
  struct PipeKeyHash {
    std::size_t operator()(const PipeKey& key) const noexcept;
  };
  struct Held {
    PipeKey key;
    Waiting waiting;
  };
  // Per pipe, the submissions whose completion has not shown yet, in capture order.
  std::unordered_map<PipeKey, std::vector<Waiting>, PipeKeyHash> pipes_;
  // Submissions whose completion must have come, after the last drop told.
  std::vector<Held> held_;
  std::optional<std::uint64_t> told_;  // `through` of the last call
};

// The position of the row opened by the submission numbered `number`: found
// by halving (rows are opened in their events' order), else looked for whole.
std::optional<std::size_t> row_submitted_as(const ChunkedList<TransactionRow>& rows, std::uint64_t number);

// Marks the rows opened by the listed submissions (packet numbers, in any
// order) that are still without a completion.
void mark_lost_submissions(ChunkedList<TransactionRow>& rows, std::vector<std::uint64_t> submissions);

// Marks the rows of a whole capture whose completion the kernel dropped, from
// its records and lost_completions_through; nothing when that is absent.
void mark_lost_completions(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                           std::optional<std::uint64_t> through);

// Moves `passed` over the drop points (each the number of the last packet
// read before a gap, ascending) that lie before the record numbered `next`.
// True when it moved: the capture lost events before that record, and what a
// decoder carried from record to record does not carry over the gap.
bool pass_kernel_drops(std::span<const std::uint64_t> drops, std::size_t& passed, std::uint64_t next);

}  // namespace quillon
