/*
 * Keeps a sorted list in chunks and finds its way with two arrays that run parallel to them:
 * starts_ leads from a display index to a chunk, fences_ from an entry to a chunk. Lookups and
 * edits by entry go through lower_bound, which searches the fences and then one chunk. Every
 * change to the chunks has to bring starts_, fences_ and size_ along, and no chunk may stay empty,
 * since the searches and the iterator rely on each one having a last entry.
 */
#include "domain/view/ordered_positions.h"

#include <algorithm>
#include <cassert>

namespace quillon {
namespace {

// The position breaks ties between equal keys, so entries that share a key still have one definite
// place.
bool before(const KeyedPosition& a, const KeyedPosition& b) {
  return a.key < b.key || (a.key == b.key && a.position < b.position);
}

}  // namespace

std::size_t OrderedPositions::operator[](std::size_t index) const {
  assert(index < size_);
  // Finds the first chunk that starts beyond index and steps back one. With starts 0, 1024, 2048,
  // index 1024 finds the third chunk, so the second is read at offset 0.
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), index);
  const auto chunk = static_cast<std::size_t>(next - starts_.begin()) - 1;
  return chunks_[chunk][index - starts_[chunk]].position;
}

std::vector<std::size_t> OrderedPositions::to_vector() const {
  std::vector<std::size_t> out;
  out.reserve(size_);
  for (const auto& chunk : chunks_) {
    for (const KeyedPosition& e : chunk) out.push_back(e.position);
  }
  return out;
}

void OrderedPositions::copy_entries(std::vector<KeyedPosition>& out) const {
  out.clear();
  out.reserve(size_);
  for (const auto& chunk : chunks_) out.insert(out.end(), chunk.begin(), chunk.end());
}

bool OrderedPositions::operator==(const OrderedPositions& other) const {
  // The iterators yield positions only, so keys play no part. The size test comes first because
  // std::equal is given no end for the other list.
  return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

void OrderedPositions::clear() {
  chunks_.clear();
  starts_.clear();
  fences_.clear();
  size_ = 0;
}

void OrderedPositions::assign(std::span<const KeyedPosition> entries) {
  assert(std::is_sorted(entries.begin(), entries.end(), before));
  // Rounds up: 3000 entries make three chunks of 1024, 1024 and 952.
  const std::size_t count = (entries.size() + kChunkEntries - 1) / kChunkEntries;
  chunks_.resize(count);  // kept chunks keep their storage
  starts_.resize(count);
  fences_.resize(count);
  for (std::size_t c = 0; c < count; ++c) {
    const std::size_t first = c * kChunkEntries;
    const auto part = entries.subspan(first, std::min(kChunkEntries, entries.size() - first));
    chunks_[c].assign(part.begin(), part.end());
    starts_[c] = first;
    fences_[c] = part.back();
  }
  size_ = entries.size();
}

std::vector<std::vector<KeyedPosition>> OrderedPositions::take_chunks() {
  std::vector<std::vector<KeyedPosition>> taken = std::move(chunks_);
  clear();
  return taken;
}

void OrderedPositions::adopt_chunks(std::vector<std::vector<KeyedPosition>> chunks) {
  // Has to come before the loop below, which reads the front and back of every chunk.
  std::erase_if(chunks, [](const std::vector<KeyedPosition>& chunk) { return chunk.empty(); });
  chunks_ = std::move(chunks);
  starts_.resize(chunks_.size());
  fences_.resize(chunks_.size());
  std::size_t start = 0;
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    assert(chunks_[c].size() <= kChunkEntries);
    assert(std::is_sorted(chunks_[c].begin(), chunks_[c].end(), before));
    assert(c == 0 || before(fences_[c - 1], chunks_[c].front()));
    starts_[c] = start;
    fences_[c] = chunks_[c].back();
    start += chunks_[c].size();
  }
  size_ = start;
}

OrderedPositions::Place OrderedPositions::lower_bound(KeyedPosition entry) const {
  if (chunks_.empty()) return {};
  const auto fence = std::lower_bound(fences_.begin(), fences_.end(), entry, before);
  // One past the end of the last chunk: insert appends there, while the lookups must check the
  // offset before reading.
  if (fence == fences_.end()) return {chunks_.size() - 1, chunks_.back().size()};  // after everything
  const auto chunk = static_cast<std::size_t>(fence - fences_.begin());
  const auto& entries = chunks_[chunk];
  // Cannot run off the end, because the fence found is this chunk's last entry and is not before
  // the one sought.
  const auto at = std::lower_bound(entries.begin(), entries.end(), entry, before);
  return {chunk, static_cast<std::size_t>(at - entries.begin())};
}

// Touches one number per chunk, not per entry, which keeps an edit near the front of a long list
// cheap.
void OrderedPositions::shift_starts(std::size_t from_chunk, std::ptrdiff_t by) {
  for (std::size_t c = from_chunk; c < starts_.size(); ++c) {
    starts_[c] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(starts_[c]) + by);
  }
}

bool OrderedPositions::contains(KeyedPosition entry) const {
  const Place place = lower_bound(entry);
  return place.chunk < chunks_.size() && place.offset < chunks_[place.chunk].size() &&
         chunks_[place.chunk][place.offset] == entry;
}

std::optional<std::size_t> OrderedPositions::index_of(KeyedPosition entry) const {
  const Place place = lower_bound(entry);
  if (place.chunk >= chunks_.size() || place.offset >= chunks_[place.chunk].size() ||
      !(chunks_[place.chunk][place.offset] == entry))
    return std::nullopt;
  return starts_[place.chunk] + place.offset;
}

std::optional<KeyedPosition> OrderedPositions::next_after(KeyedPosition entry) const {
  if (chunks_.empty()) return std::nullopt;
  Place place = lower_bound(entry);
  // A listed entry is stepped over; for an unlisted one the place found is already the next entry.
  if (place.offset < chunks_[place.chunk].size() && chunks_[place.chunk][place.offset] == entry) ++place.offset;
  if (place.offset == chunks_[place.chunk].size()) {
    if (++place.chunk == chunks_.size()) return std::nullopt;
    place.offset = 0;
  }
  return chunks_[place.chunk][place.offset];
}

std::optional<KeyedPosition> OrderedPositions::previous_before(KeyedPosition entry) const {
  if (chunks_.empty()) return std::nullopt;
  const Place place = lower_bound(entry);
  // Everything ahead of the place found sorts before entry, whether or not entry itself is listed.
  if (place.offset > 0) return chunks_[place.chunk][place.offset - 1];
  if (place.chunk == 0) return std::nullopt;
  return chunks_[place.chunk - 1].back();
}

void OrderedPositions::insert(KeyedPosition entry) {
  if (chunks_.empty()) {
    chunks_.emplace_back(1, entry);
    starts_.push_back(0);
    fences_.push_back(entry);
    size_ = 1;
    return;
  }
  // An entry that falls between two chunks goes to the front of the later one. No check is made
  // for an equal entry, so inserting a listed one again would hold it twice.
  const Place place = lower_bound(entry);
  auto& chunk = chunks_[place.chunk];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset), entry);
  // Changes the fence only when the entry was appended to the last chunk.
  fences_[place.chunk] = chunk.back();
  shift_starts(place.chunk + 1, 1);
  ++size_;
  // At 2049 entries the chunk is cut into 1024 and 1025.
  if (chunk.size() > 2 * kChunkEntries) split(place.chunk);
}

bool OrderedPositions::erase(KeyedPosition entry) {
  const Place place = lower_bound(entry);
  if (place.chunk >= chunks_.size()) return false;
  auto& chunk = chunks_[place.chunk];
  if (place.offset >= chunk.size() || chunk[place.offset] != entry) return false;
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset));
  --size_;
  if (chunk.empty()) {
    // remove_chunk shifts the later starts itself, so only the other branch does so here. The
    // chunk reference is no longer usable after this call.
    remove_chunk(place.chunk);
  } else {
    fences_[place.chunk] = chunk.back();
    shift_starts(place.chunk + 1, -1);
  }
  return true;
}

void OrderedPositions::split(std::size_t chunk) {
  auto& full = chunks_[chunk];
  const std::size_t half = full.size() / 2;
  std::vector<KeyedPosition> upper(full.begin() + static_cast<std::ptrdiff_t>(half), full.end());
  full.resize(half);
  const KeyedPosition upper_fence = upper.back();
  const std::size_t upper_start = starts_[chunk] + half;
  // Must be read before the insertion into chunks_ below, which can move the chunks and leave the
  // reference full dangling. Later starts stay as they are, since the number of entries ahead of
  // them is the same.
  fences_[chunk] = full.back();
  const auto at = static_cast<std::ptrdiff_t>(chunk + 1);
  chunks_.insert(chunks_.begin() + at, std::move(upper));
  starts_.insert(starts_.begin() + at, upper_start);
  fences_.insert(fences_.begin() + at, upper_fence);
}

void OrderedPositions::remove_chunk(std::size_t chunk) {
  const auto at = static_cast<std::ptrdiff_t>(chunk);
  chunks_.erase(chunks_.begin() + at);
  starts_.erase(starts_.begin() + at);
  fences_.erase(fences_.begin() + at);
  // The following chunk now sits at this index, so the shift begins here. It is by one because
  // erase calls this just after taking out the chunk's last remaining entry.
  shift_starts(chunk, -1);
}

}  // namespace quillon
