#pragma once
// Where a session's records stand, found by their ids. An id is a name: a
// record's place is its position in the session, whatever its id reads.
// Where the session numbers its packets itself (every id "packet-N", N
// rising with the records, as every capture source of ours numbers them)
// the numbers keep the records' order, and a place is compared by number
// with no table at all; any other session gets a table of its ids once.
// Either way the keys compare as the positions do.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "domain/chunked_list.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"

namespace quillon {

class RecordOrder {
 public:
  // Takes in the records appended since the last call (all of them the
  // first time); `records` is the session's whole list, only ever grown.
  void extend(ChunkedSpan<PreviewedTransfer> records);
  void clear() { *this = RecordOrder{}; }

  // Whether the ids number the records in rising order.
  bool numbered() const { return numbered_; }
  // The key of the record at `position` (below the records taken in).
  std::uint64_t key_at(ChunkedSpan<PreviewedTransfer> records, std::size_t position) const;
  // The key of the record with this id (the first, should two share it);
  // nothing when no record taken in can have it.
  std::optional<std::uint64_t> key_of(const CompactId& id) const;

 private:
  void table_from(ChunkedSpan<PreviewedTransfer> records, std::size_t first);

  std::size_t covered_ = 0;
  bool numbered_ = true;
  std::optional<std::uint64_t> last_number_;
  PacketIdMap<std::uint64_t> places_;  // by id, once the ids are not numbered
};

}  // namespace quillon
