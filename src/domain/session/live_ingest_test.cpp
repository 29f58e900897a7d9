#include <gtest/gtest.h>

#include <random>

#include "domain/linter/protocol_linter.h"
#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/verdict/session_verdicts.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/decoder/transfer_payload.h"

namespace quillon {
namespace {

using test_capture::EventSpec;
using test_capture::make_event;

EventSpec bulk_event(bool completion, std::string urb, std::int64_t us, std::optional<std::int32_t> status,
                     std::vector<std::uint8_t> payload = {}) {
  EventSpec s;
  s.completion = completion;
  s.eventType = completion ? "callback" : "submission";
  s.urb = std::move(urb);
  s.us = us;
  s.type = UsbTransferType::Bulk;
  s.endpoint = 0x81;
  s.status = status;
  s.requested = 64;
  s.payload = std::move(payload);
  return s;
}

SessionModel started_live_model() {
  SessionModel model = initial_session_state();
  test_capture::start_live_session(model);
  return model;
}

// What the application core does when the capture's state reaches stopped.
void stop_capture(SessionModel& model) {
  model.snapshot.state.status = CaptureStatus::Stopped;
  reset_scope_buckets(model.scope_accumulator, kScopeBucketCount);
  refresh_analysis(model);
}

struct ViewChoice {
  const char* name;
  void (*apply)(SessionModel&);
};

const ViewChoice kViewChoices[] = {
    {"default", [](SessionModel&) {}},
    {"errors preset", [](SessionModel& m) { m.preset = QuickFilterPreset::Errors; }},
    {"text filter", [](SessionModel& m) { m.filter.text = "bulk in"; }},
    {"hex filter", [](SessionModel& m) { m.filter.hex = "41 42"; }},
    {"latency descending",
     [](SessionModel& m) {
       m.sort_column = TraceSortColumn::Latency;
       m.descending = true;
     }},
    {"status, errors only",
     [](SessionModel& m) {
       m.sort_column = TraceSortColumn::Status;
       m.errors_only = true;
     }},
    {"class descending",
     [](SessionModel& m) {
       m.sort_column = TraceSortColumn::Type;
       m.descending = true;
     }},
};

TEST(LiveIngest, RandomBatchesEqualAOneShotLoad) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    const test_capture::Capture capture = test_capture::make_capture(seed, 150 + seed * 40);
    const CaptureSession whole = whole_session(capture);
    const CaptureSession reference = whole_session(test_capture::make_capture(seed + 100, 50));
    std::mt19937 rng(seed);
    const auto batches =
        test_capture::cut_into_batches(capture, test_capture::random_sizes(rng, capture.events.size()));

    for (const ViewChoice& choice : kViewChoices) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << choice.name);
      SessionModel loaded = initial_session_state();
      set_reference_capture(loaded, reference);
      load_capture_session(loaded, whole, SessionSource::live());
      choice.apply(loaded);  // a load opens with every row shown
      refresh_trace_view(loaded);

      SessionModel live = initial_session_state();
      choice.apply(live);
      set_reference_capture(live, reference);
      clear_session(live);
      live.source = SessionSource::live();
      live.title = "Live USB Capture";
      live.snapshot.state.status = CaptureStatus::Running;
      const auto comparison_before = live.comparison;
      const auto brief_before = live.brief;
      for (const LiveCaptureBatch& batch : batches) {
        ingest_live_batch(live, batch);
        ASSERT_EQ(live.preset_counts, count_preset_rows(live.rows)) << "after " << live.rows.size() << " rows";
        ASSERT_EQ(live.lint_tally.findings(live.snapshot.descriptors, live.rows),
                  lint_transactions(live.snapshot.descriptors, live.rows))
            << "after " << live.rows.size() << " rows";
      }

      // While running: the content, rows and visible lists are those of the load.
      EXPECT_EQ(live.rows, loaded.rows);
      EXPECT_EQ(live.records, loaded.records);
      EXPECT_EQ(live.payloads, loaded.payloads);
      EXPECT_EQ(live.snapshot.descriptors, loaded.snapshot.descriptors);
      EXPECT_EQ(live.snapshot.decodedEvents, loaded.snapshot.decodedEvents);
      EXPECT_EQ(live.snapshot.diagnostics, loaded.snapshot.diagnostics);
      EXPECT_EQ(live.snapshot.statistics, loaded.snapshot.statistics);
      EXPECT_EQ(live.snapshot.devices, loaded.snapshot.devices);
      EXPECT_EQ(live.snapshot.sessionId, loaded.snapshot.sessionId);
      EXPECT_EQ(live.trace.visibleRows.to_vector(), loaded.trace.visibleRows.to_vector());
      EXPECT_EQ(live.trace.visibleRecords.to_vector(), loaded.trace.visibleRecords.to_vector());
      EXPECT_TRUE(live.unsaved_changes);
      // Comparison and brief wait for the capture to end.
      EXPECT_EQ(live.comparison, comparison_before);
      EXPECT_EQ(live.brief, brief_before);

      stop_capture(live);
      // Neither row is the user's choice: the brief finds the same focus.
      EXPECT_EQ(live.brief, loaded.brief);
      // Selection differs by design (a capture selects no row, a load the
      // first error row); align it to compare everything else.
      select_transaction(live, loaded.selected_transaction.value_or(1));
      select_transaction(loaded, loaded.selected_transaction.value_or(1));
      EXPECT_EQ(live.scope_buckets, loaded.scope_buckets);
      EXPECT_EQ(live.trace.visibleRows.to_vector(), loaded.trace.visibleRows.to_vector());
      EXPECT_EQ(live.trace.visibleRecords.to_vector(), loaded.trace.visibleRecords.to_vector());
      EXPECT_EQ(live.lint_findings, loaded.lint_findings);
      EXPECT_EQ(live.comparison, loaded.comparison);
      EXPECT_EQ(live.packet_detail, loaded.packet_detail);
      EXPECT_EQ(live.brief, loaded.brief);
    }
  }
}

TEST(LiveIngest, ACaptureSelectsNoRowByItself) {
  SessionModel model = started_live_model();
  ingest_live_batch(model, LiveCaptureBatch{});  // no transfers yet
  EXPECT_FALSE(model.selected_transaction);

  // A selected first row would hold the table there instead of following
  // the newest rows.
  LiveCaptureBatch first;
  first.transfers.push_back(make_event(1, bulk_event(false, "u1", 0, std::nullopt)));
  first.transfers.push_back(make_event(2, bulk_event(false, "u2", 10, std::nullopt)));
  ingest_live_batch(model, std::move(first));
  EXPECT_FALSE(model.selected_transaction);
  EXPECT_FALSE(model.focused_packet);
  EXPECT_FALSE(model.packet_detail);

  select_transaction(model, 2);
  const auto detail = model.packet_detail;
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->text.empty());

  // The focused transaction completes with data and a decoded event; its
  // detail waits for the next selection, and the selection stays.
  LiveCaptureBatch second;
  second.transfers.push_back(make_event(3, bulk_event(true, "u2", 50, 0, {'h', 'i'})));
  second.payloads["packet-3"] = {'h', 'i'};
  DecodedEvent ev;
  ev.packetId = "packet-3";
  ev.decoder = "cdc";
  ev.summary = "hi";
  second.decodedEvents.push_back(ev);
  second.transfers.push_back(make_event(4, bulk_event(false, "u3", 60, std::nullopt)));
  ingest_live_batch(model, std::move(second));
  EXPECT_EQ(model.rows[1].completePacketId, "packet-3");
  EXPECT_EQ(model.selected_transaction, 2u);
  EXPECT_EQ(model.packet_detail, detail);
  EXPECT_EQ(build_packet_detail(model, "packet-2")->text, "hi");
}

TEST(LiveIngest, ABatchWithoutTransfersStillUpdatesTotals) {
  SessionModel model = started_live_model();
  model.unsaved_changes = false;
  LiveCaptureBatch batch;
  batch.sessionId = "live-1";
  batch.startedAt = "2027-01-01T00:00:00.000Z";
  batch.statistics.totalPackets = 17;
  batch.droppedBatches = 2;
  ingest_live_batch(model, std::move(batch));
  EXPECT_EQ(model.snapshot.sessionId, "live-1");
  EXPECT_EQ(model.snapshot.state.startedAt, "2027-01-01T00:00:00.000Z");
  EXPECT_EQ(model.snapshot.statistics.totalPackets, 17u);
  EXPECT_TRUE(model.unsaved_changes);
  EXPECT_TRUE(model.rows.empty());
  EXPECT_EQ(model.dropped_batch_total, 2u);

  LiveCaptureBatch flood;
  flood.droppedBatches = std::numeric_limits<std::uint64_t>::max();
  ingest_live_batch(model, std::move(flood));
  EXPECT_EQ(model.dropped_batch_total, std::numeric_limits<std::uint64_t>::max());
}

EventSpec interrupt_event(bool completion, std::int64_t us, std::optional<std::int32_t> status) {
  EventSpec s;
  s.completion = completion;
  s.eventType = completion ? "callback" : "submission";
  s.urb = "c0ffee";
  s.us = us;
  s.type = UsbTransferType::Interrupt;
  s.endpoint = 0x03;  // an OUT: its latency is a turnaround, an IN's is polling
  s.status = status;
  s.requested = 8;
  return s;
}

TEST(LiveIngest, TheLinterRunsOnlyForDescriptorsAndErrors) {
  SessionModel model = started_live_model();
  LiveCaptureBatch first;
  first.transfers.push_back(make_event(1, interrupt_event(false, 0, std::nullopt)));
  ingest_live_batch(model, std::move(first));

  // A successful completion 20 ms later would be a jitter finding, but
  // neither a descriptor nor an error arrived.
  LiveCaptureBatch second;
  second.transfers.push_back(make_event(2, interrupt_event(true, 20000, 0)));
  ingest_live_batch(model, std::move(second));
  ASSERT_EQ(model.rows[0].durationUs, 20000u);
  EXPECT_TRUE(model.lint_findings.empty());

  // A descriptor brings the linter back, and it sees the whole session.
  LiveCaptureBatch third;
  UsbDescriptorNode node;
  node.kind = "device-descriptor";
  node.fields["Max Packet Size"] = "64";
  third.descriptors.push_back(node);
  ingest_live_batch(model, std::move(third));
  ASSERT_EQ(model.lint_findings.size(), 1u);
  EXPECT_EQ(model.lint_findings[0].rule_id, kLintInterruptJitter);

  // So does an error.
  LiveCaptureBatch fourth;
  fourth.transfers.push_back(make_event(3, interrupt_event(false, 30000, std::nullopt)));
  EventSpec stall = interrupt_event(true, 30100, -75);
  fourth.transfers.push_back(make_event(4, stall));
  ingest_live_batch(model, std::move(fourth));
  EXPECT_EQ(model.lint_findings, lint_transactions(model.snapshot.descriptors, model.rows));
  EXPECT_EQ(model.lint_findings.size(), 2u);
}

// A SuperSpeed device's configuration is in 8 mA units in every read, as an
// import shows it: its 9-byte header read before the device descriptor, in
// the same batch or an earlier one, and its full read without companions.
TEST(LiveIngest, ConfigurationPowerFollowsTheDeviceDescriptorAsItComes) {
  const std::vector<std::uint8_t> header = {0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0x80, 0x1f};
  std::vector<std::uint8_t> full = header;
  for (std::uint8_t b : {0x09, 0x04, 0x00, 0x00, 0x01, 0xff, 0x00, 0x00, 0x00, 0x07, 0x05, 0x81, 0x02, 0x00, 0x04, 0x00}) {
    full.push_back(b);
  }
  const std::vector<std::uint8_t> device = {0x12, 0x01, 0x20, 0x03, 0x00, 0x00, 0x00, 0x09, 0x09,
                                            0x12, 0x01, 0xb5, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
  const std::vector<std::uint8_t>* reads[] = {&header, &device, &full};
  for (const std::size_t per_batch : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(per_batch);
    SessionModel model = started_live_model();
    std::size_t number = 0;
    for (std::size_t first = 0; first < std::size(reads); first += per_batch) {
      LiveCaptureBatch batch;
      for (std::size_t r = first; r < std::min(first + per_batch, std::size(reads)); ++r) {
        const std::vector<std::uint8_t>& answer = *reads[r];
        const std::string urb = "c0de" + std::to_string(r);
        EventSpec submit = test_capture::spec(false, urb, 100 * r, UsbTransferType::Control, 0x80, -115);
        submit.setup = UsbSetupPacket{0x80, 0x06, static_cast<std::uint16_t>(answer[1] << 8), 0,
                                      static_cast<std::uint16_t>(answer.size())};
        batch.transfers.push_back(make_event(++number, submit));
        PreviewedTransfer completion =
            make_event(++number, test_capture::spec(true, urb, 100 * r + 50, UsbTransferType::Control, 0x80, 0, answer));
        for (UsbDescriptorNode& node : decode_transfer_payload(completion.transfer, answer).descriptors) {
          batch.descriptors.push_back(std::move(node));
        }
        batch.payloads.insert_or_assign(completion.transfer.id.str(), PayloadBytes(answer.begin(), answer.end()));
        batch.transfers.push_back(std::move(completion));
      }
      ingest_live_batch(model, std::move(batch));
    }
    std::vector<std::string> powers;
    for (const UsbDescriptorNode& node : model.snapshot.descriptors.vector()) {
      if (node.kind == "configuration-descriptor") powers.push_back(node.fields.at("Max Power"));
    }
    EXPECT_EQ(powers, (std::vector<std::string>{"248 mA", "248 mA"}));
  }
}

TEST(LiveIngest, PayloadsOfARepeatedPacketIdReplaceTheOldBytes) {
  SessionModel model = started_live_model();
  LiveCaptureBatch first;
  first.payloads["packet-1"] = {1, 2};
  first.payloads["packet-2"] = {3};
  ingest_live_batch(model, std::move(first));
  LiveCaptureBatch second;
  second.payloads["packet-1"] = {9};
  ingest_live_batch(model, std::move(second));
  EXPECT_EQ(model.payloads.at("packet-1"), (PayloadBytes{9}));
  EXPECT_EQ(model.payloads.at("packet-2"), (PayloadBytes{3}));
}

TEST(LiveIngest, DevicesComeFromTheFirstBatchWhenTheMachineListsNone) {
  SessionModel model = started_live_model();
  const test_capture::Capture capture = test_capture::make_capture(5, 10);
  const auto batches = test_capture::cut_into_batches(capture, {4});
  ingest_live_batch(model, batches[0]);
  EXPECT_EQ(model.device_entries, capture.devices);
  ingest_live_batch(model, batches[1]);  // no devices: the snapshot keeps the first batch's
  EXPECT_EQ(model.snapshot.devices, capture.devices);
}

TEST(LiveIngest, TheSidebarFollowsTheCapturesDeviceList) {
  SessionModel model = started_live_model();
  UsbDeviceSummary root;
  root.key = "linux:1:1";
  UsbDeviceSummary gadget;
  gadget.key = "linux:1:2";
  model.environment_devices = {root};  // what the machine listed before the capture
  rebuild_device_entries(model);

  LiveCaptureBatch first;
  first.devices = std::vector<UsbDeviceSummary>{root, gadget};
  ingest_live_batch(model, std::move(first));
  EXPECT_EQ(model.device_entries, (std::vector<UsbDeviceSummary>{root, gadget}));
  EXPECT_TRUE(model.disconnected_devices.empty());

  LiveCaptureBatch unplugged;
  unplugged.devices = std::vector<UsbDeviceSummary>{root, gadget};
  unplugged.disconnectedDevices = {"linux:1:2"};
  ingest_live_batch(model, std::move(unplugged));
  EXPECT_EQ(model.device_entries.size(), 2u);
  EXPECT_EQ(model.disconnected_devices, std::vector<std::string>{"linux:1:2"});
  ingest_live_batch(model, LiveCaptureBatch{});  // no list: the marks stay
  EXPECT_EQ(model.disconnected_devices, std::vector<std::string>{"linux:1:2"});
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A row reads LOST as soon as the capture shows that its completion must
// have come (a later transfer on its pipe completes, or its URB is submitted
// again) and the kernel dropped events after it. A submission still waiting
// for its device (an idle interrupt IN) reads PEND across the gap and after
// the capture ends; the session saved keeps what its rows are rebuilt from.
TEST(LiveIngest, RowsWhoseCompletionTheKernelDroppedReadLostOnceTheCaptureShowsIt) {
  const auto interrupt = [](std::string urb, std::int64_t us, std::uint8_t endpoint) {
    return test_capture::spec(false, std::move(urb), us, UsbTransferType::Interrupt, endpoint, std::nullopt);
  };
  const auto reads = [](const SessionModel& m) {
    std::string out;
    for (const TransactionRow& row : m.rows) out += reads_lost(row) ? 'L' : row.status ? 'C' : 'P';
    return out;
  };
  SessionModel model = started_live_model();
  LiveCaptureBatch first;
  first.transfers.push_back(make_event(1, interrupt("idle", 0, 0x83)));  // a keyboard nobody types on
  first.transfers.push_back(make_event(2, interrupt("poll", 5, 0x84)));
  first.transfers.push_back(make_event(3, bulk_event(false, "u1", 10, std::nullopt)));
  first.transfers.push_back(make_event(4, bulk_event(false, "u2", 20, std::nullopt)));
  first.transfers.push_back(make_event(5, bulk_event(true, "u1", 30, 0)));
  ingest_live_batch(model, std::move(first));
  EXPECT_EQ(reads(model), "PPCP");

  // The kernel dropped events after packet 5, u2's completion among them.
  LiveCaptureBatch second;
  second.transfers.push_back(make_event(6, bulk_event(false, "u3", 40, std::nullopt)));
  second.statistics.droppedEvents = 7;
  second.kernelDropPoints = {0};  // before the batch's first transfer
  ingest_live_batch(model, std::move(second));
  EXPECT_EQ(reads(model), "PPCPP");  // nothing yet shows u2's completion had come

  LiveCaptureBatch third;
  third.transfers.push_back(make_event(7, bulk_event(true, "u3", 50, 0)));
  third.transfers.push_back(make_event(8, interrupt("poll", 60, 0x84)));
  third.statistics.droppedEvents = 7;  // a running total: no new gap
  ingest_live_batch(model, std::move(third));
  EXPECT_EQ(model.kernel_drop_points, std::vector<std::uint64_t>{4});  // after the fifth record
  // u3 completed after the gap, so u2's completion came and went; the poll
  // was submitted again, so its first submission had completed too.
  EXPECT_EQ(reads(model), "PLCLCP");

  // u4's completion had come once u5 completes, but no drop after it is
  // told yet: it waits for one, which the kernel tells after the records
  // before it.
  LiveCaptureBatch fourth;
  fourth.transfers.push_back(make_event(9, bulk_event(false, "u4", 70, std::nullopt)));
  fourth.transfers.push_back(make_event(10, bulk_event(false, "u5", 80, std::nullopt)));
  fourth.transfers.push_back(make_event(11, bulk_event(true, "u5", 90, 0)));
  fourth.statistics.droppedEvents = 7;
  ingest_live_batch(model, std::move(fourth));
  EXPECT_EQ(reads(model), "PLCLCPPC");
  LiveCaptureBatch fifth;
  fifth.statistics.droppedEvents = 9;
  fifth.kernelDropPoints = {0};
  ingest_live_batch(model, std::move(fifth));
  EXPECT_EQ(reads(model), "PLCLCPLC");

  stop_capture(model);
  EXPECT_EQ(reads(model), "PLCLCPLC");  // the idle keyboard still waits
  EXPECT_EQ(model.snapshot.metadata.at(std::string(kKernelDropPlacesKey)), "4:7,10:9");
  // What is saved keeps what the rows are rebuilt from.
  const CaptureSession saved = build_capture_session(model);
  ChunkedList<TransactionRow> rebuilt = build_transaction_index(saved.records, saved.snapshot.decodedEvents);
  mark_lost_completions(rebuilt, saved.records, lost_completions_through(saved.snapshot),
                        saved.snapshot.statistics.droppedEvents);
  ASSERT_EQ(rebuilt.size(), saved.rows.size());
  for (std::size_t i = 0; i < rebuilt.size(); ++i) EXPECT_EQ(rebuilt[i], saved.rows[i]) << i;

  clear_session(model);
  EXPECT_TRUE(model.kernel_drop_points.empty());
  EXPECT_EQ(model.snapshot.statistics.droppedEvents, 0u);
  EXPECT_EQ(model.snapshot.metadata.count(std::string(kKernelDropPlacesKey)), 0u);
  // The next capture starts afresh: a URB id of the last one's tells nothing.
  model.snapshot.state.status = CaptureStatus::Running;
  LiveCaptureBatch next;
  next.transfers.push_back(make_event(1, bulk_event(false, "u9", 0, std::nullopt)));
  next.transfers.push_back(make_event(2, interrupt("idle", 10, 0x83)));
  next.statistics.droppedEvents = 1;
  next.kernelDropPoints = {1};  // after the batch's first transfer
  ingest_live_batch(model, std::move(next));
  EXPECT_EQ(reads(model), "PP");
}

// A keyboard's interrupt IN pair whose key press, resubmissions and release
// the kernel dropped reads as spanning the drop from the batch that
// completes it on: no latency in the lanes or the sort, every gap kept with
// its running count, and a save rebuilds the same rows.
TEST(LiveIngest, APairAcrossADropOnAResubmittedUrbSpansItFromTheBatchThatCompletesIt) {
  const auto keyboard = [](bool completion, std::int64_t us) {
    return test_capture::spec(completion, "k", us, UsbTransferType::Interrupt, 0x81,
                              completion ? std::optional<std::int32_t>(0) : std::nullopt,
                              completion ? std::vector<std::uint8_t>{0, 0, 0x04, 0, 0, 0, 0, 0}
                                         : std::vector<std::uint8_t>{});
  };
  const auto spans = [](const SessionModel& m) {
    std::string out;
    for (const TransactionRow& row : m.rows) out += row.spansKernelDrop ? 'S' : row.status ? 'C' : 'P';
    return out;
  };
  SessionModel model = started_live_model();
  model.sort_column = TraceSortColumn::Latency;
  model.descending = true;
  LiveCaptureBatch first;
  first.transfers.push_back(make_event(1, keyboard(false, 0)));
  first.transfers.push_back(make_event(2, keyboard(true, 8'000)));
  first.transfers.push_back(make_event(3, keyboard(false, 8'100)));
  ingest_live_batch(model, std::move(first));
  EXPECT_EQ(spans(model), "CP");

  LiveCaptureBatch second;
  second.statistics.droppedEvents = 8;
  second.kernelDropPoints = {0};
  second.kernelDropTotals = {8};
  second.transfers.push_back(make_event(4, keyboard(true, 33'038'100)));
  second.transfers.push_back(make_event(5, keyboard(false, 33'038'200)));
  ingest_live_batch(model, std::move(second));
  EXPECT_EQ(spans(model), "CSP");
  EXPECT_EQ(model.rows[1].durationUs, std::optional<std::uint64_t>(33'030'000));  // as paired, never shown
  ASSERT_EQ(model.scope_buckets.lanes.size(), 1u);
  EXPECT_EQ(model.scope_buckets.lanes[0].maxLatencyUs, 8'000u);
  EXPECT_EQ(model.trace.visibleRows.to_vector(), (std::vector<std::size_t>{0, 1, 2}));  // no 33 s on top

  // A second gap, told twice before another packet came, is one more point.
  LiveCaptureBatch third;
  third.statistics.droppedEvents = 9;
  third.kernelDropPoints = {0};
  third.kernelDropTotals = {9};
  ingest_live_batch(model, std::move(third));
  LiveCaptureBatch fourth;
  fourth.statistics.droppedEvents = 11;
  fourth.kernelDropPoints = {0};  // no totals: the statistics' count
  fourth.transfers.push_back(make_event(6, keyboard(true, 40'000'000)));
  ingest_live_batch(model, std::move(fourth));
  EXPECT_EQ(spans(model), "CSS");
  EXPECT_EQ(model.snapshot.metadata.at(std::string(kKernelDropPlacesKey)), "2:8,4:11");

  stop_capture(model);
  ASSERT_EQ(model.scope_buckets.lanes.size(), 1u);
  EXPECT_EQ(model.scope_buckets.lanes[0].maxLatencyUs, 8'000u);
  EXPECT_EQ(model.scope_buckets.lanes[0].averageLatencyUs, 8'000.0);
  const CaptureSession saved = build_capture_session(model);
  ChunkedList<TransactionRow> rebuilt = build_transaction_index(saved.records, saved.snapshot.decodedEvents);
  mark_drop_spans(rebuilt, saved.records, session_kernel_drop_points(saved.snapshot));
  ASSERT_EQ(rebuilt.size(), saved.rows.size());
  for (std::size_t i = 0; i < rebuilt.size(); ++i) EXPECT_EQ(rebuilt[i], saved.rows[i]) << i;

  clear_session(model);
  EXPECT_EQ(model.snapshot.metadata.count(std::string(kKernelDropPlacesKey)), 0u);
  // The next capture's packets tell nothing of the last one's gaps.
  model.snapshot.state.status = CaptureStatus::Running;
  LiveCaptureBatch next;
  next.transfers.push_back(make_event(1, keyboard(false, 0)));
  next.transfers.push_back(make_event(2, keyboard(true, 5'000)));
  next.transfers.push_back(make_event(3, keyboard(false, 5'100)));
  next.transfers.push_back(make_event(4, keyboard(true, 10'000)));
  ingest_live_batch(model, std::move(next));
  EXPECT_EQ(spans(model), "CC");
}

// A pair whose halves a drop separates reads as spanning it from the batch
// that completes it, wherever the gap is told (with the submission's batch,
// in a batch of its own, with the completion's) and whatever follows: the
// keyboard plugged during the capture and idle until a drop took its key
// reports, then unplugged, its URB never seen again, among them. Its
// latency never reaches the lane or the latency sort, and the rows read as
// the saved session's do.
TEST(LiveIngest, APairAcrossADropSpansItFromTheBatchThatCompletesItWhateverFollows) {
  const auto keyboard = [](bool completion, std::int64_t us, std::int32_t status = 0) {
    return test_capture::spec(completion, "k", us, UsbTransferType::Interrupt, 0x81,
                              completion ? std::optional<std::int32_t>(status) : std::nullopt,
                              completion && status == 0 ? std::vector<std::uint8_t>{0, 0, 0x09, 0, 0, 0, 0, 0}
                                                        : std::vector<std::uint8_t>{});
  };
  const auto disk = [](bool completion, std::int64_t us) {
    return test_capture::spec(completion, "d", us, UsbTransferType::Bulk, 0x02,
                              completion ? std::optional<std::int32_t>(0) : std::nullopt);
  };
  const auto spans = [](const SessionModel& m) {
    std::string out;
    for (const TransactionRow& row : m.rows) out += row.spansKernelDrop ? 'S' : row.status ? 'C' : 'P';
    return out;
  };
  const auto keyboard_lane = [](const SessionModel& m) {
    const std::string label = format_endpoint_label(0x81, UsbDirection::In);
    const auto lane = std::find_if(m.scope_buckets.lanes.begin(), m.scope_buckets.lanes.end(),
                                   [&](const ScopeLane& l) { return l.label == label; });
    return lane == m.scope_buckets.lanes.end() ? ScopeLane{} : *lane;
  };
  // Batches of packets numbered from 1; a gap is told with the batch at
  // `told` after the packet `after` (0: no gap).
  struct Case {
    const char* name;
    std::vector<std::vector<EventSpec>> batches;
    std::size_t told;
    std::uint64_t after;  // the number of the last packet before the gap, counted from 1
    const char* reads;
    std::uint64_t keyboard_max_latency;  // of the keyboard's lane, once all are in
  };
  const Case cases[] = {
      {"the keyboard's first submission, ended by the unplug after the drop took C and D: never seen again",
       {{keyboard(false, 0)}, {disk(false, 52'000'000), disk(true, 52'000'500), keyboard(true, 52'600'000, -71)}},
       1, 1, "SC", 0},
      {"the same, the gap told in a batch of its own",
       {{keyboard(false, 0)}, {}, {keyboard(true, 52'600'000, -71)}}, 1, 1, "S", 0},
      {"the same, the gap told with the submission's batch",
       {{disk(false, 0), keyboard(false, 100), disk(true, 200)}, {keyboard(true, 52'600'000, -71)}}, 0, 3, "CS", 0},
      {"submission, gap and completion in one batch",
       {{keyboard(false, 0), keyboard(true, 46'800'000)}}, 0, 1, "S", 0},
      {"the URB submitted again after the completion: F's report, typed after the stall",
       {{keyboard(false, 0)},
        {keyboard(true, 46'800'000), keyboard(false, 46'800'100)},
        {keyboard(true, 60'000'000), keyboard(false, 60'000'100)}},
       1, 1, "SCP", 13'199'900},
      {"the completion before the gap: whole, and its latency counts",
       {{keyboard(false, 0), keyboard(true, 8'000)}, {keyboard(false, 5'000'000)}}, 1, 2, "CP", 8'000},
      {"the gap before the submission",
       {{disk(false, 0), disk(true, 100)}, {keyboard(false, 200), keyboard(true, 9'000)}}, 1, 2, "CC", 8'800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionModel model = started_live_model();
    model.sort_column = TraceSortColumn::Latency;
    model.descending = true;
    std::size_t number = 1;
    for (std::size_t b = 0; b < c.batches.size(); ++b) {
      LiveCaptureBatch batch;
      batch.statistics.droppedEvents = b >= c.told ? 8 : 0;
      if (b == c.told) {
        batch.kernelDropPoints = {c.after - (number - 1)};  // the batch's transfers before the gap
        batch.kernelDropTotals = {8};
      }
      for (const EventSpec& event : c.batches[b]) batch.transfers.push_back(make_event(number++, event));
      ingest_live_batch(model, std::move(batch));
    }
    EXPECT_EQ(spans(model), c.reads);
    std::uint64_t longest = 0;  // the longest latency the rows measure
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
      const TransactionRow& row = model.rows[i];
      if (row.spansKernelDrop) {
        EXPECT_TRUE(row.durationUs) << i;  // as paired, never shown
        EXPECT_EQ(measured_latency(row), std::nullopt) << i;
        EXPECT_EQ(row.summary.view().find("EPROTO"), std::string_view::npos) << row.summary.view();
      }
      longest = std::max(longest, measured_latency(row).value_or(0));
    }
    EXPECT_EQ(keyboard_lane(model).maxLatencyUs, c.keyboard_max_latency);
    const std::vector<std::size_t> visible = model.trace.visibleRows.to_vector();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(measured_latency(model.rows[visible.front()]).value_or(0), longest);  // no borrowed latency on top

    const CaptureSession saved = build_capture_session(model);
    ChunkedList<TransactionRow> rebuilt = build_transaction_index(saved.records, saved.snapshot.decodedEvents);
    mark_kernel_drop_rows(rebuilt, saved.records, saved.snapshot);
    ASSERT_EQ(rebuilt.size(), saved.rows.size());
    for (std::size_t i = 0; i < rebuilt.size(); ++i) EXPECT_EQ(rebuilt[i], saved.rows[i]) << i;
  }
}

// The keyboard plugged during a capture, idle until the kernel drops events
// and unplugged after: its first interrupt IN pairs across the gap with a
// completion that failed with EPROTO and carried a report. The row claims
// none of it as its own: no error verdict, length, data or status, no lint
// finding, not in the brief once the capture stops; the error counts, the
// Errors preset among them, hold the completion's failure alike; the
// completion's record keeps its status and bytes. A save rebuilds the same
// rows, read as the file's loader and a capture's importer read them.
TEST(LiveIngest, APairAcrossADropClaimsNothingOfTheFailedCompletionItBorrowed) {
  const std::vector<std::uint8_t> report = {0, 0, 0x09, 0, 0, 0, 0, 0};
  SessionModel model = started_live_model();
  model.preset = QuickFilterPreset::Errors;
  LiveCaptureBatch first;
  first.transfers.push_back(make_event(1, test_capture::spec(false, "k", 0, UsbTransferType::Interrupt, 0x81, {})));
  ingest_live_batch(model, std::move(first));

  LiveCaptureBatch second;
  second.statistics.droppedEvents = 8;
  second.statistics.errorCount = 1;
  second.kernelDropPoints = {0};  // before the batch's first transfer
  second.kernelDropTotals = {8};
  PreviewedTransfer completion =
      make_event(2, test_capture::spec(true, "k", 52'600'000, UsbTransferType::Interrupt, 0x81, -71, report));
  const std::string completion_id = completion.transfer.id.str();
  second.diagnostics = diagnose_failed_transfer(completion.transfer);  // as the capture thread raises it
  ASSERT_FALSE(second.diagnostics.empty());
  second.payloads.emplace(completion.transfer.id, PayloadBytes(report.begin(), report.end()));
  second.transfers.push_back(std::move(completion));
  ingest_live_batch(model, std::move(second));

  ASSERT_EQ(model.rows.size(), 1u);
  const TransactionRow& row = model.rows[0];
  ASSERT_TRUE(row.spansKernelDrop);
  EXPECT_FALSE(row.isError);
  EXPECT_EQ(own_status(row), std::nullopt);
  EXPECT_FALSE(shows_actual_length(row));
  EXPECT_EQ(row.payloadPreview.hex_size(), 0u);
  EXPECT_EQ(row.summary.view(), "Interrupt IN (64 B requested)");
  // The failed completion is the one error the counts hold: the window
  // counts it where the reports do, at the row that holds it.
  EXPECT_EQ(model.preset_counts[QuickFilterPreset::Errors], model.snapshot.statistics.errorCount);
  EXPECT_EQ(model.trace.visibleRows.to_vector().size(), 1u);
  for (const LintFinding& f : model.lint_findings) EXPECT_NE(f.tx_seq, std::optional<std::uint64_t>(1)) << f.title;
  // The completion's record is as captured.
  EXPECT_EQ(model.records[1].transfer.status, std::optional<std::int32_t>(-71));
  ASSERT_NE(model.payloads.get(model.records[1].transfer.id), nullptr);
  EXPECT_EQ(model.payloads.get(model.records[1].transfer.id)->size(), report.size());

  model.preset = QuickFilterPreset::All;
  stop_capture(model);
  select_transaction(model, 1);
  EXPECT_TRUE(focused_payload_bytes(model).empty());
  const std::string& brief = model.brief.markdown;
  EXPECT_EQ(brief.find("Failing Context Window"), std::string::npos) << brief;
  EXPECT_EQ(brief.find("Tx #1)"), std::string::npos) << brief;
  EXPECT_EQ(brief.find("00 00 09"), std::string::npos) << brief;
  EXPECT_NE(brief.find("| SPANS DROP | Interrupt IN (64 B requested) |"), std::string::npos) << brief;
  // Focused on the completion in the raw view, its own bytes show.
  focus_packet(model, completion_id);
  EXPECT_EQ(model.packet_detail->transfer.status, std::optional<std::int32_t>(-71));

  const CaptureSession saved = build_capture_session(model);
  // As the loader reads the file: verdicts settled, then the drops marked;
  // as an import reads a capture: the other way round.
  for (const bool settled_first : {true, false}) {
    SCOPED_TRACE(settled_first ? "loaded" : "imported");
    ChunkedList<TransactionRow> rebuilt = build_transaction_index(saved.records, saved.snapshot.decodedEvents);
    if (settled_first) settle_row_verdicts(saved.records, saved.snapshot.devices, rebuilt);
    mark_kernel_drop_rows(rebuilt, saved.records, saved.snapshot);
    if (!settled_first) settle_row_verdicts(saved.records, saved.snapshot.devices, rebuilt);
    ASSERT_EQ(rebuilt.size(), saved.rows.size());
    for (std::size_t i = 0; i < rebuilt.size(); ++i) EXPECT_EQ(rebuilt[i], saved.rows[i]) << i;
  }
}

// Mass-storage traffic as a live batch carries it: the transfers with their
// payloads and the decoders' events.
LiveCaptureBatch storage_batch(std::size_t first, const std::vector<EventSpec>& specs) {
  LiveCaptureBatch batch;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    PreviewedTransfer e = make_event(first + i, specs[i]);
    const std::vector<std::uint8_t>& bytes = specs[i].payload;
    for (DecodedEvent& event : decode_transfer_payload(e.transfer, ByteView(bytes.data(), bytes.size())).events) {
      event.id = "ev-" + std::to_string(first + i);
      batch.decodedEvents.push_back(std::move(event));
    }
    if (!bytes.empty()) batch.payloads.emplace(e.transfer.id, PayloadBytes(bytes.begin(), bytes.end()));
    batch.transfers.push_back(std::move(e));
  }
  return batch;
}

std::vector<std::uint8_t> cbw(std::uint8_t tag) {
  std::vector<std::uint8_t> b = {'U', 'S', 'B', 'C', tag, 0, 0, 0, 64, 0, 0, 0, 0x80, 0, 10, 0x28};  // READ(10), 64 B in
  b.resize(31);
  return b;
}
std::vector<std::uint8_t> csw(std::uint8_t tag) { return {'U', 'S', 'B', 'S', tag, 0, 0, 0, 0, 0, 0, 0, 0}; }

TEST(LiveIngest, AGapInTheCaptureEndsTheMassStorageCommandUnderWay) {
  const auto out = [](bool completion, std::string urb, std::vector<std::uint8_t> bytes) {
    return bulk_event(completion, std::move(urb), 0, completion ? std::optional<std::int32_t>(0) : std::nullopt,
                      std::move(bytes));
  };
  const auto in = [](bool completion, std::string urb, std::uint64_t requested, std::vector<std::uint8_t> bytes = {}) {
    EventSpec s = bulk_event(completion, std::move(urb), 0, completion ? std::optional<std::int32_t>(0) : std::nullopt,
                             std::move(bytes));
    s.requested = requested;
    return s;
  };
  const auto data_phases = [](const SessionModel& model) {
    std::vector<std::string> packets;
    for (const DecodedEvent& e : model.snapshot.decodedEvents) {
      if (e.event == "Data In") packets.push_back(e.packetId.str());
    }
    return packets;
  };
  // Both ways the data phases are named: the CSW's endpoint known from an
  // earlier batch (each batch decoded as it comes), or taught by the batch
  // after the gap (the device's traffic decoded again from its first record).
  for (const bool csw_known : {true, false}) {
    SCOPED_TRACE(csw_known ? "decoded batch by batch" : "decoded again");
    SessionModel model = started_live_model();
    std::size_t n = 1;
    if (csw_known) {
      LiveCaptureBatch known = storage_batch(n, {out(false, "c0", cbw(0)), out(true, "c0", {}), in(false, "s0", 13),
                                                  in(true, "s0", 13, csw(0))});
      n += known.transfers.size();
      ingest_live_batch(model, std::move(known));
    }
    // A READ(10) whose data is under way when the kernel drops events.
    LiveCaptureBatch before = storage_batch(n, {out(false, "c1", cbw(1)), out(true, "c1", {}), in(false, "d1", 64)});
    n += before.transfers.size();
    const std::string data1 = "packet-" + std::to_string(n - 1);
    before.statistics.droppedEvents = 5;
    before.kernelDropPoints = {before.transfers.size()};  // after its last transfer
    ingest_live_batch(model, std::move(before));
    // After the gap: a CSW read whose completion is missing too, a read's
    // completion whose submission the gap took (no data of the command
    // before it), then the next command whole.
    const std::string lost_csw = "packet-" + std::to_string(n);
    const std::string stray = "packet-" + std::to_string(n + 1);
    LiveCaptureBatch after = storage_batch(n, {in(false, "s1", 13), in(true, "x1", 64, std::vector<std::uint8_t>(64, 5)),
                                               out(false, "c2", cbw(2)), out(true, "c2", {}), in(false, "d2", 64),
                                               in(true, "d2", 64, std::vector<std::uint8_t>(64, 7)), in(false, "s2", 13),
                                               in(true, "s2", 13, csw(2))});
    const std::string data2 = "packet-" + std::to_string(n + 4);
    const std::string data2_done = "packet-" + std::to_string(n + 5);
    after.statistics.droppedEvents = 8;
    after.kernelDropPoints = {1};  // its completion went in a second gap
    ingest_live_batch(model, std::move(after));
    settle_trace_refresh(model, HeldBatches::Ingest);
    stop_capture(model);

    const std::vector<std::string> phases = data_phases(model);
    const auto named = [&](const std::string& packet) {
      return std::find(phases.begin(), phases.end(), packet) != phases.end();
    };
    // A read's data is named on its completion, which brings it.
    EXPECT_FALSE(named(data1));
    EXPECT_FALSE(named(data2));
    EXPECT_TRUE(named(data2_done));
    EXPECT_FALSE(named(lost_csw));
    EXPECT_FALSE(named(stray));  // after the gap, before the next CBW
    const TransactionRow* lost = nullptr;
    for (const TransactionRow& row : model.rows) {
      if (row.primaryPacketId == lost_csw) lost = &row;
    }
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->summary.view().find("data IN"), std::string_view::npos) << lost->summary.view();
    EXPECT_TRUE(lost->completionLost);
    EXPECT_EQ(model.rows.back().summary.view(), "CSW status=passed");
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A -71 stays an error while its device may still answer; once the device is
// gone (the capture reports it unplugged, or it stays silent for a second
// while the capture goes on) the row and its completion's record are excused
// together, and the raw errors list made earlier lets the record go, as a
// fresh pass over the session would.
TEST(LiveIngest, AnUnplugsCompletionLeavesTheRawErrorsListWithItsRow) {
  struct Case {
    const char* name;
    bool reported;  // else silent for a second
  };
  for (const Case c : {Case{"reported unplugged", true}, Case{"silent for a second", false}}) {
    SCOPED_TRACE(c.name);
    SessionModel model = started_live_model();
    model.errors_only = true;
    LiveCaptureBatch first;
    first.transfers.push_back(make_event(1, bulk_event(false, "u1", 0, std::nullopt)));
    first.transfers.push_back(make_event(2, bulk_event(true, "u1", 1000, -32)));  // a fault all the same
    first.transfers.push_back(make_event(3, bulk_event(false, "u2", 2000, std::nullopt)));
    first.transfers.push_back(make_event(4, bulk_event(true, "u2", 3000, -71)));
    ingest_live_batch(model, std::move(first));
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_TRUE(model.rows[1].isError);
    EXPECT_EQ(model.trace.visibleRecords.to_vector(), (std::vector<std::size_t>{1, 3}));

    LiveCaptureBatch second;
    if (c.reported) {
      UsbDeviceSummary device;
      device.key = test_capture::kDeviceKey;
      second.devices = std::vector<UsbDeviceSummary>{device};
      second.disconnectedDevices = {test_capture::kDeviceKey};
    } else {
      PreviewedTransfer hub = make_event(5, bulk_event(false, "h1", 1'500'000, std::nullopt));
      hub.transfer.deviceKey = "linux:3:1";
      second.transfers.push_back(std::move(hub));
    }
    ingest_live_batch(model, std::move(second));

    const ChunkedList<PreviewedTransfer>& records = model.records;
    EXPECT_TRUE(model.rows[0].isError);
    EXPECT_FALSE(model.rows[1].isError);
    EXPECT_FALSE(records[1].failureExcused);
    EXPECT_FALSE(records[2].failureExcused);
    EXPECT_TRUE(records[3].failureExcused);
    EXPECT_EQ(model.trace.visibleRecords.to_vector(), std::vector<std::size_t>{1});
    TraceView fresh;
    refresh_trace_view(fresh, trace_source(model), trace_query(model));
    EXPECT_EQ(model.trace.visibleRecords.to_vector(), fresh.visibleRecords.to_vector());
    EXPECT_EQ(model.trace.visibleRows.to_vector(), fresh.visibleRows.to_vector());
  }
}

// The system's word that a device left excuses only the failures its
// leaving ended, those the device never answered after, however the
// failure, the answer and the word fall into batches: a failure the device
// answered after stays a fault.
TEST(LiveIngest, AGoneDeviceExcusesOnlyTheFailuresItsLeavingEnded) {
  struct Case {
    const char* name;
    bool answered;         // the device answers between its two failures
    std::size_t word_at;   // the batch the system's word comes with: 0 with the events, 1 after
  };
  for (const Case c : {Case{"answered, told at once", true, 0}, Case{"answered, told after", true, 1},
                       Case{"never answered, told at once", false, 0}, Case{"never answered, told after", false, 1}}) {
    SCOPED_TRACE(c.name);
    SessionModel model = started_live_model();
    LiveCaptureBatch events;
    std::size_t n = 1;
    const auto put = [&](LiveCaptureBatch& batch, const EventSpec& spec) {
      batch.transfers.push_back(make_event(n++, spec));
    };
    put(events, bulk_event(false, "u1", 0, std::nullopt));
    put(events, bulk_event(true, "u1", 10'000, -71));
    if (c.answered) {
      put(events, bulk_event(false, "u2", 20'000, std::nullopt));
      put(events, bulk_event(true, "u2", 30'000, 0, {1, 2}));
    }
    put(events, bulk_event(false, "u3", 40'000, std::nullopt));
    put(events, bulk_event(true, "u3", 50'000, -71));  // the unplug
    LiveCaptureBatch word;
    UsbDeviceSummary device;
    device.key = test_capture::kDeviceKey;
    LiveCaptureBatch& told = c.word_at == 0 ? events : word;
    told.devices = std::vector<UsbDeviceSummary>{device};
    told.disconnectedDevices = {test_capture::kDeviceKey};
    ingest_live_batch(model, std::move(events));
    ingest_live_batch(model, std::move(word));

    std::vector<bool> errors;
    for (const TransactionRow& row : model.rows) errors.push_back(row.isError);
    EXPECT_EQ(errors, c.answered ? (std::vector<bool>{true, false, false}) : (std::vector<bool>{false, false}));
    const ChunkedList<PreviewedTransfer>& records = model.records;
    EXPECT_EQ(records[1].failureExcused, !c.answered);
    EXPECT_TRUE(records[records.size() - 1].failureExcused);
  }
}

// The capture thread raises a failure's finding once it settles it, which
// for a failure held to see whether its device leaves comes after findings
// of later records: each takes the place of its record among the findings,
// as an import lists them, so the first error named is the capture's first.
// A finding of no record keeps its place.
TEST(LiveIngest, FindingsAreListedInCaptureOrder) {
  const auto finding_of = [](const PreviewedTransfer& record) {
    Diagnostic d = diagnose_failed_transfer(record.transfer).front();
    d.id = "of-" + record.transfer.id.str();
    return d;
  };
  SessionModel model = started_live_model();
  LiveCaptureBatch first;
  first.transfers.push_back(make_event(1, bulk_event(false, "u1", 0, std::nullopt)));
  first.transfers.push_back(make_event(2, bulk_event(true, "u1", 1000, -71)));  // held
  first.transfers.push_back(make_event(3, bulk_event(false, "u2", 2000, std::nullopt)));
  first.transfers.push_back(make_event(4, bulk_event(true, "u2", 3000, -32)));
  Diagnostic unplaced = new_diagnostic(DiagnosticSeverity::Warning, "Capture read failed", "", "", "", {});
  unplaced.id = "unplaced";
  first.diagnostics = {unplaced, finding_of(first.transfers[3])};
  const PreviewedTransfer held = first.transfers[1];
  ingest_live_batch(model, std::move(first));

  LiveCaptureBatch second;
  second.transfers.push_back(make_event(5, bulk_event(false, "u3", 4000, std::nullopt)));
  second.transfers.push_back(make_event(6, bulk_event(true, "u3", 5000, -32)));
  // The held failure settles as a fault with the device's answer, after the
  // finding of the batch's own failure.
  second.transfers.push_back(make_event(7, bulk_event(false, "u4", 6000, std::nullopt)));
  second.transfers.push_back(make_event(8, bulk_event(true, "u4", 7000, 0, {1})));
  second.diagnostics = {finding_of(second.transfers[1]), finding_of(held)};
  ingest_live_batch(model, std::move(second));

  std::vector<std::string> ids;
  for (const Diagnostic& d : model.snapshot.diagnostics) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"unplaced", "of-packet-2", "of-packet-4", "of-packet-6"}));
}

// The verdicts that need later traffic settle as its batch comes, and the
// rows, their raw records, the errors list, the sidebar's counts and the
// findings follow them as a fresh pass over the session would: a bulk STALL
// stays an error until its mass-storage command's status passes; a control
// request becomes one when the host cancels it after waiting five seconds.
TEST(LiveIngest, VerdictsThatNeedLaterTrafficSettleAsItComes) {
  const auto fresh_matches = [](const SessionModel& model) {
    TraceView fresh;
    refresh_trace_view(fresh, trace_source(model), trace_query(model));
    EXPECT_EQ(model.trace.visibleRecords.to_vector(), fresh.visibleRecords.to_vector());
    EXPECT_EQ(model.trace.visibleRows.to_vector(), fresh.visibleRows.to_vector());
    EXPECT_EQ(model.preset_counts, count_preset_rows(model.rows));
    EXPECT_EQ(model.lint_findings, lint_transactions(model.snapshot.descriptors, model.rows));
  };
  const auto has_finding = [](const SessionModel& model, std::string_view rule) {
    return std::any_of(model.lint_findings.begin(), model.lint_findings.end(),
                       [&](const LintFinding& f) { return f.rule_id == rule; });
  };
  SessionModel model = started_live_model();
  model.errors_only = true;

  // A command whose data phase the device ends short, then with a STALL.
  LiveCaptureBatch first = storage_batch(1, {bulk_event(false, "c1", 0, std::nullopt, cbw(1)),
                                             bulk_event(true, "c1", 100, 0), bulk_event(false, "d1", 200, std::nullopt),
                                             bulk_event(true, "d1", 300, -121, {1, 2, 3}),
                                             bulk_event(false, "s1", 400, std::nullopt),
                                             bulk_event(true, "s1", 500, -32)});
  for (PreviewedTransfer& e : first.transfers) {  // the wrapper goes out, the rest comes in
    e.transfer.direction = e.transfer.urbId == "c1" ? UsbDirection::Out : UsbDirection::In;
  }
  ingest_live_batch(model, std::move(first));
  ASSERT_EQ(model.rows.size(), 3u);
  EXPECT_TRUE(model.rows[2].isError);
  EXPECT_EQ(model.trace.visibleRecords.to_vector(), std::vector<std::size_t>{5});
  EXPECT_TRUE(has_finding(model, kLintBulkStall));
  fresh_matches(model);

  // Its status passes; a vendor request goes out.
  LiveCaptureBatch second = storage_batch(7, {bulk_event(false, "s2", 600, std::nullopt),
                                              bulk_event(true, "s2", 700, 0, csw(1))});
  EventSpec request = test_capture::spec(false, "v1", 800, UsbTransferType::Control, 0x80, -115);
  request.setup = UsbSetupPacket{0xC0, 0xA0, 0xE600, 0, 1};
  second.transfers.push_back(make_event(9, request));
  ingest_live_batch(model, std::move(second));
  const ChunkedList<PreviewedTransfer>& records = model.records;
  EXPECT_FALSE(model.rows[2].isError);
  EXPECT_TRUE(records[5].failureExcused);
  EXPECT_TRUE(model.trace.visibleRecords.to_vector().empty());
  EXPECT_FALSE(has_finding(model, kLintBulkStall));
  EXPECT_TRUE(has_finding(model, kLintExpectedBulkStall));
  fresh_matches(model);

  // Five seconds later the host gives up on the request.
  LiveCaptureBatch third;
  third.transfers.push_back(make_event(10, test_capture::spec(true, "v1", 5'000'800, UsbTransferType::Control, 0x80, -2)));
  ingest_live_batch(model, std::move(third));
  ASSERT_EQ(model.rows.size(), 5u);
  EXPECT_TRUE(model.rows[4].isError);
  EXPECT_TRUE(records[9].failureAccused);
  EXPECT_EQ(model.trace.visibleRecords.to_vector(), std::vector<std::size_t>{9});
  EXPECT_EQ(model.preset_counts[QuickFilterPreset::Errors], 1u);
  EXPECT_TRUE(has_finding(model, kLintControlTimeout));
  fresh_matches(model);
}

}  // namespace
}  // namespace quillon
