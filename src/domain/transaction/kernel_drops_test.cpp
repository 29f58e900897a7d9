#include "domain/transaction/kernel_drops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>

#include <fmt/format.h>

#include "domain/testing/urb_script.h"
#include "domain/transaction/pairing.h"

namespace quillon {
namespace {

using testing::UrbScript;

constexpr auto kBulk = UsbTransferType::Bulk;
constexpr auto kControl = UsbTransferType::Control;
constexpr auto kInterrupt = UsbTransferType::Interrupt;

constexpr std::uint64_t kAnywhere = std::numeric_limits<std::uint64_t>::max();

// The seq of the rows that read LOST once `script` is marked with the last
// drop point `through`, after `dropped` events were dropped.
std::vector<std::uint64_t> lost_rows(const UrbScript& script, std::optional<std::uint64_t> through,
                                     std::uint64_t dropped = 100) {
  ChunkedList<TransactionRow> rows = build_transaction_index(script.events, {});
  // The cases name packets by their numbers, counted from 1: the drop lies
  // at the place of the packet before it.
  std::optional<std::uint64_t> place = through;
  if (through && *through != kAnywhere) {
    place = *through == 0 ? std::nullopt : std::optional<std::uint64_t>(*through - 1);
  }
  mark_lost_completions(rows, script.events, place, dropped);
  std::vector<std::uint64_t> seqs;
  for (const TransactionRow& row : rows) {
    if (reads_lost(row)) seqs.push_back(row.seq);
  }
  return seqs;
}

// A submission reads LOST only where its completion must have come before
// something the capture saw (a later transfer of its pipe completing, or its
// URB submitted again) and the kernel dropped events after it. Packets are
// numbered from 1; the last drop is placed after the packet `through`.
TEST(KernelDrops, ASubmissionLostItsCompletionOnlyWhereTheCaptureShowsIt) {
  struct Case {
    const char* name;
    void (*build)(UrbScript&);
    std::uint64_t through;
    std::vector<std::uint64_t> lost;  // row seqs
  };
  const Case cases[] = {
      {"a later transfer of the pipe completes after the gap",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("b", 20, kBulk, 0x81, 0);
       },
       2,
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
       3,
       {}},
      {"its URB is submitted again after the gap",
       [](UrbScript& s) {
         s.submit("k", 0, kInterrupt, 0x81);
         s.submit("k", 10, kInterrupt, 0x81);
       },
       1,
       {1}},
      {"the last drop came before it: its completion went some other way (a capture paused meanwhile)",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("b", 20, kBulk, 0x81, 0);
       },
       0,
       {}},
      {"a control pipe carries both directions",
       [](UrbScript& s) {
         s.submit("a", 0, kControl, 0x00);
         s.submit("b", 10, kControl, 0x80);
         s.complete("b", 20, kControl, 0x80, 0);
       },
       1,
       {1}},
      {"IN and OUT of one endpoint number are two pipes",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x01);
         s.complete("b", 20, kBulk, 0x01, 0);
       },
       1,
       {}},
      {"a transfer submitted before it completing says nothing of it",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("a", 20, kBulk, 0x81, 0);
       },
       2,
       {}},
      {"several waiting before the completion all lost theirs; a later one waits",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.submit("c", 20, kBulk, 0x81);
         s.complete("c", 30, kBulk, 0x81, 0);
         s.submit("d", 40, kBulk, 0x81);
       },
       3,
       {1, 2}},
      {"a completion that did come is no loss",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("b", 20, kBulk, 0x81, 0);
         s.complete("a", 30, kBulk, 0x81, 0);  // a pipe that completes out of order
       },
       2,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrbScript script;
    c.build(script);
    EXPECT_EQ(lost_rows(script, c.through), c.lost);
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
  EXPECT_EQ(lost_rows(other_device, kAnywhere), std::vector<std::uint64_t>{});

  UrbScript copies;
  copies.submit("k", 0, kInterrupt, 0x81);
  copies.submit("k", 0, kInterrupt, 0x81).usbmonHeader.set_interface(1);
  EXPECT_EQ(lost_rows(copies, kAnywhere), std::vector<std::uint64_t>{});

  UrbScript evidence;
  evidence.submit("a", 0, kBulk, 0x81);
  evidence.submit("b", 10, kBulk, 0x81);
  evidence.complete("b", 20, kBulk, 0x81, 0);
  evidence.submit("k", 30, kInterrupt, 0x83);
  EXPECT_EQ(lost_rows(evidence, kAnywhere), std::vector<std::uint64_t>{1});
  EXPECT_EQ(lost_rows(evidence, std::nullopt), std::vector<std::uint64_t>{});  // nothing dropped
}

// One dropped event hides one completion at most: the rows that lost theirs
// are named LOST only while they are no more than the events dropped. Beyond
// that none is named, and the drop statement says how many rows the drops
// may have cost.
TEST(KernelDrops, NoMoreRowsReadLostThanEventsWereDropped) {
  // Three bulk IN transfers whose completions a later one's shows had come.
  UrbScript script;
  for (const char* urb : {"a", "b", "c", "d"}) script.submit(urb, 0, kBulk, 0x81);
  script.complete("d", 10, kBulk, 0x81, 0);
  const struct {
    std::uint64_t dropped;
    std::vector<std::uint64_t> lost;
    std::string said;
  } cases[] = {
      {1000, {1, 2, 3}, ""},
      {3, {1, 2, 3}, ""},
      {2, {}, "Up to 2 of the 3 transfers whose completion went missing lost it to the drops; the capture does "
              "not tell which"},
      {1, {}, "Up to 1 of the 3 transfers whose completion went missing lost it to the drops; the capture does "
              "not tell which"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped);
    ChunkedList<TransactionRow> rows = build_transaction_index(script.events, {});
    mark_lost_completions(rows, script.events, kAnywhere, c.dropped);
    std::vector<std::uint64_t> lost;
    std::size_t unnamed = 0;
    for (const TransactionRow& row : rows) {
      if (reads_lost(row)) lost.push_back(row.seq);
      unnamed += row.completionMaybeLost;
    }
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(unnamed, c.lost.empty() ? 3u : 0u);
    EXPECT_EQ(describe_unnamed_lost(c.dropped, rows), c.said);
    const std::string events = c.dropped == 1 ? "event" : "events";
    EXPECT_EQ(describe_dropped_events(c.dropped, rows),
              fmt::format("The kernel dropped {} USB {} during this capture{}", c.dropped, events,
                          c.said.empty() ? "" : ". " + c.said));
  }

  // Batch by batch: the names follow the count of rows and of drops as they
  // grow, and a row that completes after all leaves the count.
  ChunkedList<TransactionRow> rows = build_transaction_index(script.events, {});
  const auto reads = [&] {
    std::string out;
    for (const TransactionRow& row : rows) out += reads_lost(row) ? 'L' : row.completionMaybeLost ? 'M' : '.';
    return out;
  };
  // Submissions are given by their records' places.
  RecordOrder order;
  order.extend(script.events);
  LostCompletionRows taken;
  taken.add(rows, script.events, order, {0, 1}, 2);
  EXPECT_EQ(reads(), "LL..");
  taken.add(rows, script.events, order, {2}, 2);
  EXPECT_EQ(reads(), "MMM.");
  taken.add(rows, script.events, order, {}, 3);  // the kernel tells of another drop
  EXPECT_EQ(reads(), "LLL.");
  taken.add(rows, script.events, order, {3}, 3);  // a row with its completion is no loss
  EXPECT_EQ(reads(), "LLL.");
  UrbScript more = script;
  more.submit("e", 20, kBulk, 0x81);
  more.submit("f", 20, kBulk, 0x81);
  rows = build_transaction_index(more.events, {});
  order.extend(more.events);
  taken.clear();
  taken.add(rows, more.events, order, {0, 1, 2, 5, 6}, 4);
  EXPECT_EQ(reads(), "MMM.MM");
  rows.edit(0).completePacketId = CompactId("packet-9");  // came after all
  rows.edit(0).status = 0;
  taken.completed(rows, 0);
  taken.add(rows, more.events, order, {}, 4);
  EXPECT_EQ(reads(), ".LL.LL");
}

// Windows captures miss completions with no drop at all: the stack hands a
// request's IRP on to the next request unrecorded, and a bulk OUT transfer
// is recorded only as it is sent. A missing completion there is no loss;
// the same records from Linux are.
TEST(KernelDrops, AWindowsCaptureMissingACompletionLostNothing) {
  const auto shapes = [](const char* key) {
    std::vector<UrbScript> scripts(2);
    // A Device Qualifier request left unanswered, its IRP handed to the next
    // request at once.
    UrbScript& control = scripts[0];
    control.submit("84bca718", 0, kControl, 0x80);
    control.submit("84bca718", 0, kControl, 0x80);
    control.complete("84bca718", 10, kControl, 0x80, 0);
    // Bulk-only mass storage: the command's IRP carries the data and the
    // status, then the next command.
    UrbScript& storage = scripts[1];
    for (int command = 0; command < 3; ++command) {
      storage.submit("4cb3b3b0", command * 100, kBulk, 0x02);
      storage.complete("4cb3b3b0", command * 100 + 10, kBulk, 0x82, 0);
      storage.complete("4cb3b3b0", command * 100 + 20, kBulk, 0x82, 0);
    }
    for (UrbScript& script : scripts) {
      for (PreviewedTransfer& record : script.events) record.transfer.deviceKey = key;
    }
    return scripts;
  };
  for (const UrbScript& script : shapes("windows:1:3")) EXPECT_EQ(lost_rows(script, kAnywhere), std::vector<std::uint64_t>{});
  const std::vector<UrbScript> linux_shapes = shapes("linux:1:3");
  EXPECT_EQ(lost_rows(linux_shapes[0], kAnywhere), std::vector<std::uint64_t>{1});
  EXPECT_EQ(lost_rows(linux_shapes[1], kAnywhere), (std::vector<std::uint64_t>{1, 4}));
}

// The kernel tells of a drop after the records before it: a submission whose
// completion had to come waits for a drop after it, in a later batch; one
// that completes after all (a pipe that completes out of order) lost nothing.
TEST(KernelDrops, ADropToldLaterStillCountsForTheSubmissionsBeforeIt) {
  UrbScript first;
  first.submit("a", 0, kBulk, 0x81);
  first.submit("b", 10, kBulk, 0x81);
  first.submit("c", 20, kBulk, 0x81);
  first.complete("c", 30, kBulk, 0x81, 0);
  UrbScript second;
  second.numberBase = first.events.size();
  second.complete("b", 40, kBulk, 0x81, 0);
  // Records by their places: the drop after the third.
  LostCompletionWatch watch;
  std::vector<std::uint64_t> lost;
  watch.follow(first.events, 0, std::nullopt, lost);
  EXPECT_TRUE(lost.empty());
  watch.follow(second.events, first.events.size(), 2, lost);
  EXPECT_EQ(lost, std::vector<std::uint64_t>{0});
  watch.follow({}, first.events.size() + second.events.size(), 4, lost);
  EXPECT_EQ(lost, std::vector<std::uint64_t>{0});
}

std::vector<std::uint64_t> sorted(std::vector<std::uint64_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// What the watch must find, by a plain walk of every pipe's waiting list
// (one device on one capture interface): the places of the submissions,
// with the last drop after the record at place `through`.
std::vector<std::uint64_t> lost_by_plain_walk(const UrbScript& script, std::uint64_t through) {
  struct Waiting {
    std::uint64_t submitted = 0;
    std::string urb;
  };
  std::map<std::uint8_t, std::vector<Waiting>> pipes;
  std::vector<std::pair<std::uint8_t, Waiting>> held;  // judged, submitted after the drop
  std::map<std::pair<std::uint8_t, std::string>, std::uint64_t> latest;  // submission of each URB
  std::vector<std::uint64_t> lost;
  const auto judge = [&](std::uint8_t pipe, const Waiting& w) {
    if (w.submitted <= through) {
      lost.push_back(w.submitted);
    } else {
      held.emplace_back(pipe, w);
    }
  };
  for (std::size_t place = 0; place < script.events.size(); ++place) {
    const UsbTransfer& t = script.events[place].transfer;
    const std::uint8_t pipe = t.transferType == kControl ? t.endpoint & 0x0F : t.endpoint;
    const std::string urb = t.urbId.str();
    std::vector<Waiting>& waiting = pipes[pipe];
    const auto same = [&](const Waiting& w) { return w.urb == urb; };
    if (t.eventType == kEventCallback) {
      const auto own = std::find_if(waiting.rbegin(), waiting.rend(), same);
      if (own != waiting.rend()) {
        const auto done = std::prev(own.base());
        for (auto w = waiting.begin(); w != done; ++w) judge(pipe, *w);
        waiting.erase(waiting.begin(), std::next(done));
      } else {
        // A completion that came after all is its URB's latest submission's.
        const std::uint64_t latest_submitted = latest[{pipe, urb}];
        const auto late = std::find_if(held.begin(), held.end(), [&](const auto& h) {
          return h.first == pipe && h.second.urb == urb && h.second.submitted == latest_submitted;
        });
        if (late != held.end()) held.erase(late);
      }
      continue;
    }
    const auto again = std::find_if(waiting.begin(), waiting.end(), same);
    if (again != waiting.end()) {
      judge(pipe, *again);
      waiting.erase(again);
    }
    waiting.push_back(Waiting{place, urb});
    latest[{pipe, urb}] = waiting.back().submitted;
  }
  return sorted(lost);
}

// Followed batch by batch, with only the gaps told so far, the watch finds
// what one pass over the whole capture finds, and that is what a plain walk
// of the waiting lists finds.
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
    for (int i = 0; i < 2000; ++i) {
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
    // Drops told now and then, the last well before the end: later
    // submissions lose nothing. Each the place of the last record before it.
    std::vector<std::uint64_t> points;
    for (std::uint64_t n = 0; n < script.events.size() * 3 / 4; ++n) {
      if (rng() % 40 == 0) points.push_back(n);
    }
    ASSERT_FALSE(points.empty());
    std::vector<std::uint64_t> whole;
    LostCompletionWatch one_pass;
    one_pass.follow(script.events, 0, points.back(), whole);
    EXPECT_EQ(sorted(whole), lost_by_plain_walk(script, points.back()));

    std::vector<std::uint64_t> batched;
    LostCompletionWatch watch;
    std::size_t at = 0;
    while (at < script.events.size()) {
      const std::size_t count = std::min<std::size_t>(1 + rng() % 50, script.events.size() - at);
      const std::uint64_t last = at + count - 1;  // the batch's last record
      std::optional<std::uint64_t> told;
      for (const std::uint64_t p : points) {
        if (p <= last) told = p;
      }
      watch.follow(ChunkedSpan<PreviewedTransfer>(script.events).subspan(at, count), at, told, batched);
      at += count;
    }
    // What the rows show: a submission completed after all is no loss.
    ChunkedList<TransactionRow> rows = build_transaction_index(script.events, {});
    RecordOrder order;
    order.extend(script.events);
    const auto shown = [&](std::vector<std::uint64_t> lost) {
      ChunkedList<TransactionRow> marked = rows;
      LostCompletionRows taken;
      taken.add(marked, script.events, order, std::move(lost), kAnywhere);
      std::vector<std::uint64_t> seqs;
      for (const TransactionRow& row : marked) {
        if (reads_lost(row)) seqs.push_back(row.seq);
      }
      return seqs;
    };
    EXPECT_EQ(shown(batched), shown(whole));
    EXPECT_FALSE(shown(whole).empty());
  }
}

// Where a session's capture last lost events: nowhere without a count; the
// place a session keeps in its metadata; anywhere for a file that only
// counts them.
TEST(KernelDrops, TheLastDropComesFromTheSession) {
  SessionView view;
  view.metadata[std::string(kKernelDropPlacesKey)] = "3:10,17:40";
  EXPECT_EQ(lost_completions_through(view), std::nullopt);
  view.statistics.droppedEvents = 40;
  EXPECT_EQ(lost_completions_through(view), 17u);
  view.metadata[std::string(kKernelDropPlacesKey)] = "17 x:40";
  EXPECT_EQ(lost_completions_through(view), kAnywhere);
  view.metadata.erase(std::string(kKernelDropPlacesKey));
  EXPECT_EQ(lost_completions_through(view), kAnywhere);
}

}  // namespace
}  // namespace quillon
