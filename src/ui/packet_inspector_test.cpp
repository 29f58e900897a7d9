#include "ui/packet_inspector.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/host/memory.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/i18n/window.h"
#include "orvik-core/theme/theme.h"
#include "ui/testing/inspector_harness.h"
#include "ui/testing/trace_fixture.h"

namespace quillon {
namespace {

using orvik::Color32;
using orvik::WidgetInfo;
using orvik::testing::widget_labelled;
using testing::InspectorHarness;
using testing::row_of_urb;
using testing::seq_of_urb;

std::string row_badge(const TransactionRow& row) { return fmt::format("#{} \u00b7 {}", row.seq, row.endpointLabel.view()); }

TEST(PacketInspector, WithoutSelectionShowsTabsAndTheEmptyStateOnly) {
  InspectorHarness t;
  t.model.selected_transaction.reset();
  t.model.focused_packet.reset();
  const auto& f = t.frame();
  for (const char* tab : {"Decoded Fields", "Hex / ASCII", "Codegen", "Notes"}) EXPECT_NE(widget_labelled(f, tab), nullptr) << tab;
  EXPECT_NE(widget_labelled(f, "Select any USB transaction to inspect setup fields, decoded class events, raw hex, and "
                               "reproducer code."),
            nullptr);
  for (const char* action : {"Copy Snippet", "Filter EP", "Bookmark", "Bookmarked"}) {
    EXPECT_EQ(widget_labelled(f, action), nullptr) << action;
  }
  for (const WidgetInfo& w : f.widgets) EXPECT_EQ(w.label.rfind("#", 0), std::string::npos) << w.label;
}

// The banner's 3-point strip at its left edge, in the dark theme's error red.
bool has_banner(const orvik::testing::FrameCapture& f) {
  for (const orvik::LoggedShape& s : f.shapes) {
    const auto* r = std::get_if<orvik::RectShape>(&s.shape);
    if (r != nullptr && r->fill == Color32::from_rgb(0xF8, 0x5C, 0x72) && r->rect.width() == 3.0f) return true;
  }
  return false;
}

TEST(PacketInspector, StatusBannerForFailuresButNotForOkInFlightOrMissingStatus) {
  struct Case {
    const char* urb;
    const char* banner;  // the banner's badge, or null
  };
  for (const Case c : {Case{"c1", "STALL (-32)"}, Case{"b3", "EPROTO (-71)"}, Case{"i1", nullptr}, Case{"b1", nullptr},
                       Case{"b5", nullptr}}) {
    InspectorHarness t;
    t.select(c.urb);
    const auto& f = t.frame();
    const TransactionRow& row = row_of_urb(t.model, c.urb);
    ASSERT_NE(widget_labelled(f, row_badge(row)), nullptr) << c.urb;
    EXPECT_EQ(has_banner(f), c.banner != nullptr) << c.urb;
    if (c.banner != nullptr) {
      EXPECT_NE(widget_labelled(f, c.banner), nullptr) << c.urb;
    }
  }
  EXPECT_TRUE(status_banner_applies(-32));
  EXPECT_TRUE(status_banner_applies(static_cast<std::int32_t>(0xC0000004)));  // a Windows STALL
  EXPECT_TRUE(status_banner_applies(-5));                                      // the generic ERROR entry
  EXPECT_FALSE(status_banner_applies(-115));
  EXPECT_FALSE(status_banner_applies(0));
  EXPECT_FALSE(status_banner_applies(7));
  EXPECT_FALSE(status_banner_applies(std::nullopt));
}

TEST(PacketInspector, StalledRowPaintsTheBannerInErrorRedAndADangerHeaderBadge) {
  InspectorHarness t;
  t.select("c1");
  const auto& f = t.frame();
  const WidgetInfo* badge = widget_labelled(f, "STALL (-32)");
  ASSERT_NE(badge, nullptr);
  const Color32 red = Color32::from_rgb(0xF8, 0x5C, 0x72);
  bool strip = false;
  bool frame = false;
  for (const orvik::RectShape& r : orvik::testing::shapes_in<orvik::RectShape>(f, badge->rect.expand(40.0f))) {
    if (r.fill == red && r.rect.width() == 3.0f) strip = true;
    const Color32 tint = orvik::composite_over(orvik::make_dark_theme().surface, red.linear_multiply(0.09f));
    if (r.fill == tint && r.stroke.color == red.gamma_multiply(0.35f)) frame = true;
  }
  EXPECT_TRUE(strip);
  EXPECT_TRUE(frame);
  // The title of the table entry beside the badge, in the same red.
  const auto title = orvik::testing::text_shape(f, "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID).");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->galley->color, red);

  const auto header = orvik::testing::text_shape(f, row_badge(row_of_urb(t.model, "c1")));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->galley->color, orvik::make_dark_theme().danger);

  // The light theme's red from the next frame on.
  orvik::install_theme(orvik::make_light_theme(), t.harness.ctx());
  const auto& light = t.frame();
  const auto light_title =
      orvik::testing::text_shape(light, "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID).");
  ASSERT_TRUE(light_title);
  EXPECT_EQ(light_title->galley->color, Color32::from_rgb(0xCC, 0x22, 0x3A));
}

// The banner's explanation and the length line follow the window's language,
// in the paired cards and in a raw record's card.
TEST(PacketInspector, StatusMeaningAndLengthsFollowTheLanguage) {
  struct Case {
    orvik::Language language;
    const char* meaning;
    const char* lengths;  // a pattern over actual, requested and captured
  };
  const Case cases[] = {
      {orvik::Language::English, "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID).",
       "{} actual / {} req ({} cap)"},
      {orvik::Language::SimplifiedChinese, "端点返回了 STALL 握手（-EPIPE / USBD_STATUS_STALL_PID）。",
       "实际 {} / 请求 {}（已捕获 {}）"},
      {orvik::Language::Japanese, "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID).",
       "{} actual / {} req ({} cap)"},
  };
  for (const Case& c : cases) {
    InspectorHarness t;
    orvik::set_language(t.harness.ctx(), c.language);
    t.select("c1");
    const TransactionRow& row = row_of_urb(t.model, "c1");
    const auto& f = t.frame();
    EXPECT_TRUE(orvik::testing::text_shape(f, c.meaning)) << c.meaning;
    const std::string lengths =
        fmt::format(fmt::runtime(c.lengths), row.actualLength, row.requestedLength, row.capturedLength);
    EXPECT_NE(widget_labelled(f, lengths), nullptr) << lengths;

    t.model.settings.traceViewMode = TraceViewMode::RawUrbs;
    ASSERT_TRUE(row.submitPacketId);
    t.model.focused_packet = row.submitPacketId->str();
    const auto& raw = t.frame();
    const UsbTransfer& submit = t.model.records.at(0).transfer;
    ASSERT_EQ(submit.id, *row.submitPacketId);
    EXPECT_NE(widget_labelled(raw, fmt::format(fmt::runtime(c.lengths), submit.actualLength, submit.requestedLength,
                                               submit.capturedLength)),
              nullptr);
  }
  // EPROTO in Chinese too; the banner draws no English meaning.
  InspectorHarness t;
  orvik::set_language(t.harness.ctx(), orvik::Language::SimplifiedChinese);
  t.select("b3");
  const auto& f = t.frame();
  EXPECT_TRUE(orvik::testing::text_shape(f, "底层总线协议错误（-EPROTO：位填充、CRC 或 PID 错误）。"));
  EXPECT_FALSE(orvik::testing::text_shape(f, "Low-level bus protocol error (-EPROTO: bitstuff, CRC, or bad PID)."));
}

TEST(PacketInspector, HeaderActionsPushTheirActions) {
  InspectorHarness t;
  t.select("b1");
  const TransactionRow& row = row_of_urb(t.model, "b1");
  t.draft.snippet_language = 2;

  EXPECT_EQ(t.click_widget("Copy Snippet"), (UiActions{UiAction::CopyReproducer{2}}));
  EXPECT_EQ(t.click_widget("Filter EP"), (UiActions{UiAction::FilterEndpoint{row.endpointLabel.str()}}));
  EXPECT_EQ(t.click_widget("Bookmark"), (UiActions{UiAction::ToggleBookmark{row.primaryPacketId, ""}}));
  EXPECT_EQ(t.click_widget("Hex / ASCII"), (UiActions{UiAction::SetInspectorTab{InspectorTab::HexAscii}}));
}

// A narrow inspector (the smallest window) keeps its tabs and actions apart:
// the actions fall back to their icons, still named and still working.
TEST(PacketInspector, NarrowHeaderShowsActionIconsBesideTheTabs) {
  for (const float width : {1000.0f, 640.0f}) {
    InspectorHarness t({width, 700.0f});
    t.select("b1");
    const auto& f = t.frame();
    const WidgetInfo* notes = widget_labelled(f, "Notes");
    const WidgetInfo* copy = widget_labelled(f, "Copy Snippet");
    const WidgetInfo* bookmark = widget_labelled(f, "Bookmark");
    ASSERT_TRUE(notes && copy && bookmark) << width;
    const bool compact = width < 700.0f;
    EXPECT_EQ(testing::painted(f, "Copy Snippet"), !compact) << width;
    // Right to left: Bookmark is the leftmost action, and it starts after the tabs and the badge.
    EXPECT_GT(bookmark->rect.min.x, notes->rect.max.x) << width;
    EXPECT_LE(copy->rect.max.x, width) << width;
    const TransactionRow& row = row_of_urb(t.model, "b1");
    EXPECT_EQ(t.click_widget("Bookmark"), (UiActions{UiAction::ToggleBookmark{row.primaryPacketId, ""}})) << width;
  }
}

TEST(PacketInspector, AnnotationOnTheCompletionMarksTheRowBookmarkedAndTheButtonClearsIt) {
  InspectorHarness t;
  t.select("b2");  // an OUT transfer: its primary packet is the submission
  const TransactionRow& row = row_of_urb(t.model, "b2");
  ASSERT_TRUE(row.completePacketId);
  ASSERT_NE(*row.completePacketId, row.primaryPacketId);
  add_packet_annotation(t.model, row.completePacketId->str(), "seen on the scope");
  ASSERT_EQ(t.model.snapshot.annotations.front().targetId, *row.completePacketId);

  const auto& f = t.frame();
  const WidgetInfo* button = widget_labelled(f, "Bookmarked");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->selected, std::optional<bool>(true));
  EXPECT_EQ(widget_labelled(f, "Bookmark"), nullptr);

  const UiActions pushed = t.click_widget("Bookmarked");
  ASSERT_EQ(pushed, (UiActions{UiAction::ToggleBookmark{row.primaryPacketId, ""}}));
  // Applied as the reducer applies it, the click removes the bookmark.
  add_packet_annotation(t.model, row.primaryPacketId.str(), pushed.front().as<UiAction::ToggleBookmark>()->note);
  EXPECT_TRUE(t.model.snapshot.annotations.empty());
  EXPECT_NE(widget_labelled(t.frame(), "Bookmark"), nullptr);
}

TEST(PacketInspector, CodegenTabHasNoHeaderCopySnippet) {
  InspectorHarness t;
  t.select("b1");
  const auto& decoded = t.frame();
  const WidgetInfo* filter = widget_labelled(decoded, "Filter EP");
  const WidgetInfo* copy = widget_labelled(decoded, "Copy Snippet");
  ASSERT_NE(filter, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->rect.center().y, filter->rect.center().y);  // in the header row

  t.model.inspector_tab = static_cast<std::uint8_t>(InspectorTab::Codegen);
  const auto& codegen = t.frame();
  int copies = 0;
  for (const WidgetInfo& w : codegen.widgets) {
    if (w.label != "Copy Snippet") continue;
    ++copies;
    EXPECT_GT(w.rect.top(), widget_labelled(codegen, "Filter EP")->rect.bottom());  // the tab's own, in the body
  }
  EXPECT_EQ(copies, 1);
}

TEST(PacketInspector, PairedCardsShowTheRowAndItsSetupPacket) {
  InspectorHarness t;
  t.select("c1");
  const auto& f = t.frame();
  const TransactionRow& row = row_of_urb(t.model, "c1");
  for (const std::string& text :
       {std::string("TRANSACTION METADATA"), std::string("DECODED EVIDENCE & DESCRIPTORS"), std::string("USB SETUP PACKET"),
        std::string("Turnaround"), std::string("0.250 ms (250 \u00b5s)"), std::string("bmRequestType"),
        fmt::format("{} (Control)", row.endpointLabel.view()), row.summary.str()}) {
    EXPECT_NE(widget_labelled(f, text), nullptr) << text;
  }

  // A pending submission has no latency and no setup packet, and no actual
  // length: nothing completed it to say how much was moved.
  t.select("b5");
  const auto& pending = t.frame();
  EXPECT_EQ(widget_labelled(pending, "Turnaround"), nullptr);
  EXPECT_EQ(widget_labelled(pending, "USB SETUP PACKET"), nullptr);
  const TransactionRow& waiting = row_of_urb(t.model, "b5");
  ASSERT_FALSE(waiting.completePacketId);
  EXPECT_NE(widget_labelled(pending, fmt::format("\u2014 actual / {} req ({} cap)", waiting.requestedLength,
                                                 waiting.capturedLength)),
            nullptr);
}

// A pair across a kernel drop says so in a banner in the warning tone, and
// gives no turnaround figure nor actual length: its completion may be a
// later submission's.
TEST(PacketInspector, APairAcrossAKernelDropSaysSoAndShowsNoTurnaround) {
  InspectorHarness t;
  t.select("b1");
  const TransactionRow& row = row_of_urb(t.model, "b1");
  ASSERT_TRUE(row.durationUs);
  const std::string figure = fmt::format("{:.3f} ms ({} \u00b5s)", static_cast<double>(*row.durationUs) / 1000.0,
                                         *row.durationUs);
  EXPECT_NE(widget_labelled(t.frame(), figure), nullptr);
  EXPECT_EQ(widget_labelled(t.frame(), "SPANS DROP"), nullptr);

  t.model.rows.edit(row.seq - 1).spansKernelDrop = true;
  const auto& f = t.frame();
  EXPECT_NE(widget_labelled(f, "SPANS DROP"), nullptr);
  const auto said = orvik::testing::text_shape(
      f, "The kernel dropped events between this submission and the completion paired with it: the completion may "
         "answer a later submission of the same URB, so neither its status nor a latency is shown.");
  ASSERT_TRUE(said);
  EXPECT_EQ(said->galley->color, orvik::make_dark_theme().warning);
  EXPECT_FALSE(has_banner(f));  // no failure: no red banner
  EXPECT_NE(widget_labelled(f, "Turnaround"), nullptr);
  EXPECT_NE(widget_labelled(f, "not measured: the pair spans a kernel drop"), nullptr);
  EXPECT_EQ(widget_labelled(f, figure), nullptr);
  // Nor how much its completion moved.
  EXPECT_NE(widget_labelled(f, fmt::format("\u2014 actual / {} req ({} cap)", row.requestedLength, row.capturedLength)),
            nullptr);

  // A failure its completion brought may be a later submission's: no banner
  // explains it, the drop's banner stands alone.
  TransactionRow& failed = t.model.rows.edit(row.seq - 1);
  failed.status = -32;
  failed.isError = true;
  const auto& borrowed = t.frame();
  EXPECT_NE(widget_labelled(borrowed, "SPANS DROP"), nullptr);
  EXPECT_FALSE(has_banner(borrowed));
  EXPECT_EQ(widget_labelled(borrowed, "STALL (-32)"), nullptr);
}

// The decoded evidence of a pair across a kernel drop is what its
// submission says: the report its completion brought (here a key) is not
// shown as the row's, whether or not the submission decodes to anything.
TEST(PacketInspector, APairAcrossAKernelDropShowsNoDecodingOfItsCompletion) {
  InspectorHarness t;
  t.select("b1");
  const TransactionRow& row = row_of_urb(t.model, "b1");
  ASSERT_TRUE(row.submitPacketId && row.completePacketId);
  ASSERT_TRUE(t.model.packet_detail);
  const auto event = [](const CompactId& packet, const char* summary) {
    DecodedEvent e;
    e.packetId = packet;
    e.decoder = "hid";
    e.summary = summary;
    return e;
  };
  t.model.packet_detail->decodedEvents = {event(*row.completePacketId, "Key F")};
  EXPECT_NE(widget_labelled(t.frame(), "[HID] Key F"), nullptr);  // a whole pair shows it

  t.model.rows.edit(row.seq - 1).spansKernelDrop = true;
  const auto& spanning = t.frame();
  EXPECT_EQ(widget_labelled(spanning, "[HID] Key F"), nullptr);
  EXPECT_NE(widget_labelled(spanning, row.summary.str()), nullptr);  // the row's own words instead

  t.model.packet_detail->decodedEvents.insert(t.model.packet_detail->decodedEvents.begin(),
                                              event(*row.submitPacketId, "Output report"));
  const auto& both = t.frame();
  EXPECT_NE(widget_labelled(both, "[HID] Output report"), nullptr);
  EXPECT_EQ(widget_labelled(both, "[HID] Key F"), nullptr);
}

// A row whose completion recorded no count of what was sent (a Windows
// write that failed) gives no actual length, as the table does.
TEST(PacketInspector, ALengthNoCompletionCountedReadsAsUnknown) {
  InspectorHarness t;
  t.select("b2");
  const TransactionRow& row = row_of_urb(t.model, "b2");
  const std::string shown = fmt::format("{} actual / {} req ({} cap)", row.actualLength, row.requestedLength,
                                        row.capturedLength);
  EXPECT_NE(widget_labelled(t.frame(), shown), nullptr) << shown;
  t.model.rows.edit(row.seq - 1).actualLengthUnknown = true;
  const std::string unknown =
      fmt::format("\u2014 actual / {} req ({} cap)", row.requestedLength, row.capturedLength);
  EXPECT_NE(widget_labelled(t.frame(), unknown), nullptr) << unknown;
}

// The length line reads what the row's length cell and every total count:
// a write the capture never saw complete counts what it submitted and says
// nothing answered it; a row that shows no length (a read still waiting, a
// write whose count was not recorded, a pair across a kernel drop) gives no
// figure; a whole pair its completion's count.
TEST(PacketInspector, TheLengthLineReadsWhatTheRowCounts) {
  struct Case {
    const char* urb;
    const char* device;
    void (*edit)(TransactionRow&);
    orvik::Language language;
    const char* lengths;
  };
  const auto none = [](TransactionRow&) {};
  const Case cases[] = {
      {"w", "linux:1:7", none, orvik::Language::English, "48 submitted, no completion seen / 64 req (48 cap)"},
      {"w", "windows:1:7", none, orvik::Language::English, "48 submitted, no completion seen / 64 req (48 cap)"},
      {"w", "linux:1:7", [](TransactionRow& r) { r.completionLost = true; }, orvik::Language::English,
       "48 submitted, no completion seen / 64 req (48 cap)"},
      {"w", "linux:1:7", none, orvik::Language::SimplifiedChinese, "已提交 48，未见完成 / 请求 64（已捕获 48）"},
      {"z", "linux:1:7", none, orvik::Language::English, "0 submitted, no completion seen / 64 req (0 cap)"},
      {"r", "linux:1:7", none, orvik::Language::English, "\u2014 actual / 64 req (0 cap)"},
      {"r", "windows:1:7", none, orvik::Language::English, "\u2014 actual / \u2014 req (0 cap)"},
      {"d", "linux:1:7", none, orvik::Language::English, "32 actual / 64 req (32 cap)"},
      {"d", "windows:1:7",
       [](TransactionRow& r) {
         r.status = static_cast<std::int32_t>(0xC0000004u);
         r.isError = true;
         r.actualLengthUnknown = true;
       },
       orvik::Language::English, "\u2014 actual / 64 req (32 cap)"},
      {"d", "linux:1:7", [](TransactionRow& r) { r.spansKernelDrop = true; }, orvik::Language::English,
       "\u2014 actual / 64 req (32 cap)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.urb << " " << c.device << " " << c.lengths);
    testing::UrbScript s;
    s.submit("w", 100, UsbTransferType::Bulk, 0x02, std::vector<std::uint8_t>(48, 0x5a));
    s.submit("z", 150, UsbTransferType::Bulk, 0x02);
    s.submit("r", 200, UsbTransferType::Bulk, 0x81);
    s.submit("d", 300, UsbTransferType::Bulk, 0x02, std::vector<std::uint8_t>(32, 0x11));
    s.complete("d", 400, UsbTransferType::Bulk, 0x02, 0).transfer.actualLength = 32;
    CaptureSession session;
    session.snapshot = new_session_snapshot("lengths", "2026-01-01T00:00:00.000Z");
    for (PreviewedTransfer& e : s.events) e.transfer.deviceKey = c.device;
    session.records = s.events;
    session.payloads = s.payloads;
    session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);

    InspectorHarness t;
    t.model = initial_session_state();
    load_capture_session(t.model, std::move(session), SessionSource::from_file("lengths.qtrace"));
    orvik::set_language(t.harness.ctx(), c.language);
    t.select(c.urb);
    TransactionRow& row = t.model.rows.edit(seq_of_urb(t.model, c.urb) - 1);
    c.edit(row);
    EXPECT_NE(widget_labelled(t.frame(), c.lengths), nullptr);
    // One reading: the figure is the one the row counts, or none where it shows none.
    const std::string figure = shows_actual_length(row) ? std::to_string(counted_bytes(row)) : "\u2014";
    EXPECT_NE(std::string_view(c.lengths).find(figure), std::string_view::npos) << figure;
  }
}

// A Windows write's completion carries nothing of what was sent, yet its
// decoder names it ("data OUT (0 B)"): the evidence, like the row, says what
// the submission carried, whether the write succeeded or stalled.
TEST(PacketInspector, AWindowsWriteShowsWhatItsSubmissionCarried) {
  for (const std::int32_t status : {0, static_cast<std::int32_t>(0xC0000004u)}) {
    SCOPED_TRACE(status);
    testing::UrbScript s;
    s.submit("w1", 100, UsbTransferType::Bulk, 0x02, std::vector<std::uint8_t>(64, 0x5a));
    s.complete("w1", 300, UsbTransferType::Bulk, 0x02, status);
    CaptureSession session;
    session.snapshot = new_session_snapshot("windows-write", "2026-01-01T00:00:00.000Z");
    for (PreviewedTransfer& e : s.events) e.transfer.deviceKey = "windows:1:3";
    const auto phase = [](const char* packet, const char* summary) {
      DecodedEvent e;
      e.packetId = packet;
      e.decoder = "mass-storage";
      e.event = "Data Out";
      e.summary = summary;
      return e;
    };
    session.snapshot.decodedEvents.push_back(phase("packet-1", "SCSI 0xB5 data OUT (64 B)"));
    session.snapshot.decodedEvents.push_back(phase("packet-2", "SCSI 0xB5 data OUT (0 B)"));
    session.records = s.events;
    session.payloads = s.payloads;
    session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);

    InspectorHarness t;
    t.model = initial_session_state();
    load_capture_session(t.model, std::move(session), SessionSource::from_file("write.qtrace"));
    t.select("w1");
    const auto& f = t.frame();
    EXPECT_NE(widget_labelled(f, "[MASS-STORAGE] SCSI 0xB5 data OUT (64 B)"), nullptr);
    EXPECT_EQ(widget_labelled(f, "[MASS-STORAGE] SCSI 0xB5 data OUT (0 B)"), nullptr);
  }
}

// USBPcap records the bytes an IN transfer brought back, never the size of
// the buffer the host gave it: the requested length is not known there, and
// says so, while an OUT transfer's and every other platform's is shown.
TEST(PacketInspector, ARequestedLengthTheCaptureDoesNotRecordReadsAsUnknown) {
  struct Case {
    const char* urb;
    const char* device;
    bool known;
  };
  const Case cases[] = {{"b1", "windows:1:3", false}, {"b2", "windows:1:3", true}, {"b1", "linux:1:3", true}};
  for (const Case& c : cases) {
    InspectorHarness t;
    for (std::size_t i = 0; i < t.model.rows.size(); ++i) t.model.rows.edit(i).deviceKey = c.device;
    t.select(c.urb);
    const TransactionRow& row = row_of_urb(t.model, c.urb);
    const auto& f = t.frame();
    const std::string requested = c.known ? std::to_string(row.requestedLength) : std::string("\u2014");
    const std::string lengths = fmt::format("{} actual / {} req ({} cap)", row.actualLength, requested, row.capturedLength);
    EXPECT_NE(widget_labelled(f, lengths), nullptr) << c.urb << " " << c.device << ": " << lengths;
  }
}

TEST(PacketInspector, RawViewNamesTheFocusedRecordAndStillActsOnTheRow) {
  InspectorHarness t;
  t.select("c1");
  t.model.settings.traceViewMode = TraceViewMode::RawUrbs;
  const TransactionRow& row = row_of_urb(t.model, "c1");
  ASSERT_TRUE(row.completePacketId);
  t.model.focused_packet = *row.completePacketId;  // the completion record
  const auto& f = t.frame();
  EXPECT_NE(widget_labelled(f, fmt::format("URB c1 \u00b7 {}", row.endpointLabel.view())), nullptr);
  EXPECT_EQ(widget_labelled(f, row_badge(row)), nullptr);
  EXPECT_NE(widget_labelled(f, *row.completePacketId), nullptr);  // Packet ID row
  EXPECT_NE(widget_labelled(f, "STALL (-32)"), nullptr);          // Status row
  EXPECT_EQ(widget_labelled(f, "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID)."), nullptr);
  EXPECT_EQ(t.click_widget("Filter EP"), (UiActions{UiAction::FilterEndpoint{row.endpointLabel.str()}}));

  // A selected row without a focused record: no badge, the row's cards and banner.
  t.model.focused_packet.reset();
  const auto& unfocused = t.frame();
  EXPECT_EQ(widget_labelled(unfocused, row_badge(row)), nullptr);
  EXPECT_NE(widget_labelled(unfocused, "Filter EP"), nullptr);
  EXPECT_NE(widget_labelled(unfocused, "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID)."), nullptr);
}

TEST(PacketInspector, KeptRecordPositionFollowsFocusAppendsAndNewSessions) {
  orvik::Memory memory;
  SessionModel model = testing::make_inspector_session();
  const auto check = [&](const char* what) {
    const InspectorSelection kept = inspector_selection(model, memory);
    const InspectorSelection fresh = inspector_selection(model);
    EXPECT_EQ(kept.row, fresh.row) << what;
    EXPECT_EQ(kept.record, fresh.record) << what;
  };
  model.focused_packet = "packet-5";
  check("first look");
  check("kept");
  model.focused_packet = "packet-2";
  check("another focus");
  model.records.push_back(model.records.front());  // a live append may move the records
  model.records.back().transfer.id = "packet-99";
  check("after an append");
  model.focused_packet = "packet-99";
  check("the appended record");
  model.records = ChunkedList<PreviewedTransfer>(model.records.begin() + 3, model.records.end());  // another session
  check("records replaced");
  model.focused_packet = "packet-404";
  check("no such record");
  model.records.reserve(model.records.size() + 1);
  check("more room, same records");
  model.records.push_back(model.records.front());
  model.records.back().transfer.id = "packet-404";
  check("the record arrives");
}

}  // namespace
}  // namespace quillon
