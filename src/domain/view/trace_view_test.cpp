#include "domain/view/trace_view.h"

#include <gtest/gtest.h>

#include <vector>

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

  TraceSource source() const { return TraceSource{rows, records, payloads, annotations}; }

  // Appends and pairs a batch; returns the outcome and the first new record.
  std::pair<PairingOutcome, std::size_t> append(const UrbScript& batch) {
    const std::size_t first_record = records.size();
    records.insert(records.end(), batch.events.begin(), batch.events.end());
    for (const auto& [id, bytes] : batch.payloads) payloads[id] = bytes;
    const std::span<const PreviewedTransfer> fresh(records.data() + first_record, batch.events.size());
    return {pair_urb_events(pairing, fresh, {}, rows), first_record};
  }
};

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
  extend_trace_view(view, session.source(), query, outcome, first_record);
  EXPECT_EQ(view.visibleRows.to_vector(), (std::vector<std::size_t>{1}));

  UrbScript second;
  second.numberBase = 2;
  second.complete("a", 900, UsbTransferType::Bulk, 0x81, -32);
  second.complete("gone", 950, UsbTransferType::Bulk, 0x81, -19);
  std::tie(outcome, first_record) = session.append(second);
  ASSERT_EQ(outcome.changedRows.size(), 1u);
  extend_trace_view(view, session.source(), query, outcome, first_record);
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
  extend_trace_view(view, session.source(), control, outcome, first_record);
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
      extend_trace_view(view, session.source(), query, outcome, first_record);
      const TraceView fresh = refreshed(session, query);
      ASSERT_EQ(view.visibleRows.to_vector(), fresh.visibleRows.to_vector())
          << "column " << int(query.sortColumn) << " descending " << query.descending << " batch " << b;
      ASSERT_EQ(view.visibleRecords.to_vector(), fresh.visibleRecords.to_vector())
          << "column " << int(query.sortColumn) << " descending " << query.descending << " batch " << b;
    }
    EXPECT_GT(session.rows.size(), 400u);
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
      extend_trace_view(view, session.source(), query, outcome, first_record);
    }
    std::vector<std::optional<std::size_t>> rows(session.rows.size());
    const std::vector<std::size_t> listed = view.visibleRows.to_vector();
    for (std::size_t i = 0; i < listed.size(); ++i) rows[listed[i]] = i;
    for (std::size_t p = 0; p < rows.size(); ++p)
      ASSERT_EQ(visible_row_index(view, session.source(), query, p), rows[p]) << "row " << p;
    std::vector<std::optional<std::size_t>> records(session.records.size());
    const std::vector<std::size_t> listed_records = view.visibleRecords.to_vector();
    for (std::size_t i = 0; i < listed_records.size(); ++i) records[listed_records[i]] = i;
    for (std::size_t p = 0; p < records.size(); ++p)
      ASSERT_EQ(visible_record_index(view, session.source(), query, p), records[p]) << "record " << p;
    EXPECT_EQ(visible_row_index(view, session.source(), query, rows.size()), std::nullopt);
  }
}

// Typing on in the search field narrows the previous lists instead of a
// full pass; the result must be exactly a fresh refresh's, whatever the sort.
TEST(TraceView, ExtendedSearchTextEqualsARefresh) {
  const testing::RandomCapture capture(4242, 20, 40);
  LiveSession session;
  for (const UrbScript& batch : capture.batches) session.append(batch);
  const std::vector<std::vector<const char*>> typings{
      {"", "a", "a ", "a b", "a bu", "a bul"}, {"u", "ur", "urb", "urb1"}, {"B", "BU", "bul", "bulk"},
      {"0", "0x", "0x8", "0x81"}, {"i", "in", "in "}};
  for (std::uint8_t c = 0; c < kTraceSortColumnCount; ++c) {
    for (const bool descending : {false, true}) {
      for (const auto& typing : typings) {
        TraceQuery query = sorted_by(static_cast<TraceSortColumn>(c), descending);
        query.filter.endpoint = c % 2 == 0 ? std::optional<std::string>() : std::optional<std::string>("0x81");
        TraceView view;
        for (const char* text : typing) {
          query.filter.text = std::string(text);
          refresh_trace_view(view, session.source(), query);
          const TraceView fresh = refreshed(session, query);
          ASSERT_EQ(view.visibleRows.to_vector(), fresh.visibleRows.to_vector()) << text;
          ASSERT_EQ(view.visibleRecords.to_vector(), fresh.visibleRecords.to_vector()) << text;
          for (const std::size_t p : fresh.visibleRows.to_vector())
            ASSERT_TRUE(visible_row_index(view, session.source(), query, p)) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillon
