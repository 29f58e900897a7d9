#include "ui/inspector_tabs.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "domain/brief/reproducer.h"
#include "orvik-core/i18n/window.h"
#include "ui/testing/inspector_harness.h"
#include "ui/trace_table.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

using orvik::WidgetInfo;
using orvik::testing::widget_labelled;
using testing::InspectorHarness;
using testing::row_of_urb;

void show_tab(InspectorHarness& t, InspectorTab tab) { t.model.inspector_tab = static_cast<std::uint8_t>(tab); }

// The label of the widget whose text starts with `prefix` (empty when none).
std::string label_starting(const orvik::testing::FrameCapture& f, std::string_view prefix) {
  for (const WidgetInfo& w : f.widgets) {
    if (w.label.rfind(prefix, 0) == 0) return w.label;
  }
  return {};
}

TEST(InspectorHexTab, CopiesTheTwoBytesAsHexAndAsACArray) {
  InspectorHarness t;
  t.select("b1");
  show_tab(t, InspectorTab::HexAscii);
  const auto& f = t.frame();
  EXPECT_NE(widget_labelled(f, "2 bytes captured"), nullptr);
  EXPECT_EQ(label_starting(f, "00000000  "), "00000000  0a ff" + std::string(42 + 2, ' ') + "..");

  EXPECT_EQ(t.click_widget("Copy C Array"),
            (UiActions{UiAction::CopyText{"C byte array", "const uint8_t payload[2] = { 0x0a, 0xff };"}}));
  EXPECT_EQ(t.click_widget("Copy Hex"), (UiActions{UiAction::CopyText{"Hex bytes", "0a ff"}}));
  EXPECT_EQ(format_payload_c_array({}), "const uint8_t payload[0] = {  };");
}

TEST(InspectorHexTab, DumpStopsAt4096BytesWhileCopiesCarryTheWholePayload) {
  InspectorHarness t;
  t.select("b2");
  show_tab(t, InspectorTab::HexAscii);
  const std::span<const std::uint8_t> payload = focused_payload_bytes(t.model);
  ASSERT_EQ(payload.size(), 5000u);

  const auto& f = t.frame();
  EXPECT_NE(widget_labelled(f, "5000 bytes captured"), nullptr);
  const std::string dump = label_starting(f, "00000000  ");
  EXPECT_EQ(dump, format_hex_dump_lines(payload.first(4096)));
  const std::string last_line = dump.substr(dump.rfind('\n') + 1);
  EXPECT_EQ(last_line.substr(0, 10), "00000ff0  ");
  EXPECT_EQ(dump.find("00001000"), std::string::npos);

  const UiActions hex = t.click_widget("Copy Hex");
  ASSERT_EQ(hex.size(), 1u);
  EXPECT_EQ(hex.front().as<UiAction::CopyText>()->text.size(), 5000u * 3 - 1);
  const UiActions c_array = t.click_widget("Copy C Array");
  ASSERT_EQ(c_array.size(), 1u);
  const std::string& text = c_array.front().as<UiAction::CopyText>()->text;
  EXPECT_EQ(text.rfind("const uint8_t payload[5000] = { 0x00, 0x07, 0x0e, ", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 9), ", 0xb1 };");  // byte 4999: 4999 * 7 mod 256
}

TEST(InspectorHexTab, DumpIsFormattedOncePerFocusedPacket) {
  InspectorHarness t;
  t.select("b1");
  show_tab(t, InspectorTab::HexAscii);
  const std::string before = label_starting(t.frame(), "00000000  ");
  // Bytes changed behind the same packet and buffer (payloads are never
  // changed in place; the test does it only to see the dump is kept).
  const PayloadBytes& bytes = t.model.payloads.at(*row_of_urb(t.model, "b1").completePacketId);
  const_cast<std::uint8_t*>(bytes.data())[0] = 0x41;
  EXPECT_EQ(label_starting(t.frame(), "00000000  "), before);
  // Another packet in focus formats its own dump.
  t.select("b2");
  EXPECT_EQ(label_starting(t.frame(), "00000000  ").substr(0, 20), "00000000  00 07 0e 1");
}

TEST(InspectorHexTab, EmptyPayloadShowsCountZeroAndNoCopyButtons) {
  InspectorHarness t;
  t.select("b3");
  show_tab(t, InspectorTab::HexAscii);
  const auto& f = t.frame();
  EXPECT_NE(widget_labelled(f, "0 bytes captured"), nullptr);
  EXPECT_NE(widget_labelled(f, "Zero-length payload (status or control-only transfer)."), nullptr);
  EXPECT_EQ(widget_labelled(f, "Copy Hex"), nullptr);
  EXPECT_EQ(widget_labelled(f, "Copy C Array"), nullptr);
}

TEST(InspectorCodegenTab, ANewLanguageShowsInTheFrameItIsPicked) {
  InspectorHarness t;
  t.select("b1");
  show_tab(t, InspectorTab::Codegen);
  const TransactionRow& row = row_of_urb(t.model, "b1");
  const UsbDeviceSummary* device = reproducer_device(t.model, row.deviceKey.view());
  ASSERT_NE(device, nullptr);
  const auto snippet = [&](std::uint8_t language) {
    return generate_reproducer(row, focused_payload_bytes(t.model), device, language);
  };
  EXPECT_NE(widget_labelled(t.frame(), snippet(0)), nullptr);

  const WidgetInfo* segment = widget_labelled(t.harness.last(), "C libusb");
  ASSERT_NE(segment, nullptr);
  t.harness.move_pointer(segment->rect.center());
  t.frame();
  t.harness.press();
  t.frame();
  t.harness.release();
  const auto& picked = t.frame();
  EXPECT_EQ(t.actions, (UiActions{UiAction::SetSnippetLanguage{2}}));
  EXPECT_EQ(t.draft.snippet_language, 2);
  EXPECT_NE(widget_labelled(picked, snippet(2)), nullptr);  // before any reducer ran
  EXPECT_EQ(t.click_widget("Copy Snippet"), (UiActions{UiAction::CopyReproducer{2}}));
}

TEST(InspectorCodegenTab, UnknownDeviceKeyUsesTheFirstDeviceAndNoneWithoutDevices) {
  InspectorHarness t;
  t.select("b1");
  show_tab(t, InspectorTab::Codegen);
  const TransactionRow& row = row_of_urb(t.model, "b1");
  UsbDeviceSummary other;
  other.key = "linux:9:9";
  other.vid = "1209";
  other.pid = "0001";
  t.model.device_entries = {other};
  t.model.snapshot.devices = {other};
  const std::string with_first = generate_reproducer(row, focused_payload_bytes(t.model), &other, 0);
  EXPECT_NE(widget_labelled(t.frame(), with_first), nullptr);

  const std::string placeholder_note =
      "Vendor and product id 0000:0000 are placeholders: the capture holds no device descriptor.";
  EXPECT_EQ(widget_labelled(t.harness.last(), placeholder_note), nullptr);

  t.model.device_entries.clear();
  t.model.snapshot.devices.clear();
  EXPECT_NE(widget_labelled(t.frame(), generate_reproducer(row, focused_payload_bytes(t.model), nullptr, 0)), nullptr);
  // Without the device descriptor the snippet's ids are placeholders, and the tab says so.
  EXPECT_NE(widget_labelled(t.harness.last(), placeholder_note), nullptr);
}

TEST(InspectorCodegenAndNotes, NothingWithoutASelectedRow) {
  InspectorHarness t;
  t.model.selected_transaction.reset();  // only the focused record remains
  for (const InspectorTab tab : {InspectorTab::Codegen, InspectorTab::Notes}) {
    show_tab(t, tab);
    const auto& f = t.frame();
    EXPECT_EQ(widget_labelled(f, "pyusb"), nullptr);
    EXPECT_EQ(widget_labelled(f, "Save Note"), nullptr);
  }
}

TEST(InspectorNotesTab, LoadsTheNoteOnceAndKeepsTypedTextWhileTheRowStays) {
  InspectorHarness t;
  const TransactionRow& b2 = row_of_urb(t.model, "b2");
  ASSERT_TRUE(b2.completePacketId);
  add_packet_annotation(t.model, b2.completePacketId->str(), "short write");
  t.select("b2");
  show_tab(t, InspectorTab::Notes);

  const auto& f = t.frame();
  EXPECT_EQ(t.draft.note_target, b2.primaryPacketId);
  EXPECT_EQ(t.draft.note_text, "short write");  // the annotation on the completion
  // The caption names the packet by its frame in the capture, as the trace does.
  const std::optional<std::uint64_t> frame = capture_frame_number(t.model, b2.primaryPacketId.str());
  ASSERT_TRUE(frame);
  EXPECT_NE(widget_labelled(f, fmt::format("#{} \u00b7 frame {}", b2.seq, *frame)), nullptr);
  EXPECT_EQ(widget_labelled(f, fmt::format("#{} \u00b7 {}", b2.seq, b2.primaryPacketId.str())), nullptr);

  // Typing into the note area.
  const WidgetInfo* area = widget_labelled(f, "Annotate this USB transfer for team handoff or reports\u2026");
  ASSERT_NE(area, nullptr);
  t.harness.move_pointer(area->rect.center());
  t.frame();
  t.harness.press();
  t.frame();
  t.harness.release();
  t.frame();
  t.harness.key(orvik::Key::End, orvik::Modifiers{});
  t.frame();
  t.harness.type_text(" on EP2");
  t.frame();
  EXPECT_EQ(t.draft.note_text, "short write on EP2");
  for (int i = 0; i < 3; ++i) t.frame();
  EXPECT_EQ(t.draft.note_text, "short write on EP2");  // no reload while the row stays

  // The click takes the keyboard from the field, which asks to keep its text as well.
  EXPECT_EQ(t.click_widget("Save Note"), (UiActions{UiAction::KeepNote{}, UiAction::ToggleBookmark{b2.primaryPacketId,
                                                                                                    "short write on EP2"}}));
  EXPECT_EQ(t.draft.note_text, "short write on EP2");  // not cleared by saving

  // Another row reloads once: its own (absent) note.
  t.select("b1");
  t.frame();
  EXPECT_EQ(t.draft.note_text, "");
  EXPECT_EQ(t.draft.note_target, row_of_urb(t.model, "b1").primaryPacketId);
}

// Leaving the note field, by a click anywhere else, asks once to keep what
// it holds; a newly opened session reloads the field even where a packet
// id is the same as before.
TEST(InspectorNotesTab, LeavingTheFieldKeepsTheNoteAndANewSessionReloadsIt) {
  InspectorHarness t;
  t.select("b1");
  show_tab(t, InspectorTab::Notes);
  const auto& f = t.frame();
  const WidgetInfo* area = widget_labelled(f, "Annotate this USB transfer for team handoff or reports\u2026");
  ASSERT_NE(area, nullptr);
  const orvik::Rect field = area->rect;
  UiActions seen;
  auto frame = [&] {
    t.frame();
    seen.insert(seen.end(), t.actions.begin(), t.actions.end());
  };
  t.harness.move_pointer(field.center());
  frame();
  t.harness.press();
  frame();
  t.harness.release();
  frame();
  t.harness.type_text("Draft note about first stall");
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(t.draft.note_text, "Draft note about first stall");
  EXPECT_EQ(seen, UiActions{});  // nothing while the field is being edited

  // A click on the empty part of the body below the footer.
  t.harness.move_pointer({field.center().x, field.max.y + 80.0f});
  frame();
  t.harness.press();
  frame();
  t.harness.release();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(seen, (UiActions{UiAction::KeepNote{}}));
  EXPECT_EQ(t.draft.note_text, "Draft note about first stall");

  // Typing again, then the header's Bookmark button: the button acts on the
  // click's release before the field asks to keep its text, so that the
  // bookmark it sets takes the text as its note rather than finding it set.
  t.harness.move_pointer(field.center());
  t.frame();
  t.harness.press();
  t.frame();
  t.harness.release();
  t.frame();
  t.harness.type_text(", EP0");
  t.frame();
  const TransactionRow& b1 = row_of_urb(t.model, "b1");
  EXPECT_EQ(t.click_widget("Bookmark"),
            (UiActions{UiAction::ToggleBookmark{b1.primaryPacketId, ""}, UiAction::KeepNote{}}));

  t.model.load_generation += 1;
  t.frame();
  EXPECT_EQ(t.draft.note_text, "");
  EXPECT_EQ(t.draft.note_generation, t.model.load_generation);
}

TEST(InspectorNotesTab, TheCaptionNamesTheFrameInChinese) {
  InspectorHarness t;
  orvik::set_language(t.harness.ctx(), orvik::Language::SimplifiedChinese);
  const TransactionRow& b2 = row_of_urb(t.model, "b2");
  t.select("b2");
  show_tab(t, InspectorTab::Notes);
  const std::optional<std::uint64_t> frame = capture_frame_number(t.model, b2.primaryPacketId.str());
  ASSERT_TRUE(frame);
  EXPECT_NE(widget_labelled(t.frame(), fmt::format("#{} \u00b7 帧 {}", b2.seq, *frame)), nullptr);
}

TEST(InspectorNotesTab, SavingAnEmptyNoteRemovesIt) {
  InspectorHarness t;
  const TransactionRow& b2 = row_of_urb(t.model, "b2");
  add_packet_annotation(t.model, b2.primaryPacketId.str(), "to be dropped");
  t.select("b2");
  show_tab(t, InspectorTab::Notes);
  t.frame();
  ASSERT_EQ(t.draft.note_text, "to be dropped");
  t.draft.note_text.clear();  // the user empties the area
  const UiActions pushed = t.click_widget("Save Note");
  ASSERT_EQ(pushed, (UiActions{UiAction::ToggleBookmark{b2.primaryPacketId, ""}}));
  add_packet_annotation(t.model, b2.primaryPacketId.str(), pushed.front().as<UiAction::ToggleBookmark>()->note);
  EXPECT_TRUE(t.model.snapshot.annotations.empty());
}

// A bookmark set without a note has no text: the editor opens empty, saving
// nothing keeps the bookmark as it is, and what is typed becomes its note.
TEST(InspectorNotesTab, ABookmarkWithoutANoteOpensEmpty) {
  InspectorHarness t;
  const TransactionRow& b2 = row_of_urb(t.model, "b2");
  add_packet_annotation(t.model, b2.primaryPacketId.str(), "");  // bookmarked, no note
  ASSERT_EQ(t.model.snapshot.annotations.size(), 1u);
  ASSERT_EQ(t.model.snapshot.annotations.front().text, "");
  t.select("b2");
  show_tab(t, InspectorTab::Notes);
  t.frame();
  EXPECT_EQ(t.draft.note_text, "");

  // Saving with nothing typed leaves the bookmark: no action would keep it.
  EXPECT_EQ(t.click_widget("Save Note"), UiActions{});
  t.draft.note_text = "bad CRC";
  const UiActions pushed = t.click_widget("Save Note");
  ASSERT_EQ(pushed, (UiActions{UiAction::ToggleBookmark{b2.primaryPacketId, "bad CRC"}}));
  add_packet_annotation(t.model, b2.primaryPacketId.str(), "bad CRC");
  EXPECT_EQ(t.model.snapshot.annotations.front().text, "bad CRC");
}

}  // namespace
}  // namespace quillon
