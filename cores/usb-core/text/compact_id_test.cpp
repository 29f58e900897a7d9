#include "usb-core/text/compact_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace quillon {
namespace {

TEST(CompactId, EveryTextReadsBackAsItWasGiven) {
  // Numbered ids, near-misses that must stay texts, and plain texts.
  const std::vector<std::string> texts{"packet-0", "packet-7", "packet-999999", "payload-12", "tx-1",
                                       "packet-999999999999999999", "packet-1000000000000000000",
                                       "packet-07", "packet-", "packet-1a", "packet--1", "Packet-1", "tx-", "p1",
                                       "", "a much longer id than any buffer would hold inline", std::string("x\0y", 3)};
  for (const std::string& t : texts) {
    const CompactId id(t);
    EXPECT_EQ(id.str(), t);
    EXPECT_EQ(std::string(id), t);
    EXPECT_EQ(id.size(), t.size()) << t;
    EXPECT_EQ(id.empty(), t.empty());
    EXPECT_EQ(id, t);
    EXPECT_EQ(id, CompactId(t));
    std::ostringstream printed;
    printed << id;
    EXPECT_EQ(printed.str(), t);
    std::string appended = "<";
    id.append_to(appended);
    EXPECT_EQ(appended, "<" + t);
    EXPECT_EQ(std::hash<CompactId>{}(id), std::hash<std::string_view>{}(t));
  }
  EXPECT_EQ(sizeof(CompactId), 8u);
}

TEST(CompactId, NumberedFormEqualsTheParsedText) {
  EXPECT_EQ(CompactId::numbered(IdPrefix::Packet, 42), CompactId("packet-42"));
  EXPECT_EQ(CompactId::numbered(IdPrefix::Payload, 0).str(), "payload-0");
  EXPECT_EQ(CompactId::numbered(IdPrefix::Transaction, 3).str(), "tx-3");
  EXPECT_EQ(CompactId::numbered(IdPrefix::Packet, 1000000000000000000ULL).str(), "packet-1000000000000000000");
  EXPECT_EQ(CompactId("packet-42").number_of(IdPrefix::Packet), 42u);
  EXPECT_EQ(CompactId("packet-42").number_of(IdPrefix::Payload), std::nullopt);
  EXPECT_EQ(CompactId("packet-042").number_of(IdPrefix::Packet), std::nullopt);
  EXPECT_NE(CompactId("packet-42"), CompactId("payload-42"));
  EXPECT_NE(CompactId("packet-42"), CompactId("packet-042"));
}

TEST(CompactId, OrdersAsItsText) {
  std::vector<std::string> texts{"packet-9", "packet-10", "packet-1", "p", "payload-2", "tx-10", "tx-9", "", "zz"};
  std::vector<CompactId> ids(texts.begin(), texts.end());
  std::sort(texts.begin(), texts.end());
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ids[i], texts[i]);
  EXPECT_LT(CompactId("packet-10"), std::string("packet-9"));
  EXPECT_GT(CompactId("tx-2"), "tx-10");
}

TEST(CompactId, CopiesMovesAndAssignmentsKeepBothForms) {
  CompactId numbered("packet-5");
  CompactId text("note");
  CompactId copy = text;
  copy = numbered;
  EXPECT_EQ(copy, "packet-5");
  copy = text;
  EXPECT_EQ(copy, "note");
  CompactId moved = std::move(copy);
  EXPECT_EQ(moved, "note");
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is the empty text
  moved = std::move(numbered);
  EXPECT_EQ(moved, "packet-5");
  moved = moved;  // self-assignment keeps the text
  EXPECT_EQ(moved, "packet-5");
  text = text;
  EXPECT_EQ(text, "note");
  text = "tx-8";
  EXPECT_EQ(text.number_of(IdPrefix::Transaction), 8u);
  std::swap(text, moved);
  EXPECT_EQ(text, "packet-5");
  EXPECT_EQ(moved, "tx-8");
}

TEST(CompactId, TextCopiesMayBeDroppedOnOtherThreads) {
  const CompactId shared("device id text that sits on the heap");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        CompactId copy = shared;
        ASSERT_EQ(copy.size(), shared.size());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared, "device id text that sits on the heap");
}

}  // namespace
}  // namespace quillon
