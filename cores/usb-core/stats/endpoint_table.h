#pragma once
// Counts kept per endpoint label, for passes over every event or row of a
// capture and for a live session's running counts: a capture has few
// distinct labels, and consecutive items mostly share one. The table keeps
// its own copy of each label.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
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
    std::string label;
    Count count;
  };

  // The count of `label`, made (zero) the first time the label is met. After
  // the last hit, a short list compared by packed head and length; only an
  // unusual number of labels brings in a hash index.
  Count& at(std::string_view label) {
    const std::uint64_t head = packed_label_head(label);
    const auto same = [&](const Entry& e) {
      return e.head == head && e.label.size() == label.size() && (label.size() <= sizeof head || e.label == label);
    };
    if (last_ < entries_.size() && same(entries_[last_])) return entries_[last_].count;
    if (index_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (same(entries_[i])) {
          last_ = i;
          return entries_[i].count;
        }
      }
    } else if (const auto found = index_.find(label); found != index_.end()) {
      last_ = found->second;
      return entries_[last_].count;
    }
    last_ = entries_.size();
    entries_.push_back(Entry{head, std::string(label), {}});
    if (!index_.empty()) {
      index_.emplace(entries_.back().label, last_);
    } else if (entries_.size() > kLinearLimit) {
      for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].label, i);
    }
    return entries_.back().count;
  }

  // In the order the labels were first met.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr std::size_t kLinearLimit = 32;

  struct LabelHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, LabelHash, std::equal_to<>> index_;
  std::size_t last_ = 0;
};

}  // namespace quillon
