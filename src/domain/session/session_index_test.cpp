#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <unordered_set>

#include "domain/frame_numbers.h"
#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"
#include "domain/session/trace_refresh.h"
#include "domain/testing/packet_id_forms.h"

namespace quillon {
namespace {

SessionModel loaded_model(const CaptureSession& session, TraceRefreshRunner* runner = nullptr) {
  SessionModel model = initial_session_state();
  model.trace_refresh.runner = runner;
  load_capture_session(model, session, SessionSource::from_file("capture.pcapng"));
  return model;
}

// The model the way it was before it had an index: every lookup passes over the lists.
SessionModel without_index(const SessionModel& model) {
  SessionModel copy = model;
  copy.index.clear();
  copy.brief_descriptors = {};
  return copy;
}

// Every packet id of the session and one that none has: the indexed answers
// are those of a pass over the lists, for the row, the detail and F8 in
// both directions from every row.
void expect_lookups_as_by_passes(const SessionModel& model) {
  ASSERT_TRUE(model.index.covers(index_lists(model)));
  SessionModel plain = without_index(model);
  ASSERT_FALSE(plain.index.covers(index_lists(plain)));
  const PacketDetailSource source = packet_detail_source(model);
  std::vector<std::string> ids{"packet-unknown", ""};
  for (const PreviewedTransfer& record : model.records) ids.push_back(record.transfer.id);
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(row_of_packet(model, id), find_row_of_packet(model.rows, id));
    EXPECT_EQ(build_packet_detail(model, id), build_packet_detail(source, id));
  }
  // Where F8 stops in the raw view: the first record of each packet id
  // whose row is an error.
  std::vector<std::size_t> error_records;
  std::unordered_set<std::string> seen;
  for (std::size_t r = 0; r < model.records.size(); ++r) {
    const std::string id = model.records[r].transfer.id;
    if (!seen.insert(id).second) continue;
    const TransactionRow* row = find_row_of_packet(model.rows, id);
    if (row != nullptr && row->isError) error_records.push_back(r);
  }
  EXPECT_EQ(model.index.error_records(), error_records);
  SessionModel indexed = model;
  for (std::size_t seq = 0; seq <= model.rows.size() + 1; ++seq) {
    SCOPED_TRACE(seq);
    const std::optional<std::uint64_t> selected = seq == 0 ? std::nullopt : std::optional<std::uint64_t>(seq);
    indexed.selected_transaction = selected;
    plain.selected_transaction = selected;
    EXPECT_EQ(next_error_seq(indexed), next_error_seq(plain));
    EXPECT_EQ(previous_error_seq(indexed), previous_error_seq(plain));
  }
}

TEST(SessionIndex, ALoadedSessionAnswersAsPassesOverItsLists) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const SessionModel model = loaded_model(whole_session(test_capture::make_capture(seed, 120)));
    ASSERT_FALSE(model.index.error_seqs().empty());
    expect_lookups_as_by_passes(model);
  }
}

// Sessions from files of other writers may name packets any way at all:
// text ids, numbers spelled with a leading zero, numbers beyond what the
// index files by number, and ids that two records share.
TEST(SessionIndex, PacketIdsOfEveryFormAnswerAsPassesOverTheLists) {
  const auto renamed = [](const CompactId& id) -> CompactId {
    const std::optional<std::uint64_t> number = id.number_of(IdPrefix::Packet);
    if (!number) return id;
    const std::uint64_t n = *number;
    if (n % 7 == 0) return CompactId("usb-" + std::to_string(n));
    if (n % 11 == 0) return CompactId("packet-0" + std::to_string(n));
    if (n % 13 == 0) return CompactId::numbered(IdPrefix::Packet, n - 1);  // the previous packet's id again
    if (n % 17 == 0) return CompactId::numbered(IdPrefix::Packet, n + 300'000'000);
    return id;
  };
  CaptureSession session = whole_session(test_capture::make_capture(8, 300));
  std::vector<PreviewedTransfer> records = session.records.to_vector();
  for (PreviewedTransfer& record : records) record.transfer.id = renamed(record.transfer.id);
  std::vector<TransactionRow> rows = session.rows.to_vector();
  for (TransactionRow& row : rows) {
    row.primaryPacketId = renamed(row.primaryPacketId);
    if (row.submitPacketId) row.submitPacketId = renamed(*row.submitPacketId);
    if (row.completePacketId) row.completePacketId = renamed(*row.completePacketId);
  }
  session.records = ChunkedList<PreviewedTransfer>(records);
  session.rows = ChunkedList<TransactionRow>(rows);
  expect_lookups_as_by_passes(loaded_model(session));
}

// The same capture under every form of packet id a session file may hold
// (another prefix, a sign, a leading zero, numbers past the array or past 64
// bits, random, falling or colliding numbers, uuids) answers as under its own ids: the index,
// the trace view under HID Reports, a text filter and none, where findings
// point, the frame and record of every packet, and the payloads.
TEST(SessionIndex, EveryFormOfPacketIdAnswersAsTheSessionsOwnIds) {
  CaptureSession own = whole_session(test_capture::make_capture(5, 400));
  for (std::size_t i = 0; i < own.records.size(); i += 37) {
    own.snapshot.annotations.push_back(
        SessionAnnotation{"note-" + std::to_string(i), "packet", own.records[i].transfer.id.str(), "", ""});
  }
  testing::rename_packet_ids(own, testing::PacketIdForm::Own);
  SessionModel own_model = loaded_model(own);
  const auto views = [](SessionModel& model) {
    std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> out;
    for (const QuickFilterPreset preset : {QuickFilterPreset::All, QuickFilterPreset::Hid, QuickFilterPreset::Bookmarked}) {
      for (const char* text : {"", "report"}) {
        model.preset = preset;
        model.filter.text = text;
        refresh_trace_view(model);
        out.emplace_back(std::vector<std::size_t>(model.trace.visibleRows.begin(), model.trace.visibleRows.end()),
                         std::vector<std::size_t>(model.trace.visibleRecords.begin(), model.trace.visibleRecords.end()));
      }
    }
    return out;
  };
  const auto places = [](const SessionModel& model) {
    return diagnostic_places(model.snapshot.diagnostics, model.snapshot.metadata, model.rows, model.records);
  };
  const auto own_views = views(own_model);
  ASSERT_FALSE(own_views[2].second.empty());  // HID Reports shows records
  for (const testing::PacketIdForm form : testing::kPacketIdForms) {
    SCOPED_TRACE(testing::packet_id_form_name(form));
    CaptureSession renamed = own;
    testing::rename_packet_ids(renamed, form);
    SessionModel model = loaded_model(renamed);
    expect_lookups_as_by_passes(model);
    TextMap from_file = model.snapshot.metadata;
    from_file["sourcePath"] = "capture.pcapng";
    // (Numbers from 2^60 on are too long for the session to have given them.)
    const bool numbered_rising = form == testing::PacketIdForm::Own || form == testing::PacketIdForm::Beyond1e15;
    std::set<std::uint64_t> frames;
    EXPECT_EQ(views(model), own_views);
    EXPECT_EQ(places(model), places(own_model));
    EXPECT_EQ(model.payloads.size(), own_model.payloads.size());
    for (std::size_t i = 0; i < model.records.size(); ++i) {
      const std::string id = model.records[i].transfer.id;
      const std::string own_id = own_model.records[i].transfer.id;
      ASSERT_EQ(record_of_packet(model, id), std::optional<std::size_t>(i)) << id;
      EXPECT_EQ(capture_frame_number(model.snapshot.metadata, model.records, id), std::optional<std::uint64_t>(i + 1));
      // Opened from a capture file, ids "packet-N" numbered in rising order
      // hold each frame's place in the file; ids of any other form leave the
      // records' places, and no two records share a frame.
      const std::optional<std::uint64_t> number = model.records[i].transfer.id.number_of(IdPrefix::Packet);
      const std::optional<std::uint64_t> frame = capture_frame_number(from_file, model.records, id);
      EXPECT_EQ(frame, std::optional<std::uint64_t>(numbered_rising ? number.value_or(0) + 1 : i + 1));
      if (frame) frames.insert(*frame);
      const PayloadBytes* payload = model.payloads.get(id);
      const PayloadBytes* own_payload = own_model.payloads.get(own_id);
      ASSERT_EQ(payload == nullptr, own_payload == nullptr) << id;
      if (payload != nullptr) EXPECT_EQ(*payload, *own_payload);
    }
    EXPECT_EQ(frames.size(), model.records.size());
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < model.records.size(); i += 3) texts.push_back(model.records[i].transfer.id);
    texts.push_back("packet-unknown");
    const std::vector<std::string_view> ids(texts.begin(), texts.end());
    const std::vector<std::optional<std::size_t>> positions = record_positions_of(model.records, ids);
    for (std::size_t k = 0; k + 1 < ids.size(); ++k) EXPECT_EQ(positions[k], std::optional<std::size_t>(3 * k));
    EXPECT_EQ(positions.back(), std::nullopt);
  }
}

TEST(SessionIndex, LiveBatchesKeepItAsALoadBuildsIt) {
  // The longer capture fills several of the index's tables.
  for (const auto& [seed, events] : {std::pair{4u, 160u}, std::pair{5u, 160u}, std::pair{6u, 2500u}}) {
    SCOPED_TRACE(seed);
    const test_capture::Capture capture = test_capture::make_capture(seed, events);
    std::mt19937 rng(seed);
    SessionModel live = initial_session_state();
    clear_session(live);
    live.snapshot.state.status = CaptureStatus::Running;
    for (LiveCaptureBatch& batch :
         test_capture::cut_into_batches(capture, test_capture::random_sizes(rng, capture.events.size()))) {
      ingest_live_batch(live, std::move(batch));
      // Completions that arrive later turn earlier rows into errors.
      ASSERT_TRUE(live.index.covers(index_lists(live)));
    }
    expect_lookups_as_by_passes(live);
    const SessionModel loaded = loaded_model(whole_session(capture));
    EXPECT_EQ(live.index.error_seqs(), loaded.index.error_seqs());
    EXPECT_EQ(live.index.error_records(), loaded.index.error_records());
    // The table's F8 stops follow the batches too.
    EXPECT_EQ(live.trace.visibleErrorRows.to_vector(), loaded.trace.visibleErrorRows.to_vector());
    EXPECT_EQ(live.trace.visibleErrorRecords.to_vector(), loaded.trace.visibleErrorRecords.to_vector());
    refresh_brief(live);  // the brief waits for the capture to end
    EXPECT_EQ(live.brief_descriptors, loaded.brief_descriptors);
  }
}

TEST(SessionIndex, ClearingEmptiesItAndAModelEditedByHandFallsBackToTheLists) {
  SessionModel model = loaded_model(whole_session(test_capture::make_capture(6, 40)));
  clear_session(model);
  EXPECT_TRUE(model.index.error_seqs().empty());
  EXPECT_TRUE(model.index.covers(index_lists(model)));
  EXPECT_EQ(next_error_seq(model), std::nullopt);

  // Rows put in place without a load are not indexed: the lists answer.
  const CaptureSession session = whole_session(test_capture::make_capture(7, 40));
  model.records = session.records;
  model.rows = session.rows;
  EXPECT_FALSE(model.index.covers(index_lists(model)));
  const auto error = std::find_if(model.rows.begin(), model.rows.end(), [](const TransactionRow& r) { return r.isError; });
  ASSERT_NE(error, model.rows.end());
  EXPECT_EQ(next_error_seq(model), error->seq);
  EXPECT_EQ(row_of_packet(model, model.rows.back().primaryPacketId.str()), &model.rows.back());
}

TEST(BriefDescriptors, APassCarriedOnInPiecesEqualsOnePass) {
  const test_capture::Capture capture = test_capture::make_capture(8, 200);
  std::vector<UsbDescriptorNode> nodes = capture.descriptors;
  // The same readings again, partial and whole, as drivers ask for them later.
  for (const UsbDescriptorNode& node : capture.descriptors) {
    UsbDescriptorNode partial = node;
    if (!partial.fields.empty()) partial.fields.erase(std::prev(partial.fields.end()));
    nodes.push_back(partial);
    nodes.push_back(node);
  }
  ASSERT_GT(nodes.size(), 3u);
  BriefDescriptors whole;
  extend_brief_descriptors(whole, nodes);
  for (const std::size_t piece : {1u, 2u, 5u}) {
    BriefDescriptors pieces;
    for (std::size_t end = 0; end < nodes.size(); end = std::min(nodes.size(), end + piece)) {
      extend_brief_descriptors(pieces, std::span(nodes).first(end));
    }
    extend_brief_descriptors(pieces, nodes);
    EXPECT_EQ(pieces, whole) << "pieces of " << piece;
  }
  // A shorter list is another list: the pass starts again.
  BriefDescriptors shorter = whole;
  extend_brief_descriptors(shorter, std::span(nodes).first(2));
  BriefDescriptors fresh;
  extend_brief_descriptors(fresh, std::span(nodes).first(2));
  EXPECT_EQ(shorter, fresh);
}

// A runner that sends every whole-session step to a thread of its own.
TraceRefreshRunner background_runner() { return TraceRefreshRunner({}, 0, PassSplit{.threads = 2, .chunk = 64}); }

// Applies the background work as the following frames would.
void settle(SessionModel& model) {
  while (!session_work_settled(model)) {
    apply_trace_pass(model);
    apply_session_analysis(model);
  }
}

TEST(SessionAnalysis, AStoppedCaptureAnalysedInTheBackgroundEqualsOneAnalysedAtOnce) {
  const test_capture::Capture capture = test_capture::make_capture(9, 180);
  const CaptureSession reference = whole_session(test_capture::make_capture(109, 60));
  std::mt19937 rng(9);
  const auto batches = test_capture::cut_into_batches(capture, test_capture::random_sizes(rng, capture.events.size()));
  const std::size_t late = batches.size() - 1;  // arrives while the analysis runs

  TraceRefreshRunner runner = background_runner();
  const auto run = [&](TraceRefreshRunner* with) {
    SessionModel model = initial_session_state();
    model.trace_refresh.runner = with;
    set_reference_capture(model, reference);
    clear_session(model);
    settle(model);
    model.snapshot.state.status = CaptureStatus::Running;
    for (std::size_t i = 0; i < late; ++i) {
      ingest_live_batch(model, batches[i]);
      settle(model);
    }
    model.snapshot.state.status = CaptureStatus::Stopped;
    reset_scope_buckets(model.scope_accumulator, kScopeBucketCount);
    refresh_analysis(model);
    if (with != nullptr) {
      EXPECT_FALSE(session_work_settled(model));
      ingest_live_batch(model, batches[late]);
      EXPECT_EQ(model.trace_refresh.held_batches.size(), 1u);  // the analysis still reads the rows
    } else {
      ingest_live_batch(model, batches[late]);
    }
    settle(model);
    return model;
  };
  const SessionModel background = run(&runner);
  const SessionModel direct = run(nullptr);
  EXPECT_TRUE(background.trace_refresh.held_batches.empty());
  EXPECT_EQ(background.rows, direct.rows);
  EXPECT_EQ(background.scope_buckets, direct.scope_buckets);
  EXPECT_EQ(background.preset_counts, direct.preset_counts);
  EXPECT_EQ(background.lint_findings, direct.lint_findings);
  ASSERT_TRUE(background.comparison);
  EXPECT_EQ(background.comparison, direct.comparison);
  EXPECT_EQ(background.brief, direct.brief);
  EXPECT_EQ(background.trace.visibleRows.to_vector(), direct.trace.visibleRows.to_vector());
}

TEST(SessionAnalysis, ClearingOrANewReferenceWaitsForTheAnalysisUnderWay) {
  const CaptureSession session = whole_session(test_capture::make_capture(10, 120));
  TraceRefreshRunner runner = background_runner();
  SessionModel model = loaded_model(session, &runner);
  refresh_analysis(model);
  ASSERT_TRUE(model.trace_refresh.analysis.job);
  set_reference_capture(model, whole_session(test_capture::make_capture(110, 30)));
  EXPECT_FALSE(model.trace_refresh.analysis.job);
  ASSERT_TRUE(model.comparison);

  refresh_analysis(model);
  clear_session(model);  // the content goes: the job is waited for and its views dropped
  EXPECT_TRUE(session_work_settled(model));
  EXPECT_TRUE(model.rows.empty());
  EXPECT_EQ(model.preset_counts, count_preset_rows({}));
}

}  // namespace
}  // namespace quillon
