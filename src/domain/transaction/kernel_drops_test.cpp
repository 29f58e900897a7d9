#include "domain/transaction/kernel_drops.h"

#include <gtest/gtest.h>

#include <random>

#include "domain/testing/urb_script.h"
#include "domain/transaction/pairing.h"

namespace quillon {
namespace {

using testing::UrbScript;

constexpr auto kBulk = UsbTransferType::Bulk;
constexpr auto kControl = UsbTransferType::Control;
constexpr auto kInterrupt = UsbTransferType::Interrupt;

// The seq of the rows that read LOST once `script` is marked with `places`.
std::vector<std::uint64_t> lost_rows(const UrbScript& script, const KernelDropPlaces& places) {
  ChunkedList<TransactionRow> rows = build_transaction_index(script.events, {});
  mark_lost_completions(rows, script.events, places);
  std::vector<std::uint64_t> seqs;
  for (const TransactionRow& row : rows) {
    if (reads_lost(row)) seqs.push_back(row.seq);
  }
  return seqs;
}

KernelDropPlaces placed(std::vector<std::uint64_t> points) {
  KernelDropPlaces places = KernelDropPlaces::unplaced(12);
  places.placed = true;
  places.points = std::move(points);
  return places;
}

// A submission reads LOST only where its completion must have come before
// something the capture saw after a gap: a later transfer of its pipe
// completing, or its URB submitted again. Packets are numbered from 1; a drop
// point is the last packet read before the gap.
TEST(KernelDrops, ASubmissionLostItsCompletionOnlyWhereTheCaptureShowsIt) {
  struct Case {
    const char* name;
    void (*build)(UrbScript&);
    std::vector<std::uint64_t> points;
    std::vector<std::uint64_t> lost;  // row seqs
  };
  const Case cases[] = {
      {"a later transfer of the pipe completes after the gap",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("b", 20, kBulk, 0x81, 0);
       },
       {2},
       {1}},
      {"an idle interrupt IN waits across the gap while other pipes run",
       [](UrbScript& s) {
         s.submit("k", 0, kInterrupt, 0x81);
         s.submit("c", 10, kBulk, 0x02);
         s.complete("c", 20, kBulk, 0x02, 0);
         s.submit("d", 30, kBulk, 0x02);
         s.complete("d", 40, kBulk, 0x02, 0);
         s.submit("e", 50, kControl, 0x80);
         s.complete("e", 60, kControl, 0x80, 0);
       },
       {3},
       {}},
      {"its URB is submitted again after the gap",
       [](UrbScript& s) {
         s.submit("k", 0, kInterrupt, 0x81);
         s.submit("k", 10, kInterrupt, 0x81);
       },
       {1},
       {1}},
      {"the evidence came before the gap: the completion went some other way",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("b", 20, kBulk, 0x81, 0);
         s.submit("c", 30, kBulk, 0x81);
         s.complete("c", 40, kBulk, 0x81, 0);
       },
       {3},
       {}},
      {"a gap before the submission says nothing of it",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("b", 20, kBulk, 0x81, 0);
       },
       {0},
       {}},
      {"a control pipe carries both directions",
       [](UrbScript& s) {
         s.submit("a", 0, kControl, 0x00);
         s.submit("b", 10, kControl, 0x80);
         s.complete("b", 20, kControl, 0x80, 0);
       },
       {1},
       {1}},
      {"IN and OUT of one endpoint number are two pipes",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x01);
         s.complete("b", 20, kBulk, 0x01, 0);
       },
       {1},
       {}},
      {"a transfer submitted before it completing says nothing of it",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("a", 20, kBulk, 0x81, 0);
       },
       {2},
       {}},
      {"several waiting before the completion all lost theirs; a later one waits",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.submit("c", 20, kBulk, 0x81);
         s.complete("c", 30, kBulk, 0x81, 0);
         s.submit("d", 40, kBulk, 0x81);
       },
       {3},
       {1, 2}},
      {"a completion that did come is no loss",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("b", 20, kBulk, 0x81, 0);
         s.complete("a", 30, kBulk, 0x81, 0);  // a pipe that completes out of order
       },
       {2},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrbScript script;
    c.build(script);
    EXPECT_EQ(lost_rows(script, placed(c.points)), c.lost);
  }
}

// Another device's pipe, and the copy of a submission that a second capture
// interface recorded, are no evidence; without drops nothing is lost; a file
// that counts drops without placing them takes any evidence.
TEST(KernelDrops, PipesAreKeptApartAndUnplacedDropsTakeAnyEvidence) {
  UrbScript other_device;
  other_device.submit("a", 0, kBulk, 0x81);
  other_device.submit("b", 10, kBulk, 0x81).transfer.deviceKey = "linux:1:8";
  other_device.complete("b", 20, kBulk, 0x81, 0).transfer.deviceKey = "linux:1:8";
  EXPECT_EQ(lost_rows(other_device, placed({1})), std::vector<std::uint64_t>{});

  UrbScript copies;
  copies.submit("k", 0, kInterrupt, 0x81);
  copies.submit("k", 0, kInterrupt, 0x81).usbmonHeader.set_interface(1);
  EXPECT_EQ(lost_rows(copies, placed({2})), std::vector<std::uint64_t>{});

  UrbScript before_gap;
  before_gap.submit("a", 0, kBulk, 0x81);
  before_gap.submit("b", 10, kBulk, 0x81);
  before_gap.complete("b", 20, kBulk, 0x81, 0);
  before_gap.submit("k", 30, kInterrupt, 0x83);
  EXPECT_EQ(lost_rows(before_gap, placed({3})), std::vector<std::uint64_t>{});
  EXPECT_EQ(lost_rows(before_gap, KernelDropPlaces::unplaced(5)), std::vector<std::uint64_t>{1});
  EXPECT_EQ(lost_rows(before_gap, KernelDropPlaces::unplaced(0)), std::vector<std::uint64_t>{});  // nothing dropped
}

// Followed batch by batch, with only the gaps told so far, the watch finds
// what one pass over the whole capture finds.
TEST(KernelDrops, BatchByBatchEqualsTheWholeCapture) {
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    // Submissions and completions on three pipes, completions mostly in order.
    UrbScript script;
    const std::uint8_t endpoints[] = {0x81, 0x02, 0x83};
    std::vector<std::vector<std::string>> open(3);
    std::vector<std::vector<std::string>> unseen(3);  // completed without a record
    std::size_t next = 0;
    for (int i = 0; i < 600; ++i) {
      const std::size_t pipe = rng() % 3;
      const UsbTransferType type = pipe == 2 ? kInterrupt : kBulk;
      std::vector<std::string>& waiting = open[pipe];
      if (waiting.empty() || rng() % 2 == 0) {
        // Now and then a URB whose completion went unseen is submitted again.
        std::string urb = "u" + std::to_string(next++);
        if (!unseen[pipe].empty() && rng() % 4 == 0) {
          urb = unseen[pipe].back();
          unseen[pipe].pop_back();
        }
        script.submit(urb, i, type, endpoints[pipe]);
        waiting.push_back(std::move(urb));
      } else {
        const std::size_t which = rng() % 5 == 0 ? rng() % waiting.size() : 0;
        if (rng() % 6 != 0) {
          script.complete(waiting[which], i, type, endpoints[pipe], 0);
        } else {
          unseen[pipe].push_back(waiting[which]);
        }
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(which));
      }
    }
    std::vector<std::uint64_t> points;
    for (std::uint64_t n = 1; n <= script.events.size(); ++n) {
      if (rng() % 40 == 0) points.push_back(n);
    }
    std::vector<std::uint64_t> whole;
    LostCompletionWatch one_pass;
    one_pass.follow(script.events, std::span<const std::uint64_t>(points), whole);

    std::vector<std::uint64_t> batched;
    LostCompletionWatch watch;
    std::size_t at = 0;
    while (at < script.events.size()) {
      const std::size_t count = std::min<std::size_t>(1 + rng() % 50, script.events.size() - at);
      const std::uint64_t last = at + count;  // the batch's last packet number
      std::vector<std::uint64_t> told;
      for (const std::uint64_t p : points) {
        if (p <= last) told.push_back(p);
      }
      watch.follow(ChunkedSpan<PreviewedTransfer>(script.events).subspan(at, count),
                   std::span<const std::uint64_t>(told), batched);
      at += count;
    }
    EXPECT_EQ(batched, whole);
    EXPECT_FALSE(whole.empty());
  }
}

// The drop points a live session keeps in its metadata come back from it; a
// list that does not read whole places nothing.
TEST(KernelDrops, DropPointsComeBackFromTheMetadata) {
  SessionView view;
  view.statistics.droppedEvents = 40;
  std::string text;
  append_drop_points(text, std::vector<std::uint64_t>{0, 17});
  append_drop_points(text, std::vector<std::uint64_t>{4096});
  EXPECT_EQ(text, "0 17 4096");
  view.metadata[std::string(kKernelDropPointsKey)] = text;
  KernelDropPlaces places = kernel_drop_places(view);
  EXPECT_EQ(places.dropped, 40u);
  EXPECT_TRUE(places.placed);
  EXPECT_EQ(places.points, (std::vector<std::uint64_t>{0, 17, 4096}));

  for (const char* broken : {"17 x", "17  20", "20 17", "-1"}) {
    view.metadata[std::string(kKernelDropPointsKey)] = broken;
    places = kernel_drop_places(view);
    EXPECT_FALSE(places.placed) << broken;
    EXPECT_EQ(places.dropped, 40u) << broken;
  }
  view.metadata.erase(std::string(kKernelDropPointsKey));
  EXPECT_FALSE(kernel_drop_places(view).placed);  // a file that only counts
}

}  // namespace
}  // namespace quillon
