/*
 * Checks the descriptor detail pane and the text helpers of its cards, partly by drawing and
 * partly by calling functions directly. The drawing tests fill a Pane with rows and a model,
 * render a frame through Harness, look up widgets or text in the captured frame, and click where a
 * widget was found. What a click did is read from the action list that the pane shares across
 * frames, so a button has to be drawn once before it can be clicked. The other tests pass rows,
 * bytes or stored texts to the helpers and compare the results with fixed values, in English and
 * in Simplified Chinese.
 */
#include "ui/descriptor_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "domain/session/session_model.h"
#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/i18n/window.h"
#include "ui/descriptor_texts.h"

namespace quillon {
namespace {

using orvik::testing::Harness;
using orvik::testing::HarnessOptions;
using orvik::testing::widget_labelled;

// Makes a configuration row that is enough to draw by itself. The device key, parent, statistics,
// node path and read_in list keep their defaults, so a test that depends on one of them sets it on
// the returned row. Without a packet the row has no source to jump to.
DescriptorRow descriptor_row(std::string id, std::vector<std::pair<std::string, std::string>> fields,
                             std::optional<std::string> packet = std::nullopt) {
  DescriptorRow row;
  row.id = std::move(id);
  row.title = "Configuration Descriptor";
  row.kind_label = "configuration descriptor";
  row.tag = "CFG";
  row.kind = 2;
  row.fields = std::move(fields);
  row.packet_id = std::move(packet);
  // Has to follow the assignments of id and title, and reads row.id because the parameter was
  // moved from above. The path holds just the row itself, so it names no ancestors.
  row.path = {{row.id, row.title}};
  return row;
}

// Draws the pane for one selected row over a model, collecting actions.
struct Pane {
  SessionModel model = initial_session_state();
  DescriptorRows rows;
  // An index into rows, not an id; rows must be filled before the first frame, since 0 is already
  // the selection.
  std::size_t selected = 0;
  // Nothing clears this between frames. A test that expects one action after a click therefore
  // also proves that the frames drawn before it pushed none.
  UiActions actions;
  std::optional<std::string> opened;

  orvik::testing::DrawFn draw() {
    // Captures this, so the Pane must outlive the function it returns. Rows, model and selection
    // are read when the frame is drawn, so a change made between two frames shows in the next one
    // without any reset.
    return [this](orvik::Ui& ui) {
      const orvik::OrvikTheme theme = orvik::make_dark_theme();
      orvik::testing::with_theme(ui, theme, [&](orvik::Ui& themed) {
        // Stored only when the panel returns an id, so a later frame in which nothing was asked
        // does not wipe an earlier request.
        if (auto asked = draw_descriptor_detail_panel(themed, theme, model, rows, selected, actions)) opened = asked;
      });
    };
  }
};

// Finds the first widget, in capture order, whose label begins with the prefix, or null. The
// pointer goes into the frame's own widget list, so it is good only while that capture is. It
// serves for labels too long or too variable to match whole, such as a hex dump.
const orvik::WidgetInfo* label_starting(const orvik::testing::FrameCapture& frame, const std::string& prefix) {
  for (const orvik::WidgetInfo& w : frame.widgets) {
    // Searching backwards from position 0 can match only at the very start, so a label that merely
    // contains the prefix is not taken.
    if (w.label.rfind(prefix, 0) == 0) return &w;
  }
  return nullptr;
}

TEST(DescriptorDetail, CopyFieldsCopiesKeyValueLinesWithoutAFinalLineFeed) {
  Harness h(HarnessOptions{{1100.0f, 900.0f}});
  Pane p;
  p.rows = {descriptor_row("d0-desc-1", {{"bLength", "9"}, {"wTotalLength", "32"}})};
  // The first frame gives the button a place; the click below needs its rectangle.
  h.frame(p.draw());
  // The row was made without a packet, so there is nothing to jump to and the button is left out.
  EXPECT_FALSE(widget_labelled(h.last(), "Jump to Transfer"));
  const orvik::WidgetInfo* copy = widget_labelled(h.last(), "Copy Fields");
  ASSERT_TRUE(copy);
  h.click(copy->rect.center(), p.draw());
  ASSERT_EQ(p.actions.size(), 1u);
  const auto* copied = p.actions[0].as<UiAction::CopyText>();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->label, "Configuration Descriptor");
  // Line feeds stand between the fields only: two fields give one line feed, and the text ends
  // with the last value.
  EXPECT_EQ(copied->text, "bLength: 9\nwTotalLength: 32");
}

TEST(DescriptorDetail, JumpToTransferSwitchesToTheTraceAfterJumping) {
  Harness h(HarnessOptions{{1100.0f, 900.0f}});
  Pane p;
  // The packet id is enough for the button: the test puts neither a payload nor a record for
  // packet-12 in the model.
  p.rows = {descriptor_row("d0-desc-1", {}, "packet-12")};
  h.frame(p.draw());
  // No fields: no Copy Fields, and the table's empty state.
  EXPECT_FALSE(widget_labelled(h.last(), "Copy Fields"));
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "No parsed fields"));
  const orvik::WidgetInfo* jump = widget_labelled(h.last(), "Jump to Transfer");
  ASSERT_TRUE(jump);
  h.click(jump->rect.center(), p.draw());
  // One click pushes two actions, and their order is part of the contract: the packet is chosen
  // first, then the trace tab is opened.
  ASSERT_EQ(p.actions.size(), 2u);
  ASSERT_TRUE(p.actions[0].as<UiAction::JumpToPacket>());
  EXPECT_EQ(p.actions[0].as<UiAction::JumpToPacket>()->packet_id, "packet-12");
  ASSERT_TRUE(p.actions[1].as<UiAction::SetWorkspaceTab>());
  EXPECT_EQ(p.actions[1].as<UiAction::SetWorkspaceTab>()->tab, WorkspaceTab::Trace);
}

TEST(DescriptorDetail, StatisticTiles) {
  Harness h;
  using Tiles = std::vector<std::pair<std::string, std::string>>;
  SessionModel model = initial_session_state();
  // A payload that is present but empty. The tiles must treat it as no bytes, with a dash and not
  // "0 B", while still naming packet-3 as the source.
  model.payloads["packet-3"] = {};
  model.payloads["packet-4"] = {1, 2, 3};
  UsbDeviceSummary device;
  device.key = "linux:1:2";
  device.speed = "12";
  // One device without descriptors gives one row, so the four rows pushed next get the indices 1
  // to 4.
  DescriptorRows rows = build_descriptor_rows({device}, {});
  rows.push_back(descriptor_row("a", {{"k", "v"}}));
  rows.push_back(descriptor_row("b", {}, "packet-3"));
  rows.push_back(descriptor_row("c", {}, "packet-4"));
  rows.push_back(descriptor_row("d", {}));
  // Index 4 is row "d". Making it a child of "a" is what gives "a" its CHILDREN count of 1; "d"
  // has no expected tiles of its own.
  rows[4].parent_id = "a";
  // Matched to rows by index, tile order included. The device row has its own set of tiles, with a
  // dash for the ids that were never set, while descriptor rows share the other set.
  const std::vector<Tiles> expected{
      {{"VID : PID", "\u2014"}, {"BUS / ADDR", "Bus 0 \u00b7 Addr 0"}, {"LINK SPEED", "12 Mbps (Full-Speed)"},
       {"INTERFACES", "0"}},
      {{"FIELDS", "1"}, {"CHILDREN", "1"}, {"WIRE BYTES", "\u2014"}, {"SOURCE PACKET", "\u2014"}},
      {{"FIELDS", "0"}, {"CHILDREN", "0"}, {"WIRE BYTES", "\u2014"}, {"SOURCE PACKET", "packet-3"}},
      {{"FIELDS", "0"}, {"CHILDREN", "0"}, {"WIRE BYTES", "3 B"}, {"SOURCE PACKET", "packet-4"}},
  };
  UiActions actions;
  // The context takes its catalogue from a Ui, which exists only while a frame is being drawn, so
  // the checks run inside the frame function.
  h.frame([&](orvik::Ui& ui) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const DescriptorDetailContext context =
          make_descriptor_detail_context(ui, orvik::make_dark_theme(), model, rows, i, actions);
      EXPECT_EQ(descriptor_stat_tiles(context), expected[i]) << rows[i].id;
    }
  });
}

// A device row has fields to copy but no source packet, so the jump button and the raw bytes card
// are both absent. The test adds no diagnostics, and the findings card is then left out as a
// whole, not drawn empty.
TEST(DescriptorDetail, ADeviceRowShowsItsBadgeAndKindAndNoRawBytes) {
  Harness h(HarnessOptions{{1100.0f, 900.0f}});
  Pane p;
  UsbDeviceSummary device;
  device.key = "linux:1:2";
  device.product = "Keyboard";
  p.rows = build_descriptor_rows({device}, {});
  h.frame(p.draw());
  EXPECT_TRUE(widget_labelled(h.last(), "USB"));
  EXPECT_TRUE(widget_labelled(h.last(), "USB DEVICE"));
  EXPECT_TRUE(widget_labelled(h.last(), "Copy Fields"));
  EXPECT_FALSE(widget_labelled(h.last(), "Jump to Transfer"));
  EXPECT_FALSE(orvik::testing::text_shape(h.last(), "Raw Descriptor Wire Bytes"));
  EXPECT_FALSE(orvik::testing::text_shape(h.last(), "Enumeration & Descriptor Findings"));
}

TEST(DescriptorDetail, RawBytesShowTheFirst512AndCopyAll) {
  Harness h(HarnessOptions{{1300.0f, 1400.0f}});
  Pane p;
  std::vector<std::uint8_t> bytes(600);
  // The values wrap at 256, so a byte tells its offset modulo 256: offset 496 holds f0, and the
  // last one, offset 599, holds 599 - 512 = 87, or 57 in hex.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  p.model.payloads["packet-5"] = bytes;
  p.rows = {descriptor_row("d0-desc-1", {{"bLength", "9"}}, "packet-5")};
  h.frame(p.draw());
  h.frame(p.draw());
  EXPECT_TRUE(widget_labelled(h.last(), "600 B \u00b7 packet-5"));
  const orvik::WidgetInfo* dump = label_starting(h.last(), "00000000  00 01 02");
  ASSERT_TRUE(dump);
  // 512 bytes at 16 to a line make 32 lines, hence 31 line feeds between them. The last line
  // starts at 496, which is 1f0 in hex, as the next check confirms.
  EXPECT_EQ(std::count(dump->label.begin(), dump->label.end(), '\n'), 31);
  EXPECT_NE(dump->label.find("000001f0  f0 f1"), std::string::npos);
  const orvik::WidgetInfo* copy = widget_labelled(h.last(), "Copy Hex");
  ASSERT_TRUE(copy);
  h.click(copy->rect.center(), p.draw());
  ASSERT_EQ(p.actions.size(), 1u);
  const auto* copied = p.actions[0].as<UiAction::CopyText>();
  ASSERT_TRUE(copied);
  // Copying is not cut at 512 bytes. Each of the 600 bytes takes two digits and a separator, less
  // the one after the last byte: 1799 characters.
  EXPECT_EQ(copied->text.size(), 600u * 3 - 1);
  EXPECT_EQ(copied->text.substr(copied->text.size() - 5), "56 57");
}

TEST(DescriptorDetail, ThreeChildrenMakeTwoGridRows) {
  Harness h(HarnessOptions{{1100.0f, 1200.0f}});
  Pane p;
  p.rows = {descriptor_row("p", {})};
  for (const char* id : {"c0", "c1", "c2"}) {
    DescriptorRow child = descriptor_row(id, {{"x", "1"}});
    child.title = std::string("Child ") + id;
    child.parent_id = "p";
    p.rows.push_back(child);
  }
  h.frame(p.draw());
  // Looks a tile up by its title in the latest frame. It uses EXPECT because ASSERT returns
  // without a value and cannot be used in a lambda that returns a Rect; a missing tile gives an
  // empty rectangle and the test goes on.
  auto tile = [&](const std::string& label) {
    const orvik::WidgetInfo* w = widget_labelled(h.last(), label);
    EXPECT_TRUE(w) << label;
    return w ? w->rect : orvik::Rect();
  };
  const orvik::Rect a = tile("Child c0");
  const orvik::Rect b = tile("Child c1");
  const orvik::Rect c = tile("Child c2");
  // The grid has two columns: c0 and c1 share a row, and c2 starts the next one under c0, 8 points
  // below it.
  EXPECT_FLOAT_EQ(a.top(), b.top());
  EXPECT_GT(b.left(), a.right());
  EXPECT_FLOAT_EQ(c.left(), a.left());
  EXPECT_FLOAT_EQ(c.top(), a.bottom() + 8.0f);
  EXPECT_FLOAT_EQ(a.height(), 58.0f);
  // Equality with the larger of the sum and 320 holds exactly when the sum is at least 320, so
  // this is a lower bound on the width of a grid row. A failure prints the width that was found.
  EXPECT_FLOAT_EQ(a.width() + b.width() + 8.0f, std::max(a.width() + b.width() + 8.0f, 320.0f));
}

TEST(DescriptorDetail, FindingsAreThoseOfTheRowsDeviceTheFirstFourShown) {
  Harness h(HarnessOptions{{1100.0f, 1400.0f}});
  Pane p;
  // Packets 1 to 6 of linux:1:7, packet 7 of another device.
  for (int i = 1; i <= 7; ++i) {
    PreviewedTransfer& record = p.model.records.emplace_back();
    record.transfer.id = "packet-" + std::to_string(i);
    record.transfer.deviceKey = i == 7 ? "linux:1:9" : "linux:1:7";
  }
  for (int i = 0; i < 6; ++i) {
    Diagnostic d;
    d.id = "diag-" + std::to_string(i + 1);
    d.title = "Finding " + std::to_string(i + 1);
    d.evidence = "evidence " + std::to_string(i + 1);
    // The severities run 0, 1, 2, 0, 1, 2, so the order of the list matters: sorted by falling
    // severity, Finding 6 would be among the first four and the checks below would fail. The
    // findings are expected in stored order.
    d.severity = static_cast<DiagnosticSeverity>(i % 3);
    // Only the first finding has an action, so only it has text for a "Note: " line.
    if (i == 0) d.suggestedAction = "Answer GET_STATUS";
    // The second is another device's.
    d.related = {EvidenceRef{"packet", i == 1 ? "packet-7" : "packet-" + std::to_string(i + 1)}};
    p.model.snapshot.diagnostics.push_back(d);
  }
  p.rows = {descriptor_row("d0", {})};
  p.rows[0].device_key = "linux:1:7";
  // Having statistics is what marks a row as a device's node; with the device key alone the row
  // would get no findings, as the configuration row in the next test shows.
  p.rows[0].stats.emplace();  // the device's own node
  h.frame(p.draw());
  // The badge counts the findings that match, not those drawn. Of the six, Finding 2 belongs to
  // the other device, which leaves 1, 3, 4, 5 and 6; the card draws four and omits Finding 6.
  EXPECT_TRUE(widget_labelled(h.last(), "5"));
  for (int i : {1, 3, 4, 5}) EXPECT_TRUE(widget_labelled(h.last(), "Finding " + std::to_string(i))) << i;
  EXPECT_FALSE(widget_labelled(h.last(), "Finding 2"));
  EXPECT_FALSE(widget_labelled(h.last(), "Finding 6"));
  EXPECT_TRUE(widget_labelled(h.last(), "diag-1"));  // no rule id: the id
  EXPECT_TRUE(widget_labelled(h.last(), "Note: Answer GET_STATUS"));
  EXPECT_EQ(label_starting(h.last(), "Note: "), widget_labelled(h.last(), "Note: Answer GET_STATUS"));
}

// A device's node shows all of the device's findings; an endpoint's node
// only those about that endpoint; any other node none.
TEST(DescriptorDetail, EachNodeShowsItsOwnFindings) {
  // The packets are chosen to tell near matches apart. The third has the endpoint of the first on
  // another device, and the fourth has the same endpoint number as the first but the opposite
  // direction, 0x01 against 0x81.
  SessionModel model = initial_session_state();
  const struct {
    const char* device;
    std::uint8_t endpoint;
  } packets[] = {{"linux:1:7", 0x81}, {"linux:1:7", 0x02}, {"linux:1:9", 0x81}, {"linux:1:7", 0x01}};
  for (std::size_t i = 0; i < std::size(packets); ++i) {
    PreviewedTransfer& record = model.records.emplace_back();
    record.transfer.id = "packet-" + std::to_string(i + 1);
    record.transfer.deviceKey = packets[i].device;
    record.transfer.endpoint = packets[i].endpoint;
    Diagnostic d;
    d.id = "diag-" + std::to_string(i + 1);
    d.related = {EvidenceRef{"packet", "packet-" + std::to_string(i + 1)}};
    model.snapshot.diagnostics.push_back(d);
  }
  // Packets the session does not hold are passed over: the finding belongs
  // where the first packet it holds lies.
  Diagnostic named_elsewhere;
  named_elsewhere.id = "diag-5";
  // These 50 ids and "elsewhere-3" are not among the model's records, so the search has to go on
  // to the 52nd reference, packet-2. That puts diag-5 on linux:1:7 and endpoint 0x02. A search
  // that gave up at the first unknown id, or after a fixed few, would lose it.
  for (int i = 0; i < 50; ++i) named_elsewhere.related.push_back(EvidenceRef{"packet", "packet-" + std::to_string(900 + i)});
  named_elsewhere.related.push_back(EvidenceRef{"packet", "elsewhere-3"});
  named_elsewhere.related.push_back(EvidenceRef{"packet", "packet-2"});
  model.snapshot.diagnostics.push_back(named_elsewhere);
  auto ids = [&](const DescriptorRow& row) {
    std::vector<std::string> out;
    for (const Diagnostic* d : node_findings(model, row)) out.push_back(d->id);
    return out;
  };
  // The address is taken from the text of the "Endpoint" field, so the rows differ in that text
  // alone. The tag is what sets them apart as endpoints, since the kind stays that of a
  // configuration.
  auto endpoint_row = [](const char* endpoint) {
    DescriptorRow row = descriptor_row("ep", {{"Endpoint", endpoint}, {"Interval", "1"}});
    row.tag = "EP";
    row.device_key = "linux:1:7";
    return row;
  };
  DescriptorRow device = descriptor_row("dev", {});
  device.stats.emplace();
  device.device_key = "linux:1:7";
  DescriptorRow configuration = descriptor_row("cfg", {});
  configuration.device_key = "linux:1:7";
  EXPECT_EQ(ids(device), (std::vector<std::string>{"diag-1", "diag-2", "diag-4", "diag-5"}));
  EXPECT_EQ(ids(endpoint_row("0x81 IN")), std::vector<std::string>{"diag-1"});
  EXPECT_EQ(ids(endpoint_row("0x02 OUT")), (std::vector<std::string>{"diag-2", "diag-5"}));
  EXPECT_EQ(ids(endpoint_row("0x01 OUT")), std::vector<std::string>{"diag-4"});
  // Two ways to get an empty list: an address that no packet used, and a field text without any
  // address. The second must not fall back to all findings of the device.
  EXPECT_TRUE(ids(endpoint_row("0x83 IN")).empty());
  EXPECT_TRUE(ids(endpoint_row("IN")).empty());
  EXPECT_TRUE(ids(configuration).empty());
}

// A configuration's child shows its own bytes, not the whole bundle.
TEST(DescriptorDetail, RawBytesAreTheNodesOwn) {
  // The three parts are 9, 9 and 7 bytes long, so they start at 0, 9 and 18 and the bundle ends at
  // 25. The slices below are checked against these offsets.
  const std::vector<std::uint8_t> bundle{0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,  // configuration
                                         0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x01, 0x01, 0x00,  // interface 0
                                         0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0a};             // endpoint 0x81
  DescriptorRow row = descriptor_row("d0", {});
  // The path is read from the top: one index is the top-level node and stands for the whole
  // bundle, and each further index picks a child. {0, 0} is the interface and {0, 0, 0} the
  // endpoint inside it.
  row.node_path = {0};
  EXPECT_EQ(own_descriptor_bytes(row, bundle).size(), bundle.size());
  row.node_path = {0, 0};
  const auto interface = own_descriptor_bytes(row, bundle);
  EXPECT_EQ(std::vector<std::uint8_t>(interface.begin(), interface.end()),
            std::vector<std::uint8_t>(bundle.begin() + 9, bundle.begin() + 18));
  row.node_path = {0, 0, 0};
  const auto endpoint = own_descriptor_bytes(row, bundle);
  EXPECT_EQ(std::vector<std::uint8_t>(endpoint.begin(), endpoint.end()),
            std::vector<std::uint8_t>(bundle.begin() + 18, bundle.end()));
  // The configuration has a single interface, so child 3 does not exist. The result is empty
  // rather than the nearest part or the whole bundle.
  row.node_path = {0, 3};
  EXPECT_TRUE(own_descriptor_bytes(row, bundle).empty());
}

TEST(DescriptorDetail, StatisticsKeepA320PointRowInANarrowPane) {
  // A span of 0 marks the wide window, where the exact offset is not fixed and only has to exceed
  // the narrow one.
  for (const auto& [window, span] : std::vector<std::pair<float, float>>{{300.0f, 246.0f}, {1100.0f, 0.0f}}) {
    Harness h(HarnessOptions{{window, 700.0f}});
    Pane p;
    p.rows = {descriptor_row("d0", {{"a", "1"}})};
    h.frame(p.draw());
    const orvik::WidgetInfo* first = widget_labelled(h.last(), "FIELDS");
    const orvik::WidgetInfo* last = widget_labelled(h.last(), "SOURCE PACKET");
    ASSERT_TRUE(first && last) << window;
    // The distance from the first tile's label to the fourth's is three steps of a tile and a gap:
    // 3 * (74 + 8) = 246. The whole row is then 4 * 74 + 3 * 8 = 320 points, wider than the 300
    // point window.
    const float offset = last->rect.left() - first->rect.left();
    if (span > 0.0f) {
      // W = 320, tiles 74 wide with 8 between them.
      EXPECT_FLOAT_EQ(offset, span);
    } else {
      EXPECT_GT(offset, 246.0f);
    }
  }
}

TEST(DescriptorCards, FieldTableHeights) {
  // Between the limits the heights follow 24 * n + 4, for example 100 for 4 fields and 268 for 11.
  // Three fields would give 76 and are raised to 96; twelve would give 292 and are cut to 280. The
  // pairs on both sides of each limit pin where it starts to act.
  const std::vector<std::pair<std::size_t, float>> cases{{0, 96.0f}, {3, 96.0f}, {4, 100.0f}, {10, 244.0f},
                                                         {11, 268.0f}, {12, 280.0f}, {200, 280.0f}};
  const orvik::Catalog catalog = descriptor_catalog_in(orvik::Language::English);
  for (const auto& [n, height] : cases) {
    EXPECT_FLOAT_EQ(descriptor_fields_table_height(n), height) << n;
    DescriptorRow row;
    // Only the number of fields matters here, so they stay empty pairs.
    row.fields.resize(n);
    const orvik::DataTable table = make_descriptor_fields_table(catalog, row);
    EXPECT_FLOAT_EQ(table.max_height, height) << n;
    // The scrollbar is forced from 12 fields on, the first count whose rows no longer fit in the
    // capped height.
    EXPECT_EQ(table.always_show_scrollbar, n >= 12) << n;
    EXPECT_EQ(table.empty_title, "No parsed fields");
    EXPECT_EQ(table.columns.at(0).title, "Field");
  }
}

// A finding's stored English texts are shown in the chosen language when the
// catalogue knows them; anything else as stored.
TEST(DescriptorCards, FindingTextsFollowTheLanguage) {
  Diagnostic failed;
  failed.title = "USB transfer failed on 0x81 IN";
  failed.evidence = "URB 1 completed with status -32";
  failed.possibleCause = "The host controller or class driver rejected the transfer or the device returned an error.";
  failed.suggestedAction =
      "Inspect the setup packet, endpoint state, device firmware logs, and recent disconnect/reset events.";
  // Has no possible cause, so the evidence is expected in its place, and no action, which stays
  // empty. The other finding has both a cause and evidence, and there the cause wins.
  Diagnostic other;
  other.title = "usbmon read failed";
  other.evidence = "read: EIO";
  struct Case {
    orvik::Language language;
    const Diagnostic* diagnostic;
    LocalizedFinding expected;
  };
  // The title is matched as a pattern, not as a whole sentence: the endpoint in "0x81 IN" is
  // carried over into the Chinese text unchanged.
  const std::vector<Case> cases{
      {orvik::Language::English, &failed, {failed.title, failed.possibleCause, failed.suggestedAction}},
      {orvik::Language::SimplifiedChinese, &failed,
       {"0x81 IN 上的 USB 传输失败", "主机控制器或类驱动拒绝了该传输，或设备返回了错误。",
        "请检查 SETUP 包、端点状态、设备固件日志以及最近的断开/复位事件。"}},
      {orvik::Language::SimplifiedChinese, &other, {"usbmon read failed", "read: EIO", ""}},
  };
  for (const Case& c : cases) {
    const LocalizedFinding shown = localize_finding(descriptor_catalog_in(c.language), *c.diagnostic);
    EXPECT_EQ(shown.title, c.expected.title);
    EXPECT_EQ(shown.cause, c.expected.cause);
    EXPECT_EQ(shown.action, c.expected.action);
  }
}

// A device row's own words follow the language, so its table is not half English.
TEST(DescriptorCards, DeviceValues) {
  const orvik::Catalog en = descriptor_catalog_in(orvik::Language::English);
  const orvik::Catalog zh = descriptor_catalog_in(orvik::Language::SimplifiedChinese);
  // Some values are look-alikes that must stay as stored: "(unbound)" is translated at the end of
  // a value but not in the middle of "Acme (unbound) Probe", and "Bus stop" has no number after
  // "Bus". Numbers, driver names and ids are kept within translated values.
  const std::vector<std::tuple<std::string, std::string>> cases{
      {"Bus 1 \u00b7 Address 7", "总线 1 \u00b7 地址 7"},
      {"Bus 12 \u00b7 Addr 105", "总线 12 \u00b7 地址 105"},
      {"Unspecified", "未指定"},
      {"CDC Data (unbound)", "CDC 数据 (未绑定驱动)"},
      {"CDC Control (cdc_acm)", "CDC 控制 (cdc_acm)"},
      {"HID (usbhid)", "HID (usbhid)"},
      {"Miscellaneous", "杂项"},
      {"USB Device Bus 3 Addr 14 (046d:c52b)", "USB 设备 总线 3 地址 14 (046d:c52b)"},
      {"Acme (unbound) Probe", "Acme (unbound) Probe"},
      {"480 Mbps (High-Speed)", "480 Mbps (高速)"},
      {"10 Gbps (SuperSpeed+)", "10 Gbps (超高速+)"},
      {"STMicroelectronics", "STMicroelectronics"},
      {"Bus stop", "Bus stop"},
  };
  for (const auto& [stored, chinese] : cases) {
    // English gives back the stored text for all of them, so taking a value apart and putting it
    // together again must not alter it.
    EXPECT_EQ(localize_device_value(en, stored), stored);
    EXPECT_EQ(localize_device_value(zh, stored), chinese);
  }
}

TEST(DescriptorCards, FieldLabels) {
  const orvik::Catalog en = descriptor_catalog_in(orvik::Language::English);
  const orvik::Catalog zh = descriptor_catalog_in(orvik::Language::SimplifiedChinese);
  struct Case {
    std::string key;
    std::string english;
    std::string chinese;
  };
  // English is not simply the key: "Speed" becomes "Link Speed" and "VID:PID" gains spaces.
  // "Interface #12" keeps its number behind a translated word, "Interface" alone is a different
  // label, and names such as bLength are the same in both languages.
  const std::vector<Case> cases{
      {"Device Name", "Device Name", "设备名称"},
      {"VID:PID", "VID : PID", "厂商 : 产品 ID"},
      {"Speed", "Link Speed", "连接速率"},
      {"Interface #0", "Interface #0", "接口 #0"},
      {"Interface #12", "Interface #12", "接口 #12"},
      {"Interface #", "Interface #", "接口 #"},
      {"Interface", "Interface", "接口号"},  // the interface descriptor's own number
      {"Configurations", "Configurations", "配置数"},
      {"Max Packet Size", "Max Packet Size", "最大包长"},
      {"bLength", "bLength", "bLength"},
      {"Read in", "Read in", "读取于"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localize_field_label(en, c.key), c.english) << c.key;
    EXPECT_EQ(localize_field_label(zh, c.key), c.chinese) << c.key;
  }
}

TEST(DescriptorCards, TheFieldTableShowsLocalizedLabelsAndRawValues) {
  Harness h(HarnessOptions{{1100.0f, 900.0f}});
  Pane p;
  UsbDeviceSummary device;
  device.key = "k";
  // The interface's class and driver are joined into one value, "Mass Storage (usb-storage)",
  // under a label built from its number.
  device.interfaces = {{0, "Mass Storage", {}, {}, {}, "usb-storage"}};
  p.rows = build_descriptor_rows({device}, {});
  h.frame(p.draw());
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "Interface #0"));
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "Mass Storage (usb-storage)"));
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "Link Speed"));
  EXPECT_TRUE(widget_labelled(h.last(), "6 fields"));
}

// A descriptor read in two packets lists them by the frame numbers the trace
// shows, in the window's language, and copies them as English frames.
TEST(DescriptorCards, ReadInNamesThePacketsByTheirFrames) {
  // Both nodes have the same kind, title, field and device and differ only in id and packet, which
  // is what lets them be merged into one row.
  const auto string_node = [](std::string id, std::string packet) {
    UsbDescriptorNode n;
    n.id = std::move(id);
    n.kind = "string-descriptor";
    n.title = "String Descriptor";
    n.fields = {{"String", "Gadget"}};
    n.deviceKey = "linux:1:7";
    n.packetId = std::move(packet);
    return n;
  };
  UsbDeviceSummary device;
  device.key = "linux:1:7";
  Harness h(HarnessOptions{{1100.0f, 900.0f}});
  Pane p;
  // An imported capture counts its records from 0: packet-3 is frame 4.
  p.model.snapshot.metadata["sourcePath"] = "/tmp/enum.pcapng";
  p.rows = build_descriptor_rows({device}, {string_node("desc-0", "packet-3"), string_node("desc-1", "packet-9")});
  // The device row plus one merged string row; without merging there would be three. The size is
  // asserted first because the following lines index row 1.
  ASSERT_EQ(p.rows.size(), 2u);
  ASSERT_EQ(p.rows[1].read_in, (std::vector<std::string>{"packet-3", "packet-9"}));
  p.selected = 1;

  h.frame(p.draw());
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "Read in"));
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "frame 4, frame 10"));
  EXPECT_FALSE(orvik::testing::text_shape(h.last(), "packet-3, packet-9"));
  const orvik::WidgetInfo* copy = widget_labelled(h.last(), "Copy Fields");
  ASSERT_TRUE(copy);
  // Clicked while the window is still in English. The copied text has the frame numbers because
  // the pane passes its model on; the call without a model below gives the packet ids instead.
  h.click(copy->rect.center(), p.draw());
  ASSERT_EQ(p.actions.size(), 1u);
  ASSERT_TRUE(p.actions[0].as<UiAction::CopyText>());
  EXPECT_EQ(p.actions[0].as<UiAction::CopyText>()->text, "String: Gadget\nRead in: frame 4, frame 10");
  // Without a session to number them, the stored ids.
  EXPECT_EQ(descriptor_fields_text(p.rows[1]), "String: Gadget\nRead in: packet-3, packet-9");

  // The same pane and rows are drawn again, so the frame texts must be made at drawing time and
  // not stored in the row.
  orvik::set_language(h.ctx(), orvik::Language::SimplifiedChinese);
  h.frame(p.draw());
  h.frame(p.draw());
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "读取于"));
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "帧 4, 帧 10"));
  EXPECT_TRUE(orvik::testing::text_shape(h.last(), "帧 4"));  // the source packet tile

  // A live session numbers its records by position; a packet it does not
  // hold keeps its id.
  p.model.snapshot.metadata.erase("sourcePath");
  for (int i = 1; i <= 2; ++i) {
    PreviewedTransfer record;
    // The ids are packet-3 and packet-6. Packet-3 is the first record and so becomes frame 1,
    // although its id suggests otherwise, and packet-9 is not among them.
    record.transfer.id = "packet-" + std::to_string(i * 3);
    p.model.records.push_back(record);
  }
  // "Read in" is the last field of the row, hence size() - 1, which needs a row with at least one
  // field. The last argument is the pattern that each frame number is put into.
  EXPECT_EQ(descriptor_field_value(p.rows[1], p.rows[1].fields.size() - 1, &p.model, "frame {}"),
            "frame 1, packet-9");
}

}  // namespace
}  // namespace quillon
