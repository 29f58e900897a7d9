/*
 * Exercises the queue-backed live event sink against a real bounded queue that holds two events,
 * so the third send already meets a full one. The tests play the GUI by hand: they drain the queue
 * or close its receiving end, then check what was merged, counted as dropped or sent ahead of a
 * state event. Where a send or the sink's destructor has to wait, a second thread makes room or
 * carries the waiting send. The last tests call the merge function directly, without a queue.
 */
#include "backend/capture/live/live_event_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quillon {
namespace {

using namespace std::chrono_literals;

// The total is overwritten for each packet, so it ends as the last number given: {3, 4} yields a
// total of 4, as a running total would. With payload_bytes left at 0 the payload map stays empty.
LiveCaptureBatch batch_of(std::initializer_list<int> packets, std::size_t payload_bytes = 0) {
  LiveCaptureBatch b;
  for (int n : packets) {
    PreviewedTransfer t;
    t.transfer.id = "packet-" + std::to_string(n);
    b.transfers.push_back(t);
    // Keyed by transfer id, so two batches built for the same packet number collide when merged.
    if (payload_bytes) b.payloads[t.transfer.id] = PayloadBytes(payload_bytes, static_cast<std::uint8_t>(n));
    b.statistics.totalPackets = static_cast<std::uint64_t>(n);
  }
  return b;
}

std::vector<std::string> ids(const LiveCaptureBatch& b) {
  std::vector<std::string> out;
  for (const auto& t : b.transfers) out.push_back(t.transfer.id);
  return out;
}

struct SinkQueue : ::testing::Test {
  // Two sends fill it; the tests count on the third being kept back or waiting.
  std::shared_ptr<LiveEventQueue> queue = std::make_shared<LiveEventQueue>(2);
  int repaints = 0;
  // Runs on whichever thread delivers the event. The counter is a plain int, so read it only while
  // no other thread is sending.
  std::function<void()> repaint = [this] { ++repaints; };

  // Takes what is queued at this moment without waiting, and so also makes room for the sink's
  // next send.
  std::vector<LiveEvent> drain() {
    std::vector<LiveEvent> out;
    while (auto e = queue->try_pop()) out.push_back(std::move(*e));
    return out;
  }
};

TEST_F(SinkQueue, FullQueueKeepsBatchesAndSendsThemMergedWithTheNext) {
  QueueLiveEventSink sink(queue, repaint);
  LiveCaptureBatch first = batch_of({1});
  first.devices = std::vector<UsbDeviceSummary>{UsbDeviceSummary{}};
  sink.send_live_batch_event(std::move(first));
  sink.send_live_batch_event(batch_of({2}));
  sink.send_live_batch_event(batch_of({3, 4}));  // full: kept, and the call returns
  sink.send_live_batch_event(batch_of({5}));      // still full: merged with the kept one
  // Only the two batches that reached the queue asked for a repaint; the kept ones did not.
  EXPECT_EQ(repaints, 2);
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  // There is room again, but 6 does not overtake the kept batch: it joins 3, 4 and 5, and all four
  // leave as one event.
  sink.send_live_batch_event(batch_of({6}));
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  const auto& merged = std::get<LiveCaptureBatch>(events[0]);
  EXPECT_EQ(ids(merged), (std::vector<std::string>{"packet-3", "packet-4", "packet-5", "packet-6"}));
  EXPECT_EQ(merged.statistics.totalPackets, 6u);  // the newest running totals
  // The only device list went out with packet 1, and merging must not invent another.
  EXPECT_FALSE(merged.devices.has_value());
  EXPECT_EQ(merged.droppedBatches, 0u);
}

TEST_F(SinkQueue, KeptBatchGoesOutWhenTheBusIsIdleAndBeforeAState) {
  QueueLiveEventSink sink(queue, repaint);
  sink.send_live_batch_event(batch_of({1}));
  sink.send_live_batch_event(batch_of({2}));
  sink.send_live_batch_event(batch_of({3}));  // kept
  // A retry that finds no room must leave the kept batch whole; the next retry delivers it exactly
  // once.
  sink.retry_held_batch();                     // still full
  drain();
  sink.retry_held_batch();
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(ids(std::get<LiveCaptureBatch>(events[0])), std::vector<std::string>{"packet-3"});

  sink.send_live_batch_event(batch_of({4}));
  sink.send_live_batch_event(batch_of({5}));
  sink.send_live_batch_event(batch_of({6}));  // kept
  // Both pops are needed: the kept batch takes one freed place and the state the other.
  std::thread reader([this] {
    std::this_thread::sleep_for(20ms);
    queue->try_pop();  // the two batches that filled the queue
    queue->try_pop();
  });
  CaptureState stopped;
  stopped.status = CaptureStatus::Stopped;
  sink.send_live_state_event(stopped);  // waits for room: the kept batch first, then the state
  reader.join();
  events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(ids(std::get<LiveCaptureBatch>(events[0])), std::vector<std::string>{"packet-6"});
  EXPECT_EQ(std::get<LiveStateEvent>(events[1]).state.status, CaptureStatus::Stopped);
}

TEST_F(SinkQueue, BeyondTheMemoryBoundKeptEventsAreDroppedAndCounted) {
  // The third argument replaces the default bound on kept memory with 4096 bytes.
  QueueLiveEventSink sink(queue, repaint, 4096);
  sink.send_live_batch_event(batch_of({1}));
  sink.send_live_batch_event(batch_of({2}));
  sink.send_live_batch_event(batch_of({3}, 1000));  // kept: under the bound
  // 1000 bytes kept plus 4000 new ones pass 4096, so packets 3 and 4 both go and the count becomes
  // 2.
  sink.send_live_batch_event(batch_of({4}, 4000));  // over it: both dropped
  sink.send_live_batch_event(batch_of({5}));        // kept
  drain();
  // Delivery carries the count along: packets 5 and 6 arrive merged, reporting the two batches
  // lost before them.
  sink.send_live_batch_event(batch_of({6}));
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  const auto& b = std::get<LiveCaptureBatch>(events[0]);
  EXPECT_EQ(ids(b), (std::vector<std::string>{"packet-5", "packet-6"}));
  EXPECT_EQ(b.droppedBatches, 2u);
  EXPECT_TRUE(b.payloads.empty());
}

TEST_F(SinkQueue, ClosedReceiverCountsBatchesAndNeverBlocks) {
  // Held by pointer so that the test can destroy the sink and look at the queue afterwards.
  auto sink = std::make_unique<QueueLiveEventSink>(queue, repaint);
  sink->send_live_batch_event(batch_of({1}));
  queue->close_receiver();
  sink->send_live_batch_event(batch_of({2}));
  sink->send_live_batch_event(batch_of({3}));
  sink->send_live_state_event(CaptureState{});  // returns at once
  sink.reset();
  EXPECT_TRUE(queue->senders_closed());
  EXPECT_EQ(queue->size(), 0u);
}

TEST_F(SinkQueue, WaitingStateSendWakesWhenTheReceiverCloses) {
  QueueLiveEventSink sink(queue, repaint);
  sink.send_live_state_event(CaptureState{});
  sink.send_live_state_event(CaptureState{});
  // Two states already fill the queue, so this third send has to wait. The future is declared
  // after the sink and is destroyed first, which joins the sending thread while the sink still
  // exists.
  auto sent = std::async(std::launch::async, [&] { sink.send_live_state_event(CaptureState{}); });
  // Shows that the send really is waiting; without this, the ready check below would also pass for
  // a send that never blocked.
  EXPECT_EQ(sent.wait_for(30ms), std::future_status::timeout);
  queue->close_receiver();
  EXPECT_EQ(sent.wait_for(2s), std::future_status::ready);
}

TEST_F(SinkQueue, ClosingSendsTheKeptBatchFirst) {
  auto sink = std::make_unique<QueueLiveEventSink>(queue, repaint);
  sink->send_live_batch_event(batch_of({1}));
  sink->send_live_batch_event(batch_of({2}));
  sink->send_live_batch_event(batch_of({3}));  // kept
  std::thread reader([this] {
    std::this_thread::sleep_for(20ms);
    queue->try_pop();
  });
  // The destructor waits for room for packet 3, which the reader provides by taking packet 1.
  // Packets 2 and 3 remain.
  sink.reset();
  reader.join();
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(ids(std::get<LiveCaptureBatch>(events[1])), std::vector<std::string>{"packet-3"});
  EXPECT_TRUE(queue->senders_closed());
}

TEST(LiveBatchMerge, RepeatedPayloadIdTakesTheNewerBytes) {
  LiveCaptureBatch a = batch_of({1}, 2);
  LiveCaptureBatch b = batch_of({1}, 3);
  b.devices = std::vector<UsbDeviceSummary>{UsbDeviceSummary{}};
  merge_live_batches(a, std::move(b));
  EXPECT_EQ(a.payloads.at("packet-1").size(), 3u);
  EXPECT_TRUE(a.devices.has_value());
  // Transfers are appended without looking for repeated ids; only the payload map holds one entry
  // per id.
  EXPECT_EQ(a.transfers.size(), 2u);
}

// Each device list a batch carries is the whole list at its flush: merged
// batches carry the newest, with its disconnected keys.
TEST(LiveBatchMerge, TheNewerDeviceListHolds) {
  const auto listing = [](std::vector<std::string> keys, std::vector<std::string> gone) {
    LiveCaptureBatch batch;
    std::vector<UsbDeviceSummary> devices;
    for (std::string& key : keys) devices.emplace_back().key = std::move(key);
    batch.devices = std::move(devices);
    batch.disconnectedDevices = std::move(gone);
    return batch;
  };
  // An empty `devices` means the merged batch must carry no list at all, which differs from a list
  // with no entries.
  struct Case {
    const char* name;
    LiveCaptureBatch first;
    LiveCaptureBatch second;
    std::optional<std::size_t> devices;
    std::vector<std::string> gone;
  };
  const Case cases[] = {
      {"neither lists", LiveCaptureBatch{}, LiveCaptureBatch{}, std::nullopt, {}},
      {"the first lists", listing({"a"}, {}), LiveCaptureBatch{}, 1, {}},
      {"the second lists", LiveCaptureBatch{}, listing({"a", "b"}, {"a"}), 2, {"a"}},
      {"both list", listing({"a"}, {}), listing({"a", "b"}, {"a"}), 2, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so the merge works on copies.
    LiveCaptureBatch merged = c.first;
    merge_live_batches(merged, c.second);
    // Ends the test on a mismatch, so the dereference below is reached only when both sides hold a
    // list.
    ASSERT_EQ(merged.devices.has_value(), c.devices.has_value());
    if (c.devices) {
      EXPECT_EQ(merged.devices->size(), *c.devices);
    }
    EXPECT_EQ(merged.disconnectedDevices, c.gone);
  }
}

}  // namespace
}  // namespace quillon
