#include "domain/transaction/kernel_drops.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/pairing.h"

namespace quillon {
namespace {

// Whether the capture records the completion of every request it records,
// so that one missing tells of a drop. Windows captures miss completions
// with no drop at all: the stack gives a request's IRP to the next request
// with no completion recorded (the mass-storage driver sends command, data
// and status on one IRP; a Device Qualifier or SET_IDLE request's IRP goes
// on to the next request), and bulk OUT transfers may be recorded only as
// they are sent.
bool records_every_completion(const UsbTransfer& t) { return !windows_record(t); }

// The id of the event that opened the row: rows are opened in the order of
// their events.
const CompactId& opening_id(const TransactionRow& row) {
  return row.submitPacketId ? *row.submitPacketId : row.completePacketId ? *row.completePacketId : row.primaryPacketId;
}

std::uint64_t count_unnamed_lost(ChunkedSpan<TransactionRow> rows) {
  std::uint64_t count = 0;
  for (const TransactionRow& row : rows) count += row.completionMaybeLost && !row.status;
  return count;
}

}  // namespace

std::string describe_dropped_events(std::uint64_t dropped, ChunkedSpan<TransactionRow> rows) {
  std::string text =
      fmt::format("The kernel dropped {} USB {} during this capture", dropped, dropped == 1 ? "event" : "events");
  if (std::string unnamed = describe_unnamed_lost(dropped, rows); !unnamed.empty()) {
    text += ". ";
    text += unnamed;
  }
  return text;
}

std::string describe_unnamed_lost(std::uint64_t dropped, ChunkedSpan<TransactionRow> rows) {
  if (dropped == 0) return {};
  const std::uint64_t unnamed = count_unnamed_lost(rows);
  if (unnamed == 0) return {};
  return fmt::format(
      "Up to {} of the {} transfers whose completion went missing lost it to the drops; the capture does not tell "
      "which",
      dropped, unnamed);
}

std::optional<std::uint64_t> lost_completions_through(std::uint64_t dropped, std::span<const KernelDropPoint> points) {
  if (dropped == 0) return std::nullopt;
  constexpr std::uint64_t kAnywhere = std::numeric_limits<std::uint64_t>::max();
  if (points.empty()) return kAnywhere;
  return points.back().after;  // none: every gap came before the first packet
}

std::optional<std::uint64_t> lost_completions_through(const SessionView& snapshot) {
  return lost_completions_through(snapshot.statistics.droppedEvents, session_kernel_drop_points(snapshot));
}

std::vector<std::size_t> rows_opened_by(const ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                                        const RecordOrder& order, std::vector<std::uint64_t> submissions) {
  std::vector<std::size_t> positions;
  positions.reserve(submissions.size());
  std::sort(submissions.begin(), submissions.end());
  PacketIdMap<std::size_t> by_id;  // built only for rows out of their events' order
  bool table = false;
  for (const std::uint64_t place : submissions) {
    if (place >= records.size()) continue;
    const CompactId& id = records[static_cast<std::size_t>(place)].transfer.id;
    const std::uint64_t key = order.key_at(records, static_cast<std::size_t>(place));
    std::size_t lo = 0;
    std::size_t hi = rows.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (order.key_of(opening_id(rows[mid])).value_or(0) < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < rows.size() && rows[lo].submitPacketId && *rows[lo].submitPacketId == id) {
      positions.push_back(lo);
      continue;
    }
    // Rows out of their events' order (a session altered by hand): looked up by id.
    if (!table) {
      table = true;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].submitPacketId) by_id.emplace(*rows[i].submitPacketId, i);
      }
    }
    if (const std::size_t* found = by_id.get(id)) positions.push_back(*found);
  }
  return positions;
}

void LostCompletionWatch::judge(const PipeUrb& key, std::uint64_t submitted, std::optional<std::uint64_t> through,
                                std::vector<std::uint64_t>& lost) {
  if (through && submitted <= *through) {
    lost.push_back(submitted);
    return;
  }
  held_at_[key] = held_.size();
  held_.push_back(Held{key, submitted});
}

void LostCompletionWatch::leave(Pipe& pipe, std::size_t at, const PipeUrb& key) {
  Waiting& waiting = pipe.waiting[at];
  waiting.gone = true;
  const auto indexed = waiting_at_.find(with_urb(key, waiting.urb));
  if (indexed != waiting_at_.end() && indexed->second == at) waiting_at_.erase(indexed);
  ++pipe.gone;
  while (pipe.head < pipe.waiting.size() && pipe.waiting[pipe.head].gone) {
    ++pipe.head;
    --pipe.gone;
  }
}

// Drops the entries that left once they are half the list, so that a pipe
// keeps what waits and every entry is moved a bounded number of times.
void LostCompletionWatch::compact(Pipe& pipe, const PipeUrb& key) {
  const std::size_t left = pipe.head + pipe.gone;
  if (left < 64 || left * 2 < pipe.waiting.size()) return;
  std::size_t kept = 0;
  for (std::size_t i = pipe.head; i < pipe.waiting.size(); ++i) {
    if (pipe.waiting[i].gone) continue;
    if (kept != i) {
      pipe.waiting[kept] = std::move(pipe.waiting[i]);
      waiting_at_[with_urb(key, pipe.waiting[kept].urb)] = kept;
    }
    ++kept;
  }
  pipe.waiting.resize(kept);
  pipe.head = 0;
  pipe.gone = 0;
}

void LostCompletionWatch::sweep_held(std::optional<std::uint64_t> through, std::vector<std::uint64_t>& lost) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    Held& held = held_[i];
    if (held.gone) continue;
    if (through && held.submitted <= *through) {
      lost.push_back(held.submitted);
      continue;
    }
    if (kept != i) held_[kept] = std::move(held);
    ++kept;
  }
  held_.resize(kept);
  held_gone_ = 0;
  held_at_.clear();
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].latest) held_at_[held_[i].key] = i;
  }
}

void LostCompletionWatch::follow(ChunkedSpan<PreviewedTransfer> records, std::size_t first,
                                 std::optional<std::uint64_t> through, std::vector<std::uint64_t>& lost) {
  std::uint64_t place = first;
  for (const PreviewedTransfer& record : records) {
    const std::uint64_t position = place++;
    const UsbTransfer& t = record.transfer;
    if (t.urbId.empty()) continue;  // pairing cannot tell its requests apart either
    if (!records_every_completion(t)) continue;
    const PipeUrb key = directed_pipe_urb(record);
    const PipeUrb pipe_key = with_urb(key, {});
    const auto own = waiting_at_.find(key);
    if (is_completion_record(t)) {
      if (own != waiting_at_.end()) {
        // Everything the pipe had waiting before this transfer was due first.
        Pipe& pipe = pipes_[pipe_key];
        const std::size_t at = own->second;
        for (std::size_t i = pipe.head; i < at; ++i) {
          if (pipe.waiting[i].gone) continue;
          judge(with_urb(key, pipe.waiting[i].urb), pipe.waiting[i].submitted, through, lost);
          leave(pipe, i, key);
        }
        leave(pipe, at, key);
        compact(pipe, key);
      } else if (const auto held = held_at_.find(key); held != held_at_.end()) {
        // One judged by a transfer after it completes after all (a pipe
        // that completes out of order): it lost nothing. As in pairing, a
        // completion is the latest submission's of its URB.
        held_[held->second].gone = true;
        ++held_gone_;
        held_at_.erase(held);
      }
      continue;
    }
    Pipe& pipe = pipes_[pipe_key];
    if (own != waiting_at_.end()) {
      // The same URB again: its earlier submission has completed, unseen.
      const std::size_t at = own->second;
      judge(key, pipe.waiting[at].submitted, through, lost);
      leave(pipe, at, key);
    }
    // A completion of this URB is this submission's from now on.
    if (const auto held = held_at_.find(key); held != held_at_.end()) {
      held_[held->second].latest = false;
      held_at_.erase(held);
    }
    waiting_at_[key] = pipe.waiting.size();
    pipe.waiting.push_back(Waiting{position, t.urbId});
    compact(pipe, key);
  }
  // Those held for a drop after them that has now been told.
  if (through != told_) {
    sweep_held(through, lost);
    told_ = through;
  } else if (held_gone_ >= 64 && held_gone_ * 2 >= held_.size()) {
    sweep_held(std::nullopt, lost);
  }
}

void LostCompletionRows::add(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                             const RecordOrder& order, std::vector<std::uint64_t> submissions, std::uint64_t dropped) {
  const ChunkedList<TransactionRow>& read = rows;  // read without copying chunks
  const std::size_t first_new = positions_.size();
  for (const std::size_t position : rows_opened_by(read, records, order, std::move(submissions))) {
    const TransactionRow& row = read[position];
    if (row.completionLost || row.completionMaybeLost || row.status || !completion_unseen(row)) continue;
    positions_.push_back(position);
    ++count_;
  }
  const bool named = count_ <= dropped;
  const auto mark = [&](std::size_t position) {
    TransactionRow& row = rows.edit(position);
    row.completionLost = named;
    row.completionMaybeLost = !named;
  };
  if (named == named_) {
    for (std::size_t i = first_new; i < positions_.size(); ++i) mark(positions_[i]);
    return;
  }
  // Named or unnamed all alike; those completed since leave the list.
  named_ = named;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    const std::size_t position = positions_[i];
    const TransactionRow& row = read[position];
    if (i < first_new && !row.completionLost && !row.completionMaybeLost) continue;
    mark(position);
    positions_[kept++] = position;
  }
  positions_.resize(kept);
}

void LostCompletionRows::completed(ChunkedList<TransactionRow>& rows, std::size_t position) {
  const ChunkedList<TransactionRow>& read = rows;
  if (position >= read.size()) return;
  const TransactionRow& row = read[position];
  if (!(row.completionLost || row.completionMaybeLost) || completion_unseen(row)) return;
  TransactionRow& edited = rows.edit(position);
  edited.completionLost = false;
  edited.completionMaybeLost = false;
  --count_;
}

void mark_lost_completions(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                           std::optional<std::uint64_t> through, std::uint64_t dropped) {
  if (!through) return;
  LostCompletionWatch watch;
  std::vector<std::uint64_t> lost;
  watch.follow(records, 0, through, lost);
  if (lost.empty()) return;
  RecordOrder order;
  order.extend(records);
  LostCompletionRows taken;
  taken.add(rows, records, order, std::move(lost), dropped);
}

void mark_kernel_drop_rows(ChunkedList<TransactionRow>& rows, ChunkedSpan<PreviewedTransfer> records,
                           const SessionView& snapshot) {
  const std::uint64_t dropped = snapshot.statistics.droppedEvents;
  if (dropped == 0) return;
  const std::vector<KernelDropPoint> points = session_kernel_drop_points(snapshot);
  mark_lost_completions(rows, records, lost_completions_through(dropped, points), dropped);
  mark_drop_spans(rows, records, points);
}

bool pass_kernel_drops(std::span<const std::uint64_t> drops, std::size_t& passed, std::uint64_t next) {
  const std::size_t before = passed;
  while (passed < drops.size() && drops[passed] < next) ++passed;
  return passed != before;
}

}  // namespace quillon
