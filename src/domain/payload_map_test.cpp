#include "domain/payload_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quillon {
namespace {

PayloadBytes bytes_of(std::size_t i) { return PayloadBytes(1 + i % 7, static_cast<std::uint8_t>(i)); }

// What the map holds, read through iteration only.
std::map<std::string, std::vector<std::uint8_t>> contents(const PayloadMap& map) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& [id, bytes] : map) {
    EXPECT_TRUE(out.emplace(id, std::vector<std::uint8_t>(bytes.begin(), bytes.end())).second) << id << " seen twice";
  }
  return out;
}

TEST(PacketNumber, OnlyTheSessionsOwnFormIsNumbered) {
  const struct {
    std::string_view id;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"packet-0", 0},          {"packet-7", 7},         {"packet-4096", 4096},  {"packet-268435455", 268435455},
      {"packet-268435456", {}},  // beyond the indexed range: kept by its text
      {"packet-", {}},          {"packet-07", {}},       {"packet-00", {}},      {"packet--1", {}},
      {"packet-1a", {}},        {"packet-+1", {}},       {"Packet-1", {}},       {"packet-1 ", {}},
      {"packet-99999999999999999999", {}},               {"p1", {}},             {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(indexed_packet_number(c.id), c.number);
    if (c.number) EXPECT_EQ(packet_id_number(c.id), c.number);
    if (c.number) {
      EXPECT_EQ(packet_id_text(*c.number), c.id);
    }
  }
}

TEST(PacketNumber, EveryNumberWithinSixtyFourBitsSpelledAsTheSessionDoes) {
  EXPECT_EQ(packet_id_number("packet-268435456"), 268435456u);
  EXPECT_EQ(packet_id_number("packet-18446744073709551615"), ~std::uint64_t{0});
  EXPECT_EQ(packet_id_number("packet-18446744073709551616"), std::nullopt);
  EXPECT_EQ(packet_id_number("packet-99999999999999999999"), std::nullopt);
  EXPECT_EQ(packet_id_number("packet-184467440737095516160"), std::nullopt);
  for (const char* id : {"packet-07", "packet-+7", "packet--7", "pkt-7", "packet-", "packet-7x"}) {
    EXPECT_EQ(packet_id_number(id), std::nullopt) << id;
  }
  EXPECT_EQ(packet_id_text(~std::uint64_t{0}), "packet-18446744073709551615");
}

TEST(PayloadMap, LooksUpByTextAndNumberAndIteratesEveryEntryOnce) {
  PayloadMap map;
  std::map<std::string, std::vector<std::uint8_t>> expected;
  const auto add = [&](const std::string& id, PayloadBytes bytes) {
    expected[id] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    map.insert_or_assign(id, std::move(bytes));
  };
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, kChunkSize - 1, kChunkSize,
                        5 * kChunkSize + 3}) {
    add(packet_id_text(n), bytes_of(n));
  }
  // Ids of other forms, among them some that only look numbered.
  for (const char* id : {"p1", "packet-07", "packet-", "session-0001-packet-9", "packet-268435456"}) {
    add(id, bytes_of(std::string_view(id).size()));
  }
  add("packet-9", {});  // present with no bytes is not absent

  EXPECT_EQ(map.size(), expected.size());
  EXPECT_EQ(contents(map), expected);
  for (const auto& [id, bytes] : expected) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(map.contains(id));
    EXPECT_EQ(map.count(id), 1u);
    EXPECT_EQ(map.at(id), bytes);
    const auto it = map.find(id);
    ASSERT_NE(it, map.end());
    EXPECT_EQ(it->first, id);
    EXPECT_EQ(it->second, bytes);
    if (const auto number = indexed_packet_number(id)) {
      ASSERT_NE(map.get(*number), nullptr);
      EXPECT_EQ(*map.get(*number), bytes);
    }
  }
  EXPECT_TRUE(map.at("packet-9").empty());
  EXPECT_EQ(*map.get(268435456), bytes_of(16));  // a number past the slots finds its text
  for (const char* absent : {"packet-2", "packet-7", "packet-4097", "packet-99999", "p2", "packet-007"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(map.contains(absent));
    EXPECT_EQ(map.find(absent), map.end());
    EXPECT_EQ(map.get(absent), nullptr);
    EXPECT_THROW((void)map.at(absent), std::out_of_range);
  }

  // emplace keeps what is there, insert_or_assign and operator[] replace it.
  EXPECT_FALSE(map.emplace("packet-1", PayloadBytes{9}).second);
  EXPECT_FALSE(map.emplace("p1", PayloadBytes{9}).second);
  EXPECT_EQ(map.at("packet-1"), bytes_of(1));
  EXPECT_TRUE(map.emplace("packet-2", PayloadBytes{9}).second);
  map["packet-2"] = PayloadBytes{8};
  map["p1"] = PayloadBytes{8};
  EXPECT_EQ(map.at("packet-2"), (PayloadBytes{8}));
  EXPECT_EQ(map.at("p1"), (PayloadBytes{8}));
  EXPECT_EQ(map.erase("packet-2") + map.erase("p1") + map.erase("packet-2"), 2u);
  EXPECT_EQ(map.size(), expected.size() - 1);

  // Maps with the same entries are equal however they were built.
  PayloadMap same;
  for (const auto& [id, bytes] : expected) {
    if (id != "p1") same.emplace(id, PayloadBytes(bytes));
  }
  EXPECT_EQ(map, same);
  same.insert_or_assign("packet-0", PayloadBytes{42});
  EXPECT_NE(map, same);
  EXPECT_EQ(PayloadMap(), PayloadMap{});
  EXPECT_EQ(PayloadMap().begin(), PayloadMap().end());
}

TEST(PayloadMap, ACopySharesChunksAndKeepsWhatItHeldWhateverTheOriginalDoes) {
  PayloadMap original;
  for (std::size_t n = 0; n < 3 * kChunkSize; n += 2) original.insert_or_assign(n, bytes_of(n));
  original["odd id"] = PayloadBytes{1, 2};
  const PayloadMap copy = original;
  const auto before = contents(copy);
  for (std::size_t n = 0; n < 3 * kChunkSize; n += kChunkSize) EXPECT_TRUE(copy.shares_chunk_with(original, n));
  EXPECT_EQ(copy.at("packet-2").data(), original.at("packet-2").data());  // the bytes themselves are not copied

  // Changing, adding and removing, in a shared chunk and past the copy's end.
  original["packet-2"] = PayloadBytes{7};
  original.insert_or_assign(kChunkSize + 1, PayloadBytes{7});
  original.insert_or_assign(10 * kChunkSize, PayloadBytes{7});
  original.erase("packet-4");
  original["odd id"] = PayloadBytes{7};
  original["another odd id"] = PayloadBytes{7};
  EXPECT_EQ(contents(copy), before);
  EXPECT_EQ(copy.size(), before.size());
  EXPECT_FALSE(copy.shares_chunk_with(original, 0));
  EXPECT_TRUE(copy.shares_chunk_with(original, 2 * kChunkSize));  // untouched: still shared

  // And the other way round: the original does not see the copy's changes.
  PayloadMap second = original;
  const auto original_now = contents(original);
  second.insert_or_assign(2 * kChunkSize, PayloadBytes{1});
  second.assign_all(copy);
  EXPECT_EQ(contents(original), original_now);
  EXPECT_EQ(second.at("packet-2"), copy.at("packet-2"));  // assign_all: the given map's value wins
  EXPECT_EQ(second.at("packet-" + std::to_string(10 * kChunkSize)), (PayloadBytes{7}));
}

// A save's copy is read on the writer's thread while the GUI thread goes on
// adding to and changing the model's map.
TEST(PayloadMap, ACopyReadOnAnotherThreadWhileTheOriginalChanges) {
  PayloadMap original;
  for (std::size_t n = 0; n < 4 * kChunkSize; ++n) original.insert_or_assign(n, bytes_of(n));
  const PayloadMap copy = original;
  std::size_t total = 0;
  std::thread reader([&] {
    for (int pass = 0; pass < 4; ++pass) {
      for (const auto& [id, bytes] : copy) total += bytes.size();
    }
  });
  for (std::size_t n = 0; n < 8 * kChunkSize; n += 3) original.insert_or_assign(n, PayloadBytes{1});
  reader.join();
  std::size_t expected = 0;
  for (std::size_t n = 0; n < 4 * kChunkSize; ++n) expected += bytes_of(n).size();
  EXPECT_EQ(total, 4 * expected);
}

// Numbers past the array, spread thinly or falling, and ids of other forms:
// the map answers as a map of texts would, and its array slots follow the
// entries, not the spread of the numbers. Dense numbers, in any order, end
// in the array, however their run begins.
TEST(PayloadMap, MemoryFollowsTheEntriesWhateverTheIds) {
  constexpr std::size_t kCount = 3000;
  std::uint64_t state = 88172645463325252ULL;
  const auto random = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const struct {
    const char* what;
    std::function<std::string(std::size_t)> id;
    bool dense;
  } cases[] = {
      {"dense from zero", [](std::size_t i) { return packet_id_text(i); }, true},
      {"dense from a million", [](std::size_t i) { return packet_id_text(1'000'000 + i); }, true},
      {"dense, falling", [](std::size_t i) { return packet_id_text(900'000 - i); }, true},
      {"dense, shuffled", [](std::size_t i) { return packet_id_text((i * 7919) % kCount); }, true},
      {"random below the array's end", [&](std::size_t) { return packet_id_text(random() % kMaxIndexedPacket); }, false},
      {"falling far apart", [](std::size_t i) { return packet_id_text((kCount - i) * 70'000); }, false},
      {"rising a chunk and one apart", [](std::size_t i) { return packet_id_text(i * (kChunkSize + 1)); }, false},
      {"past the array", [](std::size_t i) { return packet_id_text(1'000'000'000'000'000ULL + i); }, false},
      {"near 2^64", [](std::size_t i) { return packet_id_text(~std::uint64_t{0} - i); }, false},
      {"past 64 bits", [](std::size_t i) { return "packet-184467440737095516160" + std::to_string(i); }, false},
      {"another prefix", [](std::size_t i) { return "pkt-" + std::to_string(i); }, false},
      {"a leading zero", [](std::size_t i) { return "packet-0" + std::to_string(i); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PayloadMap map;
    std::map<std::string, std::vector<std::uint8_t>> expected;
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::string id = c.id(i);
      PayloadBytes bytes = bytes_of(i);
      expected[id] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
      EXPECT_EQ(map.insert_or_assign(id, std::move(bytes)).first->first, id);
    }
    EXPECT_EQ(map.size(), expected.size());
    EXPECT_EQ(contents(map), expected);
    for (const auto& [id, bytes] : expected) {
      ASSERT_NE(map.get(id), nullptr) << id;
      EXPECT_EQ(*map.get(id), bytes);
      EXPECT_EQ(map.find(id)->first, id);
      if (const std::optional<std::uint64_t> number = packet_id_number(id)) EXPECT_EQ(map.get(*number), map.get(id));
      const CompactId compact(id);
      EXPECT_EQ(map.get(compact), map.get(id));
    }
    // A chunk beyond two is made only beside a well filled one, or while
    // the chunks hold fewer slots than twice the entries.
    EXPECT_LE(map.slot_count(), 2 * kChunkSize + 2 * kCount + (c.dense ? kChunkSize : 0));
    if (c.dense) EXPECT_LE(map.slot_count(), kCount + 2 * kChunkSize);

    // A copy keeps what it held while the original changes, and equals a
    // map of the same entries built another way.
    const PayloadMap copy = map;
    for (const auto& [id, bytes] : expected) map.insert_or_assign(id, PayloadBytes{1});
    map.erase(expected.begin()->first);
    EXPECT_EQ(contents(copy), expected);
    EXPECT_EQ(map.size(), expected.size() - 1);
    EXPECT_FALSE(map.contains(expected.begin()->first));
    PayloadMap rebuilt;
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) rebuilt.emplace(it->first, PayloadBytes(it->second));
    EXPECT_EQ(rebuilt, copy);
    EXPECT_NE(rebuilt, map);
  }
}

TEST(UsbmonIsoMap, ValuesChangedInPlaceAfterACopyLeaveTheCopyAlone) {
  UsbmonIsoMap original;
  original["packet-3"].assign(24, 0xEE);
  const UsbmonIsoMap copy = original;
  original["packet-3"].resize(8);
  EXPECT_EQ(copy.at("packet-3"), std::vector<std::uint8_t>(24, 0xEE));
  EXPECT_EQ(original.at("packet-3").size(), 8u);
}

}  // namespace
}  // namespace quillon
