#include "domain/transaction/kernel_drops.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "domain/transaction/kernel_drop_points.h"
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

bool submitted_as(const TransactionRow& row, std::uint64_t number) {
  return row.submitPacketId && row.submitPacketId->number_of(IdPrefix::Packet) == number;
}

}  // namespace

std::string describe_dropped_events(std::uint64_t dropped) {
  return fmt::format("The kernel dropped {} USB {} during this capture", dropped, dropped == 1 ? "event" : "events");
}

std::optional<std::uint64_t> lost_completions_through(const SessionView& snapshot) {
  if (snapshot.statistics.droppedEvents == 0) return std::nullopt;
  constexpr std::uint64_t kAnywhere = std::numeric_limits<std::uint64_t>::max();
  const std::vector<KernelDropPoint> points = session_kernel_drop_points(snapshot);
  if (points.empty()) return kAnywhere;
  return points.back().after;  // none: every gap came before the first packet
}

std::size_t LostCompletionWatch::PipeKeyHash::operator()(const PipeKey& key) const noexcept {
  const std::uint64_t a = (std::uint64_t{key.interface} << 40) ^ (std::uint64_t{key.bus} << 20) ^ key.address;
  return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) ^ key.endpoint);
}

void LostCompletionWatch::follow(ChunkedSpan<PreviewedTransfer> records, std::optional<std::uint64_t> through,
                                 std::vector<std::uint64_t>& lost) {
  const auto dropped_after = [&](std::uint64_t submitted) { return through && submitted <= *through; };
  const auto judge = [&](const PipeKey& key, const Waiting& waiting) {
    if (dropped_after(waiting.submitted)) {
      lost.push_back(waiting.submitted);
    } else {
      held_.push_back(Held{key, waiting});
    }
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
    const auto same_urb = [&](const Waiting& w) { return w.urb == t.urbId; };
    if (is_completion(t)) {
      const auto found = pipes_.find(key);
      std::vector<Waiting>* waiting = found == pipes_.end() ? nullptr : &found->second;
      const auto own = waiting ? std::find_if(waiting->rbegin(), waiting->rend(), same_urb)
                               : std::vector<Waiting>::reverse_iterator();
      if (waiting && own != waiting->rend()) {
        // Everything the pipe had waiting before this transfer was due first.
        const auto done = std::prev(own.base());
        for (auto w = waiting->begin(); w != done; ++w) judge(key, *w);
        waiting->erase(waiting->begin(), std::next(done));
      } else if (!held_.empty()) {
        // One judged by a transfer after it completes after all (a pipe
        // that completes out of order): it lost nothing. As in pairing, a
        // completion is the latest submission's of its URB.
        const auto held = std::find_if(held_.rbegin(), held_.rend(),
                                       [&](const Held& h) { return h.key == key && same_urb(h.waiting); });
        if (held != held_.rend()) held_.erase(std::prev(held.base()));
      }
      continue;
    }
    std::vector<Waiting>& waiting = pipes_[key];
    // The same URB again: its earlier submission has completed.
    const auto again = std::find_if(waiting.begin(), waiting.end(), same_urb);
    if (again != waiting.end()) {
      judge(key, *again);
      waiting.erase(again);
    }
    waiting.push_back(Waiting{*number, t.urbId});
  }
  // Those held for a drop after them that has now been told.
  if (through != told_) {
    std::erase_if(held_, [&](const Held& held) {
      if (!dropped_after(held.waiting.submitted)) return false;
      lost.push_back(held.waiting.submitted);
      return true;
    });
    told_ = through;
  }
}

std::optional<std::size_t> row_submitted_as(const ChunkedList<TransactionRow>& rows, std::uint64_t number) {
  std::size_t lo = 0;
  std::size_t hi = rows.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (opening_number(rows[mid]).value_or(0) < number) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < rows.size() && submitted_as(rows[lo], number)) return lo;
  // Rows out of their events' order (a session altered by hand): looked for whole.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (submitted_as(rows[i], number)) return i;
  }
  return std::nullopt;
}

void mark_lost_submissions(ChunkedList<TransactionRow>& rows, std::vector<std::uint64_t> submissions) {
  if (submissions.empty()) return;
  std::sort(submissions.begin(), submissions.end());
  const ChunkedList<TransactionRow>& read = rows;  // read without copying chunks
  for (const std::uint64_t number : submissions) {
    const std::optional<std::size_t> at = row_submitted_as(read, number);
    if (!at) continue;
    const TransactionRow& row = read[*at];
    if (!row.completionLost && !row.status && completion_unseen(row)) rows.edit(*at).completionLost = true;
  }
}

void mark_lost_completions(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                           std::optional<std::uint64_t> through) {
  if (!through) return;
  LostCompletionWatch watch;
  std::vector<std::uint64_t> lost;
  watch.follow(records, through, lost);
  mark_lost_submissions(rows, std::move(lost));
}

bool pass_kernel_drops(std::span<const std::uint64_t> drops, std::size_t& passed, std::uint64_t next) {
  const std::size_t before = passed;
  while (passed < drops.size() && drops[passed] < next) ++passed;
  return passed != before;
}

}  // namespace quillon
