#pragma once
// Stable sort of positions by a 64-bit key, for lists of up to millions of
// entries: a least-significant-digit radix sort that skips the digits every
// key shares, so small keys (lengths, endpoints) take two passes or fewer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon {

struct KeyedPosition {
  std::uint64_t key = 0;
  std::size_t position = 0;

  bool operator==(const KeyedPosition&) const = default;
};

// Sorts `entries` by key, keeping the given order among equal keys.
// `scratch` is working memory; pass the same vector again to reuse it.
void sort_by_key(std::vector<KeyedPosition>& entries, std::vector<KeyedPosition>& scratch);

}  // namespace quillon
