#pragma once
// Events the kernel dropped during a live capture (its capture buffer
// overflowed), and the rows whose completion went with them. A submission
// still waiting when such a capture has ended cannot be trusted to be waiting
// if the kernel dropped events after it: its completion may be among them.
// Every output that shows a row's status reads it through here, so that the
// table, the inspector, the exports and the brief agree. Pure functions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/chunked_list.h"
#include "domain/records/session_view.h"
#include "domain/transaction_row.h"

namespace quillon {

// The status name and title of a row whose completion the kernel dropped.
inline constexpr std::string_view kLostStatusName = "LOST";
inline constexpr std::string_view kLostStatusTitle = "Completion dropped by the kernel";

// The snapshot's metadata key that keeps, as a decimal packet number, the
// last record read before the kernel's last drop (0: before the first).
// Written while capturing, read when the capture has ended or is reopened.
inline constexpr std::string_view kLastKernelDropKey = "lastKernelDropAfterPacket";

// "The kernel dropped 12894 USB events during this capture", for the files
// shared from such a capture.
std::string describe_dropped_events(std::uint64_t dropped);

// The row's completion was never seen: it has a submission and nothing
// completed it.
inline bool completion_unseen(const TransactionRow& row) { return row.submitPacketId && !row.completePacketId; }

// The row reads "LOST" where a status would stand.
inline bool reads_lost(const TransactionRow& row) { return row.completionLost && !row.status; }

// The packet number through which waiting submissions lost their completion:
// present only once the capture has ended and the kernel dropped events.
std::optional<std::uint64_t> lost_completions_through(const SessionView& snapshot);

// Marks the rows whose completion was never seen and whose submission is
// numbered at most `through`. Rows already marked are left alone.
void mark_lost_completions(ChunkedList<TransactionRow>& rows, std::uint64_t through);
// The same with the snapshot's record of the drops; nothing when there is none.
void mark_lost_completions(ChunkedList<TransactionRow>& rows, const SessionView& snapshot);

// Moves `passed` over the drop points (each the number of the last packet
// read before a gap, ascending) that lie before the record numbered `next`.
// True when it moved: the capture lost events before that record, and what a
// decoder carried from record to record does not carry over the gap.
bool pass_kernel_drops(std::span<const std::uint64_t> drops, std::size_t& passed, std::uint64_t next);

}  // namespace quillon
