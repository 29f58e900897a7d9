#pragma once
// The raw records that belong to a row, for the preset whose raw view follows
// the rows: a raw record has no badge, so HID Reports shows the records of the
// rows it shows. Pure; built afresh for each pass over the records, shared
// out to threads of its own like the pass (chunked_pass.h).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "domain/view/chunked_pass.h"
#include "usb-core/text/compact_id.h"

namespace quillon {

// Appends the positions of the records holding the row's packet ids (its
// primary, submission and completion ids). Every one of them lies at or
// after `from` when `from` is no later than the record that opened the row;
// records are in ascending order of their packet numbers, so each is found
// by a search forward from there. Returns the position of the record that
// opened the row, or `from` when it was not found.
std::size_t append_row_records(ChunkedSpan<PreviewedTransfer> records, const TransactionRow& row, std::size_t from,
                               std::vector<std::size_t>& out);

// Appends the positions of the records holding the packet ids (in no order;
// an id no record holds adds none).
using RecordsOfPackets = std::function<void(std::span<const CompactId* const>, std::vector<std::size_t>&)>;

// A set of packet ids, so that a raw record is tested by its own id: a bit
// per number over the range of numbers reserved (the session's records,
// numbered "packet-N" in ascending order), grown at its end while the ids
// added stay dense (a live capture's), and a hash set for every other id,
// whatever its form (an open-addressing table of the ids and their
// hashes, which the threads of a pass fill together). Built from the rows,
// it spares a pass over the records a search for each record's row.
class PacketMarks {
 public:
  // Marks by the positions of the records holding the ids instead: for ids
  // that are not numbered in ascending order, a record is then told by one
  // bit however its id reads. Holds only ids some record holds.
  void mark_by_position(std::size_t records);
  // Sets the bit of a record, from any thread while nothing else changes the
  // marks (those marked by position only).
  void set_position(std::size_t position);
  bool by_position() const { return by_position_; }
  // Whether the id of the record at `position` is held.
  bool holds(std::size_t position, const CompactId& id) const {
    if (by_position_) return position < records_.size() * 64 && ((records_[position >> 6] >> (position & 63)) & 1) != 0;
    return holds(id);
  }

  void add(const CompactId& id);
  // The id "packet-N" of this number N.
  void add_number(std::uint64_t number);
  // Every packet id of the row: primary, submission and completion.
  void add_row(const TransactionRow& row);
  // Makes (empty) the bits of the numbers first to last, replacing all.
  void reserve_numbers(std::uint64_t first, std::uint64_t last);
  // Sets the bit of a number among those reserved, from any thread while
  // nothing else changes the marks; false when it is not among them.
  bool set_reserved(std::uint64_t number);
  // Adds the ids outside the bits that a pass's threads gathered, by as many
  // threads (a list each).
  void add_gathered(const std::vector<std::vector<const CompactId*>>& gathered, unsigned threads,
                    const std::atomic<bool>* cancel);
  bool holds(const CompactId& id) const {
    // Inline: a pass asks it of every record.
    const std::optional<std::uint64_t> number = id.number_of(IdPrefix::Packet);
    if (number) {
      const std::uint64_t word = *number >> 6;
      if (word >= first_word_ && word - first_word_ < numbered_.size() &&
          ((numbered_[word - first_word_] >> (*number & 63)) & 1) != 0) {
        return true;
      }
    }
    // A number may have been filed apart before the bits reached it.
    return !others_.ids.empty() && holds_other(id, number);
  }

 private:
  // Open addressing over the ids held apart: a slot is an id's hash tag
  // (high half) and its place in `ids` plus one (low half); 0 is empty.
  // Eight bytes a slot, so that a record not marked is mostly told by one.
  struct Others {
    std::vector<std::uint64_t> slots;  // a power of two long, at most half used
    std::vector<CompactId> ids;
  };
  static std::uint64_t hash_of(const CompactId& id, std::optional<std::uint64_t> number);
  bool holds_other(const CompactId& id, std::optional<std::uint64_t> number) const;
  // Room in the slots for `count` more ids.
  void reserve_others(std::size_t count);
  // Files ids[index] in a slot; `shared`: while other threads file theirs.
  static void file(Others& table, std::size_t index, std::uint64_t hash, bool shared);
  // Makes the bits reach the number, when they stay dense: at the end only,
  // so that adding never moves the bits held.
  bool reach(std::uint64_t number);

  std::vector<std::uint64_t> numbered_;  // bits of the reserved numbers, from 64 * first_word_ on
  std::uint64_t first_word_ = 0;
  Others others_;
  std::size_t added_ = 0;  // ids added one by one
  bool by_position_ = false;
  std::vector<std::uint64_t> records_;  // by record position, when marked so
};

// The packet ids of every row that in_hid_reports holds; the numbers of the
// first and last of `records` size its bits. Where those numbers do not
// ascend densely and `records_of` finds the records, the rows' records are
// marked by position. Throws PassCancelled when the split's cancel flag is
// set.
PacketMarks mark_hid_report_packets(ChunkedSpan<TransactionRow> rows, ChunkedSpan<PreviewedTransfer> records,
                                    const PassSplit& split = {}, const RecordsOfPackets& records_of = {});

}  // namespace quillon
