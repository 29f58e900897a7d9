// The texts and tones of the trace views' cells, the sort map, the device
// fallbacks, the scope bar class and the panel sizes.
#include <gtest/gtest.h>

#include "domain/filter/preset_counts.h"
#include "ui/trace_catalog.h"
#include "ui/trace_cells.h"
#include "usb-core/stats/completion_verdict.h"
#include "ui/trace_filter_bar.h"
#include "ui/trace_workspace.h"

namespace quillon {
namespace {

// The Result cell of a completion judged by its status alone.
CellText status_result_cell(std::optional<std::int32_t> status) {
  UsbTransfer completion;
  completion.eventType = kEventCallback;
  completion.status = status;
  return result_cell(status, !status || *status >= 0 || is_fault(completion_verdict(completion)));
}

using orvik::StatusTone;

TEST(TraceCells, ResultCellByStatus) {
  struct Case {
    std::optional<std::int32_t> status;
    CellText want;
  };
  const Case cases[] = {
      {-32, {"STALL (-32)", StatusTone::Danger}}, {0, {"OK", StatusTone::Success}},
      {std::nullopt, {"PEND", StatusTone::Neutral}}, {7, {"STATUS", StatusTone::Success}},
      {-5, {"ERROR (-5)", StatusTone::Danger}},
      // A driver's own unlinks and asked-for short reads keep their text, muted.
      {-2, {"CANCEL (-2)", StatusTone::Neutral}}, {-104, {"RESET (-104)", StatusTone::Neutral}},
      {-121, {"SHORT (-121)", StatusTone::Neutral}}, {-71, {"EPROTO (-71)", StatusTone::Danger}},
      // Windows USBD codes read in hex, as their documentation writes them.
      {static_cast<std::int32_t>(0xC0000004u), {"STALL (0xC0000004)", StatusTone::Danger}},
      // The host's own cancels on Windows and macOS are as routine as an unlink.
      {static_cast<std::int32_t>(0xC0000120u), {"CANCEL (0xC0000120)", StatusTone::Neutral}},
      {static_cast<std::int32_t>(0xC0010000u), {"CANCEL (0xC0010000)", StatusTone::Neutral}},
      {static_cast<std::int32_t>(0xE00002EBu), {"ABORTED (0xE00002EB)", StatusTone::Neutral}},
      {-108, {"SHUTDOWN (-108)", StatusTone::Neutral}},
      {-4095, {"ERROR (-4095)", StatusTone::Danger}},
      {-4096, {"ERROR (0xFFFFF000)", StatusTone::Danger}},
  };
  for (const Case& c : cases) EXPECT_EQ(status_result_cell(c.status), c.want) << c.want.text;
  // A completion the kernel dropped: no longer waiting; a status that did
  // arrive still reads as itself.
  EXPECT_EQ(result_cell(std::nullopt, false, true), (CellText{"LOST", StatusTone::Warning}));
  EXPECT_EQ(result_cell(0, false, true), (CellText{"OK", StatusTone::Success}));
  // A row's verdict decides beyond the status: an allowed STALL or an unplug's
  // protocol error is muted, a fault in the error tone.
  EXPECT_EQ(result_cell(-32, false), (CellText{"STALL (-32)", StatusTone::Neutral}));
  EXPECT_EQ(result_cell(-84, false), (CellText{"EILSEQ (-84)", StatusTone::Neutral}));
  EXPECT_EQ(result_cell(-32, true), (CellText{"STALL (-32)", StatusTone::Danger}));
  EXPECT_EQ(result_cell(0, false), (CellText{"OK", StatusTone::Success}));
  // A control request the host cancelled after waiting for it timed out.
  EXPECT_EQ(result_cell(-2, true, false, true), (CellText{"TIMEOUT (-2)", StatusTone::Danger}));
  EXPECT_EQ(result_cell(static_cast<std::int32_t>(0xC0010000u), true, false, true),
            (CellText{"TIMEOUT (0xC0010000)", StatusTone::Danger}));
  // A pair across a kernel drop is no plain success, whatever its status;
  // an error stays in the error tone.
  EXPECT_EQ(result_cell(0, false, false, false, true), (CellText{"SPANS DROP", StatusTone::Warning}));
  EXPECT_EQ(result_cell(-32, true, false, false, true), (CellText{"SPANS DROP", StatusTone::Danger}));
}

// The narrower texts a "+ms" or Len cell may fall back to, longest first;
// every one keeps its unit (the header's ms, or one written out).
TEST(TraceCells, NarrowCellTexts) {
  using Texts = std::vector<std::string>;
  const std::vector<std::pair<double, Texts>> elapsed{
      {0.0, {"0.00", "0.0", "0"}},
      {12.345, {"12.35", "12.3", "12"}},
      {1236.04, {"1236.04", "1236.0", "1236", "1.2 s", "1 s"}},
      {347240.12, {"347240.12", "347240.1", "347240", "347.2 s", "347 s"}},
  };
  for (const auto& [ms, want] : elapsed) EXPECT_EQ(elapsed_ms_texts(ms), want) << ms;
  const std::vector<std::pair<std::uint64_t, Texts>> lengths{
      {0, {"0 B"}},
      {999, {"999 B"}},
      {1023, {"1023 B", "1.0 KB", "1 KB", "1KB"}},
      {1536, {"1536 B", "1.5 KB", "2 KB", "2KB"}},
      {65536, {"65536 B", "64.0 KB", "64 KB", "64KB"}},
      {1000000, {"1000000 B", "976.6 KB", "977 KB", "977KB"}},
      {3u * 1024u * 1024u, {"3145728 B", "3.0 MB", "3 MB", "3MB"}},
  };
  for (const auto& [bytes, want] : lengths) EXPECT_EQ(length_texts(bytes), want) << bytes;
  EXPECT_EQ(result_name("CANCEL (0xC0000120)"), "CANCEL");
  EXPECT_EQ(result_name("OK"), "OK");
}

TEST(TraceCells, DurationCell) {
  EXPECT_EQ(duration_cell(999), "999 \u00b5s");
  EXPECT_EQ(duration_cell(1000), "1.00 ms");
  EXPECT_EQ(duration_cell(1500), "1.50 ms");
  EXPECT_EQ(duration_cell(99994), "99.99 ms");
  EXPECT_EQ(duration_cell(118135), "118.1 ms");
  EXPECT_EQ(duration_cell(999949), "999.9 ms");
  EXPECT_EQ(duration_cell(2500000), "2.50 s");
  EXPECT_EQ(duration_cell(118135880), "118.1 s");
  EXPECT_EQ(duration_cell(86400000000ull), "86400 s");
  EXPECT_EQ(duration_cell(std::nullopt), "\u2014");
}

TEST(TraceCells, ScopeAxisLabelsCarryTheirUnit) {
  EXPECT_EQ(scope_axis_label(0.0, 843.2), "0.0 ms");
  EXPECT_EQ(scope_axis_label(210.8, 843.2), "210.8 ms");
  EXPECT_EQ(scope_axis_label(9999.9, 9999.9), "9999.9 ms");
  EXPECT_EQ(scope_axis_label(0.0, 118135.88), "0.0 s");
  EXPECT_EQ(scope_axis_label(118135.88, 118135.88), "118.1 s");
}

TEST(TraceCells, RawResultToneOnlyForFailedCompletions) {
  EXPECT_EQ(raw_result_cell("callback", -71), (CellText{"-71", StatusTone::Danger}));
  EXPECT_EQ(raw_result_cell("submit-error", -19), (CellText{"-19", StatusTone::Danger}));
  EXPECT_EQ(raw_result_cell("submission", -71), (CellText{"-71", StatusTone::Success}));
  EXPECT_EQ(raw_result_cell("callback", std::nullopt), (CellText{"\u2014", StatusTone::Success}));
  EXPECT_EQ(raw_result_cell("callback", -2), (CellText{"-2", StatusTone::Neutral}));
  EXPECT_EQ(raw_result_cell("callback", -121), (CellText{"-121", StatusTone::Neutral}));
  // A submission refused with -2 names a missing endpoint: a real fault.
  EXPECT_EQ(raw_result_cell("submit-error", -2), (CellText{"-2", StatusTone::Danger}));
  // -108 is a device's unplug by its status alone.
  EXPECT_EQ(raw_result_cell("callback", -108), (CellText{"-108", StatusTone::Neutral}));
  // The cancel of a control request that timed out is an error by its row's verdict.
  EXPECT_EQ(raw_result_cell("callback", -2, false, true), (CellText{"-2", StatusTone::Danger}));
}

// A completion its row's verdict excused (an allowed STALL, an unplug's -71)
// is muted like the row, its status kept; one not excused stays an error,
// and the mark changes nothing on what was no failure.
TEST(TraceCells, RawResultOfAnExcusedCompletionIsMuted) {
  struct Case {
    const char* event;
    std::optional<std::int32_t> status;
    bool excused;
    CellText want;
  };
  const Case cases[] = {
      {"callback", -32, true, {"-32", StatusTone::Neutral}},
      {"callback", -32, false, {"-32", StatusTone::Danger}},
      {"callback", -71, true, {"-71", StatusTone::Neutral}},
      {"callback", -84, false, {"-84", StatusTone::Danger}},
      {"callback", static_cast<std::int32_t>(0xC0000004u), true, {"0xC0000004", StatusTone::Neutral}},
      {"callback", 0, true, {"0", StatusTone::Success}},
      {"submission", -115, true, {"-115", StatusTone::Success}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raw_result_cell(c.event, c.status, c.excused), c.want) << c.event << " " << c.status.value_or(1);
  }
}

TEST(TraceCells, BadgeTones) {
  EXPECT_EQ(badge_tone("ENUM"), StatusTone::Accent);
  EXPECT_EQ(badge_tone("CTRL"), StatusTone::Accent);
  EXPECT_EQ(badge_tone("CDC"), StatusTone::Success);
  EXPECT_EQ(badge_tone("ISO"), StatusTone::Warning);
  EXPECT_EQ(badge_tone("HID"), StatusTone::Neutral);
  EXPECT_EQ(badge_tone("VEND"), StatusTone::Neutral);
}

TEST(TraceCells, HeaderSortMap) {
  // Paired view: every header but the summary sorts.
  const std::optional<std::uint8_t> paired[] = {0, 1, 2, 3, std::nullopt, 4, 5, 6};
  for (std::size_t h = 0; h < 8; ++h) EXPECT_EQ(header_sort_column(h, false), paired[h]) << h;
  // Raw view: neither the summary nor Bus:Dev.
  EXPECT_EQ(header_sort_column(3, true), 3);
  EXPECT_EQ(header_sort_column(4, true), std::nullopt);
  EXPECT_EQ(header_sort_column(6, true), std::nullopt);
  // The indicator: status on Result, duration on Lat (Bus:Dev in the raw view).
  EXPECT_EQ(sort_indicator_header(6), 7u);
  EXPECT_EQ(sort_indicator_header(5), 6u);
  EXPECT_EQ(sort_indicator_header(4), 5u);
  EXPECT_EQ(sort_indicator_header(0), 0u);
}

TEST(TraceCells, BookmarkOnEitherPacketStarsThePair) {
  TransactionRow row;
  row.primaryPacketId = "packet-1";
  row.submitPacketId = "packet-1";
  row.completePacketId = "packet-2";
  std::vector<SessionAnnotation> notes(1);
  notes[0].targetId = "packet-2";
  EXPECT_TRUE(row_is_bookmarked(row, notes));
  notes[0].targetId = "packet-3";
  EXPECT_FALSE(row_is_bookmarked(row, notes));
}

TEST(TraceCells, DeviceFallbacks) {
  UsbDeviceSummary ids;
  ids.key = "linux:1:4";
  ids.vid = "1209";
  ids.pid = "b501";
  ids.speed = "12";
  EXPECT_EQ(device_title(ids), "1209:b501");
  EXPECT_EQ(device_subtitle(ids), "1209:b501 \u00b7 12M");
  ids.product = "Pico Probe";
  EXPECT_EQ(device_title(ids), "Pico Probe (1209:b501)");

  UsbDeviceSummary bare;
  bare.key = "linux:2:9";
  EXPECT_EQ(device_title(bare), "linux:2:9");
  EXPECT_EQ(device_subtitle(bare), "\u2014 \u00b7 \u2014");
  bare.vid = "1209";  // one id alone is no identification
  EXPECT_EQ(device_title(bare), "linux:2:9");
  EXPECT_EQ(device_subtitle(bare), "\u2014 \u00b7 \u2014");
}

TEST(TraceCells, ScopeBarColourPrecedence) {
  auto bucket = [](std::uint32_t errors, std::uint32_t iso, std::uint32_t ctrl, std::uint32_t intr,
                   std::uint32_t bulk) {
    ScopeBucket b;
    b.errors = errors;
    b.isochronous = iso;
    b.control = ctrl;
    b.interrupt = intr;
    b.bulk = bulk;
    b.packets = iso + ctrl + intr + bulk;
    return b;
  };
  EXPECT_EQ(scope_bar_class(bucket(0, 0, 2, 0, 2)), ScopeBarClass::Control);
  EXPECT_EQ(scope_bar_class(bucket(0, 1, 0, 0, 5)), ScopeBarClass::Bulk);
  EXPECT_EQ(scope_bar_class(bucket(1, 5, 5, 5, 0)), ScopeBarClass::Error);
  EXPECT_EQ(scope_bar_class(bucket(0, 3, 3, 0, 3)), ScopeBarClass::Isochronous);
  EXPECT_EQ(scope_bar_class(bucket(0, 0, 0, 3, 2)), ScopeBarClass::Interrupt);
  EXPECT_EQ(scope_bar_class(bucket(0, 0, 0, 2, 2)), ScopeBarClass::Bulk);
}

TEST(TraceCells, ScopeBytesAndReadout) {
  EXPECT_EQ(scope_bytes_text(1023), "1023 B");
  EXPECT_EQ(scope_bytes_text(1024), "1.0 KB");
  EXPECT_EQ(scope_bytes_text(1048576), "1.0 MB");
  ScopeBucket empty;
  empty.start = 10.0;
  empty.end = 12.5;
  EXPECT_EQ(scope_bucket_readout(empty, trace_catalog_in(orvik::Language::English)),
            "10.0\u201312.5 ms \u00b7 0 tx (0 err) \u00b7 0 B");
  EXPECT_EQ(scope_bucket_readout(empty, trace_catalog_in(orvik::Language::SimplifiedChinese)),
            "10.0\u201312.5 ms \u00b7 0 事务（0 错误）\u00b7 0 B");
  EXPECT_EQ(scope_bucket_at(-5.0f, 0.0f, 100.0f, 10), 0u);
  EXPECT_EQ(scope_bucket_at(55.0f, 0.0f, 100.0f, 10), 5u);
  EXPECT_EQ(scope_bucket_at(500.0f, 0.0f, 100.0f, 10), 9u);
}

TEST(TraceWorkspace, PanelSizesClamp) {
  EXPECT_EQ(sidebar_panel_width(500.0f, std::nullopt), 320.0f);
  EXPECT_EQ(sidebar_panel_width(100.0f, std::nullopt), 196.0f);
  EXPECT_EQ(sidebar_panel_width(236.0f, 250.0f), 250.0f);
  EXPECT_FLOAT_EQ(inspector_panel_height(1000.0f, std::nullopt, 800.0f), 384.0f);
  // The centre keeps room for the table's rows: the inspector gives way, down to its least height.
  EXPECT_FLOAT_EQ(inspector_panel_height(1000.0f, std::nullopt, 600.0f), 600.0f - kCentreMinHeight);
  EXPECT_FLOAT_EQ(inspector_panel_height(1000.0f, std::nullopt, 300.0f), 165.0f);
  EXPECT_FLOAT_EQ(inspector_panel_height(100.0f, std::nullopt, 600.0f), 175.0f);
  EXPECT_FLOAT_EQ(inspector_panel_height(244.0f, 150.0f, 600.0f), 165.0f);
}

TEST(PresetCounts, LiteralRulesOverAllRows) {
  std::vector<TransactionRow> rows(7);
  rows[0].transferType = UsbTransferType::Control;
  rows[0].badge = "ENUM";
  rows[1].transferType = UsbTransferType::Interrupt;
  rows[1].badge = "INTR";  // interrupt of a class the capture does not show: HID Reports holds it
  rows[2].transferType = UsbTransferType::Bulk;
  rows[2].badge = "CDC";
  rows[2].isError = true;
  rows[3].badge = "MSC";
  rows[4].badge = "UVC";
  rows[5].badge = "HID";
  rows[6].transferType = UsbTransferType::Interrupt;
  rows[6].badge = "HUB";  // a hub's interrupt counts nowhere but All
  const PresetRowCounts counts = count_preset_rows(rows);
  EXPECT_EQ(counts.rows, (std::array<std::uint64_t, 7>{7, 1, 1, 2, 1, 1, 1}));
  rows[5].badge = "hid";
  EXPECT_EQ(count_preset_rows(rows)[QuickFilterPreset::Hid], 1u);
}

TEST(FilterBar, ResetShownOnlyForFiltersItClears) {
  SessionModel model = initial_session_state();
  UiState draft;
  EXPECT_FALSE(filter_reset_shown(draft, model));
  // A device scope or a preset alone does not show it.
  model.preset = QuickFilterPreset::Hid;
  model.selected_device = "linux:1:4";
  EXPECT_FALSE(filter_reset_shown(draft, model));
  model.errors_only = true;
  EXPECT_TRUE(filter_reset_shown(draft, model));
  model.errors_only = false;
  draft.filter_direction = UsbDirection::Unknown;  // shown as "IN + OUT", still a filter
  EXPECT_TRUE(filter_reset_shown(draft, model));
  draft.filter_direction.reset();
  draft.filter_endpoint = "0x81";
  EXPECT_TRUE(filter_reset_shown(draft, model));
}

TEST(FilterBar, EmptyStatePick) {
  SessionModel model = initial_session_state();
  EXPECT_EQ(pick_trace_empty_state(0, model), TraceEmptyState::Ready);
  model.snapshot.state.status = CaptureStatus::Running;
  EXPECT_EQ(pick_trace_empty_state(0, model), TraceEmptyState::Live);
  model.snapshot.state.status = CaptureStatus::Paused;
  EXPECT_EQ(pick_trace_empty_state(0, model), TraceEmptyState::Live);
  model.snapshot.state.status = CaptureStatus::Stopped;
  EXPECT_EQ(pick_trace_empty_state(0, model), TraceEmptyState::Ready);
  EXPECT_EQ(pick_trace_empty_state(340, model), TraceEmptyState::Filtered);
  model.filter.hex = "a5 5";
  EXPECT_EQ(pick_trace_empty_state(340, model), TraceEmptyState::InvalidHex);
  model.filter.hex = "  a5 5a  ";
  EXPECT_EQ(pick_trace_empty_state(340, model), TraceEmptyState::Filtered);
  model.filter.hex = "   ";
  EXPECT_EQ(pick_trace_empty_state(340, model), TraceEmptyState::Filtered);
}

}  // namespace
}  // namespace quillon
