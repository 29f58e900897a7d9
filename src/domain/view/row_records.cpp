#include "domain/view/row_records.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <string_view>
#include <optional>

#include "domain/devices/device_attribution.h"
#include "domain/filter/quick_filter.h"
#include "domain/payload_map.h"

namespace quillon {
namespace {

std::uint64_t number_at(ChunkedSpan<PreviewedTransfer> records, std::size_t position) {
  return packet_number(records[position].transfer.id);
}

// The record with this id at or after `from`. Packet numbers rise by
// at least one a record, so the record lies no further from `from` than its
// number from the number there: with the usual numbering, one record apart
// each, the first guess finds it. Ids that do not follow the numbering are
// looked for as find_record_position does.
std::optional<std::size_t> find_from(ChunkedSpan<PreviewedTransfer> records, std::size_t from, const CompactId& id) {
  const std::size_t size = records.size();
  const std::uint64_t number = packet_number(id);
  if (from < size) {
    const std::uint64_t first = number_at(records, from);
    if (first <= number) {
      std::size_t low = from;
      std::size_t high = from + static_cast<std::size_t>(std::min<std::uint64_t>(number - first, size - 1 - from));
      if (number_at(records, high) == number && records[high].transfer.id == id) return high;
      ++high;
      while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (number_at(records, mid) < number) {
          low = mid + 1;
        } else {
          high = mid;
        }
      }
      for (std::size_t p = low; p < size && number_at(records, p) == number; ++p) {
        if (records[p].transfer.id == id) return p;
      }
    }
  }
  return find_record_position(records, IdText(id).view());
}

}  // namespace

std::size_t append_row_records(ChunkedSpan<PreviewedTransfer> records, const TransactionRow& row, std::size_t from,
                               std::vector<std::size_t>& out) {
  // The record that opened the row comes first (its submission, else its
  // only event); the others follow it.
  const CompactId& opening = row.submitPacketId ? *row.submitPacketId : row.primaryPacketId;
  const std::optional<std::size_t> opened = find_from(records, from, opening);
  if (opened) out.push_back(*opened);
  const std::size_t start = opened.value_or(from);
  const auto take = [&](const CompactId& id) {
    if (id == opening) return;
    if (const std::optional<std::size_t> at = find_from(records, start, id)) out.push_back(*at);
  };
  take(row.primaryPacketId);
  if (row.completePacketId && *row.completePacketId != row.primaryPacketId) take(*row.completePacketId);
  return start;
}

namespace {

constexpr std::size_t kRowsAhead = 16;
// Ids looked up together when rows' records are marked by position.
constexpr std::size_t kLookupBlock = 256;
// Bits a mark set may reserve for each record.
constexpr std::uint64_t kBitsPerRecord = 64;

// Numbers a bit set may take.
std::optional<std::uint64_t> marked_number(const CompactId& id) {
  const std::optional<std::uint64_t> number = id.number_of(IdPrefix::Packet);
  if (!number || *number >= kMaxIndexedPacket) return std::nullopt;
  return number;
}

template <typename Each>
void each_row_packet(const TransactionRow& row, Each each) {
  each(row.primaryPacketId);
  if (row.submitPacketId) each(*row.submitPacketId);
  if (row.completePacketId) each(*row.completePacketId);
}

// The same, each id once: a row's primary id is mostly its submission's.
template <typename Each>
void each_distinct_row_packet(const TransactionRow& row, Each each) {
  each(row.primaryPacketId);
  if (row.submitPacketId && *row.submitPacketId != row.primaryPacketId) each(*row.submitPacketId);
  if (row.completePacketId && *row.completePacketId != row.primaryPacketId &&
      (!row.submitPacketId || *row.completePacketId != *row.submitPacketId)) {
    each(*row.completePacketId);
  }
}

}  // namespace

std::uint64_t PacketMarks::hash_of(const CompactId& id, std::optional<std::uint64_t> number) {
  // A numbered id and a text never spell the same id (CompactId keeps each
  // id in one form), so each is hashed in its own.
  std::uint64_t h = number ? *number * 0x9E3779B97F4A7C15ULL : std::hash<std::string_view>{}(IdText(id).view());
  h ^= h >> 29;
  return h == 0 ? 1 : h;
}

void PacketMarks::file(Others& table, std::size_t index, std::uint64_t hash, bool shared) {
  const std::uint64_t word = (hash & ~std::uint64_t{0xFFFFFFFF}) | (index + 1);
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    std::uint64_t& slot = table.slots[at];
    if (!shared) {
      if (slot != 0) continue;
      slot = word;
      return;
    }
    std::uint64_t held = 0;
    if (std::atomic_ref<std::uint64_t>(slot).compare_exchange_strong(held, word, std::memory_order_relaxed)) return;
  }
}

bool PacketMarks::holds_other(const CompactId& id, std::optional<std::uint64_t> number) const {
  const std::uint64_t hash = hash_of(id, number);
  const std::uint64_t tag = hash & ~std::uint64_t{0xFFFFFFFF};
  const std::size_t mask = others_.slots.size() - 1;
  for (std::size_t at = hash & mask; others_.slots[at] != 0; at = (at + 1) & mask) {
    const std::uint64_t slot = others_.slots[at];
    if ((slot & ~std::uint64_t{0xFFFFFFFF}) == tag && others_.ids[(slot & 0xFFFFFFFF) - 1] == id) return true;
  }
  return false;
}

void PacketMarks::reserve_others(std::size_t count) {
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(2 * (others_.ids.size() + count), 16));
  if (wanted <= others_.slots.size()) return;
  others_.slots.assign(wanted, 0);
  for (std::size_t i = 0; i < others_.ids.size(); ++i) {
    file(others_, i, hash_of(others_.ids[i], others_.ids[i].number_of(IdPrefix::Packet)), false);
  }
}

void PacketMarks::add_gathered(const std::vector<std::vector<const CompactId*>>& gathered, unsigned threads,
                               const std::atomic<bool>* cancel) {
  std::vector<std::size_t> first(gathered.size() + 1, others_.ids.size());
  for (std::size_t c = 0; c < gathered.size(); ++c) first[c + 1] = first[c] + gathered[c].size();
  if (first.back() == others_.ids.size()) return;
  reserve_others(first.back() - others_.ids.size());
  others_.ids.resize(first.back());
  // Each list has its own places in `ids`; the threads share only the slots.
  run_chunks_on_threads(
      gathered.size(), threads,
      [&](std::size_t c) {
        for (std::size_t k = 0; k < gathered[c].size(); ++k) {
          const CompactId& id = *gathered[c][k];
          others_.ids[first[c] + k] = id;
          file(others_, first[c] + k, hash_of(id, id.number_of(IdPrefix::Packet)), true);
        }
      },
      cancel);
}

bool PacketMarks::reach(std::uint64_t number) {
  if (number >= kMaxIndexedPacket) return false;
  const std::uint64_t word = number >> 6;
  if (numbered_.empty()) {
    first_word_ = word;
    numbered_.assign(1, 0);
    return true;
  }
  if (word < first_word_) return false;
  const std::uint64_t needed = word - first_word_ + 1;
  if (needed <= numbered_.size()) return true;
  if (needed * 64 > kBitsPerRecord * added_ + kChunkSize) return false;
  numbered_.resize(std::max<std::size_t>(static_cast<std::size_t>(needed), 2 * numbered_.size()), 0);
  return true;
}

void PacketMarks::add(const CompactId& id) {
  ++added_;
  const std::optional<std::uint64_t> number = id.number_of(IdPrefix::Packet);
  if (number && reach(*number) && set_reserved(*number)) return;
  if (!others_.ids.empty() && holds_other(id, number)) return;
  reserve_others(1);
  others_.ids.push_back(id);
  file(others_, others_.ids.size() - 1, hash_of(id, number), false);
}

void PacketMarks::add_number(std::uint64_t number) { add(CompactId::numbered(IdPrefix::Packet, number)); }

void PacketMarks::reserve_numbers(std::uint64_t first, std::uint64_t last) {
  first_word_ = first >> 6;
  numbered_.assign(static_cast<std::size_t>((last >> 6) - first_word_ + 1), 0);
}

bool PacketMarks::set_reserved(std::uint64_t number) {
  const std::uint64_t word = number >> 6;
  if (word < first_word_ || word - first_word_ >= numbered_.size()) return false;
  std::atomic_ref<std::uint64_t>(numbered_[static_cast<std::size_t>(word - first_word_)])
      .fetch_or(std::uint64_t{1} << (number & 63), std::memory_order_relaxed);
  return true;
}

void PacketMarks::mark_by_position(std::size_t records) {
  by_position_ = true;
  records_.assign((records + 63) / 64, 0);
}

void PacketMarks::set_position(std::size_t position) {
  std::atomic_ref<std::uint64_t>(records_[position >> 6])
      .fetch_or(std::uint64_t{1} << (position & 63), std::memory_order_relaxed);
}

void PacketMarks::add_row(const TransactionRow& row) {
  each_row_packet(row, [this](const CompactId& id) { add(id); });
}

PacketMarks mark_hid_report_packets(ChunkedSpan<TransactionRow> rows, ChunkedSpan<PreviewedTransfer> records,
                                    const PassSplit& split, const RecordsOfPackets& records_of) {
  // The rows' ids are the records' ids, whose numbers ascend where the
  // session numbers them: the bits for the first to the last record's
  // number are made once, and the threads set theirs in place. Ids outside
  // them are noted apart and added after. Where the numbers do not ascend,
  // or spread too far for bits to pay, the rows' records are marked by
  // position, found through the session's index; without one, every id is
  // noted apart.
  PacketMarks marks;
  if (!records.empty()) {
    const std::optional<std::uint64_t> first = marked_number(records[0].transfer.id);
    const std::optional<std::uint64_t> last = marked_number(records[records.size() - 1].transfer.id);
    if (first && last && *first <= *last && *last - *first < kBitsPerRecord * records.size() + kChunkSize) {
      marks.reserve_numbers(*first, *last);
    } else if (records_of) {
      marks.mark_by_position(records.size());
    }
  }
  const bool by_position = marks.by_position();
  const std::size_t chunk = std::max<std::size_t>(split.chunk, 1);
  const std::size_t chunks = rows.size() / chunk + (rows.size() % chunk != 0 ? 1 : 0);
  std::vector<std::vector<const CompactId*>> others(chunks);  // ids of the rows, which stay put during the pass
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
      split.threads != 0 ? split.threads : default_thread_count(), std::max<std::size_t>(chunks, 1)));
  // By position: the ids wait in their chunk's list for a block to be looked
  // up together.
  const auto mark_positions = [&](std::vector<const CompactId*>& ids) {
    thread_local std::vector<std::size_t> found;
    found.clear();
    records_of(ids, found);
    for (const std::size_t position : found) {
      if (position < records.size()) marks.set_position(position);
    }
    ids.clear();
  };
  run_chunks_on_threads(
      chunks, threads,
      [&](std::size_t c) {
        const std::size_t end = std::min(rows.size(), (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
          // Rows are read only in part, too sparsely for the hardware to
          // fetch them early enough by itself.
          if (i + kRowsAhead < end) {
            const char* ahead = reinterpret_cast<const char*>(&rows[i + kRowsAhead]);
            for (std::size_t line = 0; line < sizeof(TransactionRow); line += 64) __builtin_prefetch(ahead + line);
          }
          const TransactionRow& row = rows[i];
          if (!in_hid_reports(row)) continue;
          each_distinct_row_packet(row, [&](const CompactId& id) {
            if (by_position) {
              others[c].push_back(&id);
              if (others[c].size() == kLookupBlock) mark_positions(others[c]);
              return;
            }
            const std::optional<std::uint64_t> number = marked_number(id);
            if (!number || !marks.set_reserved(*number)) others[c].push_back(&id);
          });
        }
        if (by_position) mark_positions(others[c]);
      },
      split.cancel);
  // Ids outside the bits are filed by the threads together.
  marks.add_gathered(others, threads, split.cancel);
  return marks;
}

}  // namespace quillon
