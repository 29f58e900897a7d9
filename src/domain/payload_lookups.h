#pragma once
// Payload lookups by a record's packet id, as the records hold it (a CompactId).
#include <array>
#include <cstddef>
#include <string>

#include "domain/payload_map.h"
#include "usb-core/text/compact_id.h"

namespace quillon {

// The payload stored under a packet id, or null. The id's text is written on
// the stack (a packet id fits a short string), never on the heap.
inline const PayloadBytes* find_payload(const PayloadMap& payloads, const CompactId& id) {
  if (payloads.empty()) return nullptr;
  CompactId::Buffer buffer;
  const auto it = payloads.find(std::string(id.view(buffer)));
  return it == payloads.end() ? nullptr : &it->second;
}

// Looks many packet ids up at once, in stages (the ids' texts, the buckets,
// the first nodes, the walk): each stage's loads are independent across the
// batch, so their cache misses overlap instead of stalling every lookup in
// turn. Passes that read the payload of record after record go through here.
class PayloadLookups {
 public:
  static constexpr std::size_t kBlock = 512;

  explicit PayloadLookups(const PayloadMap& map) : map_(map) {}

  bool full() const noexcept { return count_ == kBlock; }

  // Asks for the payload of `id` on behalf of `slot` (any number the caller
  // chooses); at most kBlock requests between two runs.
  void add(std::size_t slot, const CompactId& id) {
    if (map_.empty()) return;
    Request& r = requests_[count_++];
    CompactId::Buffer buffer;
    r.slot = slot;
    r.id.assign(id.view(buffer));
    r.bucket = map_.bucket(r.id);
    r.node = {};
  }

  // Calls found(slot, bytes) for every id that was found, then forgets the requests.
  template <class Found>
  void run(Found found) {
    for (std::size_t i = 0; i < count_; ++i) {
      Request& r = requests_[i];
      r.node = map_.begin(r.bucket);
      if (r.node != map_.end(r.bucket)) __builtin_prefetch(&*r.node);
    }
    for (std::size_t i = 0; i < count_; ++i) {
      const Request& r = requests_[i];
      for (Node it = r.node, end = map_.end(r.bucket); it != end; ++it) {
        if (it->first == r.id) {
          if (!it->second.empty()) __builtin_prefetch(it->second.data());
          found(r.slot, it->second);
          break;
        }
      }
    }
    count_ = 0;
  }

 private:
  using Node = PayloadMap::const_local_iterator;
  struct Request {
    std::size_t slot = 0;
    std::string id;
    std::size_t bucket = 0;
    Node node;
  };
  const PayloadMap& map_;
  std::array<Request, kBlock> requests_;
  std::size_t count_ = 0;
};

}  // namespace quillon
