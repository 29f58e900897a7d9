#include "domain/session/live_redecode.h"

#include <gtest/gtest.h>

#include <vector>

#include "domain/linter/protocol_linter.h"
#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"
#include "domain/session/trace_refresh.h"
#include "domain/testing/device_traffic.h"

namespace quillon {
namespace {

// Every whole-session step, the re-decode among them, on a thread of its own.
TraceRefreshRunner background_runner() { return TraceRefreshRunner({}, 0, PassSplit{.threads = 2, .chunk = 64}); }

SessionModel running_model(TraceRefreshRunner* runner) {
  SessionModel model = initial_session_state();
  model.trace_refresh.runner = runner;
  clear_session(model);
  model.source = SessionSource::live();
  model.snapshot.state.status = CaptureStatus::Running;
  return model;
}

// A device's traffic, longer than a chunk holds, then its configuration,
// then more traffic that completes rows the session holds open.
std::vector<LiveCaptureBatch> late_configuration() {
  testing::DeviceTraffic traffic;
  std::vector<LiveCaptureBatch> batches;
  batches.push_back(traffic.batch(3000, false));
  batches.push_back(traffic.batch(30, false));
  batches.push_back(traffic.batch(20, true));
  for (int i = 0; i < 4; ++i) batches.push_back(traffic.batch(25, false));
  return batches;
}
constexpr std::size_t kConfigurationBatch = 2;

void expect_same_session(const SessionModel& model, const SessionModel& direct) {
  EXPECT_TRUE(model.records == direct.records);
  EXPECT_TRUE(model.rows == direct.rows);
  EXPECT_TRUE(model.snapshot.decodedEvents == direct.snapshot.decodedEvents);
  EXPECT_TRUE(model.snapshot.descriptors == direct.snapshot.descriptors);
  EXPECT_EQ(model.preset_counts, direct.preset_counts);
  EXPECT_EQ(model.preset_counts, count_preset_rows(model.rows));
  EXPECT_EQ(model.lint_findings, direct.lint_findings);
  EXPECT_EQ(model.lint_tally.findings(model.snapshot.descriptors, model.rows),
            lint_transactions(model.snapshot.descriptors, model.rows));
  EXPECT_EQ(model.trace.visibleRows.to_vector(), direct.trace.visibleRows.to_vector());
  EXPECT_EQ(model.trace.visibleRecords.to_vector(), direct.trace.visibleRecords.to_vector());
  TraceView fresh;
  refresh_trace_view(fresh, trace_source(model), trace_query(model));
  EXPECT_EQ(model.trace.visibleRows.to_vector(), fresh.visibleRows.to_vector());
  EXPECT_EQ(model.pairing.rememberedEvents, direct.pairing.rememberedEvents);
  EXPECT_EQ(model.packet_detail, direct.packet_detail);
  // The index finds the events where they are now.
  EXPECT_TRUE(model.index.covers(index_lists(model)));
  EXPECT_EQ(model.index.error_seqs(), direct.index.error_seqs());
  for (std::size_t i = 0; i < model.records.size(); i += 97) {
    const std::string& id = model.records[i].transfer.id;
    EXPECT_EQ(build_packet_detail(model, id), build_packet_detail(direct, id)) << id;
  }
}

struct ViewChoice {
  const char* name;
  void (*before)(SessionModel&);  // when the capture starts
  void (*meanwhile)(SessionModel&);  // right after the configuration's batch
};

const ViewChoice kViewChoices[] = {
    {"everything shown", [](SessionModel&) {}, [](SessionModel&) {}},
    {"mass-storage preset", [](SessionModel& m) { m.preset = QuickFilterPreset::Msc; }, [](SessionModel&) {}},
    {"text filter", [](SessionModel& m) { m.filter.text = "read"; }, [](SessionModel&) {}},
    {"filter typed meanwhile", [](SessionModel&) {},
     [](SessionModel& m) {
       m.filter.text = "hid";
       refresh_trace_view(m);
     }},
    {"bookmarked, a bookmark set meanwhile", [](SessionModel& m) { m.preset = QuickFilterPreset::Bookmarked; },
     [](SessionModel& m) { add_packet_annotation(m, "packet-40", ""); }},
    {"focus meanwhile", [](SessionModel&) {}, [](SessionModel& m) { focus_packet(m, "packet-41"); }},
    // Rows decoded again may change their badge, and so their place.
    {"sorted by class", [](SessionModel& m) { m.sort_column = TraceSortColumn::Type; }, [](SessionModel&) {}},
};

// The earlier traffic is decoded again on a thread of its own while later
// batches wait, and the session ends as when it is all done within the
// configuration's batch.
TEST(LiveRedecode, DecodedAwayFromTheGuiThreadTheSessionEndsAsInOneGo) {
  const std::vector<LiveCaptureBatch> batches = late_configuration();
  for (const ViewChoice& choice : kViewChoices) {
    SCOPED_TRACE(choice.name);
    TraceRefreshRunner runner = background_runner();
    SessionModel model = running_model(&runner);
    SessionModel direct = running_model(nullptr);
    choice.before(model);
    choice.before(direct);
    for (std::size_t i = 0; i < kConfigurationBatch; ++i) {
      ingest_live_batch(model, batches[i]);
      ingest_live_batch(direct, batches[i]);
      test_capture::finish_session_work(model);
    }
    // The configuration's batch leaves the re-decode under way.
    ingest_live_batch(model, batches[kConfigurationBatch]);
    ingest_live_batch(direct, batches[kConfigurationBatch]);
    ASSERT_TRUE(model.trace_refresh.redecode.job);
    ingest_live_batch(model, batches[kConfigurationBatch + 1]);
    choice.meanwhile(model);
    choice.meanwhile(direct);
    const CaptureSession shown = build_capture_session(model);
    for (std::size_t i = kConfigurationBatch + 1; i < batches.size(); ++i) {
      if (i > kConfigurationBatch + 1) ingest_live_batch(model, batches[i]);
      ingest_live_batch(direct, batches[i]);
    }
    // Until it is done the window shows the session as it was, the batches
    // since held.
    EXPECT_TRUE(build_capture_session(model) == shown);
    EXPECT_EQ(model.trace_refresh.held_batches.size(), batches.size() - kConfigurationBatch - 1);
    EXPECT_FALSE(session_work_settled(model));

    test_capture::finish_session_work(model);
    EXPECT_TRUE(model.trace_refresh.held_batches.empty());
    EXPECT_FALSE(model.snapshot.decodedEvents == shown.snapshot.decodedEvents);
    expect_same_session(model, direct);
  }
}

// A save asked for while the re-decode runs holds the session as the window
// shows it then; clearing or loading another session meanwhile drops the
// re-decode and the batches held for it.
TEST(LiveRedecode, SaveClearAndLoadMeanwhile) {
  const std::vector<LiveCaptureBatch> batches = late_configuration();
  const CaptureSession other = test_capture::whole_session(test_capture::make_capture(8, 40));
  enum class Meanwhile { Save, Clear, Load };
  for (const Meanwhile meanwhile : {Meanwhile::Save, Meanwhile::Clear, Meanwhile::Load}) {
    SCOPED_TRACE(static_cast<int>(meanwhile));
    TraceRefreshRunner runner = background_runner();
    SessionModel model = running_model(&runner);
    for (std::size_t i = 0; i <= kConfigurationBatch + 1; ++i) ingest_live_batch(model, batches[i]);
    ASSERT_TRUE(model.trace_refresh.redecode.job);
    ASSERT_FALSE(model.trace_refresh.held_batches.empty());
    const CaptureSession shown = build_capture_session(model);
    switch (meanwhile) {
      case Meanwhile::Save: {
        const SessionToWrite saved = session_to_write(model);
        ingest_live_batch(model, batches[kConfigurationBatch + 2]);
        test_capture::finish_session_work(model);
        EXPECT_FALSE(model.rows == shown.rows);
        EXPECT_TRUE(saved.get() == shown);
        break;
      }
      case Meanwhile::Clear:
        clear_session(model);
        EXPECT_TRUE(model.records.empty());
        EXPECT_TRUE(model.snapshot.decodedEvents.empty());
        break;
      case Meanwhile::Load:
        load_capture_session(model, other, SessionSource::from_file("other.qtrace"));
        EXPECT_TRUE(model.records == other.records);
        EXPECT_TRUE(model.snapshot.decodedEvents == other.snapshot.decodedEvents);
        break;
    }
    EXPECT_FALSE(model.trace_refresh.redecode.job);
    EXPECT_TRUE(model.trace_refresh.held_batches.empty());
    EXPECT_TRUE(session_work_settled(model));
    if (meanwhile == Meanwhile::Save) continue;
    // The next capture starts afresh.
    clear_session(model);
    model.source = SessionSource::live();
    SessionModel direct = running_model(nullptr);
    for (std::size_t i = 0; i < 2; ++i) {
      ingest_live_batch(model, batches[i]);
      ingest_live_batch(direct, batches[i]);
    }
    EXPECT_TRUE(model.rows == direct.rows);
    EXPECT_TRUE(model.snapshot.decodedEvents == direct.snapshot.decodedEvents);
  }
}

// The capture stops while the re-decode runs: the analysis of the stopped
// capture waits until the re-decode and the batches held for it are in.
TEST(LiveRedecode, AStopMeanwhileAnalysesTheSessionOnceItIsAllIn) {
  const std::vector<LiveCaptureBatch> batches = late_configuration();
  const auto stop = [](SessionModel& model) {
    model.snapshot.state.status = CaptureStatus::Stopped;
    reset_scope_buckets(model.scope_accumulator, kScopeBucketCount);
    refresh_analysis(model);
  };
  TraceRefreshRunner runner = background_runner();
  SessionModel model = running_model(&runner);
  SessionModel direct = running_model(nullptr);
  for (const LiveCaptureBatch& batch : batches) {
    ingest_live_batch(model, batch);
    ingest_live_batch(direct, batch);
  }
  ASSERT_TRUE(model.trace_refresh.redecode.job);
  stop(model);
  stop(direct);
  EXPECT_TRUE(model.trace_refresh.redecode.analysis_wanted);
  test_capture::finish_session_work(model);
  EXPECT_FALSE(model.trace_refresh.redecode.analysis_wanted);
  expect_same_session(model, direct);
  EXPECT_EQ(model.scope_buckets, direct.scope_buckets);
  EXPECT_EQ(model.brief, direct.brief);
}

// The lists a query showed while a device's traffic was decoded again are
// rebuilt once the new decoding is in place. A query asked for while that
// rebuild runs, the one shown included, is not answered from the lists of
// the old decoding.
TEST(LiveRedecode, AQueryAskedForWhileTheListsAreRebuiltSeesTheNewDecoding) {
  const std::vector<LiveCaptureBatch> batches = late_configuration();
  TraceRefreshRunner runner = background_runner();
  SessionModel model = running_model(&runner);
  SessionModel direct = running_model(nullptr);
  for (std::size_t i = 0; i <= kConfigurationBatch; ++i) {
    ingest_live_batch(model, batches[i]);
    ingest_live_batch(direct, batches[i]);
    if (i < kConfigurationBatch) test_capture::finish_session_work(model);
  }
  ASSERT_TRUE(model.trace_refresh.redecode.job);
  // A text filter typed while the traffic is decoded again is applied to
  // the rows as they were decoded before.
  for (SessionModel* m : {&model, &direct}) {
    m->filter.text = "read";
    refresh_trace_view(*m);
  }
  ASSERT_TRUE(trace_pass_pending(model));
  model.trace_refresh.runner->latest()->join();
  ASSERT_TRUE(apply_trace_pass(model));
  model.trace_refresh.redecode.job->join();
  ASSERT_TRUE(apply_live_redecode(model));
  ASSERT_TRUE(trace_pass_pending(model));  // the lists of the new decoding
  // Another sort and back before they are in.
  for (const bool descending : {true, false}) {
    for (SessionModel* m : {&model, &direct}) {
      m->descending = descending;
      refresh_trace_view(*m);
    }
  }
  for (std::size_t i = kConfigurationBatch + 1; i < batches.size(); ++i) {
    ingest_live_batch(model, batches[i]);
    ingest_live_batch(direct, batches[i]);
  }
  test_capture::finish_session_work(model);
  expect_same_session(model, direct);
}

}  // namespace
}  // namespace quillon
