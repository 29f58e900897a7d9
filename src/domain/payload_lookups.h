#pragma once
// Payload lookups by a record's packet id, as the records hold it (a CompactId).
#include <array>
#include <cstddef>

#include "domain/payload_map.h"
#include "usb-core/text/compact_id.h"

namespace quillon {

// Looks many packet ids up at once: the slots are found first and their bytes
// fetched ahead, so that the cache misses of a batch overlap instead of
// stalling every lookup in turn. Passes that read the payload of record after
// record go through here.
class PayloadLookups {
 public:
  static constexpr std::size_t kBlock = 512;

  explicit PayloadLookups(const PayloadMap& map) : map_(map) {}

  bool full() const noexcept { return count_ == kBlock; }

  // Asks for the payload of `id` on behalf of `slot` (any number the caller
  // chooses); at most kBlock requests between two runs.
  void add(std::size_t slot, const CompactId& id) {
    if (map_.empty()) return;
    const PayloadBytes* found = map_.get(id);
    if (found == nullptr) return;
    found->prefetch();
    requests_[count_++] = Request{slot, found};
  }

  // Calls found(slot, bytes) for every id that was found, then forgets the requests.
  template <class Found>
  void run(Found found) {
    for (std::size_t i = 0; i < count_; ++i) {
      const Request& r = requests_[i];
      if (!r.bytes->empty()) __builtin_prefetch(r.bytes->data());
      found(r.slot, *r.bytes);
    }
    count_ = 0;
  }

 private:
  struct Request {
    std::size_t slot = 0;
    const PayloadBytes* bytes = nullptr;
  };
  const PayloadMap& map_;
  std::array<Request, kBlock> requests_;
  std::size_t count_ = 0;
};

}  // namespace quillon
