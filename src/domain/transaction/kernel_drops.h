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
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction/record_order.h"
#include "domain/transaction_row.h"
#include "usb-core/text/compact_text.h"

namespace quillon {

// The status name and title of a row whose completion the kernel dropped.
inline constexpr std::string_view kLostStatusName = "LOST";
inline constexpr std::string_view kLostStatusTitle = "Completion dropped by the kernel";

// The metadata key of files written before drop points were places: the
// packet number of the last record read before the kernel's last drop
// (kernel_drop_points.h reads it as such a file is opened).
inline constexpr std::string_view kLastKernelDropKey = "lastKernelDropAfterPacket";

// "The kernel dropped 12894 USB events during this capture", for the files
// shared from such a capture, with describe_unnamed_lost after it.
std::string describe_dropped_events(std::uint64_t dropped, ChunkedSpan<TransactionRow> rows);

// When more rows lack a completion the drops may have taken than events were
// dropped, how many they are and that no row can be named; empty otherwise.
std::string describe_unnamed_lost(std::uint64_t dropped, ChunkedSpan<TransactionRow> rows);

// The row's completion was never seen: it has a submission and nothing
// completed it.
inline bool completion_unseen(const TransactionRow& row) { return row.submitPacketId && !row.completePacketId; }

// The row reads "LOST" where a status would stand.
inline bool reads_lost(const TransactionRow& row) { return row.completionLost && !row.status; }

// The position of the record through which a submission may have lost its
// completion to the kernel: the last record read before its last drop. The kernel tells
// how many events it dropped, not exactly where: a drop is placed at the end
// of the events it held when it was counted, so it may lie anywhere before
// that point but never after it; a submission after the last drop lost
// nothing to it. Absent when nothing was dropped, or every gap came before
// the first record; the largest number when the capture only counts its
// drops without saying where.
std::optional<std::uint64_t> lost_completions_through(const SessionView& snapshot);
// The same from the count of events dropped and the drop points.
std::optional<std::uint64_t> lost_completions_through(std::uint64_t dropped, std::span<const KernelDropPoint> points);

// Follows a capture's records in order, as pairing does, and tells which
// submissions lost their completion to the kernel's drops: those whose
// completion must have come (a later transfer of their pipe completed, or
// their URB was submitted again on the pipe) and whose submission the
// kernel's last drop does not precede. Such a submission with no drop after
// it is held until one comes (the drop is told after the records before it).
// Pipes are kept apart by capture interface, bus, address, endpoint number
// and, but on control pipes, direction.
//
// Windows captures routinely miss completions with no drop at all (an IRP
// handed on to the next request, bulk OUT transfers recorded only as they
// are sent), so a missing completion there tells nothing of the drops.
//
// Each record costs a hash look-up or two, however many submissions wait.
class LostCompletionWatch {
 public:
  // Follows `records`, the next ones of the capture, the first of them at
  // position `first`; `through` is lost_completions_through as far as the
  // capture has told. Appends to `lost` the positions of the submissions
  // found to have lost their completion, those held from earlier calls
  // among them.
  void follow(ChunkedSpan<PreviewedTransfer> records, std::size_t first, std::optional<std::uint64_t> through,
              std::vector<std::uint64_t>& lost);
  void clear() {
    pipes_.clear();
    waiting_at_.clear();
    held_.clear();
    held_at_.clear();
    told_.reset();
  }

 private:
  // A waiting submission's key is its URB on its pipe (directed_pipe_urb);
  // a pipe's is the same with no URB.
  static PipeUrb with_urb(PipeUrb key, const CompactUrbId& urb) {
    key.urb = urb;
    return key;
  }
  struct Waiting {
    std::uint64_t submitted = 0;  // record position
    CompactUrbId urb;
    bool gone = false;  // completed or judged
  };
  // A pipe's submissions whose completion has not shown yet, in capture
  // order: those before `head` and those gone have left. At most one per URB
  // is there (a URB submitted again takes the earlier one's place).
  struct Pipe {
    std::vector<Waiting> waiting;
    std::size_t head = 0;
    std::size_t gone = 0;  // entries gone at or after `head`
  };
  struct Held {
    PipeUrb key;
    std::uint64_t submitted = 0;
    bool latest = true;  // its URB's latest submission, which a completion would be
    bool gone = false;   // completed after all
  };

  void judge(const PipeUrb& key, std::uint64_t submitted, std::optional<std::uint64_t> through,
             std::vector<std::uint64_t>& lost);
  // Takes waiting entry `at` of `pipe` off the list (and out of waiting_at_).
  void leave(Pipe& pipe, std::size_t at, const PipeUrb& key);
  void compact(Pipe& pipe, const PipeUrb& key);
  // Tells the held ones `through` covers as lost and drops those gone.
  void sweep_held(std::optional<std::uint64_t> through, std::vector<std::uint64_t>& lost);

  std::unordered_map<PipeUrb, Pipe, PipeUrbHash> pipes_;
  // Where each waiting submission stands in its pipe's list.
  std::unordered_map<PipeUrb, std::size_t, PipeUrbHash> waiting_at_;
  // Submissions whose completion must have come, after the last drop told,
  // in the order they were judged; gone ones are swept now and then.
  std::vector<Held> held_;
  std::unordered_map<PipeUrb, std::size_t, PipeUrbHash> held_at_;  // the held ones still latest
  std::size_t held_gone_ = 0;
  std::optional<std::uint64_t> told_;  // `through` of the last call
};

// The positions of the rows opened by the submissions at record positions
// `submissions` (in any order), those found: by halving, since rows are
// opened in their events' order, else (a session altered by hand) by a
// table of them all. `order` has taken `records` in.
std::vector<std::size_t> rows_opened_by(const ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                                        const RecordOrder& order, std::vector<std::uint64_t> submissions);

// The rows whose completion the kernel's drops must have taken. One dropped
// event hides one completion at most, so they are named LOST only while
// they are no more than the events dropped; beyond that the capture cannot
// tell which of them lost theirs, and none is named (each is marked
// completionMaybeLost instead, for describe_unnamed_lost to count).
class LostCompletionRows {
 public:
  // Takes the rows opened by `submissions` (record positions, in any order;
  // rows_opened_by) that are still without a completion, then names all the
  // rows taken or none as `dropped` allows.
  void add(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records, const RecordOrder& order,
           std::vector<std::uint64_t> submissions, std::uint64_t dropped);
  // The row at `position` completed after all (a pipe that completes out of
  // order): it lost nothing. add() settles the names again.
  void completed(ChunkedList<TransactionRow>& rows, std::size_t position);
  void clear() {
    positions_.clear();
    count_ = 0;
    named_ = true;
  }

 private:
  std::vector<std::size_t> positions_;  // rows taken, those completed since among them
  std::size_t count_ = 0;               // rows taken and still without a completion
  bool named_ = true;
};

// Marks the rows of a whole capture whose completion the kernel dropped, from
// its records, lost_completions_through and the count of events dropped;
// nothing when `through` is absent.
void mark_lost_completions(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                           std::optional<std::uint64_t> through, std::uint64_t dropped);

// Marks what the kernel's drops did to the rows of a whole capture, by the
// count and drop points its snapshot keeps: the rows whose completion they
// took (mark_lost_completions) and the pairs borrowed across them
// (mark_drop_spans). Nothing when nothing was dropped.
void mark_kernel_drop_rows(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                           const SessionView& snapshot);

// Moves `passed` over the drop points (each the position of the last record
// read before a gap, ascending) that lie before the record at `next`.
// True when it moved: the capture lost events before that record, and what a
// decoder carried from record to record does not carry over the gap.
bool pass_kernel_drops(std::span<const std::uint64_t> drops, std::size_t& passed, std::uint64_t next);

}  // namespace quillon
