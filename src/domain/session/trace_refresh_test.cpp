#include "domain/session/trace_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"

namespace quillon {
namespace {

// One time for the bookmarks of the model and of its reference, so that they compare equal.
constexpr const char* kMadeAt = "2027-01-02T03:04:05.006Z";

using test_capture::live_model;

// A runner that sends every refresh to a pass of its own, however small the
// session, and splits the pass into small chunks over three threads.
TraceRefreshRunner background_runner(std::function<void()> wake = {}) {
  return TraceRefreshRunner(std::move(wake), 0, PassSplit{.threads = 3, .chunk = 64});
}

// Waits for the pending pass and applies it, as the next frame would.
void finish_pass(SessionModel& model) {
  ASSERT_TRUE(trace_pass_pending(model));
  TracePassJob* job = model.trace_refresh.runner->latest();
  ASSERT_NE(job, nullptr);
  job->join();
  ASSERT_TRUE(apply_trace_pass(model));
  EXPECT_FALSE(trace_pass_pending(model));
}

SessionModel loaded_model(const CaptureSession& session, TraceRefreshRunner* runner) {
  SessionModel model = initial_session_state();
  model.trace_refresh.runner = runner;
  load_capture_session(model, session, SessionSource::from_file("capture.pcapng"));
  return model;
}

// The two lists and what they were built for, as a fresh single-threaded
// pass would leave them; lookups by position included.
void expect_same_lists(const SessionModel& model, const SessionModel& reference) {
  EXPECT_EQ(model.trace.visibleRows.to_vector(), reference.trace.visibleRows.to_vector());
  EXPECT_EQ(model.trace.visibleRecords.to_vector(), reference.trace.visibleRecords.to_vector());
  EXPECT_EQ(model.trace.cache.query, reference.trace.cache.query);
  EXPECT_EQ(model.trace.cache.rowCount, model.rows.size());
  EXPECT_EQ(model.trace.cache.recordCount, model.records.size());
  TraceView fresh;
  refresh_trace_view(fresh, trace_source(model), trace_query(model), PassSplit{.threads = 1});
  EXPECT_EQ(model.trace.visibleRows, fresh.visibleRows);
  EXPECT_EQ(model.trace.visibleRecords, fresh.visibleRecords);
  const TraceSource source = trace_source(model);
  for (std::size_t p = 0; p < model.rows.size(); ++p) {
    ASSERT_EQ(visible_row_index(model.trace, source, p), visible_row_index(fresh, source, p))
        << "row " << p;
  }
}

struct QueryStep {
  const char* name;
  void (*apply)(SessionModel&);
};

// Each step changes the model's query the way a reducer action does; the
// steps run in order, so text steps extend or shorten the one before.
const QueryStep kSteps[] = {
    {"text", [](SessionModel& m) { m.filter.text = "bulk"; }},
    {"text extended (narrows)", [](SessionModel& m) { m.filter.text = "bulk in"; }},
    {"text shortened", [](SessionModel& m) { m.filter.text = "bul"; }},
    {"errors only", [](SessionModel& m) { m.errors_only = true; }},
    {"sort by length descending",
     [](SessionModel& m) {
       m.sort_column = TraceSortColumn::Length;
       m.descending = true;
     }},
    {"hex, sorted", [](SessionModel& m) {
       m.errors_only = false;
       m.filter.text.reset();
       m.filter.hex = "41";
     }},
    {"hex extended", [](SessionModel& m) { m.filter.hex = "41 42"; }},
    {"device and direction",
     [](SessionModel& m) {
       m.filter.hex.reset();
       m.filter.deviceKey = test_capture::kDeviceKey;
       m.filter.direction = UsbDirection::In;
     }},
    {"bookmarked preset", [](SessionModel& m) { m.preset = QuickFilterPreset::Bookmarked; }},
    {"everything cleared", [](SessionModel& m) {
       m.filter = PacketFilter{};
       m.preset = QuickFilterPreset::All;
       m.sort_column = TraceSortColumn::Sequence;
       m.descending = false;
     }},
};

TEST(TraceRefresh, ABackgroundPassEqualsTheOneOnTheGuiThread) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(7, 400));
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(session, &runner);
  SessionModel reference = loaded_model(session, nullptr);
  add_packet_annotation(model, model.rows[3].primaryPacketId.str(), "", kMadeAt);
  add_packet_annotation(reference, reference.rows[3].primaryPacketId.str(), "", kMadeAt);
  expect_same_lists(model, reference);

  for (const QueryStep& step : kSteps) {
    SCOPED_TRACE(step.name);
    const std::vector<std::size_t> shown = model.trace.visibleRows.to_vector();
    const std::uint64_t started = runner.started();
    step.apply(model);
    refresh_trace_view(model);
    step.apply(reference);
    refresh_trace_view(reference);

    // Only the pass was started: the lists shown are still those before.
    EXPECT_EQ(runner.started(), started + 1);
    EXPECT_TRUE(trace_pass_pending(model));
    EXPECT_EQ(model.trace.visibleRows.to_vector(), shown);
    EXPECT_NE(model.trace.cache.query, trace_query(model));
    EXPECT_FALSE(trace_pass_pending(reference));

    finish_pass(model);
    expect_same_lists(model, reference);
    EXPECT_EQ(model.trace.cache.query, trace_query(model));
  }
}

TEST(TraceRefresh, SmallSessionsAndQueriesThatShowNothingStayOnTheCallingThread) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(3, 120));
  TraceRefreshRunner default_threshold;  // far more entries than this session has
  SessionModel small = loaded_model(session, &default_threshold);
  small.filter.text = "bulk";
  refresh_trace_view(small);
  EXPECT_FALSE(trace_pass_pending(small));
  EXPECT_EQ(default_threshold.started(), 0u);
  EXPECT_EQ(small.trace.cache.query, trace_query(small));

  // An unfinished hex byte shows nothing: applied at once, and the next byte
  // narrows the lists it set aside in a pass of its own.
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(session, &runner);
  SessionModel reference = loaded_model(session, nullptr);
  for (const char* hex : {"41", "41 4", "41 42"}) {
    SCOPED_TRACE(hex);
    model.filter.hex = hex;
    reference.filter.hex = hex;
    refresh_trace_view(model);
    refresh_trace_view(reference);
    if (trace_pass_pending(model)) finish_pass(model);
    expect_same_lists(model, reference);
  }
  EXPECT_EQ(runner.started(), 2u);
}

TEST(TraceRefresh, ANewerQueryWinsOverAPassStillUnderWay) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(11, 300));
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(session, &runner);
  SessionModel reference = loaded_model(session, nullptr);
  const std::vector<std::size_t> before = model.trace.visibleRows.to_vector();

  // The first pass has even finished when the second starts: its lists are
  // never applied.
  model.filter.text = "b";
  refresh_trace_view(model);
  const std::uint64_t first = runner.latest()->generation();
  runner.latest()->join();
  model.filter.text = "bulk";
  refresh_trace_view(model);
  ASSERT_TRUE(trace_pass_pending(model));
  EXPECT_GT(runner.latest()->generation(), first);
  EXPECT_EQ(model.trace.visibleRows.to_vector(), before);
  // The same query again starts nothing.
  refresh_trace_view(model);
  EXPECT_EQ(runner.started(), 2u);

  finish_pass(model);
  reference.filter.text = "bulk";
  refresh_trace_view(reference);
  expect_same_lists(model, reference);
  EXPECT_FALSE(apply_trace_pass(model));  // nothing more to apply

  // Typed and erased before the pass ends: the lists shown are right again,
  // the pass is dropped and nothing new starts.
  model.filter.text = "bulk i";
  refresh_trace_view(model);
  model.filter.text = "bulk";
  refresh_trace_view(model);
  EXPECT_FALSE(trace_pass_pending(model));
  EXPECT_EQ(runner.latest(), nullptr);
  EXPECT_EQ(runner.started(), 3u);
  expect_same_lists(model, reference);
}

TEST(TraceRefresh, TheQueryTheListsShowStartsNoPass) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(12, 300));
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(session, &runner);
  SessionModel reference = loaded_model(session, nullptr);

  // As loaded, and again after a pass put a query's lists in place.
  for (const char* text : {"", "bulk"}) {
    SCOPED_TRACE(text);
    if (*text != '\0') {
      model.filter.text = text;
      reference.filter.text = text;
      refresh_trace_view(model);
      refresh_trace_view(reference);
      finish_pass(model);
    }
    const std::uint64_t started = runner.started();
    refresh_trace_view(model);
    EXPECT_EQ(runner.started(), started);
    EXPECT_FALSE(trace_pass_pending(model));
    expect_same_lists(model, reference);
  }
}

TEST(TraceRefresh, ReplacingTheSessionDropsThePassUnderWay) {
  const CaptureSession first = test_capture::whole_session(test_capture::make_capture(5, 300));
  const CaptureSession second = test_capture::whole_session(test_capture::make_capture(6, 200));
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(first, &runner);
  SessionModel reference = loaded_model(first, nullptr);

  model.filter.text = "bulk";
  reference.filter.text = "bulk";
  refresh_trace_view(model);
  refresh_trace_view(reference);
  ASSERT_TRUE(trace_pass_pending(model));
  load_capture_session(model, second, SessionSource::from_file("other.pcapng"));
  load_capture_session(reference, second, SessionSource::from_file("other.pcapng"));
  EXPECT_FALSE(trace_pass_pending(model));
  EXPECT_EQ(runner.latest(), nullptr);
  EXPECT_FALSE(apply_trace_pass(model));
  expect_same_lists(model, reference);

  model.filter.text = "interrupt";
  reference.filter.text = "interrupt";
  refresh_trace_view(model);
  refresh_trace_view(reference);
  ASSERT_TRUE(trace_pass_pending(model));
  clear_session(model);
  clear_session(reference);
  EXPECT_FALSE(trace_pass_pending(model));
  EXPECT_FALSE(apply_trace_pass(model));
  expect_same_lists(model, reference);
}

TEST(TraceRefresh, LiveBatchesArrivingDuringAPassFollowItsLists) {
  const test_capture::Capture capture = test_capture::make_capture(9, 500);
  const auto batches = test_capture::cut_into_batches(capture, {300, 40, 1, 77, 150, 64, 200});
  ASSERT_GE(batches.size(), 6u);

  // The second query narrows the first, so its pass reuses the first's lists
  // (and, sorted by a stored key, the keys they were placed with).
  struct Case {
    const char* name;
    void (*first)(SessionModel&);
    void (*second)(SessionModel&);
  };
  const Case cases[] = {
      {"text", [](SessionModel& m) { m.filter.text = "bulk"; }, [](SessionModel& m) { m.filter.text = "bulk in"; }},
      {"text, by status descending",
       [](SessionModel& m) {
         m.filter.text = "bulk";
         m.sort_column = TraceSortColumn::Status;
         m.descending = true;
       },
       [](SessionModel& m) { m.filter.text = "bulk in"; }},
      {"errors, by length", [](SessionModel& m) { m.sort_column = TraceSortColumn::Length; },
       [](SessionModel& m) { m.errors_only = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceRefreshRunner runner = background_runner();
    SessionModel model = live_model(batches, 2, &runner);
    SessionModel reference = live_model(batches, 2, nullptr);
    c.first(model);
    c.first(reference);
    refresh_trace_view(model);
    refresh_trace_view(reference);
    finish_pass(model);
    c.second(model);
    c.second(reference);
    refresh_trace_view(model);
    refresh_trace_view(reference);
    ASSERT_TRUE(trace_pass_pending(model));

    // Held while the pass reads the session, ingested after its lists.
    const std::size_t records = model.records.size();
    for (std::size_t i = 2; i < 5; ++i) {
      ingest_live_batch(model, batches[i]);
      ingest_live_batch(reference, batches[i]);
    }
    EXPECT_EQ(model.records.size(), records);
    EXPECT_EQ(model.trace_refresh.held_batches.size(), 3u);
    finish_pass(model);
    EXPECT_TRUE(model.trace_refresh.held_batches.empty());
    EXPECT_EQ(model.records, reference.records);
    EXPECT_EQ(model.rows, reference.rows);
    EXPECT_EQ(model.scope_buckets, reference.scope_buckets);
    expect_same_lists(model, reference);

    // The capture stops while a batch is held: the batch comes first.
    model.filter.text = "bulk";
    reference.filter.text = "bulk";
    refresh_trace_view(model);
    refresh_trace_view(reference);
    ingest_live_batch(model, batches[5]);
    ingest_live_batch(reference, batches[5]);
    for (SessionModel* m : {&model, &reference}) {
      m->snapshot.state.status = CaptureStatus::Stopped;
      reset_scope_buckets(m->scope_accumulator, kScopeBucketCount);
      refresh_analysis(*m);
    }
    EXPECT_FALSE(trace_pass_pending(model));
    // The views of the stopped capture are derived on a thread of their own;
    // the following frames put them in place.
    while (!session_work_settled(model)) apply_session_analysis(model);
    EXPECT_EQ(model.records, reference.records);
    EXPECT_EQ(model.scope_buckets, reference.scope_buckets);
    expect_same_lists(model, reference);
  }
}

TEST(TraceRefresh, ABookmarkDuringAPassIsCountedByTheLists) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(4, 250));
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(session, &runner);
  SessionModel reference = loaded_model(session, nullptr);
  model.preset = QuickFilterPreset::Bookmarked;
  reference.preset = QuickFilterPreset::Bookmarked;
  refresh_trace_view(model);
  refresh_trace_view(reference);
  ASSERT_TRUE(trace_pass_pending(model));
  const std::uint64_t passes = runner.started();
  add_packet_annotation(model, model.rows[10].primaryPacketId.str(), "", kMadeAt);
  add_packet_annotation(reference, reference.rows[10].primaryPacketId.str(), "", kMadeAt);
  // The pass that read the bookmarks before is stopped and one over the new
  // bookmarks takes its place.
  EXPECT_EQ(runner.started(), passes + 1);
  finish_pass(model);
  expect_same_lists(model, reference);
  EXPECT_EQ(model.trace.visibleRows.size(), 1u);
}

TEST(TraceRefresh, ABookmarkOnAnotherQueryLeavesThePassRunning) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(4, 250));
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(session, &runner);
  SessionModel reference = loaded_model(session, nullptr);
  model.filter.text = "bulk";
  reference.filter.text = "bulk";
  refresh_trace_view(model);
  refresh_trace_view(reference);
  ASSERT_TRUE(trace_pass_pending(model));
  TracePassJob* const pass = runner.latest();
  const std::vector<std::size_t> shown = model.trace.visibleRows.to_vector();
  add_packet_annotation(model, model.rows[10].primaryPacketId.str(), "", kMadeAt);
  add_packet_annotation(reference, reference.rows[10].primaryPacketId.str(), "", kMadeAt);
  EXPECT_TRUE(trace_pass_pending(model));
  EXPECT_EQ(runner.latest(), pass);
  EXPECT_EQ(model.trace.visibleRows.to_vector(), shown);
  EXPECT_EQ(model.snapshot.annotations, reference.snapshot.annotations);
  finish_pass(model);
  expect_same_lists(model, reference);

  // The lists that do read the bookmarks see it.
  model.preset = QuickFilterPreset::Bookmarked;
  reference.preset = QuickFilterPreset::Bookmarked;
  refresh_trace_view(model);
  refresh_trace_view(reference);
  finish_pass(model);
  expect_same_lists(model, reference);
  EXPECT_EQ(model.trace.visibleRows.size(), reference.trace.visibleRows.size());
  EXPECT_EQ(runner.started(), 2u);
}

TEST(TraceRefresh, TheRunnerWakesTheWindowAndStopsItsPassesWhenItGoes) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(2, 300));
  std::atomic<int> wakes{0};
  {
    // Declared in the application's order: the runner goes before the model.
    SessionModel model = loaded_model(session, nullptr);
    TraceRefreshRunner runner = background_runner([&] { ++wakes; });
    model.trace_refresh.runner = &runner;
    model.filter.text = "bulk";
    refresh_trace_view(model);
    runner.latest()->join();
    EXPECT_EQ(wakes.load(), 1);
    model.filter.text = "control";
    refresh_trace_view(model);
    EXPECT_TRUE(trace_pass_pending(model));
  }  // the runner goes first, with its pass under way
  EXPECT_GE(wakes.load(), 1);
}

TEST(TracePassJob, ACancelledPassLeavesNoResult) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(8, 200));
  SessionModel model = loaded_model(session, nullptr);
  TraceQuery query = trace_query(model);
  query.filter.text = "bulk";
  TracePassJob job(model.trace, trace_source(model), query, 1, {}, PassSplit{.threads = 2, .chunk = 16});
  job.cancel();
  job.join();
  EXPECT_TRUE(job.finished());
  // Whether it got to the end or stopped early, a cancelled job gives nothing.
  EXPECT_FALSE(job.take_result().has_value());

  std::atomic<bool> cancel{true};
  std::vector<std::size_t> passing;
  for (const unsigned threads : {1u, 4u}) {
    EXPECT_THROW(collect_in_chunks(passing, 1000, PassSplit{.threads = threads, .chunk = 10, .cancel = &cancel},
                                   [](std::vector<std::size_t>& out, std::size_t begin, std::size_t end) {
                                     for (std::size_t i = begin; i < end; ++i) out.push_back(i);
                                   }),
                 PassCancelled);
  }
}

TEST(TraceRefresh, ABookmarkUnderTheBookmarkedPresetRebuildsTheListsOnAPass) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(6, 400));
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(session, &runner);
  SessionModel reference = loaded_model(session, nullptr);
  for (SessionModel* m : {&model, &reference}) {
    m->preset = QuickFilterPreset::Bookmarked;
    refresh_trace_view(*m);
  }
  if (trace_pass_pending(model)) finish_pass(model);
  expect_same_lists(model, reference);

  // Set, then cleared again; each time the lists shown stay until the pass's are in place.
  const std::string packet = model.rows[7].primaryPacketId;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto shown = model.trace.visibleRows.to_vector();
    add_packet_annotation(model, packet, "", kMadeAt);
    add_packet_annotation(reference, packet, "", kMadeAt);
    ASSERT_TRUE(trace_pass_pending(model));
    EXPECT_EQ(model.trace.visibleRows.to_vector(), shown);
    finish_pass(model);
    expect_same_lists(model, reference);
    EXPECT_EQ(model.trace.visibleRows.size(), round == 0 ? 1u : 0u);
  }

  // Under another preset a bookmark leaves the lists alone.
  for (SessionModel* m : {&model, &reference}) {
    m->preset = QuickFilterPreset::All;
    refresh_trace_view(*m);
  }
  if (trace_pass_pending(model)) finish_pass(model);
  const std::uint64_t passes = runner.started();
  add_packet_annotation(model, packet, "");
  EXPECT_FALSE(trace_pass_pending(model));
  EXPECT_EQ(runner.started(), passes);
}

// While the lists are rebuilt for a bookmark, the lists shown are those of the
// bookmarks before: a query asked for meanwhile, the one shown included, is
// never answered from them.
TEST(TraceRefresh, AQueryAskedForWhileTheListsAreRebuiltIsNotTakenFromTheOldOnes) {
  const CaptureSession session = test_capture::whole_session(test_capture::make_capture(6, 400));
  struct Case {
    const char* name;
    void (*meanwhile)(SessionModel&);
  };
  const Case cases[] = {
      {"another sort, then the one shown again",
       [](SessionModel& m) {
         m.descending = true;
         refresh_trace_view(m);
         m.descending = false;
         refresh_trace_view(m);
       }},
      {"a narrower query",
       [](SessionModel& m) {
         m.filter.text = "0x";
         refresh_trace_view(m);
       }},
      {"a query that shows nothing, then the one shown again",
       [](SessionModel& m) {
         m.filter.hex = "a5 5";
         refresh_trace_view(m);
         m.filter.hex.reset();
         refresh_trace_view(m);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceRefreshRunner runner = background_runner();
    SessionModel model = loaded_model(session, &runner);
    SessionModel reference = loaded_model(session, nullptr);
    for (SessionModel* m : {&model, &reference}) {
      m->preset = QuickFilterPreset::Bookmarked;
      refresh_trace_view(*m);
    }
    if (trace_pass_pending(model)) finish_pass(model);
    const std::string packet = model.rows[7].primaryPacketId;
    add_packet_annotation(model, packet, "");
    add_packet_annotation(reference, packet, "");
    ASSERT_TRUE(trace_pass_pending(model));
    c.meanwhile(model);
    c.meanwhile(reference);
    while (trace_pass_pending(model)) finish_pass(model);
    expect_same_lists(model, reference);
    EXPECT_EQ(model.trace.visibleRows.size(), reference.trace.visibleRows.size());
  }
}

}  // namespace
}  // namespace quillon
