#include "domain/view/trace_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain/filter/preset_counts.h"
#include "domain/testing/urb_script.h"

namespace quillon {
namespace {

using testing::UrbScript;

// A session growing batch by batch the way live ingestion grows it.
struct LiveSession {
  std::vector<PreviewedTransfer> records;
  std::vector<TransactionRow> rows;
  PayloadMap payloads;
  std::vector<SessionAnnotation> annotations;
  PairingState pairing;
  // Where F8 stops, found by passes over the lists: the error rows, and the
  // first record of each packet id whose first row is an error.
  std::vector<std::uint64_t> errorSeqs;
  std::vector<std::size_t> errorRecords;
  // Records of earlier batches whose error mark the last batch changed (a
  // completion made their row an error): the lists are told of them.
  std::vector<std::size_t> remarked;

  TraceSource source() const {
    return TraceSource{rows, records, payloads, annotations, errorSeqs, errorRecords};
  }

  // Appends and pairs a batch; returns the outcome and the first new record.
  std::pair<PairingOutcome, std::size_t> append(const UrbScript& batch) {
    const std::size_t first_record = records.size();
    records.insert(records.end(), batch.events.begin(), batch.events.end());
    for (const auto& [id, bytes] : batch.payloads) payloads[id] = bytes;
    const ChunkedSpan<PreviewedTransfer> fresh(records.data() + first_record, batch.events.size());
    const PairingOutcome outcome = pair_urb_events(pairing, fresh, {}, rows);
    const std::vector<std::size_t> before = errorRecords;
    mark_errors();
    remarked.clear();
    std::set_symmetric_difference(before.begin(), before.end(), errorRecords.begin(), errorRecords.end(),
                                  std::back_inserter(remarked));
    std::erase_if(remarked, [&](std::size_t r) { return r >= first_record; });
    return {outcome, first_record};
  }

  void mark_errors() {
    std::unordered_map<std::string, std::size_t> first_row;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      first_row.emplace(rows[i].primaryPacketId.str(), i);
      if (rows[i].submitPacketId) first_row.emplace(rows[i].submitPacketId->str(), i);
      if (rows[i].completePacketId) first_row.emplace(rows[i].completePacketId->str(), i);
    }
    errorSeqs.clear();
    for (const TransactionRow& row : rows) {
      if (row.isError) errorSeqs.push_back(row.seq);
    }
    errorRecords.clear();
    std::unordered_set<std::string> seen;
    for (std::size_t r = 0; r < records.size(); ++r) {
      const std::string id = records[r].transfer.id;
      if (!seen.insert(id).second) continue;
      const auto row = first_row.find(id);
      if (row != first_row.end() && rows[row->second].isError) errorRecords.push_back(r);
    }
  }
};

// The error entries of both lists as a fresh refresh lists them.
void expect_same_errors(const TraceView& view, const TraceView& fresh, const std::string& where) {
  ASSERT_EQ(view.visibleErrorRows.to_vector(), fresh.visibleErrorRows.to_vector()) << where;
  ASSERT_EQ(view.visibleErrorRecords.to_vector(), fresh.visibleErrorRecords.to_vector()) << where;
}

TraceView refreshed(const LiveSession& session, const TraceQuery& query) {
  TraceView view;
  refresh_trace_view(view, session.source(), query);
  return view;
}

TraceQuery sorted_by(TraceSortColumn column, bool descending, TraceQuery query = {}) {
  query.sortColumn = column;
  query.descending = descending;
  return query;
}

TEST(TraceView, EmptySessionGivesEmptyLists) {
  const LiveSession session;
  for (const bool descending : {false, true}) {
    const TraceView view = refreshed(session, sorted_by(TraceSortColumn::Length, descending));
    EXPECT_TRUE(view.visibleRows.empty());
    EXPECT_TRUE(view.visibleRecords.empty());
  }
}

TEST(TraceView, RefreshFiltersAndSortsBothLists) {
  LiveSession session;
  UrbScript s;
  s.submit("a", 0, UsbTransferType::Bulk, 0x81);
  s.submit("b", 10, UsbTransferType::Bulk, 0x02, {1, 2, 3});
  s.complete("a", 500, UsbTransferType::Bulk, 0x81, 0, {9, 9, 9, 9});
  s.complete("b", 600, UsbTransferType::Bulk, 0x02, -32);
  s.submit("c", 700, UsbTransferType::Control, 0x80);
  session.append(s);
  ASSERT_EQ(session.rows.size(), 3u);

  TraceQuery query = sorted_by(TraceSortColumn::Length, true);
  TraceView view = refreshed(session, query);
  // 4 bytes, then the two empty rows (a completion replaces the length) by sequence.
  EXPECT_EQ(view.visibleRows.to_vector(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(view.visibleRecords.to_vector(), (std::vector<std::size_t>{2, 1, 0, 3, 4}));  // ties by position

  query.preset = QuickFilterPreset::Errors;
  view = refreshed(session, query);
  EXPECT_EQ(view.visibleRows.to_vector(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(view.visibleRecords.to_vector(), (std::vector<std::size_t>{3}));

  query = sorted_by(TraceSortColumn::Sequence, true);
  query.filter.hex = "0x";
  view = refreshed(session, query);
  EXPECT_TRUE(view.visibleRows.empty());
  EXPECT_TRUE(view.visibleRecords.empty());
}

TEST(TraceView, BookmarkedPresetFollowsTheAnnotations) {
  LiveSession session;
  UrbScript s;
  s.submit("a", 0, UsbTransferType::Bulk, 0x81);
  s.complete("a", 500, UsbTransferType::Bulk, 0x81, 0);
  s.submit("b", 600, UsbTransferType::Bulk, 0x81);
  session.append(s);
  TraceQuery query;
  query.preset = QuickFilterPreset::Bookmarked;
  EXPECT_TRUE(refreshed(session, query).visibleRows.empty());
  session.annotations.push_back(SessionAnnotation{"note-1", "packet", "packet-2", "Tx #1", ""});
  const TraceView view = refreshed(session, query);
  EXPECT_EQ(view.visibleRows.to_vector(), (std::vector<std::size_t>{0}));    // the completion names the first row
  EXPECT_EQ(view.visibleRecords.to_vector(), (std::vector<std::size_t>{1}));  // and only its own record
}

// HID Reports holds the rows badged HID (reports and class requests alike) and
// interrupt rows whose class the capture does not show, never a hub's or a
// serial port's interrupt rows; the raw view shows exactly the records of
// the rows it holds, and the sidebar counts what the paired view shows.
TEST(TraceView, HidReportsShowTheRecordsOfTheirRows) {
  using T = UsbTransferType;
  LiveSession session;
  UrbScript s;
  s.submit("kbd", 0, T::Interrupt, 0x81);          // 1: row 0, HID
  s.submit("intr", 10, T::Interrupt, 0x83);        // 2: row 1, INTR
  s.submit("hub", 20, T::Interrupt, 0x81);         // 3: row 2, HUB
  s.complete("intr", 30, T::Interrupt, 0x83, 0);   // 4
  s.submit("acm", 40, T::Interrupt, 0x82);         // 5: row 3, CDC
  s.submit("report", 50, T::Control, 0x00);        // 6: row 4, a HID class request
  s.complete("hub", 60, T::Interrupt, 0x81, 0);    // 7
  s.submit("enum", 70, T::Control, 0x80);          // 8: row 5, ENUM
  s.complete("report", 80, T::Control, 0x00, 0);   // 9
  s.complete("acm", 90, T::Interrupt, 0x82, 0);    // 10
  s.complete("kbd", 100, T::Interrupt, 0x81, 0);   // 11
  s.complete("enum", 110, T::Control, 0x80, 0);    // 12
  s.complete("alone", 120, T::Interrupt, 0x83, 0); // 13: row 6, INTR, no submission seen
  s.submit("waits", 130, T::Interrupt, 0x83);      // 14: row 7, INTR, still waiting
  session.append(s);
  ASSERT_EQ(session.rows.size(), 8u);
  const char* badges[] = {"HID", "INTR", "HUB", "CDC", "HID", "ENUM", "INTR", "INTR"};
  for (std::size_t i = 0; i < session.rows.size(); ++i) session.rows[i].badge = badges[i];

  TraceQuery query;
  query.preset = QuickFilterPreset::Hid;
  for (const bool descending : {false, true}) {
    const TraceView view = refreshed(session, sorted_by(TraceSortColumn::Sequence, descending, query));
    std::vector<std::size_t> rows = view.visibleRows.to_vector();
    std::vector<std::size_t> records = view.visibleRecords.to_vector();
    std::sort(rows.begin(), rows.end());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(rows, (std::vector<std::size_t>{0, 1, 4, 6, 7}));
    EXPECT_EQ(records, (std::vector<std::size_t>{0, 1, 3, 5, 8, 10, 12, 13}));
    EXPECT_EQ(count_preset_rows(session.rows)[QuickFilterPreset::Hid], view.visibleRows.size());
  }
}

// A completion can change its row's class, and with it whether the row's
// earlier submission shows under HID Reports: a live batch places that
// record again as a refresh would.
TEST(TraceView, LiveHidReportsFollowTheirRowsBadge) {
  using T = UsbTransferType;
  LiveSession session;
  TraceQuery query;
  query.preset = QuickFilterPreset::Hid;
  TraceView view;
  refresh_trace_view(view, session.source(), query);

  UrbScript first;
  first.submit("a", 0, T::Interrupt, 0x81);
  first.submit("b", 10, T::Interrupt, 0x82);
  auto [outcome, first_record] = session.append(first);
  extend_trace_view(view, session.source(), query, outcome, first_record, session.remarked);
  EXPECT_EQ(view.visibleRecords.to_vector(), (std::vector<std::size_t>{0, 1}));

  UrbScript second;
  second.numberBase = 2;
  second.complete("a", 900, T::Interrupt, 0x81, 0);
  second.complete("b", 950, T::Interrupt, 0x82, 0);
  std::tie(outcome, first_record) = session.append(second);
  ASSERT_EQ(outcome.changedRows.size(), 2u);
  session.rows[0].badge = "HUB";  // as the batch's class badging found it
  session.rows[1].badge = "HID";
  extend_trace_view(view, session.source(), query, outcome, first_record, session.remarked);
  EXPECT_EQ(view.visibleRows.to_vector(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(view.visibleRecords.to_vector(), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(view.visibleRecords.to_vector(), refreshed(session, query).visibleRecords.to_vector());
}

// An earlier row that a completion turns into an error must appear in an
// Errors list sorted by sequence, in its place, not at the end.
TEST(TraceView, LiveCompletionOfAnEarlierRowIsPlacedInOrder) {
  LiveSession session;
  TraceQuery query;
  query.preset = QuickFilterPreset::Errors;
  TraceView view;
  refresh_trace_view(view, session.source(), query);

  UrbScript first;
  first.submit("a", 0, UsbTransferType::Bulk, 0x81);
  first.complete("lost", 10, UsbTransferType::Bulk, 0x81, -71);
  auto [outcome, first_record] = session.append(first);
  extend_trace_view(view, session.source(), query, outcome, first_record, session.remarked);
  EXPECT_EQ(view.visibleRows.to_vector(), (std::vector<std::size_t>{1}));

  UrbScript second;
  second.numberBase = 2;
  second.complete("a", 900, UsbTransferType::Bulk, 0x81, -32);
  second.complete("gone", 950, UsbTransferType::Bulk, 0x81, -19);
  std::tie(outcome, first_record) = session.append(second);
  ASSERT_EQ(outcome.changedRows.size(), 1u);
  extend_trace_view(view, session.source(), query, outcome, first_record, session.remarked);
  EXPECT_EQ(view.visibleRows.to_vector(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(view.visibleRecords.to_vector(), (std::vector<std::size_t>{1, 2, 3}));
}

TEST(TraceView, ExtendAfterAQueryChangeRebuilds) {
  LiveSession session;
  UrbScript s;
  s.submit("a", 0, UsbTransferType::Bulk, 0x81);
  s.submit("b", 10, UsbTransferType::Control, 0x80);
  TraceView view;
  refresh_trace_view(view, session.source(), {});
  auto [outcome, first_record] = session.append(s);
  const TraceQuery control = [] {
    TraceQuery q;
    q.preset = QuickFilterPreset::Control;
    return q;
  }();
  extend_trace_view(view, session.source(), control, outcome, first_record, session.remarked);
  EXPECT_EQ(view.visibleRows.to_vector(), refreshed(session, control).visibleRows.to_vector());
  EXPECT_EQ(view.visibleRows.to_vector(), (std::vector<std::size_t>{1}));
}

std::vector<TraceQuery> live_queries() {
  std::vector<TraceQuery> filters(1);
  filters.emplace_back().errorsOnly = true;
  filters.emplace_back().preset = QuickFilterPreset::Errors;
  filters.emplace_back().preset = QuickFilterPreset::Hid;
  filters.emplace_back().preset = QuickFilterPreset::Bookmarked;
  filters.emplace_back().filter.text = "bulk";
  filters.emplace_back().filter.text = "aa";
  filters.emplace_back().filter.hex = "a5 a5";
  filters.emplace_back().filter.endpoint = "0x81";
  filters.emplace_back().filter.direction = UsbDirection::Unknown;
  std::vector<TraceQuery> queries;
  for (std::uint8_t c = 0; c < kTraceSortColumnCount; ++c) {
    for (const bool descending : {false, true}) {
      for (const TraceQuery& f : filters) queries.push_back(sorted_by(static_cast<TraceSortColumn>(c), descending, f));
    }
  }
  return queries;
}

// Batch after batch, extending in place must give what a full refresh gives,
// for every sort column and direction and a spread of filters.
TEST(TraceView, LiveExtensionEqualsARefresh) {
  const testing::RandomCapture capture(2024, 45, 40);
  for (const TraceQuery& query : live_queries()) {
    LiveSession session;
    session.annotations = {SessionAnnotation{"note-1", "packet", "packet-3", "", ""},
                           SessionAnnotation{"note-2", "packet", "packet-40", "", ""},
                           SessionAnnotation{"note-3", "packet", "packet-200", "", ""}};
    TraceView view;
    refresh_trace_view(view, session.source(), query);
    for (std::size_t b = 0; b < capture.batches.size(); ++b) {
      const auto [outcome, first_record] = session.append(capture.batches[b]);
      extend_trace_view(view, session.source(), query, outcome, first_record, session.remarked);
      const TraceView fresh = refreshed(session, query);
      ASSERT_EQ(view.visibleRows.to_vector(), fresh.visibleRows.to_vector())
          << "column " << int(query.sortColumn) << " descending " << query.descending << " batch " << b;
      ASSERT_EQ(view.visibleRecords.to_vector(), fresh.visibleRecords.to_vector())
          << "column " << int(query.sortColumn) << " descending " << query.descending << " batch " << b;
      expect_same_errors(view, fresh, "column " + std::to_string(int(query.sortColumn)) + " batch " + std::to_string(b));
    }
    EXPECT_GT(session.rows.size(), 400u);
    EXPECT_FALSE(session.errorSeqs.empty());
  }
}

// Small chunks and several threads, so that even a test session is split.
constexpr PassSplit kSplit{.threads = 4, .chunk = 7};
constexpr PassSplit kOneThread{.threads = 1};

TraceView single_threaded(const LiveSession& session, const TraceQuery& query) {
  TraceView view;
  refresh_trace_view(view, session.source(), query, kOneThread);
  return view;
}

// A session of random traffic: letters and a5 bytes in the payloads,
// control, bulk and interrupt, errors, and a few bookmarks.
LiveSession random_session(std::size_t batches) {
  LiveSession session;
  session.annotations = {SessionAnnotation{"note-1", "packet", "packet-3", "", ""},
                         SessionAnnotation{"note-2", "packet", "packet-40", "", ""}};
  for (const UrbScript& batch : testing::RandomCapture(77, batches, 60).batches) session.append(batch);
  return session;
}

TraceQuery text_query(std::string text, TraceQuery query = {}) {
  query.filter.text = std::move(text);
  return query;
}

TraceQuery hex_query(std::string hex, TraceQuery query = {}) {
  query.filter.hex = std::move(hex);
  return query;
}

TEST(TraceView, ParallelRefreshEqualsOneThread) {
  const LiveSession session = random_session(40);
  ASSERT_GT(session.records.size(), 500u);
  std::vector<TraceQuery> queries = live_queries();
  for (const char* text : {"a", "ab", "AB", "urb1", "0x81 in", "bulk", "\u00e9", "-32"}) {
    queries.push_back(text_query(text));
  }
  for (const char* hex : {"a5", "a5 a5 61", "0x", "a5 5"}) queries.push_back(hex_query(hex));
  for (const TraceQuery& query : queries) {
    const TraceView one = single_threaded(session, query);
    for (const PassSplit split : {kSplit, PassSplit{.threads = 3, .chunk = 2}, PassSplit{.threads = 8, .chunk = 500}}) {
      TraceView many;
      refresh_trace_view(many, session.source(), query, split);
      ASSERT_EQ(many.visibleRows.to_vector(), one.visibleRows.to_vector()) << int(query.sortColumn);
      ASSERT_EQ(many.visibleRecords.to_vector(), one.visibleRecords.to_vector()) << int(query.sortColumn);
    }
  }
}

// Lists longer than a chunk of the list, filled by a pass whose chunks each
// pass more entries than one chunk of the list holds, into a view whose lists
// held other entries before.
TEST(TraceView, LongListsEqualOneThread) {
  const LiveSession session = random_session(300);
  std::vector<TraceQuery> queries;
  TraceQuery in;
  in.filter.direction = UsbDirection::In;
  for (const TraceQuery& filter : {in, text_query("a"), text_query("ffff")}) {
    for (const bool descending : {false, true}) {
      queries.push_back(sorted_by(TraceSortColumn::Sequence, descending, filter));
      queries.push_back(sorted_by(TraceSortColumn::Time, descending, filter));
    }
  }
  bool long_rows = false;
  for (const PassSplit split : {PassSplit{.threads = 2, .chunk = 5000}, PassSplit{.threads = 3, .chunk = 1500}}) {
    TraceView reused;
    for (const TraceQuery& query : queries) {
      const TraceView one = single_threaded(session, query);
      long_rows = long_rows || one.visibleRows.size() > 2 * OrderedPositions::kChunkEntries;
      TraceView fresh;
      refresh_trace_view(fresh, session.source(), query, split);
      refresh_trace_view(reused, session.source(), query, split);
      for (const TraceView* many : {&fresh, &reused}) {
        ASSERT_EQ(many->visibleRows.to_vector(), one.visibleRows.to_vector());
        ASSERT_EQ(many->visibleRecords.to_vector(), one.visibleRecords.to_vector());
        ASSERT_EQ(many->visibleRows, one.visibleRows);
      }
      if (!one.visibleRows.empty()) {
        const std::size_t last = one.visibleRows[one.visibleRows.size() - 1];
        EXPECT_EQ(visible_row_index(reused, session.source(), last), one.visibleRows.size() - 1);
      }
    }
  }
  EXPECT_TRUE(long_rows);
}

// Typing, erasing and switching fields one step at a time: every step must
// show what a fresh single-threaded pass shows, whether the step narrowed
// the shown lists, used the lists kept under an unfinished hex text, or
// started over.
TEST(TraceView, RefilteringEqualsAFreshPass) {
  const TraceQuery by_length = sorted_by(TraceSortColumn::Length, true);
  TraceQuery errors;
  errors.preset = QuickFilterPreset::Errors;
  TraceQuery bookmarked;
  bookmarked.preset = QuickFilterPreset::Bookmarked;
  TraceQuery text_and_hex = text_query("a");
  text_and_hex.filter.hex = "a5";
  const std::vector<std::pair<const char*, std::vector<TraceQuery>>> sequences{
      {"typing and erasing",
       {text_query("a"), text_query("ab"), text_query("abc"), text_query("ab"), text_query("b"), text_query("")}},
      {"case and white space", {text_query("A"), text_query(" aB"), text_query("AB\u00a0"), text_query("Ab c")}},
      {"Unicode", {text_query("\u00e9"), text_query("\u00e9a"), text_query("a"), text_query("a\u00e9")}},
      {"letters in front", {text_query("b"), text_query("ab"), text_query("xab"), text_query("ba")}},
      {"hex byte by byte",
       {hex_query("a"), hex_query("a5"), hex_query("a5 "), hex_query("a5 a"), hex_query("a5 a5"),
        hex_query("a5 a5 6"), hex_query("a5 a5 61"), hex_query("a5"), hex_query("0xa5,A5"), hex_query("zz"),
        hex_query("")}},
      {"sorted by length", {by_length, text_query("a", by_length), text_query("ab", by_length),
                            hex_query("a5", text_query("ab", by_length)), text_query("ab", sorted_by(TraceSortColumn::Length, false))}},
      {"mode changes",
       {text_query("a"), text_query("a", errors), text_query("ab", errors), text_query("ab"), hex_query("a5"),
        text_and_hex, text_query("ab", bookmarked), text_query("abc", bookmarked), text_query("abc")}},
      {"unfinished hex after a text", {text_query("ab"), hex_query("a", text_query("ab")),
                                       hex_query("a5", text_query("ab")), hex_query("a5", text_query("abc"))}},
  };
  const LiveSession session = random_session(40);
  for (const auto& [name, steps] : sequences) {
    TraceView view;
    refresh_trace_view(view, session.source(), {}, kSplit);
    for (std::size_t k = 0; k < steps.size(); ++k) {
      refilter_trace_view(view, session.source(), steps[k], kSplit);
      const TraceView fresh = single_threaded(session, steps[k]);
      ASSERT_EQ(view.visibleRows.to_vector(), fresh.visibleRows.to_vector()) << name << ", step " << k;
      ASSERT_EQ(view.visibleRecords.to_vector(), fresh.visibleRecords.to_vector()) << name << ", step " << k;
      expect_same_errors(view, fresh, std::string(name) + ", step " + std::to_string(k));
    }
  }
}

// Live batches between keystrokes: the shown lists and the ones kept under
// an unfinished hex text must not be narrowed once the session has grown.
TEST(TraceView, RefilteringBetweenLiveBatches) {
  const testing::RandomCapture capture(5, 30, 40);
  const std::vector<TraceQuery> steps{text_query("a"), text_query("ab"), hex_query("a5"), hex_query("a5 a"),
                                      hex_query("a5 a5"), hex_query("a5 a"), hex_query("a5 a5"),
                                      text_query("ab", hex_query("a5 a5"))};
  LiveSession session;
  TraceView view;
  refresh_trace_view(view, session.source(), {}, kSplit);
  for (std::size_t b = 0; b < capture.batches.size(); ++b) {
    const TraceQuery& query = steps[b % steps.size()];
    // Every other batch arrives while the previous query still applies.
    if (b % 2 == 0) refilter_trace_view(view, session.source(), query, kSplit);
    const auto [outcome, first_record] = session.append(capture.batches[b]);
    extend_trace_view(view, session.source(), view.cache.query.value_or(TraceQuery{}), outcome, first_record,
                      session.remarked);
    if (b % 2 == 1) refilter_trace_view(view, session.source(), query, kSplit);
    const TraceView fresh = single_threaded(session, view.cache.query.value_or(TraceQuery{}));
    ASSERT_EQ(view.visibleRows.to_vector(), fresh.visibleRows.to_vector()) << "batch " << b;
    ASSERT_EQ(view.visibleRecords.to_vector(), fresh.visibleRecords.to_vector()) << "batch " << b;
    expect_same_errors(view, fresh, "batch " + std::to_string(b));
  }
}

// The table finds the selected row's place through its sort key; after live
// batches that place must be where the list shows it, and nothing unlisted.
TEST(TraceView, VisibleIndexMatchesTheListsAfterLiveBatches) {
  const testing::RandomCapture capture(77, 12, 40);
  for (const TraceQuery& query : live_queries()) {
    LiveSession session;
    TraceView view;
    refresh_trace_view(view, session.source(), query);
    for (const UrbScript& batch : capture.batches) {
      const auto [outcome, first_record] = session.append(batch);
      extend_trace_view(view, session.source(), query, outcome, first_record, session.remarked);
    }
    std::vector<std::optional<std::size_t>> rows(session.rows.size());
    const std::vector<std::size_t> listed = view.visibleRows.to_vector();
    for (std::size_t i = 0; i < listed.size(); ++i) rows[listed[i]] = i;
    for (std::size_t p = 0; p < rows.size(); ++p)
      ASSERT_EQ(visible_row_index(view, session.source(), p), rows[p]) << "row " << p;
    std::vector<std::optional<std::size_t>> records(session.records.size());
    const std::vector<std::size_t> listed_records = view.visibleRecords.to_vector();
    for (std::size_t i = 0; i < listed_records.size(); ++i) records[listed_records[i]] = i;
    for (std::size_t p = 0; p < records.size(); ++p)
      ASSERT_EQ(visible_record_index(view, session.source(), p), records[p]) << "record " << p;
    EXPECT_EQ(visible_row_index(view, session.source(), rows.size()), std::nullopt);
    // Lists never built list nothing.
    EXPECT_EQ(visible_row_index(TraceView{}, session.source(), 0), std::nullopt);
    EXPECT_EQ(visible_record_index(TraceView{}, session.source(), 0), std::nullopt);
  }
}

// F8 as the table shows it: from the current entry along the shown list
// (backwards for Shift+F8) to the next error, round to the start; from the
// start when the current entry is not shown.
std::optional<std::size_t> walked_error(std::vector<std::size_t> shown, std::span<const std::size_t> errors,
                                        std::optional<std::size_t> current, bool forward) {
  if (!forward) std::reverse(shown.begin(), shown.end());
  const auto is_error = [&](std::size_t p) { return std::binary_search(errors.begin(), errors.end(), p); };
  const auto at = current ? std::find(shown.begin(), shown.end(), *current) : shown.end();
  if (at != shown.end()) {
    const auto after = std::find_if(std::next(at), shown.end(), is_error);
    if (after != shown.end()) return *after;
  }
  const auto first = std::find_if(shown.begin(), shown.end(), is_error);
  if (first != shown.end()) return *first;
  return std::nullopt;
}

// Long runs of good transfers and a few failures, one of which completes a
// submission of an earlier batch, and a lost completion.
std::vector<UrbScript> sparse_error_batches() {
  std::vector<UrbScript> batches;
  std::size_t numbered = 0;
  std::int64_t now = 0;
  for (int b = 0; b < 8; ++b) {
    UrbScript& s = batches.emplace_back();
    s.numberBase = numbered;
    for (int i = 0; i < 60; ++i) {
      const std::string urb = "u" + std::to_string(b) + "-" + std::to_string(i);
      const std::uint8_t endpoint = i % 3 == 0 ? 0x02 : 0x81;
      s.submit(urb, now += 10, UsbTransferType::Bulk, endpoint, {static_cast<std::uint8_t>(i)});
      if (b == 2 && i == 5) continue;  // completes in batch 6
      s.complete(urb, now += 7 + i % 5, UsbTransferType::Bulk, endpoint, i == 41 && b % 3 == 0 ? -32 : 0);
    }
    if (b == 6) s.complete("u2-5", now += 9, UsbTransferType::Bulk, 0x81, -71);
    if (b == 7) s.complete("gone", now += 9, UsbTransferType::Bulk, 0x81, -19);
    numbered += s.events.size();
  }
  return batches;
}

// F8 and Shift+F8 from a spread of shown entries, a hidden one and none,
// under every sort and a spread of filters, after live batches; errors
// found among many shown entries and errors that are most of them.
TEST(TraceView, ErrorStepsFollowTheShownOrder) {
  const testing::RandomCapture random(31, 10, 40);
  std::size_t stepped = 0;
  const std::vector<UrbScript> sparse = sparse_error_batches();
  for (const std::vector<UrbScript>* batches : {&random.batches, &sparse}) {
    for (const TraceQuery& query : live_queries()) {
      LiveSession session;
      TraceView view;
      refresh_trace_view(view, session.source(), query);
      for (const UrbScript& batch : *batches) {
        const auto [outcome, first_record] = session.append(batch);
        extend_trace_view(view, session.source(), query, outcome, first_record, session.remarked);
      }
      expect_same_errors(view, refreshed(session, query), "column " + std::to_string(int(query.sortColumn)));
      std::vector<std::size_t> error_rows;
      for (const std::uint64_t seq : session.errorSeqs) error_rows.push_back(seq - 1);
      const struct {
        const char* list;
        std::vector<std::size_t> shown;
        std::span<const std::size_t> errors;
        std::size_t count;
        std::optional<std::size_t> (*step)(const TraceView&, const TraceSource&, std::optional<std::size_t>, bool);
      } lists[] = {{"rows", view.visibleRows.to_vector(), error_rows, session.rows.size(), next_visible_error_row},
                   {"records", view.visibleRecords.to_vector(), session.errorRecords, session.records.size(),
                    next_visible_error_record}};
      for (const auto& list : lists) {
        std::vector<std::optional<std::size_t>> currents{std::nullopt};
        for (std::size_t i = 0; i < list.shown.size(); i += 7) currents.push_back(list.shown[i]);
        if (!list.shown.empty()) currents.push_back(list.shown.back());
        for (std::size_t p = 0; p < list.count; ++p) {
          if (std::find(list.shown.begin(), list.shown.end(), p) == list.shown.end()) {
            currents.push_back(p);  // hidden
            break;
          }
        }
        for (const std::optional<std::size_t>& current : currents) {
          for (const bool forward : {true, false}) {
            const std::optional<std::size_t> expected = walked_error(list.shown, list.errors, current, forward);
            ASSERT_EQ(list.step(view, session.source(), current, forward), expected)
                << list.list << ", column " << int(query.sortColumn) << " descending " << query.descending
                << ", from " << current.value_or(SIZE_MAX) << (forward ? " forward" : " back");
            stepped += expected.has_value();
          }
        }
      }
    }
  }
  EXPECT_GT(stepped, 1000u);
  // Lists never built show no error.
  LiveSession session;
  session.append(random.batches[0]);
  EXPECT_EQ(next_visible_error_row(TraceView{}, session.source(), 0, true), std::nullopt);
}

}  // namespace
}  // namespace quillon
