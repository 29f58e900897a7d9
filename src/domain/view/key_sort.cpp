/*
 * Sorts keyed positions stably, with a comparison sort up to 64 entries and counting passes from
 * the lowest byte upwards beyond that. Each pass scatters the entries into scratch and swaps the
 * two vectors, so the result ends up in entries.
 */
#include "domain/view/key_sort.h"

#include <algorithm>
#include <array>

namespace quillon {

void sort_by_key(std::vector<KeyedPosition>& entries, std::vector<KeyedPosition>& scratch) {
  const std::size_t n = entries.size();
  if (n < 2) return;
  if (n <= 64) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const KeyedPosition& a, const KeyedPosition& b) { return a.key < b.key; });
    return;
  }
  constexpr int kDigits = 8;
  std::array<std::array<std::size_t, 256>, kDigits> counts{};
  for (const KeyedPosition& e : entries) {
    for (int d = 0; d < kDigits; ++d) ++counts[d][(e.key >> (8 * d)) & 0xFF];
  }
  scratch.resize(n);
  for (int d = 0; d < kDigits; ++d) {
    auto& count = counts[d];
    // A digit that every key shares leaves the order as it is.
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;
    std::size_t offset = 0;
    // Turns counts into first slots: 3, 0, 2 becomes 0, 3, 3.
    for (std::size_t& c : count) {
      const std::size_t here = c;
      c = offset;
      offset += here;
    }
    const int shift = 8 * d;
    // Reading front to back keeps the order of earlier passes among equal digits.
    for (const KeyedPosition& e : entries) scratch[count[(e.key >> shift) & 0xFF]++] = e;
    entries.swap(scratch);
  }
}

}  // namespace quillon
