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

template <class Count>
class EndpointTable {
 public:
  struct Entry {
    std::uint64_t head;  // the label's first eight bytes, packed
    std::string_view label;
    Count count;
  };

  Count& at(std::string_view label) {
    if (last_ < entries_.size() && entries_[last_].label == label) return entries_[last_].count;
    const std::uint64_t head = packed_word(label);
    if (entries_.size() <= kLinearLimit) {
      // After the last hit, a short list compared by packed head and length.
      for (last_ = 0; last_ < entries_.size(); ++last_) {
        const Entry& e = entries_[last_];
        if (e.head == head && e.label.size() == label.size() && (label.size() <= 8 || e.label == label)) {
          return entries_[last_].count;
        }
      }
      entries_.push_back(Entry{head, label, {}});
      if (entries_.size() > kLinearLimit) {
        // Only an unusual number of labels brings in a hash index.
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].label, i);
      }
      return entries_.back().count;
    }
    auto [it, inserted] = index_.try_emplace(label, entries_.size());
    if (inserted) entries_.push_back(Entry{head, label, {}});
    last_ = it->second;
    return entries_[last_].count;
  }

  // In the order the labels were first met.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr std::size_t kLinearLimit = 32;

  // Eight bytes of a text packed into a word, zero-padded past the end, so
  // short texts such as endpoint labels compare a word at a time.
  static std::uint64_t packed_word(std::string_view text) {
    std::uint64_t word = 0;
    if (text.size() >= 8) {
      std::memcpy(&word, text.data(), 8);  // byte order does not matter: only equality uses it
      return word;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    return word;
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::size_t last_ = 0;
};

}  // namespace quillon
