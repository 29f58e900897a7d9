#pragma once
// Counts kept per endpoint label, for passes over every event or row of a
// capture: a capture has few distinct labels, and consecutive items mostly
// share one. Labels are viewed, not copied: they must outlive the table.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon {

// A label's first bytes packed into a word. With the label's length it tells
// labels of up to eight bytes apart exactly (from four bytes, two loads that
// overlap cover them); a longer label needs comparing whole when it matches.
// Byte order does not matter: only equality reads it.
inline std::uint64_t packed_label_head(std::string_view label) {
  std::uint64_t head = 0;
  if (label.size() >= sizeof head) {
    std::memcpy(&head, label.data(), sizeof head);
  } else if (label.size() >= 4) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, label.data(), sizeof first);
    std::memcpy(&last, label.data() + label.size() - sizeof last, sizeof last);
    head = first | (std::uint64_t{last} << 32);
  } else {
    for (std::size_t i = 0; i < label.size(); ++i) {
      head |= static_cast<std::uint64_t>(static_cast<unsigned char>(label[i])) << (8 * i);
    }
  }
  return head;
}

template <class Count>
class EndpointTable {
 public:
  struct Entry {
    std::uint64_t head;  // packed_label_head
    std::string_view label;
    Count count;
  };

  Count& at(std::string_view label) {
    if (Count* count = find(label)) return *count;
    return add(label);
  }

  // In the order the labels were first met.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr std::size_t kLinearLimit = 32;

  // The count of `label`, or nothing when it has none yet.
  Count* find(std::string_view label) {
    if (last_ < entries_.size() && entries_[last_].label == label) return &entries_[last_].count;
    if (entries_.size() <= kLinearLimit) {
      // After the last hit, a short list compared by packed head and length.
      const std::uint64_t head = packed_label_head(label);
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.head == head && e.label.size() == label.size() && (label.size() <= 8 || e.label == label)) {
          last_ = i;
          return &entries_[i].count;
        }
      }
      return nullptr;
    }
    // Only an unusual number of labels brings in a hash index.
    const auto it = index_.find(label);
    if (it == index_.end()) return nullptr;
    last_ = it->second;
    return &entries_[last_].count;
  }

  // A count for a label that has none (find), viewing `label` from now on.
  Count& add(std::string_view label) {
    entries_.push_back(Entry{packed_label_head(label), label, {}});
    last_ = entries_.size() - 1;
    if (entries_.size() > kLinearLimit) {
      if (index_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].label, i);
      } else {
        index_.emplace(label, last_);
      }
    }
    return entries_.back().count;
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::size_t last_ = 0;
};

}  // namespace quillon
