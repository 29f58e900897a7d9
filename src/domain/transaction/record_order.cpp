/*
 * Gives each record a key that sorts as its position does: the packet number while ids keep
 * rising, the index afterwards. Call extend before key_at or key_of, since it decides which kind
 * both return. One id out of order switches the whole list to the table until clear.
 */
#include "domain/transaction/record_order.h"

namespace quillon {

void RecordOrder::extend(ChunkedSpan<PreviewedTransfer> records) {
  if (covered_ > records.size()) clear();  // another list: taken in afresh
  const std::size_t first = covered_;
  covered_ = records.size();
  if (!numbered_) {
    table_from(records, first);
    return;
  }
  for (std::size_t i = first; i < records.size(); ++i) {
    const std::optional<std::uint64_t> number = records[i].transfer.id.number_of(IdPrefix::Packet);
    if (!number || (last_number_ && *number <= *last_number_)) {
      // Names that do not keep the order: every record is found by its place.
      numbered_ = false;
      // From here places_ must hold the whole list, so the table starts at 0: records accepted by
      // number were never entered.
      last_number_.reset();
      table_from(records, 0);
      return;
    }
    last_number_ = number;
  }
}

void RecordOrder::table_from(ChunkedSpan<PreviewedTransfer> records, std::size_t first) {
  if (first == 0) places_.reserve(records.size());
  for (std::size_t i = first; i < records.size(); ++i) places_.emplace(records[i].transfer.id, std::uint64_t{i});
}

std::uint64_t RecordOrder::key_at(ChunkedSpan<PreviewedTransfer> records, std::size_t position) const {
  if (numbered_) return *records[position].transfer.id.number_of(IdPrefix::Packet);
  return position;
}

std::optional<std::uint64_t> RecordOrder::key_of(const CompactId& id) const {
  if (numbered_) return id.number_of(IdPrefix::Packet);
  const std::uint64_t* place = places_.get(id);
  if (place == nullptr) return std::nullopt;
  return *place;
}

}  // namespace quillon
