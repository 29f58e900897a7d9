#pragma once
// Lookups over the open session that would otherwise pass over all of it:
// where a packet id appears (its record, the row holding it, its decoded
// events, descriptor nodes and findings) and which rows and records are
// errors. Selecting a row, focusing a packet, F8 and a bookmark then cost a
// frame time in proportion to what they show, not to the session.
//
// Built with the session's other views (by the worker for a loaded session),
// extended batch by batch during a live capture, emptied with the session.
// A lookup the index does not cover (a list longer than what was indexed)
// is answered by the lists themselves. Owned by the model; GUI thread, or the
// worker while it builds one for a session not yet shown.
#include <atomic>
#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/capture_session.h"
#include "domain/detail/packet_detail.h"
#include "domain/payload_map.h"
#include "domain/transaction/pairing.h"

namespace quillon {

class SessionIndex {
 public:
  // The session's lists as the index reads them.
  struct Lists {
    ChunkedSpan<PreviewedTransfer> records;
    ChunkedSpan<TransactionRow> rows;
    ChunkedSpan<DecodedEvent> decodedEvents;
    std::span<const UsbDescriptorNode> descriptors;  // top-level nodes
    std::span<const Diagnostic> diagnostics;
  };

  // The index of the lists as they are. With `cancel` given and set, stops
  // early by throwing PassCancelled.
  static SessionIndex build(const Lists& lists, const std::atomic<bool>* cancel = nullptr);

  // After a live batch: indexes the entries appended since the last call and
  // the rows `outcome` changed (a completion joined them). Returns the
  // records indexed before whose error mark (error_records) changed.
  std::vector<std::size_t> extend(const Lists& lists, const PairingOutcome& outcome);

  void clear() { *this = SessionIndex{}; }

  // Whether every entry of `lists` is indexed.
  bool covers(const Lists& lists) const;

  // The first record with this id.
  std::optional<std::size_t> record_of(const Lists& lists, std::string_view packet_id) const;
  // Appends the positions of the first records holding `packet_ids` (in no
  // order; an id no record holds adds none). Ids are looked up a block at a
  // time, so that their cache misses overlap. Safe from several threads
  // while nothing changes the index or the records.
  void append_record_positions(ChunkedSpan<PreviewedTransfer> records, std::span<const CompactId* const> packet_ids,
                               std::vector<std::size_t>& out) const;
  // The first row whose primary, submit or complete id is this one.
  const TransactionRow* row_of(const Lists& lists, std::string_view packet_id) const;
  // Record and candidate positions for build_packet_detail; nothing when no
  // record has the id.
  std::optional<PacketDetailCandidates> detail_candidates(const Lists& lists, std::string_view packet_id,
                                                          const TransactionRow* row) const;

  // Sequence numbers of the error rows, ascending.
  const std::vector<std::uint64_t>& error_seqs() const { return error_seqs_; }
  // Positions of the records whose row (the first holding their packet id)
  // is an error, ascending: where F8 stops in the raw view.
  const std::vector<std::size_t>& error_records() const { return error_records_; }

 private:
  enum class List : std::uint8_t { Record, Row, DecodedEvent, Descriptor, Diagnostic };
  static constexpr std::size_t kListCount = 5;

  // Files an entry; entries wait in a block until flush(), which files them
  // together (see flush).
  void add(List list, std::string_view id, std::size_t position);
  void flush();
  // Positions filed under this id in `list` (some may belong to another id
  // of the same hash: the caller checks), ascending and without repeats.
  std::vector<std::size_t> positions(List list, std::string_view id) const;
  void index_row(const TransactionRow& row, std::size_t position);
  void index_new(const Lists& lists, const std::atomic<bool>* cancel = nullptr);
  // Calls `each` with the position of every record that belongs to the row
  // at `position`: the first record of each of its packet ids, when the row
  // is the first holding that id.
  template <typename Each>
  void each_record_of_row(const Lists& lists, std::size_t position, Each each) const;

  // First positions by packet number, for ids "packet-N" (the form every
  // capture source gives its records): in a packet id map, whose chunks
  // copies of the index share until one changes. Four bytes a number where
  // the numbers are dense, and a lookup is one read.
  class NumberedPositions {
   public:
    void note(std::uint64_t number, std::size_t position);
    std::optional<std::size_t> first(std::uint64_t number) const;

   private:
    PacketIdMap<std::uint32_t> positions_;
  };

  // Files a record or a row under its packet id: by number when it has one.
  void add_packet(List list, const CompactId& id, std::size_t position);
  NumberedPositions& numbered(List list) { return list == List::Record ? records_by_number_ : rows_by_number_; }
  const NumberedPositions& numbered(List list) const {
    return list == List::Record ? records_by_number_ : rows_by_number_;
  }

  // Ids of any other form, and the other lists: open addressing. Each slot holds an id's 32-bit hash tag, the list and
  // the position (0 is empty). An id has as many slots as places it appears.
  // A full table is never filed again into a larger one, which at a million
  // events would hold a frame: entries go on into a new table (twice the
  // last, up to a bounded size), and a lookup probes every table. An index
  // built whole has one.
  struct Table {
    std::vector<std::uint64_t> slots;
    std::size_t used = 0;
  };
  std::vector<Table> tables_;
  NumberedPositions records_by_number_;
  NumberedPositions rows_by_number_;
  static constexpr std::size_t kPendingBlock = 64;
  std::array<std::uint64_t, kPendingBlock> pending_{};  // slots not filed yet
  std::size_t pending_count_ = 0;
  bool overflowed_ = false;  // a position beyond what a slot holds: lookups pass over the lists
  std::size_t covered_[kListCount] = {};
  std::vector<std::uint64_t> error_seqs_;
  std::vector<std::size_t> error_records_;
};

}  // namespace quillon
