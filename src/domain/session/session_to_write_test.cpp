#include "domain/testing/live_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"
#include "domain/session/trace_refresh.h"
#include "usb-core/decoder/transfer_payload.h"

namespace quillon {
namespace {

// Every whole-session step of any size runs on a thread of its own.
TraceRefreshRunner background_runner() { return TraceRefreshRunner({}, 0, PassSplit{.threads = 2, .chunk = 64}); }

SessionModel live_model(const std::vector<LiveCaptureBatch>& batches, std::size_t first, TraceRefreshRunner* runner) {
  SessionModel model = initial_session_state();
  model.trace_refresh.runner = runner;
  clear_session(model);
  model.source = SessionSource::live();
  model.snapshot.state.status = CaptureStatus::Running;
  for (std::size_t i = 0; i < first; ++i) ingest_live_batch(model, batches[i]);
  return model;
}

// Applies the background work as the following frames would.
void settle(SessionModel& model) {
  while (!session_work_settled(model)) {
    apply_trace_pass(model);
    apply_session_analysis(model);
  }
}

void expect_same_content(const SessionModel& model, const SessionModel& reference) {
  EXPECT_EQ(build_capture_session(model), build_capture_session(reference));
  EXPECT_EQ(model.trace.visibleRows.to_vector(), reference.trace.visibleRows.to_vector());
  EXPECT_EQ(model.trace.visibleRecords.to_vector(), reference.trace.visibleRecords.to_vector());
  EXPECT_EQ(model.preset_counts, reference.preset_counts);
}

TEST(SessionToWrite, IsTheSessionAsGivenOrAsTheModelHoldsIt) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(2, 20));
  const SessionToWrite given(session);
  EXPECT_EQ(given.get(), session);
  EXPECT_EQ(SessionToWrite().get(), CaptureSession{});
  SessionModel model = initial_session_state();
  load_capture_session(model, session, SessionSource::from_file("a.qtrace"));
  const SessionToWrite taken = session_to_write(model, "b.qtrace");
  CaptureSession named = build_capture_session(model);
  named.title = named.snapshot.metadata["title"] = "b.qtrace";
  EXPECT_EQ(taken.get(), named);
}

TEST(SessionToWrite, TakesTheBatchesHeldForAPassAndKeepsWhatWasAskedForWhileLaterOnesGoStraightIn) {
  const test_capture::Capture capture = test_capture::make_capture(5, 400);
  const auto batches = test_capture::cut_into_batches(capture, {250, 30, 1, 60, 100});
  ASSERT_GE(batches.size(), 5u);
  TraceRefreshRunner runner = background_runner();
  SessionModel model = live_model(batches, 1, &runner);
  SessionModel reference = live_model(batches, 1, nullptr);
  model.filter.text = reference.filter.text = "bulk";
  refresh_trace_view(model);
  refresh_trace_view(reference);
  settle(model);

  const SessionToWrite saved = session_to_write(model);
  const CaptureSession asked = build_capture_session(reference);
  // Nothing is left under way: a batch arriving now goes straight in, and the
  // session to write stays what the window showed when the user asked.
  EXPECT_TRUE(session_work_settled(model));
  ingest_live_batch(model, batches[1]);
  ingest_live_batch(reference, batches[1]);
  EXPECT_TRUE(model.trace_refresh.held_batches.empty());
  EXPECT_EQ(model.records, reference.records);
  EXPECT_EQ(saved.get(), asked);

  // A batch held for a pass under way is part of what an export takes.
  model.filter.text = reference.filter.text = "interrupt";
  refresh_trace_view(model);
  refresh_trace_view(reference);
  ASSERT_TRUE(trace_pass_pending(model));
  ingest_live_batch(model, batches[2]);
  ingest_live_batch(reference, batches[2]);
  EXPECT_EQ(model.trace_refresh.held_batches.size(), 1u);
  const SessionToWrite exported = session_to_write(model);
  EXPECT_TRUE(model.trace_refresh.held_batches.empty());
  EXPECT_EQ(exported.get(), build_capture_session(reference));
  EXPECT_EQ(saved.get(), asked);  // the earlier one is its own

  ingest_live_batch(model, batches[3]);
  ingest_live_batch(reference, batches[3]);
  settle(model);
  expect_same_content(model, reference);
  // Later batches go straight in.
  ingest_live_batch(model, batches[4]);
  ingest_live_batch(reference, batches[4]);
  expect_same_content(model, reference);
  EXPECT_EQ(saved.get(), asked);
}

// Records and rows are taken without a copy: the session to write shares
// the model's chunks, and the batches after it, which complete earlier rows,
// change only the model's own copies of the chunks they touch.
TEST(SessionToWrite, SharesTheModelsListsAndPayloadsAndKeepsWhatTheyHeld) {
  const test_capture::Capture capture = test_capture::make_capture(11, 6000);
  const auto batches = test_capture::cut_into_batches(capture, {9000, 3, 50, 700, 1});
  ASSERT_GE(batches.size(), 5u);
  {
    SessionModel model = live_model(batches, 1, nullptr);
    SessionModel reference = live_model(batches, 1, nullptr);
    ASSERT_GT(model.rows.size(), kChunkSize);

    const SessionToWrite saved = session_to_write(model);
    const CaptureSession asked = build_capture_session(reference);
    EXPECT_TRUE(saved.get().records.shares_chunk_with(model.records, 0));
    EXPECT_TRUE(saved.get().rows.shares_chunk_with(model.rows, kChunkSize));
    ASSERT_FALSE(model.snapshot.decodedEvents.empty());
    EXPECT_TRUE(saved.get().snapshot.decodedEvents.shares_chunk_with(model.snapshot.decodedEvents, 0));
    const std::optional<std::uint64_t> first_payload = indexed_packet_number(model.payloads.begin()->first);
    ASSERT_TRUE(first_payload);
    EXPECT_TRUE(saved.get().payloads.shares_chunk_with(model.payloads, *first_payload));
    ASSERT_FALSE(model.snapshot.descriptors.empty());
    EXPECT_TRUE(saved.get().snapshot.descriptors.shares_with(model.snapshot.descriptors));

    for (std::size_t i = 1; i < batches.size(); ++i) {
      ingest_live_batch(model, batches[i]);
      ingest_live_batch(reference, batches[i]);
    }
    // Later batches completed rows the saved session holds as still open.
    const CaptureSession& written = saved.get();
    EXPECT_FALSE(std::equal(written.rows.begin(), written.rows.end(), model.rows.begin()));
    EXPECT_EQ(written, asked);
    expect_same_content(model, reference);
    EXPECT_EQ(session_to_write(model).get(), build_capture_session(reference));
  }
}

// One device's traffic as a live capture hands it over: bulk and interrupt
// transfers, and (when asked) its configuration read first, which names the
// classes of those endpoints only then.
class DeviceTraffic {
 public:
  LiveCaptureBatch batch(std::size_t transactions, bool configuration) {
    LiveCaptureBatch batch;
    batch.sessionId = "live-copy-test";
    batch.startedAt = "2027-01-01T00:00:00.000Z";
    if (configuration) {
      static constexpr std::uint8_t kConfiguration[] = {
          0x09, 0x02, 39, 0, 2, 1, 0, 0x80, 50,  //
          0x09, 0x04, 0, 0, 2, 0x08, 0x06, 0x50, 0, 0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0,
          0x07, 0x05, 0x01, 0x02, 0x00, 0x02, 0,  //
          0x09, 0x04, 1, 0, 1, 0x03, 0x00, 0x00, 0, 0x07, 0x05, 0x83, 0x03, 8, 0, 10};
      add(batch, "ffff0000c0ffee00", false, UsbTransferType::Control, 0x80, {}).transfer.setup =
          UsbSetupPacket{0x80, 0x06, 0x0200, 0, sizeof kConfiguration};
      PreviewedTransfer& answer = add(batch, "ffff0000c0ffee00", true, UsbTransferType::Control, 0x80, kConfiguration);
      DecodedPayload decoded = decode_transfer_payload(answer.transfer, kConfiguration);
      for (UsbDescriptorNode& node : decoded.descriptors) batch.descriptors.push_back(std::move(node));
      for (DecodedEvent& event : decoded.events) batch.decodedEvents.push_back(std::move(event));
    }
    for (std::size_t i = 0; i < transactions; ++i) {
      const std::string urb = "ffff0001" + std::to_string(10000000 + urbs_++);
      const bool bulk = i % 2 == 0;
      const UsbTransferType type = bulk ? UsbTransferType::Bulk : UsbTransferType::Interrupt;
      std::vector<std::uint8_t> bytes;
      if (bulk) {
        // A mass-storage command block on the bulk OUT endpoint, then its data
        // on the IN one: a data phase only once the endpoints' class is known.
        std::vector<std::uint8_t> cbw = {'U', 'S', 'B', 'C', static_cast<std::uint8_t>(i), 0, 0, 0, 64, 0, 0, 0, 0x80, 0, 10, 0x28};
        cbw.resize(31);
        const std::string command = "ffff0002" + std::to_string(10000000 + urbs_++);
        add(batch, command, false, type, 0x01, cbw);
        add(batch, command, true, type, 0x01, {});
        bytes.assign(64, static_cast<std::uint8_t>(i));
      } else {
        bytes = {0, 0, static_cast<std::uint8_t>(4 + i % 20), 0, 0, 0, 0, 0};  // a key report
      }
      const std::uint8_t endpoint = bulk ? 0x81 : 0x83;
      add(batch, urb, false, type, endpoint, {});
      // Every third completion comes in the next batch, completing a row the session holds open.
      if (i % 3 == 2) {
        waiting_.push_back({urb, type, endpoint, bytes});
      } else {
        add(batch, urb, true, type, endpoint, bytes);
      }
      if (i == 0) {
        for (const Waiting& w : std::exchange(waiting_, {})) add(batch, w.urb, true, w.type, w.endpoint, w.bytes);
      }
    }
    for (PreviewedTransfer& record : batch.transfers) {
      const auto bytes = batch.payloads.find(record.transfer.id);
      DecodedPayload decoded = decode_transfer_payload(
          record.transfer, bytes == batch.payloads.end() ? ByteView() : ByteView(bytes->second.data(), bytes->second.size()));
      if (record.transfer.transferType == UsbTransferType::Control) continue;
      for (DecodedEvent& event : decoded.events) batch.decodedEvents.push_back(std::move(event));
    }
    std::stable_sort(batch.decodedEvents.begin(), batch.decodedEvents.end(), [](const DecodedEvent& a, const DecodedEvent& b) {
      return packet_number(a.packetId) < packet_number(b.packetId);
    });
    batch.statistics.totalPackets = events_;
    return batch;
  }

 private:
  struct Waiting {
    std::string urb;
    UsbTransferType type;
    std::uint8_t endpoint;
    std::vector<std::uint8_t> bytes;
  };

  PreviewedTransfer& add(LiveCaptureBatch& batch, const std::string& urb, bool completion, UsbTransferType type,
                         std::uint8_t endpoint, std::span<const std::uint8_t> bytes) {
    ++events_;
    PreviewedTransfer& record = testing::add_live_event(
        batch.transfers, events_,
        format_rfc3339_micros(1'800'000'000 + static_cast<std::int64_t>(events_ / 1000),
                              static_cast<std::int64_t>(events_ % 1000) * 100),
        urb, completion, type, endpoint, 31);
    UsbTransfer& t = record.transfer;
    if (!bytes.empty()) {
      t.actualLength = t.capturedLength = bytes.size();
      t.dataRef = "payload-" + std::to_string(events_);
      record.payloadPreviewHex = format_payload_hex_preview(bytes);
      record.payloadPreviewAscii = format_payload_ascii_preview(bytes);
      record.payloadPreviewLength = bytes.size();
      batch.payloads.emplace(t.id, PayloadBytes(bytes.begin(), bytes.end()));
    }
    return record;
  }

  std::uint64_t events_ = 0;
  std::uint64_t urbs_ = 0;
  std::vector<Waiting> waiting_;
};

// Between asking and writing, batches complete rows the session holds open,
// decode a device's earlier traffic again (its configuration came late) and
// add payloads: what is written is still the session as asked for.
TEST(SessionToWrite, LateClassesAndCompletionsLeaveTheSessionAsAskedFor) {
  for (const bool with_runner : {false, true}) {
    SCOPED_TRACE(with_runner ? "with background passes" : "all on this thread");
    DeviceTraffic traffic;
    std::vector<LiveCaptureBatch> batches;
    batches.push_back(traffic.batch(6000, false));  // more events than a chunk holds
    batches.push_back(traffic.batch(20, true));
    batches.push_back(traffic.batch(20, false));
    TraceRefreshRunner runner = background_runner();
    SessionModel model = live_model(batches, 1, with_runner ? &runner : nullptr);
    SessionModel reference = live_model(batches, 1, nullptr);
    ASSERT_GT(model.snapshot.decodedEvents.size(), kChunkSize);

    const SessionToWrite saved = session_to_write(model);
    const CaptureSession asked = build_capture_session(reference);
    for (std::size_t i = 1; i < batches.size(); ++i) {
      ingest_live_batch(model, batches[i]);
      ingest_live_batch(reference, batches[i]);
    }
    settle(model);
    // The late configuration changed events and rows the saved session holds.
    const ChunkedList<DecodedEvent>& now = reference.snapshot.decodedEvents;
    EXPECT_FALSE(std::equal(asked.snapshot.decodedEvents.begin(), asked.snapshot.decodedEvents.end(), now.begin()));
    EXPECT_FALSE(std::equal(asked.rows.begin(), asked.rows.end(), reference.rows.begin()));
    EXPECT_GT(reference.payloads.size(), asked.payloads.size());
    EXPECT_EQ(saved.get(), asked);
    expect_same_content(model, reference);
  }
}

TEST(SessionToWrite, ClearingOrLoadingLeavesTheSessionAsAskedFor) {
  const test_capture::Capture capture = test_capture::make_capture(7, 300);
  const auto batches = test_capture::cut_into_batches(capture, {200, 50});
  const CaptureSession other = test_capture::whole_session(test_capture::make_capture(8, 40));
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "load" : "clear");
    TraceRefreshRunner runner = background_runner();
    SessionModel model = live_model(batches, 1, &runner);
    const CaptureSession asked = build_capture_session(model);
    const SessionToWrite saved = session_to_write(model);
    ingest_live_batch(model, batches[1]);
    if (load) {
      load_capture_session(model, other, SessionSource::from_file("other.qtrace"));
      EXPECT_EQ(model.records, other.records);
    } else {
      clear_session(model);
      EXPECT_TRUE(model.records.empty());
    }
    EXPECT_TRUE(model.trace_refresh.held_batches.empty());
    EXPECT_EQ(saved.get(), asked);
  }
}

TEST(SessionToWrite, OutlivesTheModelItWasTakenFrom) {
  const test_capture::Capture capture = test_capture::make_capture(3, 200);
  TraceRefreshRunner runner = background_runner();
  std::optional<SessionToWrite> saved;
  CaptureSession asked;
  {
    SessionModel model = initial_session_state();
    model.trace_refresh.runner = &runner;
    load_capture_session(model, test_capture::whole_session(capture), SessionSource::from_file("a.qtrace"));
    asked = build_capture_session(model);
    saved = session_to_write(model);
  }
  EXPECT_EQ(saved->get(), asked);
}

TEST(SessionModelLoad, ViewsBuiltBeforehandGiveWhatALoadBuildsItself) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(4, 300));
  const auto with_filter = [](SessionModel& m) {
    m.filter.text = "bulk";
    m.sort_column = TraceSortColumn::Length;
    m.filter.deviceKey = test_capture::kDeviceKey;  // a load forgets it
  };
  SessionModel itself = initial_session_state();
  with_filter(itself);
  load_capture_session(itself, session, SessionSource::from_file("a.qtrace"));

  SessionModel beforehand = initial_session_state();
  with_filter(beforehand);
  LoadedViews views = build_loaded_views(session, loaded_session_query(beforehand));
  load_capture_session(beforehand, session, SessionSource::from_file("a.qtrace"), std::move(views));

  // The query changed while the session was loading: the lists follow it.
  SessionModel changed = initial_session_state();
  LoadedViews early = build_loaded_views(session, loaded_session_query(changed));
  with_filter(changed);
  load_capture_session(changed, session, SessionSource::from_file("a.qtrace"), std::move(early));

  for (const SessionModel* m : {&beforehand, &changed}) {
    expect_same_content(*m, itself);
    EXPECT_EQ(m->trace.cache.query, itself.trace.cache.query);
    EXPECT_EQ(m->scope_buckets, itself.scope_buckets);
    EXPECT_EQ(m->lint_findings, itself.lint_findings);
    EXPECT_EQ(m->selected_transaction, itself.selected_transaction);
    EXPECT_EQ(m->brief, itself.brief);
    EXPECT_EQ(m->pairing.pending.size(), itself.pairing.pending.size());
    EXPECT_EQ(m->pairing.origin, itself.pairing.origin);
  }
}

}  // namespace
}  // namespace quillon
