// The trace workspace drawn in a headless window: what a click, a key or
// typing pushes, and what each state shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "ui/testing/trace_fixture.h"
#include "ui/trace_cells.h"
#include "ui/trace_table.h"

namespace quillon {
namespace {

using testing::TraceFixture;
using testing::model_of;
using testing::painted;
using testing::small_trace;

std::vector<UiAction> only(UiAction a) { return {std::move(a)}; }

TEST(TraceTable, ClickingARowSelectsItsTransaction) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.frame();
  ASSERT_TRUE(f.widget("Row 3"));
  f.click(f.widget("Row 3")->center());
  const std::uint64_t seq = f.model.rows[f.model.trace.visibleRows[2]].seq;
  EXPECT_EQ(f.actions, only(UiAction::SelectRow{seq}));
}

TEST(TraceTable, HeaderClicksFollowTheSortMap) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.frame();
  ASSERT_TRUE(f.click_widget("Class"));
  EXPECT_EQ(f.actions, only(UiAction::SortBy{3}));
  ASSERT_TRUE(f.click_widget("Lat"));
  EXPECT_EQ(f.actions, only(UiAction::SortBy{5}));
  ASSERT_TRUE(f.click_widget("Decoded Transaction / Summary"));
  EXPECT_TRUE(f.actions.empty());

  f.model.settings.traceViewMode = TraceViewMode::RawUrbs;
  f.frame();
  ASSERT_TRUE(f.click_widget("Bus:Dev"));
  EXPECT_TRUE(f.actions.empty());
  ASSERT_TRUE(f.click_widget("Type"));
  EXPECT_EQ(f.actions, only(UiAction::SortBy{3}));
}

TEST(TraceTable, CellsOfThePairedView) {
  TraceFixture f;
  f.model = model_of(small_trace());
  // A bookmark on the completion of the stalled pair stars its number.
  SessionAnnotation note;
  note.targetId = *f.model.rows[1].completePacketId;
  f.model.snapshot.annotations.push_back(note);
  f.frame();
  EXPECT_TRUE(painted(f.last(), "\u26052"));
  EXPECT_TRUE(painted(f.last(), "STALL (-32)"));
  EXPECT_TRUE(painted(f.last(), "OK"));
  EXPECT_TRUE(painted(f.last(), "PEND"));
  EXPECT_TRUE(painted(f.last(), "250 \u00b5s"));
  EXPECT_TRUE(painted(f.last(), "1.00"));
}

TEST(TraceTable, RawViewIsNumberedByItsOwnPosition) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.model.settings.traceViewMode = TraceViewMode::RawUrbs;
  f.model.filter.endpoint = "0x02";
  refresh_trace_view(f.model);
  ASSERT_EQ(f.model.trace.visibleRecords.size(), 4u);
  f.frame();
  for (const char* n : {"1", "2", "3", "4"}) EXPECT_TRUE(painted(f.last(), n)) << n;
  EXPECT_FALSE(painted(f.last(), "5"));
  EXPECT_TRUE(painted(f.last(), "4 / 15"));
  // A click jumps to the record's packet, not its URB.
  f.click(f.widget("Row 2")->center());
  const std::string id = f.model.records[f.model.trace.visibleRecords[1]].transfer.id;
  EXPECT_EQ(f.actions, only(UiAction::JumpToPacket{id}));
}

// In a window at its smallest the table's columns shrink: the "+ms" and Len
// cells fall back to shorter texts that keep their units, the Result badge to
// its whole name, never a cut number or name.
TEST(TraceTable, NarrowColumnsKeepWholeValuesAndNames) {
  TraceFixture f({760.0f, 640.0f});
  f.model = model_of(small_trace());
  for (std::size_t i = 0; i < f.model.rows.size(); ++i) {
    f.model.rows[i].relMs = 347240.12;
    f.model.rows[i].actualLength = 65536;
    f.model.rows[i].status = static_cast<std::int32_t>(0xC0000120u);  // CANCEL, in hex
  }
  refresh_trace_view(f.model);
  f.frame();
  f.frame();
  const std::vector<std::string> texts = testing::painted_texts(f.last());
  auto painted_one_of = [&](const std::vector<std::string>& allowed) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& s) {
      return std::find(allowed.begin(), allowed.end(), s) != allowed.end();
    });
  };
  EXPECT_TRUE(painted_one_of(elapsed_ms_texts(347240.12)));
  EXPECT_TRUE(painted_one_of(length_texts(65536)));
  // This narrow, the whole figures do not fit and the shorter forms stand in.
  EXPECT_FALSE(painted(f.last(), "347240.12"));
  EXPECT_FALSE(painted(f.last(), "65536 B"));
  EXPECT_TRUE(painted_one_of({"CANCEL (0xC0000120)", "CANCEL"}));
  for (const std::string& s : texts) {
    // No cut figure ("3472…", "655…") and no cut name ("CANC…").
    const std::size_t dots = s.find("\u2026");
    if (dots != std::string::npos && dots > 0) {
      // A cell of figures only (the summary may end in "…" over its bytes).
      const bool figures = std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(dots), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
      });
      EXPECT_FALSE(figures) << "cut: " << s;
      EXPECT_EQ(s.find("CANC"), std::string::npos) << s;
    }
  }
}

// A Windows code shows in hex; when too long for the Result column the cell
// shows the name alone, never a cut number.
TEST(TraceTable, AWindowsStatusNeverShowsACutNumber) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.model.rows[1].status = static_cast<std::int32_t>(0xC0000004u);
  f.frame();
  // Whether the whole text fits depends on the font's widths; it is never cut.
  EXPECT_TRUE(painted(f.last(), "STALL (0xC0000004)") || painted(f.last(), "STALL"));
  for (const std::string& text : testing::painted_texts(f.last())) {
    if (text.find("0xC0") != std::string::npos) EXPECT_EQ(text, "STALL (0xC0000004)");
  }
}

// At the window's default width and at its smallest, with the widest first
// column (several devices), long Windows codes and the Errors filter on: the
// Result badges read their whole names, the Len cells keep their unit, and
// the Errors toggle keeps clear of the row count at the right end.
TEST(TraceTable, DefaultAndSmallestWindowKeepNamesUnitsAndTheCountApart) {
  const std::int32_t kCodes[] = {static_cast<std::int32_t>(0xC0000120u), static_cast<std::int32_t>(0xC0000011u),
                                 static_cast<std::int32_t>(0x80000300u)};  // CANCEL, XACT, INVALID
  for (const float width : {1380.0f, 960.0f}) {
    TraceFixture f({width, 640.0f});
    // 3123 transactions, 953 of them failed: the count reads "953 / 3123".
    testing::UrbScript script;
    for (int i = 0; i < 3123; ++i) {
      const std::string urb = "u" + std::to_string(i);
      script.submit(urb, i * 100, UsbTransferType::Bulk, 0x02, {0x41});
      script.add(kEventCallback, urb, i * 100 + 50, UsbTransferType::Bulk, 0x02, i < 953 ? -32 : 0);
    }
    f.model = model_of(script);
    f.model.snapshot.devices.resize(2);
    // Lengths of four figures and above in every range.
    const std::uint64_t kLengths[] = {65536, 1023, 1000000};
    for (std::size_t i = 0; i < 3; ++i) {
      f.model.rows[i].status = kCodes[i];
      f.model.rows[i].actualLength = kLengths[i];
    }
    f.model.errors_only = true;
    refresh_trace_view(f.model);
    ASSERT_EQ(f.model.trace.visibleRows.size(), 953u);
    for (int i = 0; i < 3; ++i) f.frame();
    const std::vector<std::string> texts = testing::painted_texts(f.last());
    for (const std::string name : {"CANCEL", "XACT", "INVALID"}) {
      const bool whole = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
        return t == name || (t.starts_with(name + " (0x") && t.ends_with(")"));
      });
      EXPECT_TRUE(whole) << name << " at " << width;
    }
    for (const std::string& t : texts) EXPECT_FALSE(t.ends_with("\u2026") && t.size() <= 12) << t << " at " << width;
    for (const std::uint64_t bytes : kLengths) {
      const std::vector<std::string> lengths = length_texts(bytes);
      EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
        return std::find(lengths.begin(), lengths.end(), t) != lengths.end();
      })) << bytes << " at " << width;
    }
    EXPECT_FALSE(painted(f.last(), "\u2026")) << width;  // no cell gave up
    if (width == 1380.0f) {
      EXPECT_TRUE(painted(f.last(), "65536 B"));
    }
    // Errors and, the filter being on, Reset end before the count begins.
    const auto errors = f.widget("Errors");
    const auto reset = f.widget("Reset");
    const auto count = f.widget("953 / 3123");
    ASSERT_TRUE(errors && reset && count) << width;
    EXPECT_GE(count->left() - std::max(errors->right(), reset->right()), 6.0f) << width;
  }
}

// Fitting the columns to a narrow table: the summary gives way first, then
// every column in proportion to what it has above its floor; none goes below
// its floor, and a floor wider than its column widens it.
TEST(TraceTable, ColumnsGiveWayDownToTheirFloors) {
  using W = orvik::TableColumnWidth;
  const std::vector<orvik::TableColumn> columns{
      {"#", W::fixed(60.0f)}, {"EP", W::fixed(90.0f)}, {"Summary", W::flex(1.0f, 200.0f)}, {"Lat", W::fixed(80.0f)}};
  const std::vector<float> floors{55.0f, 50.0f, 80.0f, 80.0f};
  const auto widths = [](const std::vector<orvik::TableColumn>& c) {
    std::vector<float> w;
    for (const orvik::TableColumn& col : c) w.push_back(col.width.is_flex() ? col.width.min_width : col.width.width);
    return w;
  };
  const struct {
    float room;
    std::vector<float> expected;
  } cases[] = {
      {900.0f, {60.0f, 90.0f, 200.0f, 80.0f}},  // room enough: as given
      {430.0f, {60.0f, 90.0f, 200.0f, 80.0f}},  // exactly enough
      {350.0f, {60.0f, 90.0f, 120.0f, 80.0f}},  // the summary gives the 80
      {305.0f, {59.0f, 85.0f, 80.0f, 80.0f}},   // then # and EP, EP giving eight times what # gives
      {200.0f, {55.0f, 50.0f, 80.0f, 80.0f}},   // the floors stay
  };
  for (const auto& c : cases) EXPECT_EQ(widths(fit_trace_columns(columns, floors, c.room)), c.expected) << c.room;
  // A row count of more figures than the column holds widens it.
  EXPECT_EQ(widths(fit_trace_columns(columns, {75.0f, 50.0f, 80.0f, 80.0f}, 900.0f)),
            (std::vector<float>{75.0f, 90.0f, 200.0f, 80.0f}));
}

// The number column's floor holds the widest row number with a bookmark's star.
TEST(TraceTable, TheNumberColumnsFloorGrowsWithTheRowCount) {
  const auto seven_per_char = [](std::string_view text, const orvik::FontId&) {
    std::size_t chars = 0;
    for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;  // UTF-8 starts
    return 7.0f * static_cast<float>(chars);
  };
  for (const bool raw : {false, true}) {
    const float star = raw ? 0.0f : 7.0f;
    EXPECT_EQ(trace_column_floors(seven_per_char, raw, false, 0).front(), 16.0f + 7.0f + star);
    EXPECT_EQ(trace_column_floors(seven_per_char, raw, false, 999).front(), 16.0f + 21.0f + star);
    EXPECT_EQ(trace_column_floors(seven_per_char, raw, false, 1000).front(), 16.0f + 28.0f + star);
    EXPECT_EQ(trace_column_floors(seven_per_char, raw, true, 1234567).size(), 8u);
  }
  // The Result column keeps room for "TIMEOUT" (between the cell's padding
  // of 8 and the badge's of 7 on either side) and, where the kernel dropped
  // events, for the paired view's "SPANS DROP", which has no shorter form.
  const struct {
    bool raw;
    bool dropped;
    float floor;
  } results[] = {{false, false, 16.0f + 14.0f + 49.0f},
                 {false, true, 16.0f + 14.0f + 70.0f},
                 {true, true, 16.0f + 14.0f + 49.0f}};
  for (const auto& r : results) {
    EXPECT_EQ(trace_column_floors(seven_per_char, r.raw, false, 10, r.dropped).back(), r.floor) << r.raw << r.dropped;
  }
}

// The trace workspace as at the smallest window (800 x 560 less the title
// bar, toolbar and status bar), its last rows in view: row numbers past 1,000
// and the latencies show whole, and the Errors toggle keeps clear of the row
// count.
TEST(TraceTable, TheSmallestWindowShowsWholeRowNumbersAndLatencies) {
  TraceFixture f({800.0f, 440.0f});
  testing::UrbScript script;
  const std::int64_t latencies[] = {850, 12'345, 99'990};
  for (int i = 0; i < 1500; ++i) {
    const std::string urb = "u" + std::to_string(i);
    script.submit(urb, i * 100'000, UsbTransferType::Bulk, 0x81);
    script.complete(urb, i * 100'000 + latencies[i % 3], UsbTransferType::Bulk, 0x81, i < 3 ? -32 : 0, {0x41});
  }
  f.model = model_of(script);
  f.model.selected_transaction = 1500;
  for (int i = 0; i < 6; ++i) f.frame();
  const std::vector<std::string> texts = testing::painted_texts(f.last());
  for (const std::string number : {"1500", "1499", "1498"}) EXPECT_TRUE(painted(f.last(), number)) << number;
  for (const std::string latency : {"850 \u00b5s", "12.35 ms", "99.99 ms"}) EXPECT_TRUE(painted(f.last(), latency)) << latency;
  for (const std::string& t : texts) {
    const std::size_t dots = t.find("\u2026");
    if (dots == std::string::npos || dots == 0) continue;
    const bool figures = std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(dots),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
    EXPECT_FALSE(figures) << "cut: " << t;
  }
  const auto errors = f.widget("Errors");
  const auto count = f.widget("1500");
  ASSERT_TRUE(errors && count);
  EXPECT_GE(count->left() - errors->right(), 6.0f);

  // A filter on: Reset shows and the count reads both figures, closed up
  // ("3/1500"), clear of Reset and of the toggle.
  f.draft.filter_text = "x";
  f.model.errors_only = true;
  refresh_trace_view(f.model);
  ASSERT_EQ(f.model.trace.visibleRows.size(), 3u);
  for (int i = 0; i < 4; ++i) f.frame();
  const auto reset = f.widget("Reset");
  const auto filtered = f.widget("3/1500");
  const auto toggle = f.widget("Paired");
  ASSERT_TRUE(reset && filtered && toggle);
  EXPECT_GE(filtered->left() - reset->right(), 6.0f);
  EXPECT_GE(toggle->left() - filtered->right(), 3.0f);
}

// A failed row's summary that does not fit its cell ends in "…" like any
// other row's, never cut mid-letter.
TEST(TraceTable, AFailedRowsLongSummaryEndsInAnEllipsis) {
  TraceFixture f({800.0f, 440.0f});
  testing::UrbScript script;
  script.submit("u", 0, UsbTransferType::Bulk, 0x02, std::vector<std::uint8_t>(40, 'A'));
  script.complete("u", 500, UsbTransferType::Bulk, 0x02, -32);
  f.model = model_of(script);
  for (int i = 0; i < 3; ++i) f.frame();
  const std::string summary = f.model.rows[0].summary.str();
  const std::vector<std::string> texts = testing::painted_texts(f.last());
  EXPECT_FALSE(std::find(texts.begin(), texts.end(), summary) != texts.end()) << "drawn whole past its cell";
  const bool cut_with_dots = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
    return t.ends_with("\u2026") && t.size() > 4 && summary.starts_with(t.substr(0, t.size() - 3));
  });
  EXPECT_TRUE(cut_with_dots) << summary;
}

// Several devices in one session: each row names its device beside the endpoint.
TEST(TraceTable, RowsNameTheirDeviceWhenTheSessionHoldsSeveral) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.frame();
  EXPECT_FALSE(painted(f.last(), "1.7 0x80 IN"));
  EXPECT_TRUE(f.widget("EP"));
  f.model.snapshot.devices.resize(2);
  f.frame();
  EXPECT_TRUE(painted(f.last(), "1.7 0x80 IN"));
  EXPECT_TRUE(f.widget("Dev / EP"));
}

// Frame numbers count from 1 as other analysers do: an imported file's
// records by their place in the file, other sessions' by their place.
TEST(TraceTable, CaptureFrameNumbers) {
  SessionModel model = model_of(small_trace());  // ids "packet-1", ... in record order
  EXPECT_EQ(capture_frame_number(model, "packet-1"), 1u);
  EXPECT_EQ(capture_frame_number(model, "packet-4"), 4u);
  EXPECT_EQ(capture_frame_number(model, "packet-999"), std::nullopt);
  model.snapshot.metadata["sourcePath"] = "/tmp/a.pcapng";  // imported: "packet-0" is the file's first frame
  EXPECT_EQ(capture_frame_number(model, "packet-0"), 1u);
  EXPECT_EQ(capture_frame_number(model, "packet-41"), 42u);
  EXPECT_EQ(capture_frame_number(model, "note-3"), std::nullopt);
  EXPECT_EQ(capture_frame_number(model, "packet-"), std::nullopt);
}

TEST(FilterBar, FocusRequestThenTypingSendsTheFields) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.draft.focus_filter = true;
  f.frame();
  EXPECT_FALSE(f.draft.focus_filter);
  for (int i = 0; i < 3; ++i) f.frame();  // ImGui takes the focus over
  f.h().type_text("at");
  f.frame();
  EXPECT_EQ(f.draft.filter_text, "at");
  ASSERT_EQ(f.actions.size(), 1u);
  const auto* fields = f.actions[0].as<UiAction::SetFilterFields>();
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->text, "at");
}

TEST(FilterBar, HexTypingFiltersThroughTheModel) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.draft.hex_search = true;
  f.draft.focus_filter = true;
  for (int i = 0; i < 4; ++i) f.frame();
  f.h().type_text("01 06");
  f.frame();
  ASSERT_EQ(f.actions.size(), 1u);
  const auto* fields = f.actions[0].as<UiAction::SetFilterFields>();
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->hex, "01 06");
  EXPECT_EQ(fields->text, "");
  // What the reducer does with it; the table then shows the four reports.
  f.model.filter.hex = fields->hex;
  refresh_trace_view(f.model);
  EXPECT_EQ(f.model.trace.visibleRows.size(), 4u);
  f.frame();
  EXPECT_TRUE(painted(f.last(), "4 / 8"));
}

TEST(FilterBar, SwitchingModeCarriesTheQuery) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.draft.filter_text = "abc";
  f.frame();
  ASSERT_TRUE(f.click_widget("Hex"));
  EXPECT_TRUE(f.draft.hex_search);
  EXPECT_EQ(f.draft.filter_hex, "abc");
  EXPECT_EQ(f.draft.filter_text, "");
  ASSERT_FALSE(f.actions.empty());
  EXPECT_EQ(f.actions.back(), UiAction(UiAction::SetFilterFields{"", "", "abc", std::nullopt, std::nullopt}));
  ASSERT_TRUE(f.click_widget("Text"));
  EXPECT_FALSE(f.draft.hex_search);
  EXPECT_EQ(f.draft.filter_text, "abc");
  EXPECT_EQ(f.draft.filter_hex, "");
}

TEST(FilterBar, ResetButtonAppearsWithAFilterAndClearsIt) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.frame();
  EXPECT_FALSE(f.widget("Reset"));
  f.draft.filter_direction = UsbDirection::Unknown;
  f.draft.filter_endpoint = "0x81";
  f.frame();
  ASSERT_TRUE(f.click_widget("Reset"));
  EXPECT_EQ(f.actions, only(UiAction::ClearFilters{}));
  EXPECT_FALSE(f.draft.filter_direction);
  EXPECT_EQ(f.draft.filter_endpoint, "");
}

TEST(FilterBar, ErrorsToggleAndViewModeSwitch) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.frame();
  ASSERT_TRUE(f.click_widget("Errors"));
  EXPECT_EQ(f.actions, only(UiAction::ToggleErrorsOnly{}));
  ASSERT_TRUE(f.click_widget("Raw URBs"));
  EXPECT_EQ(f.actions, only(UiAction::SetTraceViewMode{TraceViewMode::RawUrbs}));
  EXPECT_TRUE(painted(f.last(), "8"));  // all rows visible: the total alone
}

TEST(TraceEmptyStates, ReadyAndLive) {
  TraceFixture f;
  f.model.settings.leftSidebarOpen = false;  // its preset counts read 0 too
  f.frame();
  const auto live = f.widget("Start Live USB Capture");
  const auto open = f.widget("Open Capture File");
  ASSERT_TRUE(live && open);
  EXPECT_FLOAT_EQ(live->width(), open->width());
  EXPECT_FALSE(painted(f.last(), "0"));  // no badge without rows
  f.click(open->center());
  EXPECT_EQ(f.actions, only(UiAction::OpenCaptureDialog{}));

  f.model.snapshot.state.status = CaptureStatus::Running;
  f.frame();
  EXPECT_TRUE(painted(f.last(), "Capturing live USB traffic\u2026"));
  ASSERT_TRUE(f.click_widget("Stop"));
  EXPECT_EQ(f.actions, only(UiAction::StopLiveCapture{}));
}

TEST(TraceEmptyStates, InvalidHexOffersTextSearch) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.model.filter.hex = "a5 5";
  refresh_trace_view(f.model);
  ASSERT_TRUE(f.model.trace.visibleRows.empty());
  f.draft.hex_search = true;
  f.draft.filter_hex = "a5 5";
  f.frame();
  EXPECT_TRUE(painted(f.last(), "Invalid hex pattern"));
  ASSERT_TRUE(f.click_widget("Search as Text"));
  EXPECT_FALSE(f.draft.hex_search);
  EXPECT_EQ(f.draft.filter_text, "a5 5");
  EXPECT_EQ(f.actions, only(UiAction::SetFilterFields{"", "a5 5", "", std::nullopt, std::nullopt}));
}

TEST(TraceEmptyStates, FilteredShowsReset) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.model.filter.text = "no such thing";
  refresh_trace_view(f.model);
  f.frame();
  EXPECT_TRUE(painted(f.last(), "No USB transfers match the active filters."));
  EXPECT_TRUE(painted(f.last(), "0 / 8"));
}

TEST(Sidebar, AdaptersDevicesPresetsAndBookmarks) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.frame();
  EXPECT_TRUE(painted(f.last(), "No OS adapters scanned yet"));
  ASSERT_TRUE(f.click_widget("Refresh Adapters & Devices"));
  EXPECT_EQ(f.actions, only(UiAction::RefreshSetupStatus{}));

  CaptureAdapter denied;
  denied.id = "usbmon1";
  denied.label = "usbmon1 (bus 1)";
  denied.status = AdapterStatus::PermissionDenied;
  f.model.adapters = {denied};
  UsbDeviceSummary probe;
  probe.key = "linux:1:4";
  probe.vid = "1209";
  probe.pid = "b501";
  probe.speed = "12";
  UsbDeviceSummary bare;
  bare.key = "linux:1:9";
  f.model.device_entries = {probe, bare};
  for (int i = 0; i < 8; ++i) {
    SessionAnnotation note;
    note.targetId = "packet-" + std::to_string(i + 1);
    note.text = "note";
    f.model.snapshot.annotations.push_back(note);
  }
  f.model.snapshot.annotations[1].text.clear();  // a bookmark without a note
  f.frame();
  EXPECT_TRUE(painted(f.last(), "\u25CB usbmon1 (bus 1)"));
  EXPECT_TRUE(painted(f.last(), "2 detected"));
  EXPECT_TRUE(painted(f.last(), "1209:b501 \u00b7 12M"));
  EXPECT_TRUE(painted(f.last(), "\u2014 \u00b7 \u2014"));
  // Named by their frame numbers, as the inspector names packets.
  EXPECT_EQ(f.widget_count("frame 6"), 1u);
  EXPECT_EQ(f.widget_count("frame 7"), 0u);
  EXPECT_EQ(f.widget_count("packet-6"), 0u);
  EXPECT_TRUE(painted(f.last(), "BOOKMARKS"));
  // One without a note is described by its transaction.
  const std::string label = automatic_bookmark_label(row_of_packet(f.model, "packet-2"), "packet-2");
  ASSERT_EQ(label.rfind("Tx #", 0), 0u);
  EXPECT_TRUE(painted(f.last(), label));

  ASSERT_TRUE(f.click_widget("All USB Devices"));
  EXPECT_EQ(f.actions, (UiActions{UiAction::SetDeviceScope{0}, UiAction::SelectDevice{std::nullopt}}));
  ASSERT_TRUE(f.click_widget("1209:b501"));
  EXPECT_EQ(f.actions, (UiActions{UiAction::SetDeviceScope{1}, UiAction::SelectDevice{"linux:1:4"}}));
  ASSERT_TRUE(f.click_widget("Errors & Stalls"));
  EXPECT_EQ(f.actions, only(UiAction::SetQuickPreset{1}));
  ASSERT_TRUE(f.click_widget("frame 3"));
  EXPECT_EQ(f.actions, only(UiAction::JumpToPacket{"packet-3"}));
}

TEST(Sidebar, PresetCountsComeFromTheModel) {
  TraceFixture f;
  f.model = model_of(small_trace());
  // The counts shown are the model's, whatever the rows say this frame.
  f.model.preset_counts.rows = {11, 22, 33, 44, 55, 66, 77};
  f.frame();
  for (const char* n : {"11", "22", "33", "44", "55", "66", "77"}) EXPECT_TRUE(painted(f.last(), n)) << n;
}

TEST(Sidebar, ClosedSidebarLeavesTheCentreAtTheLeftEdge) {
  TraceFixture f;
  f.model = model_of(small_trace());
  f.model.settings.leftSidebarOpen = false;
  f.draft.sidebar_width = 500.0f;
  f.frame();
  EXPECT_FALSE(f.widget("All USB Devices"));
  ASSERT_TRUE(f.widget("Row 1"));
  EXPECT_LT(f.widget("Row 1")->min.x, 40.0f);
  EXPECT_EQ(f.draft.sidebar_width, 500.0f);

  f.model.settings.leftSidebarOpen = true;
  f.frame();
  EXPECT_EQ(f.draft.sidebar_width, 320.0f);
  EXPECT_GT(f.widget("Row 1")->min.x, 320.0f);
}

TEST(ScopeStrip, EndpointPanelOnlyWhenWide) {
  TraceFixture wide;
  wide.model = model_of(small_trace());
  wide.frame();
  EXPECT_TRUE(painted(wide.last(), "4 tx \u00b7 12 B"));
  EXPECT_TRUE(painted(wide.last(), "1 err \u00b7 3 B"));  // the stalled write sent nothing
  EXPECT_TRUE(painted(wide.last(), "BUS ACTIVITY OSCILLOSCOPE"));

  TraceFixture narrow({800.0f, 700.0f});
  narrow.model = model_of(small_trace());
  narrow.frame();
  EXPECT_FALSE(painted(narrow.last(), "4 tx \u00b7 12 B"));
}

TEST(ScopeStrip, EmptySessionShowsTheHintAndClicksPushNothing) {
  TraceFixture f;
  f.frame();
  EXPECT_TRUE(painted(f.last(), "Ready \u00b7 Start live USB capture or drop a .pcap / .pcapng / .qtrace file."));
  EXPECT_FALSE(painted(f.last(), "0.0 ms"));
}

}  // namespace
}  // namespace quillon
