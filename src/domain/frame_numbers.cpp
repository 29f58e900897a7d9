#include "domain/frame_numbers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "domain/devices/device_attribution.h"
#include "domain/payload_map.h"
#include "domain/transaction/record_order.h"

namespace quillon {

namespace {

// Whether every record's id is "packet-N" with N rising: then the session
// numbered its packets itself, and the numbers hold each record's place in
// the file it came from. One pass over the records; a session's records do
// not change once it is opened, so the answer is kept for the last few
// lists asked about, known by where they lie, their length and a sample of
// their ids.
bool numbered_rising(ChunkedSpan<PreviewedTransfer> records) {
  if (records.empty()) return true;
  constexpr std::size_t kSamples = 16;
  struct Kept {
    std::array<const PreviewedTransfer*, kSamples> at{};
    std::array<CompactId, kSamples> ids;
    std::size_t size = 0;
    bool numbered = false;
  };
  Kept now;
  now.size = records.size();
  for (std::size_t k = 0; k < kSamples; ++k) {
    const std::size_t i = (records.size() - 1) * k / (kSamples - 1);
    now.at[k] = &records[i];
    now.ids[k] = records[i].transfer.id;
  }
  static std::mutex mutex;
  static std::array<Kept, 4> kept;
  static std::size_t next = 0;
  {
    const std::lock_guard lock(mutex);
    for (const Kept& k : kept) {
      if (k.size == now.size && k.at == now.at && k.ids == now.ids) return k.numbered;
    }
  }
  RecordOrder order;
  order.extend(records);
  now.numbered = order.numbered();
  const std::lock_guard lock(mutex);
  kept[next] = now;
  next = (next + 1) % kept.size();
  return now.numbered;
}

// A capture file's records are numbered by their place in the file, where
// the session numbered its ids itself; any other session's by their place
// among its records, so that two records never share a frame number.
bool numbered_by_file(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records) {
  return metadata.count("sourcePath") != 0 && numbered_rising(records);
}

// The frame of a record whose id the session numbered itself ("packet-0" is
// the first frame of the file).
std::optional<std::uint64_t> file_frame_number(std::string_view packet_id) {
  const std::optional<std::uint64_t> number = packet_id_number(packet_id);
  if (!number || *number == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return *number + 1;
}

std::string label_of(std::optional<std::uint64_t> frame, std::string_view packet_id, std::string_view pattern) {
  if (!frame) return std::string(packet_id);
  std::string label(pattern);
  const std::size_t slot = label.find("{}");
  if (slot == std::string::npos) return label;
  return label.replace(slot, 2, std::to_string(*frame));
}

}  // namespace

std::optional<std::uint64_t> capture_frame_number(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records,
                                                  std::string_view packet_id, const RecordLookup& record_of) {
  if (numbered_by_file(metadata, records)) {
    if (const std::optional<std::uint64_t> frame = file_frame_number(packet_id)) return frame;
  }
  const std::optional<std::size_t> position = record_of ? record_of(packet_id) : find_record_position(records, packet_id);
  if (!position) return std::nullopt;
  return *position + 1;
}

std::string frame_label(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records, std::string_view packet_id,
                        std::string_view pattern, const RecordLookup& record_of) {
  return label_of(capture_frame_number(metadata, records, packet_id, record_of), packet_id, pattern);
}

namespace {

// Indexes into `ids` by id, for the ids `wanted` marks (all when empty).
PacketIdMap<std::vector<std::size_t>> indexes_by_id(const std::vector<std::string_view>& ids,
                                                    const std::vector<bool>& wanted = {}) {
  PacketIdMap<std::vector<std::size_t>> by_id;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (wanted.empty() || wanted[k]) by_id[ids[k]].push_back(k);
  }
  return by_id;
}

// The first row holding each of `ids`, by one pass over the rows.
std::vector<const TransactionRow*> first_rows_of(ChunkedSpan<TransactionRow> rows,
                                                 const std::vector<std::string_view>& ids) {
  std::vector<const TransactionRow*> found(ids.size(), nullptr);
  const PacketIdMap<std::vector<std::size_t>> wanted = indexes_by_id(ids);
  std::size_t left = ids.size();
  const auto note = [&](const CompactId& id, const TransactionRow& row) {
    const std::vector<std::size_t>* indexes = wanted.get(id);
    if (indexes == nullptr) return;
    for (const std::size_t i : *indexes) {
      if (found[i] == nullptr) {
        found[i] = &row;
        --left;
      }
    }
  };
  for (const TransactionRow& row : rows) {
    if (left == 0) break;
    note(row.primaryPacketId, row);
    if (row.submitPacketId) note(*row.submitPacketId, row);
    if (row.completePacketId) note(*row.completePacketId, row);
  }
  return found;
}

}  // namespace

std::vector<std::optional<std::size_t>> record_positions_of(ChunkedSpan<PreviewedTransfer> records,
                                                            const std::vector<std::string_view>& ids,
                                                            const std::vector<bool>& wanted,
                                                            const RecordLookup& record_of) {
  std::vector<std::optional<std::size_t>> found(ids.size());
  std::vector<bool> searched(ids.size(), false);
  bool any_searched = false;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (!wanted.empty() && !wanted[k]) continue;
    found[k] = record_of ? record_of(ids[k]) : probe_record_position(records, ids[k]);
    if (!found[k] && !record_of) any_searched = searched[k] = true;
  }
  if (!any_searched) return found;
  const PacketIdMap<std::vector<std::size_t>> by_id = indexes_by_id(ids, searched);
  std::size_t left = by_id.size();
  for (std::size_t i = 0; i < records.size() && left > 0; ++i) {
    const std::vector<std::size_t>* indexes = by_id.get(records[i].transfer.id);
    if (indexes == nullptr || found[indexes->front()]) continue;
    for (const std::size_t k : *indexes) found[k] = i;
    --left;
  }
  return found;
}

std::vector<std::string> diagnostic_places(std::span<const Diagnostic> diagnostics, const TextMap& metadata,
                                           ChunkedSpan<TransactionRow> rows, ChunkedSpan<PreviewedTransfer> records,
                                           const PacketRowLookup& row_of) {
  std::vector<std::string_view> ids;
  std::vector<std::size_t> first_id(diagnostics.size() + 1, 0);  // diagnostic i names ids[first_id[i]..first_id[i + 1])
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    for (const EvidenceRef& ref : diagnostics[i].related) ids.push_back(ref.id);
    first_id[i + 1] = ids.size();
  }
  std::vector<const TransactionRow*> holders;
  if (row_of) {
    holders.reserve(ids.size());
    for (const std::string_view id : ids) holders.push_back(row_of(id));
  } else {
    holders = first_rows_of(rows, ids);
  }

  std::vector<bool> rowless(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // A pair across a kernel drop does not claim its completion, which may be
    // a later transfer's: a finding on it names the packet's frame.
    const TransactionRow* holder = holders[k];
    if (holder != nullptr && holder->spansKernelDrop && holder->completePacketId == ids[k]) holders[k] = nullptr;
    rowless[k] = holders[k] == nullptr;
  }
  const std::vector<std::optional<std::size_t>> positions = record_positions_of(records, ids, rowless);

  const bool by_file = numbered_by_file(metadata, records);
  std::vector<std::string> places(diagnostics.size());
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    // The first packet the session holds, in the order the finding gives them.
    for (std::size_t k = first_id[i]; k < first_id[i + 1] && places[i].empty(); ++k) {
      if (holders[k] != nullptr) {
        places[i] = "Tx #" + std::to_string(holders[k]->seq);
      } else if (positions[k]) {
        const std::optional<std::uint64_t> frame = by_file ? file_frame_number(ids[k]) : std::nullopt;
        places[i] = label_of(frame ? *frame : *positions[k] + 1, ids[k], "frame {}");
      }
    }
  }
  return places;
}

}  // namespace quillon
