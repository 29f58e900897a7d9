#include "usb-core/stats/transfer_statistics.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "usb-core/records/urb_pipe.h"
#include "usb-core/text/elapsed.h"

namespace quillon {
namespace {

struct EndpointCount {
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;
};

// Eight bytes of a text from `at` packed into a word, zero-padded past the
// end, so short texts such as endpoint labels compare a word at a time.
std::uint64_t packed_word(std::string_view text, std::size_t at) {
  std::uint64_t word = 0;
  if (text.size() - at >= 8) {
    std::memcpy(&word, text.data() + at, 8);  // byte order does not matter: only equality uses it
    return word;
  }
  for (std::size_t i = at; i < text.size(); ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * (i - at));
  }
  return word;
}

// The URB ids of completions, kept as indices of the transfers that carry
// them. Open addressing over a power-of-two table of 32-bit slots: one small
// flat array instead of a node per id, grown as distinct ids turn up rather
// than sized for the whole list (kernels reuse URB addresses, so distinct ids
// are usually few).
template <class Get>
class UrbIdSet {
 public:
  explicit UrbIdSet(const Get& get) : get_(get) {}

  void insert(std::size_t index) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const CompactUrbId& id = get_(index).urbId;
    std::uint32_t& slot = slots_[find_slot(slots_, shift_, id)];
    if (slot == kFree) {
      slot = static_cast<std::uint32_t>(index);
      ++used_;
    }
  }

  bool contains(const CompactUrbId& id) const {
    return !slots_.empty() && slots_[find_slot(slots_, shift_, id)] != kFree;
  }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;

  // Slot holding `id`, or the free slot where it would go.
  std::size_t find_slot(const std::vector<std::uint32_t>& slots, int shift, const CompactUrbId& id) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(static_cast<std::uint64_t>(id.hash()) >> shift);; i = (i + 1) & mask) {
      if (slots[i] == kFree || get_(slots[i]).urbId == id) return i;
    }
  }

  void grow() {
    const std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
    int shift = 64;
    for (std::size_t n = size; n > 1; n >>= 1) --shift;
    std::vector<std::uint32_t> bigger(size, kFree);
    for (std::uint32_t index : slots_) {
      if (index != kFree) bigger[find_slot(bigger, shift, get_(index).urbId)] = index;
    }
    slots_ = std::move(bigger);
    shift_ = shift;
  }

  const Get& get_;
  std::vector<std::uint32_t> slots_;
  int shift_ = 64;
  std::size_t used_ = 0;
};

// Counts per endpoint label. A capture has few distinct labels, so after the
// last hit a short list compared by packed head and length does; only an
// unusual number of labels brings in a hash index.
class EndpointTable {
 public:
  struct Entry {
    std::uint64_t head;
    std::string_view label;
    EndpointCount count;
  };

  EndpointCount& at(std::string_view label) {
    if (last_ < entries_.size() && entries_[last_].label == label) return entries_[last_].count;
    const std::uint64_t head = packed_word(label, 0);
    if (entries_.size() <= kLinearLimit) {
      for (last_ = 0; last_ < entries_.size(); ++last_) {
        const Entry& e = entries_[last_];
        if (e.head == head && e.label.size() == label.size() && (label.size() <= 8 || e.label == label)) {
          return entries_[last_].count;
        }
      }
      entries_.push_back(Entry{head, label, {}});
      if (entries_.size() > kLinearLimit) {
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].label, i);
      }
      return entries_.back().count;
    }
    auto [it, inserted] = index_.try_emplace(label, entries_.size());
    if (inserted) entries_.push_back(Entry{head, label, {}});
    last_ = it->second;
    return entries_[last_].count;
  }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr std::size_t kLinearLimit = 32;

  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::size_t last_ = 0;  // consecutive events mostly share an endpoint
};

std::uint64_t own_bytes(const UsbTransfer& t) { return std::max(t.actualLength, t.capturedLength); }

// An event whose bytes are not those of the rule for every capture.
struct ByteOverride {
  std::size_t index = 0;
  std::uint64_t bytes = 0;
};

// The completions of Windows writes, which record nothing of what was sent
// (completion_bytes): the transfer counts what its submission carried when it
// succeeded and nothing when it did not, as its row reads, on its completion
// (its submission counts none, as its URB completes). The submission is the
// one pairing gives the completion: the latest of the same id on the same
// pipe, as Windows reuses request ids. In order.
template <class Get>
std::vector<ByteOverride> windows_write_bytes(std::size_t count, const Get& get) {
  struct Open {
    std::size_t index = 0;
    std::uint8_t endpoint = 0;
    bool control = false;
  };
  // The statistics see no capture interface: a Windows capture records each
  // root hub, a bus of its own, on an interface of its own.
  std::unordered_map<PipeUrb, Open, PipeUrbHash> open;
  std::vector<ByteOverride> overrides;
  for (std::size_t i = 0; i < count; ++i) {
    const UsbTransfer& t = get(i);
    if (!windows_record(t)) continue;
    if (!is_completion_record(t)) {
      if (!t.urbId.empty()) {
        open.insert_or_assign(pipe_urb(t, 0), Open{i, t.endpoint, t.transferType == UsbTransferType::Control});
      }
      continue;
    }
    const auto it = open.find(pipe_urb(t, 0));
    if (it == open.end() || !completes_urb_on(it->second.endpoint, it->second.control, t)) {
      continue;  // another request's: pairing leaves it waiting
    }
    const UsbTransfer& submission = get(it->second.index);
    open.erase(it);
    switch (completion_bytes(t, submission.direction)) {
      case CompletionBytes::Own: break;
      case CompletionBytes::Submission: overrides.push_back(ByteOverride{i, own_bytes(submission)}); break;
      case CompletionBytes::Unknown: break;  // its own count, 0: nothing known to have gone
    }
  }
  return overrides;
}

template <class Get>
TransferStatistics compute(std::size_t count, Get get, std::string_view start,
                           std::optional<std::string_view> end) {
  // URBs that complete within the list: their submissions count no bytes, so
  // a transaction's payload is counted once.
  // Indices go into 32-bit slots; a list of four billion events does not fit
  // in memory in the first place.
  UrbIdSet<Get> completed(get);
  // Only a Windows completion can record nothing of what it sent, so only
  // such a capture pays for finding its transfers.
  bool windows = false;
  // Events share their device's key text, and a capture names few devices:
  // a key is read only when it is another text than the last one read.
  const char* key_read = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const UsbTransfer& t = get(i);
    if (!is_completion_record(t)) continue;
    if (!t.urbId.empty()) completed.insert(i);
    if (!windows && t.actualLength == 0 && t.capturedLength == 0 && t.deviceKey.data() != key_read) {
      key_read = t.deviceKey.data();
      windows = windows_record(t);
    }
  }
  std::vector<ByteOverride> overrides;
  if (windows) overrides = windows_write_bytes(count, get);
  std::size_t next_override = 0;
  std::size_t override_at = overrides.empty() ? count : overrides.front().index;

  TransferStatistics stats;
  std::uint64_t per_type[5] = {};
  EndpointTable endpoints;
  for (std::size_t i = 0; i < count; ++i) {
    const UsbTransfer& t = get(i);
    const auto type_index = static_cast<std::size_t>(t.transferType);
    if (type_index < 5) ++per_type[type_index];
    if (is_failed_completion(t)) ++stats.errorCount;
    std::uint64_t bytes = std::max(t.actualLength, t.capturedLength);
    if (i == override_at) {
      bytes = overrides[next_override].bytes;
      override_at = ++next_override < overrides.size() ? overrides[next_override].index : count;
    } else if (bytes != 0 && !t.urbId.empty() && t.eventType == kEventSubmission && completed.contains(t.urbId)) {
      // Only a submission that would count bytes needs the look-up.
      bytes = 0;
    }
    auto& ep = endpoints.at(t.endpointLabel);
    ep.packets += 1;
    ep.bytes += bytes;
    stats.totalBytes += bytes;
  }
  stats.totalPackets = count;
  for (std::size_t i = 0; i < 5; ++i) {
    if (per_type[i] != 0) {
      stats.transferTypes[std::string(json_text(static_cast<UsbTransferType>(i)))] = per_type[i];
    }
  }

  if (auto ms = measure_elapsed_ms(start, end); ms && *ms != 0) {
    stats.throughputBps = static_cast<double>(stats.totalBytes) * 8.0 / (static_cast<double>(*ms) / 1000.0);
  }

  // Labels are distinct, so ordering by (bytes desc, packets desc, label asc)
  // is the stable sort of the label-ordered list by bytes and packets.
  std::vector<EndpointStat> ranked;
  ranked.reserve(endpoints.entries().size());
  for (const auto& e : endpoints.entries()) {
    ranked.push_back(EndpointStat{std::string(e.label), e.count.packets, e.count.bytes});
  }
  std::sort(ranked.begin(), ranked.end(), [](const EndpointStat& a, const EndpointStat& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    if (a.packets != b.packets) return a.packets > b.packets;
    return a.endpoint < b.endpoint;
  });
  if (ranked.size() > kTopEndpointLimit) ranked.resize(kTopEndpointLimit);
  stats.topEndpoints = std::move(ranked);
  return stats;
}

}  // namespace

TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end) {
  return compute(
      transfers.size(), [&](std::size_t i) -> const UsbTransfer& { return transfers[i]; }, start, end);
}

TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer* const> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end) {
  return compute(
      transfers.size(), [&](std::size_t i) -> const UsbTransfer& { return *transfers[i]; }, start, end);
}

}  // namespace quillon
