#include "domain/transaction/kernel_drops.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "domain/transaction/pairing.h"

namespace quillon {
namespace {

bool is_completion(const UsbTransfer& t) { return t.eventType == kEventCallback || t.eventType == kEventSubmitError; }

// The packet number of the event that opened the row: rows are opened in the
// order of their events.
std::optional<std::uint64_t> opening_number(const TransactionRow& row) {
  const CompactId& id = row.submitPacketId ? *row.submitPacketId
                        : row.completePacketId ? *row.completePacketId
                                               : row.primaryPacketId;
  return id.number_of(IdPrefix::Packet);
}

// Whether the row was opened by submission `number`; marks it when it still
// has no completion.
bool mark_if_opened_by(ChunkedList<TransactionRow>& rows, std::size_t position, std::uint64_t number) {
  const TransactionRow& row = static_cast<const ChunkedList<TransactionRow>&>(rows)[position];
  if (!row.submitPacketId || row.submitPacketId->number_of(IdPrefix::Packet) != number) return false;
  if (!row.completionLost && !row.status && completion_unseen(row)) rows.edit(position).completionLost = true;
  return true;
}

}  // namespace

std::string describe_dropped_events(std::uint64_t dropped) {
  return fmt::format("The kernel dropped {} USB {} during this capture", dropped, dropped == 1 ? "event" : "events");
}

KernelDropPlaces kernel_drop_places(const SessionView& snapshot) {
  KernelDropPlaces places;
  places.dropped = snapshot.statistics.droppedEvents;
  if (places.dropped == 0) return places;
  const auto found = snapshot.metadata.find(std::string(kKernelDropPointsKey));
  if (found == snapshot.metadata.end()) return places;
  const std::string& text = found->second;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (at != end) {
    std::uint64_t point = 0;
    const auto [next, error] = std::from_chars(at, end, point);
    // A list that does not read whole places nothing: the gaps may be anywhere.
    if (error != std::errc() || (!places.points.empty() && point < places.points.back())) return KernelDropPlaces::unplaced(places.dropped);
    places.points.push_back(point);
    at = next;
    if (at != end && *at++ != ' ') return KernelDropPlaces::unplaced(places.dropped);
  }
  places.placed = true;
  return places;
}

void append_drop_points(std::string& text, std::span<const std::uint64_t> points) {
  for (const std::uint64_t point : points) {
    if (!text.empty()) text += ' ';
    text += std::to_string(point);
  }
}

std::size_t LostCompletionWatch::PipeKeyHash::operator()(const PipeKey& key) const noexcept {
  const std::uint64_t a = (std::uint64_t{key.interface} << 40) ^ (std::uint64_t{key.bus} << 20) ^ key.address;
  return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) ^ key.endpoint);
}

void LostCompletionWatch::follow(ChunkedSpan<PreviewedTransfer> records,
                                 std::optional<std::span<const std::uint64_t>> drop_points,
                                 std::vector<std::uint64_t>& lost) {
  // Whether a gap lies between submission `submitted` and the record
  // `evidence` that shows its completion had come by then.
  const auto gap_between = [&](std::uint64_t submitted, std::uint64_t evidence) {
    if (!drop_points) return true;
    const auto it = std::lower_bound(drop_points->begin(), drop_points->end(), submitted);
    return it != drop_points->end() && *it < evidence;
  };
  const auto judge = [&](const Waiting& waiting, std::uint64_t evidence) {
    if (gap_between(waiting.submitted, evidence)) lost.push_back(waiting.submitted);
  };
  for (const PreviewedTransfer& record : records) {
    const UsbTransfer& t = record.transfer;
    if (t.urbId.empty()) continue;  // pairing cannot tell its requests apart either
    const std::optional<std::uint64_t> number = t.id.number_of(IdPrefix::Packet);
    if (!number) continue;
    const UrbPipe pipe = urb_pipe(t);
    const bool control = t.transferType == UsbTransferType::Control;
    const PipeKey key{record.usbmonHeader.interface_id(), pipe.bus, pipe.address,
                      static_cast<std::uint8_t>(pipe.endpoint | (control ? 0 : (t.endpoint & 0x80)))};
    if (is_completion(t)) {
      const auto found = pipes_.find(key);
      if (found == pipes_.end()) continue;
      std::vector<Waiting>& waiting = found->second;
      const auto own = std::find_if(waiting.rbegin(), waiting.rend(), [&](const Waiting& w) { return w.urb == t.urbId; });
      if (own == waiting.rend()) continue;  // submitted before the capture began
      // Everything the pipe had waiting before this transfer was due first.
      const auto done = std::prev(own.base());
      for (auto w = waiting.begin(); w != done; ++w) judge(*w, *number);
      waiting.erase(waiting.begin(), std::next(done));
      continue;
    }
    std::vector<Waiting>& waiting = pipes_[key];
    // The same URB again: its earlier submission has completed.
    const auto again = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.urb == t.urbId; });
    if (again != waiting.end()) {
      judge(*again, *number);
      waiting.erase(again);
    }
    waiting.push_back(Waiting{*number, t.urbId});
  }
}

void mark_lost_submissions(ChunkedList<TransactionRow>& rows, std::vector<std::uint64_t> submissions) {
  if (submissions.empty()) return;
  std::sort(submissions.begin(), submissions.end());
  const ChunkedList<TransactionRow>& read = rows;  // read without copying chunks
  for (const std::uint64_t number : submissions) {
    std::size_t lo = 0;
    std::size_t hi = read.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (opening_number(read[mid]).value_or(0) < number) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < read.size() && mark_if_opened_by(rows, lo, number)) continue;
    // Rows out of their events' order (a session altered by hand): looked for whole.
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (mark_if_opened_by(rows, i, number)) break;
    }
  }
}

void mark_lost_completions(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                           const KernelDropPlaces& places) {
  if (places.dropped == 0) return;
  LostCompletionWatch watch;
  std::vector<std::uint64_t> lost;
  watch.follow(records, places.placed ? std::optional<std::span<const std::uint64_t>>(places.points) : std::nullopt,
               lost);
  mark_lost_submissions(rows, std::move(lost));
}

bool pass_kernel_drops(std::span<const std::uint64_t> drops, std::size_t& passed, std::uint64_t next) {
  const std::size_t before = passed;
  while (passed < drops.size() && drops[passed] < next) ++passed;
  return passed != before;
}

}  // namespace quillon
