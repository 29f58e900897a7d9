#include "domain/testing/live_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"
#include "domain/session/trace_refresh.h"
#include "domain/testing/device_traffic.h"

namespace quillon {
namespace {

using test_capture::live_model;

// Every whole-session step of any size runs on a thread of its own.
TraceRefreshRunner background_runner() { return TraceRefreshRunner({}, 0, PassSplit{.threads = 2, .chunk = 64}); }

// Applies the background work as the following frames would.
void settle(SessionModel& model) { test_capture::finish_session_work(model); }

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

// Between asking and writing, batches complete rows the session holds open,
// decode a device's earlier traffic again (its configuration came late) and
// add payloads: what is written is still the session as asked for.
TEST(SessionToWrite, LateClassesAndCompletionsLeaveTheSessionAsAskedFor) {
  for (const bool with_runner : {false, true}) {
    SCOPED_TRACE(with_runner ? "with background passes" : "all on this thread");
    testing::DeviceTraffic traffic;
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
