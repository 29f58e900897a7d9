#pragma once
// Events the kernel dropped during a capture (its capture buffer overflowed),
// and the rows whose completion went with them. A submission whose
// completion never came has lost it only where it must have come before
// something the capture did see: a later transfer on the same pipe
// completed (a pipe completes its transfers in order), or its URB was
// submitted again (a URB is resubmitted only once it completed). A
// submission still waiting when the capture stopped (an idle interrupt IN, a
// hub's status read) is waiting, drops or not. Every output that shows a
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

// The snapshot's metadata key that keeps where a live capture lost events:
// the drop points (see KernelDropPlaces), in decimal, separated by spaces.
// Written while capturing, read when such a session is opened again.
inline constexpr std::string_view kKernelDropPointsKey = "kernelDropPoints";

// "The kernel dropped 12894 USB events during this capture", for the files
// shared from such a capture.
std::string describe_dropped_events(std::uint64_t dropped);

// The row's completion was never seen: it has a submission and nothing
// completed it.
inline bool completion_unseen(const TransactionRow& row) { return row.submitPacketId && !row.completePacketId; }

// The row reads "LOST" where a status would stand.
inline bool reads_lost(const TransactionRow& row) { return row.completionLost && !row.status; }

// Where a capture lost events. A drop point is the number of the last packet
// read before a gap (0: before the first). A live capture knows its points; a
// file that only counts what its interface dropped (a pcapng statistics
// block) does not say where, and then a gap may lie anywhere.
struct KernelDropPlaces {
  std::uint64_t dropped = 0;  // 0: the capture lost nothing
  bool placed = false;        // `points` tell where the gaps are
  std::vector<std::uint64_t> points;  // ascending

  // `dropped` events lost, nobody knows where.
  static KernelDropPlaces unplaced(std::uint64_t dropped) {
    KernelDropPlaces places;
    places.dropped = dropped;
    return places;
  }
};

// What the snapshot says of its capture's drops: the statistics' count and
// the drop points kept in its metadata, when it holds them.
KernelDropPlaces kernel_drop_places(const SessionView& snapshot);

// Appends drop points to the metadata text of kKernelDropPointsKey.
void append_drop_points(std::string& text, std::span<const std::uint64_t> points);

// Follows a capture's records in order, as pairing does, and tells which
// submissions lost their completion: those whose first evidence of a
// completion (a later transfer of their pipe completing, or their URB
// submitted again on the pipe) comes after a gap that follows them. A
// submission with such evidence and no gap between is not waiting either,
// but its completion went some other way (a capture paused meanwhile).
// Pipes are kept apart by capture interface, bus, address, endpoint number
// and, but on control pipes, direction.
class LostCompletionWatch {
 public:
  // Follows `records`, the next ones of the capture. `drop_points` holds at
  // least the gaps before the last of them; without them a gap may lie
  // anywhere (the capture lost events somewhere). Appends to `lost` the
  // packet numbers of the submissions found to have lost their completion.
  void follow(ChunkedSpan<PreviewedTransfer> records, std::optional<std::span<const std::uint64_t>> drop_points,
              std::vector<std::uint64_t>& lost);
  void clear() { pipes_.clear(); }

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
  // Per pipe, the submissions without evidence yet, in capture order.
  std::unordered_map<PipeKey, std::vector<Waiting>, PipeKeyHash> pipes_;
};

// Marks the rows opened by the listed submissions (packet numbers, in any
// order) that are still without a completion.
void mark_lost_submissions(ChunkedList<TransactionRow>& rows, std::vector<std::uint64_t> submissions);

// Marks the rows of a whole capture whose completion it lost, from its
// records and what `places` tells of its drops; nothing when it lost none.
void mark_lost_completions(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                           const KernelDropPlaces& places);

// Moves `passed` over the drop points (each the number of the last packet
// read before a gap, ascending) that lie before the record numbered `next`.
// True when it moved: the capture lost events before that record, and what a
// decoder carried from record to record does not carry over the gap.
bool pass_kernel_drops(std::span<const std::uint64_t> drops, std::size_t& passed, std::uint64_t next);

}  // namespace quillon
