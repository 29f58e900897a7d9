/*
 * Finds records, rows, decoded events, descriptors and diagnostics by packet id, and keeps
 * ascending lists of error rows and their records. Record and row ids of the numbered packet form
 * are filed by number; the other ids become 32-bit tags in a series of open-addressing tables.
 * build starts an index and extend carries it on after a batch. Both go through index_new, which
 * files what lies beyond the covered counts, flushes the pending block and then marks error
 * records. Lookups do not see pending entries, so a flush has to come first.
 */
#include "domain/session/session_index.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

#include "domain/copy_on_write.h"
#include "domain/payload_map.h"
#include "domain/view/chunked_pass.h"

namespace quillon {
namespace {

// A table slot packs the tag in its upper 32 bits, the list in the next 3 and the position in the
// low 29. Positions therefore have to stay below 536,870,912, or they would spill into the list
// bits.
constexpr std::uint64_t kPositionBits = 29;
constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << kPositionBits;
constexpr std::size_t kFirstCapacity = 1024;
// The largest table an extension starts (4 MB): making it costs a frame a
// few milliseconds at most, however long the session.
constexpr std::size_t kMaxAddedCapacity = std::size_t{1} << 19;

// Folds both halves of the hash into 32 bits. Different ids can share a tag, so a match on it is
// only a candidate until the id's text is compared.
std::uint32_t tag_of(std::string_view id) {
  const std::uint64_t hash = std::hash<std::string_view>{}(id);
  const auto tag = static_cast<std::uint32_t>(hash >> 32) ^ static_cast<std::uint32_t>(hash);
  return tag == 0 ? 1 : tag;  // a slot of 0 is empty
}

std::size_t home_of(std::uint32_t tag, std::size_t capacity) {
  // Fibonacci hashing spreads the tag over the table whatever its size.
  const int bits = std::countr_zero(capacity);
  // The top bits of the product are the slot, which needs a power-of-two capacity above 1. With
  // 1024 slots the shift is 54, and tag 1 lands in slot 632.
  return static_cast<std::size_t>((std::uint64_t{tag} * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
}

// Decides where a record's or row's id is filed: true means by number, false means in the hash
// tables. Numbers from kMaxIndexedPacket up count as unnumbered.
bool numbered_packet(const CompactId& id) {
  const std::optional<std::uint64_t> number = id.number_of(IdPrefix::Packet);
  return number && *number < kMaxIndexedPacket;
}

// Calls `each` with every distinct packet id of the row: its primary id,
// then its submission's and its completion's where they are other ids.
template <typename Each>
void each_packet_id(const TransactionRow& row, Each each) {
  // A row whose primary and submission are both packet-5 and whose completion is packet-6 gives
  // two calls, not three.
  each(row.primaryPacketId);
  if (row.submitPacketId && *row.submitPacketId != row.primaryPacketId) each(*row.submitPacketId);
  if (row.completePacketId && *row.completePacketId != row.primaryPacketId &&
      (!row.submitPacketId || *row.completePacketId != *row.submitPacketId)) {
    each(*row.completePacketId);
  }
}

bool row_holds(const TransactionRow& row, std::string_view packet_id) {
  return row.primaryPacketId == packet_id || (row.submitPacketId && *row.submitPacketId == packet_id) ||
         (row.completePacketId && *row.completePacketId == packet_id);
}

}  // namespace

template <typename Each>
void SessionIndex::each_record_of_row(const Lists& lists, std::size_t position, Each each) const {
  const TransactionRow& row = lists.rows[position];
  each_packet_id(row, [&](const CompactId& id) {
    const IdText text(id);
    // When several rows hold the same id, its record belongs to the first of them. The other rows
    // skip it, so one record is not marked on behalf of two rows.
    if (row_of(lists, text.view()) != &row) return;
    if (const std::optional<std::size_t> record = record_of(lists, text.view())) each(*record);
  });
}

SessionIndex SessionIndex::build(const Lists& lists, const std::atomic<bool>* cancel) {
  SessionIndex index;
  // Records and rows go to the table only for ids not numbered "packet-N".
  std::size_t entries = lists.decodedEvents.size() + lists.descriptors.size() + lists.diagnostics.size();
  for (const PreviewedTransfer& record : lists.records) entries += !numbered_packet(record.transfer.id);
  for (const TransactionRow& row : lists.rows) {
    entries += !numbered_packet(row.primaryPacketId) + (row.submitPacketId && !numbered_packet(*row.submitPacketId)) +
               (row.completePacketId && !numbered_packet(*row.completePacketId));
  }
  // Sized so that the counted entries fill less than half of it: 600 entries ask for 1201 slots
  // and get 2048. A diagnostic counts once here though it is filed under each related id; if that
  // overfills the table, flush adds another.
  index.tables_.push_back(Table{std::vector<std::uint64_t>(std::max(kFirstCapacity, std::bit_ceil(entries * 2 + 1)), 0)});
  index.index_new(lists, cancel);
  return index;
}

// Carries the index on after a batch: changed rows first, then the new entries, then the error
// marks of the changed rows. Returns the records indexed before this batch whose mark flipped, in
// the order found, not sorted by position.
std::vector<std::size_t> SessionIndex::extend(const Lists& lists, const PairingOutcome& outcome) {
  // Changed rows that are or were errors: their records are marked again
  // once the batch's ids are filed.
  std::vector<std::size_t> judged;
  for (const ChangedRow& changed : outcome.changedRows) {
    if (changed.position >= covered_[static_cast<std::size_t>(List::Row)]) continue;  // indexed as new below
    const TransactionRow& row = lists.rows[changed.position];
    // A changed row may have gained an id, such as its completion's. Filing its old ids again does
    // no harm: the numbered map keeps the lowest position, and positions() drops repeats from the
    // tables.
    index_row(row, changed.position);
    // error_seqs_ is kept ascending, so a binary search tells whether the row was an error before,
    // and an insertion at the same place keeps the order.
    const auto at = std::lower_bound(error_seqs_.begin(), error_seqs_.end(), row.seq);
    const bool listed = at != error_seqs_.end() && *at == row.seq;
    if (completion_is_error(row) && !listed) error_seqs_.insert(at, row.seq);
    if (!completion_is_error(row) && listed) error_seqs_.erase(at);
    if (completion_is_error(row) || listed) judged.push_back(changed.position);
  }
  // Read before index_new moves the count on; it separates the records known before from those
  // this batch adds.
  const std::size_t old_records = covered_[static_cast<std::size_t>(List::Record)];
  index_new(lists);
  std::vector<std::size_t> remarked;
  for (const std::size_t position : judged) {
    // A row's packet ids only ever grow, so its records now include those it
    // was marked by before.
    const bool error = completion_is_error(lists.rows[position]);
    each_record_of_row(lists, position, [&](std::size_t record) {
      const auto at = std::lower_bound(error_records_.begin(), error_records_.end(), record);
      const bool listed = at != error_records_.end() && *at == record;
      // The mark already agrees with the row's state, so there is nothing to flip or report.
      if (listed == error) return;
      if (error) {
        error_records_.insert(at, record);
      } else {
        error_records_.erase(at);
      }
      // Records added by this batch are left out of the result, since they had no earlier mark to
      // change.
      if (record < old_records) remarked.push_back(record);
    });
  }
  return remarked;
}

// Files the part of each list beyond its covered count, so a second call with unchanged lists adds
// nothing. Cancelling throws PassCancelled partway; build passes the flag on and its half-made
// index goes with the exception, while extend passes none.
void SessionIndex::index_new(const Lists& lists, const std::atomic<bool>* cancel) {
  const auto each_new = [this, cancel](List list, std::size_t size, auto&& index_one) {
    std::size_t& covered = covered_[static_cast<std::size_t>(list)];
    for (; covered < size; ++covered) {
      // Looked at once in 4096 entries to keep the loop cheap. Relaxed order is enough because the
      // flag guards no other data.
      if (cancel != nullptr && covered % 4096 == 0 && cancel->load(std::memory_order_relaxed)) throw PassCancelled();
      index_one(covered);
    }
  };
  // extend has already entered its changed rows by now, so the seqs from here on belong to new
  // rows alone.
  const std::size_t first_new_error = error_seqs_.size();
  each_new(List::Record, lists.records.size(),
           [&](std::size_t i) { add_packet(List::Record, lists.records[i].transfer.id, i); });
  each_new(List::Row, lists.rows.size(), [&](std::size_t i) {
    const TransactionRow& row = lists.rows[i];
    index_row(row, i);
    if (completion_is_error(row)) error_seqs_.push_back(row.seq);
  });
  each_new(List::DecodedEvent, lists.decodedEvents.size(),
           [&](std::size_t i) { add(List::DecodedEvent, IdText(lists.decodedEvents[i].packetId), i); });
  each_new(List::Descriptor, lists.descriptors.size(), [&](std::size_t i) {
    if (lists.descriptors[i].packetId) add(List::Descriptor, *lists.descriptors[i].packetId, i);
  });
  each_new(List::Diagnostic, lists.diagnostics.size(), [&](std::size_t i) {
    for (const EvidenceRef& ref : lists.diagnostics[i].related) add(List::Diagnostic, ref.id, i);
  });
  // row_of and record_of below read the tables, not the pending block, so the remaining entries
  // have to be written out first.
  flush();
  // The records of the new error rows, looked up once every id is filed.
  // A row's completion can come after the submissions of later rows, so the
  // new marks are sorted and then merged with the earlier ones.
  const std::size_t marked = error_records_.size();
  for (std::size_t e = first_new_error; e < error_seqs_.size(); ++e) {
    // A row's seq is its position plus one: seq 1 is the row at position 0.
    each_record_of_row(lists, static_cast<std::size_t>(error_seqs_[e] - 1),
                       [&](std::size_t record) { error_records_.push_back(record); });
  }
  const auto middle = error_records_.begin() + static_cast<std::ptrdiff_t>(marked);
  std::sort(middle, error_records_.end());
  // Merging is needed only where the two runs overlap. If the earlier marks end at 40, new marks
  // from 41 on are already in order, while a new 38 has to be merged in.
  if (middle != error_records_.begin() && middle != error_records_.end() && *middle < *std::prev(middle)) {
    std::inplace_merge(error_records_.begin(), middle, error_records_.end());
  }
}

void SessionIndex::index_row(const TransactionRow& row, std::size_t position) {
  each_packet_id(row, [&](const CompactId& id) { add_packet(List::Row, id, position); });
}

// Files a record's or row's id by number where it can, otherwise by tag. A position past the limit
// is not filed at all; overflowed_ then makes covers() false for good.
void SessionIndex::add_packet(List list, const CompactId& id, std::size_t position) {
  const std::optional<std::uint64_t> number = id.number_of(IdPrefix::Packet);
  if (!number || *number >= kMaxIndexedPacket) {
    add(list, IdText(id), position);
  } else if (position >= kPositionLimit) {
    overflowed_ = true;
  } else {
    numbered(list).note(*number, position);
  }
}

// The lowest position wins whatever the order of calls. If row 7 was filed for packet-12 and the
// earlier row 3 gains that id later, 3 replaces 7. add_packet has checked the limit, so the cast
// to 32 bits loses nothing.
void SessionIndex::NumberedPositions::note(std::uint64_t number, std::size_t position) {
  const auto value = static_cast<std::uint32_t>(position);
  const std::uint32_t* held = positions_.get(number);
  // The first position holding the id stays.
  if (held == nullptr || value < *held) positions_.insert_or_assign(number, value);
}

std::optional<std::size_t> SessionIndex::NumberedPositions::first(std::uint64_t number) const {
  const std::uint32_t* held = positions_.get(number);
  if (held == nullptr) return std::nullopt;
  return std::size_t{*held};
}

void SessionIndex::add(List list, std::string_view id, std::size_t position) {
  if (position >= kPositionLimit) {
    overflowed_ = true;
    return;
  }
  // For a list value of 2 and position 5 the lower half is 2 * 2^29 + 5 = 1,073,741,829, with the
  // tag above it. The tag is not 0, so neither is the entry, and it cannot pass for an empty slot.
  pending_[pending_count_++] =
      (std::uint64_t{tag_of(id)} << 32) | (static_cast<std::uint64_t>(list) << kPositionBits) | position;
  // Emptied as soon as it is full, so the next entry always has room in the block.
  if (pending_count_ == kPendingBlock) flush();
}

// The slots of a block's entries are fetched ahead of the probes, so that
// their cache misses overlap instead of stalling every entry in turn.
void SessionIndex::flush() {
  if (pending_count_ == 0) return;
  // A table that would pass half full is left as it is and a new one is started, so nothing is
  // rehashed. With 1024 slots the 512th entry still fits; a block that goes beyond it opens a
  // table of 2048.
  if (tables_.empty() || (tables_.back().used + pending_count_) * 2 > tables_.back().slots.size()) {
    const std::size_t last = tables_.empty() ? 0 : tables_.back().slots.size();
    const std::size_t capacity = std::clamp(last * 2, kFirstCapacity, kMaxAddedCapacity);
    tables_.push_back(Table{std::vector<std::uint64_t>(capacity, 0)});
  }
  Table& table = tables_.back();
  std::vector<std::uint64_t>& slots = table.slots;
  const std::size_t mask = slots.size() - 1;
  std::array<std::size_t, kPendingBlock> homes;
  for (std::size_t k = 0; k < pending_count_; ++k) {
    homes[k] = home_of(static_cast<std::uint32_t>(pending_[k] >> 32), slots.size());
    __builtin_prefetch(&slots[homes[k]], 1);
  }
  for (std::size_t k = 0; k < pending_count_; ++k) {
    std::size_t at = homes[k];
    while (slots[at] != 0) at = (at + 1) & mask;
    // Entries are written without looking for an equal one, so an id filed again takes a second
    // slot.
    slots[at] = pending_[k];
  }
  table.used += pending_count_;
  pending_count_ = 0;
}

// Returns ascending positions without repeats. For numbered record and row ids that is at most one
// position; for the rest it is whatever shares the tag, so another id's position can be among
// them.
std::vector<std::size_t> SessionIndex::positions(List list, std::string_view id) const {
  std::vector<std::size_t> found;
  if (list == List::Record || list == List::Row) {
    if (const std::optional<std::uint64_t> number = indexed_packet_number(id)) {
      // A numbered id is only ever filed by number.
      if (const std::optional<std::size_t> position = numbered(list).first(*number)) found.push_back(*position);
      return found;
    }
  }
  const std::uint32_t tag = tag_of(id);
  const std::uint64_t wanted = (std::uint64_t{tag} << 32) | (static_cast<std::uint64_t>(list) << kPositionBits);
  // Clears the 29 position bits, so that a slot is compared by tag and list alone.
  const std::uint64_t key_mask = ~(kPositionLimit - 1);
  for (const Table& table : tables_) {
    const std::vector<std::uint64_t>& slots = table.slots;
    const std::size_t mask = slots.size() - 1;
    // An empty slot ends the run only for this table. The same id may have been filed in several,
    // so the outer loop goes through them all.
    for (std::size_t at = home_of(tag, slots.size()); slots[at] != 0; at = (at + 1) & mask) {
      if ((slots[at] & key_mask) == wanted) found.push_back(static_cast<std::size_t>(slots[at] & (kPositionLimit - 1)));
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Compares lengths only. A row changed in place does not show here and has to reach the index
// through extend.
bool SessionIndex::covers(const Lists& lists) const {
  const auto at = [this](List list) { return covered_[static_cast<std::size_t>(list)]; };
  return !overflowed_ && at(List::Record) == lists.records.size() && at(List::Row) == lists.rows.size() &&
         at(List::DecodedEvent) == lists.decodedEvents.size() && at(List::Descriptor) == lists.descriptors.size() &&
         at(List::Diagnostic) == lists.diagnostics.size();
}

std::optional<std::size_t> SessionIndex::record_of(const Lists& lists, std::string_view packet_id) const {
  // Positions come in ascending order, so the first whose text matches is the earliest record. The
  // bounds check lets the index be asked about lists shorter than those it was built from.
  for (const std::size_t position : positions(List::Record, packet_id)) {
    if (position < lists.records.size() && lists.records[position].transfer.id == packet_id) return position;
  }
  return std::nullopt;
}

// Looks up many records at once, 32 ids at a time. Within a block the numbered ids' positions are
// appended first and the others after them, so `out` does not follow the order of `packet_ids`.
// Ids without a record add nothing, and repeated ids add their position again.
void SessionIndex::append_record_positions(ChunkedSpan<PreviewedTransfer> records,
                                           std::span<const CompactId* const> packet_ids,
                                           std::vector<std::size_t>& out) const {
  const std::uint64_t key_mask = ~(kPositionLimit - 1);
  constexpr std::size_t kBlock = 32;
  std::array<std::uint64_t, kBlock> wanted;
  std::array<std::uint32_t, kBlock> tags;
  std::array<const CompactId*, kBlock> texts;
  for (std::size_t start = 0; start < packet_ids.size(); start += kBlock) {
    const std::span<const CompactId* const> block = packet_ids.subspan(start, std::min(kBlock, packet_ids.size() - start));
    std::size_t n = 0;
    for (const CompactId* id : block) {
      if (!numbered_packet(*id)) {
        // Put aside for the hashed lookup below; numbered ids are answered right here.
        texts[n++] = id;
      } else if (const std::optional<std::size_t> position = records_by_number_.first(*id->number_of(IdPrefix::Packet));
                 position && *position < records.size()) {
        out.push_back(*position);
      }
    }
    // Ids of other forms: every home slot is fetched before any is probed.
    for (std::size_t k = 0; k < n; ++k) {
      tags[k] = tag_of(IdText(*texts[k]).view());
      wanted[k] = (std::uint64_t{tags[k]} << 32) | (static_cast<std::uint64_t>(List::Record) << kPositionBits);
      for (const Table& table : tables_) __builtin_prefetch(&table.slots[home_of(tags[k], table.slots.size())]);
    }
    for (std::size_t k = 0; k < n; ++k) {
      std::optional<std::size_t> first;
      for (const Table& table : tables_) {
        const std::vector<std::uint64_t>& slots = table.slots;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = home_of(tags[k], slots.size()); slots[at] != 0; at = (at + 1) & mask) {
          if ((slots[at] & key_mask) != wanted[k]) continue;
          const auto position = static_cast<std::size_t>(slots[at] & (kPositionLimit - 1));
          // Slots along a probe run are not in position order and later tables may hold the id
          // too, so the search goes on after a match and keeps the lowest. The text is compared
          // last, only for a position that would improve on the one held.
          if (position < records.size() && (!first || position < *first) &&
              records[position].transfer.id == *texts[k]) {
            first = position;
          }
        }
      }
      if (first) out.push_back(*first);
    }
  }
}

// Gives the first row that holds the id as primary, submission or completion, checked against the
// row itself. The pointer refers into `lists.rows`, and each_record_of_row compares it by address.
const TransactionRow* SessionIndex::row_of(const Lists& lists, std::string_view packet_id) const {
  for (const std::size_t position : positions(List::Row, packet_id)) {
    if (position < lists.rows.size() && row_holds(lists.rows[position], packet_id)) return &lists.rows[position];
  }
  return nullptr;
}

// Collects the positions worth looking at for one packet's detail; a packet without a record gives
// none. With a null `row` the focus is made from the packet id alone.
std::optional<PacketDetailCandidates> SessionIndex::detail_candidates(const Lists& lists, std::string_view packet_id,
                                                                      const TransactionRow* row) const {
  const std::optional<std::size_t> record = record_of(lists, packet_id);
  if (!record) return std::nullopt;
  PacketDetailCandidates candidates;
  candidates.record = *record;
  const PacketFocus focus = row != nullptr ? PacketFocus::of_row(*row) : PacketFocus::of_packet(packet_id);
  if (focus.complete) candidates.completion = record_of(lists, IdText(*focus.complete));
  const auto gather = [&](List list, std::vector<std::size_t>& into) {
    const auto take = [&](const CompactId& id) {
      // These positions match by tag, without a comparison of the text, so whoever reads the
      // candidates has to check the ids.
      std::vector<std::size_t> found = positions(list, IdText(id));
      into.insert(into.end(), found.begin(), found.end());
    };
    take(focus.primary);
    if (focus.submit) take(*focus.submit);
    if (focus.complete) take(*focus.complete);
    // An entry can be filed under more than one of the row's ids, for example a diagnostic related
    // to both submission and completion. Sorting brings such repeats together for unique and
    // restores the list's order.
    std::sort(into.begin(), into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
  };
  gather(List::DecodedEvent, candidates.decodedEvents);
  gather(List::Descriptor, candidates.descriptors);
  gather(List::Diagnostic, candidates.diagnostics);
  return candidates;
}

}  // namespace quillon
