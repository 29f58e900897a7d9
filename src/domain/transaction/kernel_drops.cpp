#include "domain/transaction/kernel_drops.h"

#include <charconv>

#include <fmt/format.h>

namespace quillon {

std::string describe_dropped_events(std::uint64_t dropped) {
  return fmt::format("The kernel dropped {} USB {} during this capture", dropped, dropped == 1 ? "event" : "events");
}

std::optional<std::uint64_t> lost_completions_through(const SessionView& snapshot) {
  if (snapshot.statistics.droppedEvents == 0) return std::nullopt;
  switch (snapshot.state.status) {
    case CaptureStatus::Stopped:
    case CaptureStatus::Finished:
    case CaptureStatus::Failed:
      break;
    case CaptureStatus::Idle:
    case CaptureStatus::Starting:
    case CaptureStatus::Running:
    case CaptureStatus::Paused:
      return std::nullopt;  // still capturing: a completion may yet come
  }
  const auto found = snapshot.metadata.find(std::string(kLastKernelDropKey));
  if (found == snapshot.metadata.end()) return std::nullopt;
  const std::string& text = found->second;
  std::uint64_t through = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), through);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return through;
}

void mark_lost_completions(ChunkedList<TransactionRow>& rows, std::uint64_t through) {
  const ChunkedList<TransactionRow>& read = rows;  // read without copying chunks
  for (std::size_t i = 0; i < read.size(); ++i) {
    const TransactionRow& row = read[i];
    if (row.completionLost || row.status || !completion_unseen(row)) continue;
    const std::optional<std::uint64_t> number = row.submitPacketId->number_of(IdPrefix::Packet);
    if (!number || *number > through) continue;
    rows.edit(i).completionLost = true;
  }
}

void mark_lost_completions(ChunkedList<TransactionRow>& rows, const SessionView& snapshot) {
  if (const std::optional<std::uint64_t> through = lost_completions_through(snapshot)) {
    mark_lost_completions(rows, *through);
  }
}

bool pass_kernel_drops(std::span<const std::uint64_t> drops, std::size_t& passed, std::uint64_t next) {
  const std::size_t before = passed;
  while (passed < drops.size() && drops[passed] < next) ++passed;
  return passed != before;
}

}  // namespace quillon
