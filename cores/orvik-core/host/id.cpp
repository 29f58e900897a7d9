#include "orvik-core/host/id.h"

namespace orvik {

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t fnv1a(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}

uint64_t fnv1a_u64(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (i * 8)) & 0xFF;
    h *= kFnvPrime;
  }
  return h;
}

// Spreads the bits so that neighbouring inputs give unrelated identifiers.
uint64_t finish(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h == 0 ? 1 : h;  // 0 is reserved for "none"
}

// Each kind of salt is tagged so that, say, the text "1" and the index 1
// never give the same child.
constexpr unsigned char kTextTag = 0x54;
constexpr unsigned char kIndexTag = 0x49;
constexpr unsigned char kIdTag = 0x44;

}  // namespace

Id Id::from_text(std::string_view text) { return Id(finish(fnv1a(kFnvOffset, text))); }

Id Id::with(std::string_view salt) const {
  uint64_t h = fnv1a_u64(kFnvOffset, value_);
  h = fnv1a(h, std::string_view(reinterpret_cast<const char*>(&kTextTag), 1));
  return Id(finish(fnv1a(h, salt)));
}

Id Id::with(uint64_t index) const {
  uint64_t h = fnv1a_u64(kFnvOffset, value_);
  h = fnv1a(h, std::string_view(reinterpret_cast<const char*>(&kIndexTag), 1));
  return Id(finish(fnv1a_u64(h, index)));
}

Id Id::with(Id other) const {
  uint64_t h = fnv1a_u64(kFnvOffset, value_);
  h = fnv1a(h, std::string_view(reinterpret_cast<const char*>(&kIdTag), 1));
  return Id(finish(fnv1a_u64(h, other.value_)));
}

uint32_t Id::imgui_id() const {
  const uint32_t v = static_cast<uint32_t>(value_ ^ (value_ >> 32));
  return v == 0 ? 1u : v;
}

}  // namespace orvik
