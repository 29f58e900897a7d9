// The application with the workbench's own frame drawn: what a user reaches
// from the title bar and the toolbar changes the application as it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "app/notices.h"
#include "app/reducer.h"
#include "app/testing/fake_services.h"
#include "app/typed_path_dialog.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/storage/session_loader.h"
#include "backend/storage/session_writer.h"
#include "domain/session/session_test_capture.h"
#include "domain/transaction/status_explanation.h"
#include "orvik-core/i18n/catalog.h"
#include "orvik-core/theme/fonts.h"
#include "ui/descriptor_rows.h"
#include "ui/packet_inspector.h"
#include "ui/testing/one_language.h"
#include "ui/testing/trace_fixture.h"
#include "ui/workbench_frame.h"

namespace quillon {
namespace {

using testing::TestApp;

std::optional<orvik::Rect> widget(const orvik::testing::FrameCapture& f, const std::string& label, float min_y = 0.0f) {
  for (const orvik::WidgetInfo& w : f.widgets) {
    if (w.label == label && w.rect.min.y >= min_y) return w.rect;
  }
  return std::nullopt;
}

void click(TestApp& t, orvik::Vec2 at) {
  t.harness.move_pointer(at);
  t.frame();
  t.harness.press();
  t.frame();
  t.harness.release();
  t.frame();
}

TEST(WorkbenchFrameApp, ExampleFromTheFileMenuLoadsAndTheToolbarStartsAndStopsACapture) {
  TestApp t(std::nullopt, draw_workbench);
  ASSERT_TRUE(t.app);
  t->ui.show_start_screen = false;  // the frame itself, not the start-up screen over it
  for (int i = 0; i < 4; ++i) t.frame();
  const auto file = widget(t.harness.last(), "File");
  ASSERT_TRUE(file);
  click(t, file->center());
  const auto examples = widget(t.harness.last(), "Example Captures");
  ASSERT_TRUE(examples);
  t.harness.move_pointer(examples->center());
  for (int i = 0; i < 3; ++i) t.frame();
  const auto lab = widget(t.harness.last(), "HID Keyboard & Mouse \u2014 Jitter");
  ASSERT_TRUE(lab);
  t.harness.move_pointer({examples->max.x - 4.0f, examples->center().y});
  t.frame();
  click(t, lab->center());
  EXPECT_EQ(t->model.source, SessionSource::from_lab(2));
  EXPECT_FALSE(t->model.rows.empty());
  EXPECT_FALSE(t->ui.show_start_screen);

  // The toolbar's Capture button (below the title bar: the menu has a title of that name).
  t.frame();
  const auto capture = widget(t.harness.last(), "Capture", 44.0f);
  ASSERT_TRUE(capture);
  click(t, capture->center());
  EXPECT_EQ(t.log->live_starts, 1);

  // Once the capture runs, Stop replaces it and ends the capture.
  t->model.snapshot.state.status = CaptureStatus::Running;
  t.frame();
  EXPECT_FALSE(widget(t.harness.last(), "Capture", 44.0f));
  const auto stop = widget(t.harness.last(), "Stop", 44.0f);
  ASSERT_TRUE(stop);
  const int stops = t.log->live_stops;
  click(t, stop->center());
  EXPECT_EQ(t.log->live_stops, stops + 1);
  EXPECT_EQ(t->model.snapshot.state.status, CaptureStatus::Stopped);
}

TEST(WorkbenchFrameApp, CloseButtonEndsTheWindowOnce) {
  TestApp t(std::nullopt, draw_workbench);
  ASSERT_TRUE(t.app);
  t->ui.show_start_screen = false;  // the frame itself, not the start-up screen over it
  for (int i = 0; i < 3; ++i) t.frame();
  const auto close = widget(t.harness.last(), "Close");
  ASSERT_TRUE(close);
  t.harness.move_pointer(close->center());
  t.frame();
  t.harness.press();
  t.frame();
  int closes = 0;
  for (const auto& c : t.harness.last().output.commands) closes += c == WindowCommand::close();
  t.harness.release();
  t.frame();
  for (const auto& c : t.harness.last().output.commands) closes += c == WindowCommand::close();
  EXPECT_EQ(closes, 1);
}

// Every catalogue lookup of the test's thread: the catalogue asked and the key.
class LookupLog final : public orvik::LookupObserver {
 public:
  LookupLog() : before_(orvik::set_lookup_observer(this)) {}
  ~LookupLog() override { orvik::set_lookup_observer(before_); }
  LookupLog(const LookupLog&) = delete;
  LookupLog& operator=(const LookupLog&) = delete;

  void looked_up(const orvik::Catalog& catalog, std::string_view key) override {
    std::set<std::string>& keys = keys_[catalog.base.data()];
    if (keys.insert(std::string(key)).second) lookups_.push_back({catalog, std::string(key)});
  }
  struct Lookup {
    orvik::Catalog catalog;
    std::string key;
  };
  const std::vector<Lookup>& lookups() const { return lookups_; }

 private:
  orvik::LookupObserver* before_;
  std::map<const orvik::CatalogEntry*, std::set<std::string>> keys_;
  std::vector<Lookup> lookups_;
};

bool has_text(std::span<const orvik::CatalogEntry> entries, std::string_view key) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const orvik::CatalogEntry& e) { return e.key == key && e.value && !e.value->empty(); });
}

// What the session itself carries, which the window shows as it is: its and
// its devices' names, the decoded summaries and events, the records' own
// fields, notes and finding ids, and the status table's short names.
std::vector<std::string> session_values(const SessionModel& model) {
  std::vector<std::string> values{model.title};
  for (const LabCatalogueEntry& lab : kLabCatalogue) values.emplace_back(lab.title);
  for (const UsbDeviceSummary& d : model.snapshot.devices) {
    for (const std::optional<std::string>& text : {d.product, d.manufacturer, d.serial, d.vid, d.pid})
      if (text) values.push_back(*text);
    values.push_back(d.key);
    for (const UsbInterfaceSummary& i : d.interfaces) values.push_back(i.driver.value_or(""));
  }
  for (const TransactionRow& row : model.rows) {
    values.emplace_back(row.summary.view());
    values.emplace_back(row.payloadPreview.hex());
    if (row.status) values.emplace_back(explain_status(*row.status).label);
  }
  for (const PreviewedTransfer& record : model.records) {
    values.push_back(std::string(record.transfer.eventType));
    values.push_back(record.transfer.id.str());
  }
  values.insert(values.end(), model.readiness.manualCommands.begin(), model.readiness.manualCommands.end());
  // The code snippets' languages and libraries.
  for (const char* name : {"Python", "pyusb", "libusb", "Rust", "nusb"}) values.emplace_back(name);
  values.emplace_back("Morvane Works");  // the maker, in the about box
  // The examples' own short names on the start-up screen.
  for (const char* name : {"STM32 STALL", "HID Keyboard", "CDC Serial", "MSC SCSI"}) values.emplace_back(name);
  for (const DecodedEvent& e : model.snapshot.decodedEvents) {
    values.emplace_back(e.summary.view());
    values.emplace_back(e.detail.view());
    values.emplace_back(e.event.view());
    std::string decoder(e.decoder.view());
    for (char& c : decoder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    values.push_back(decoder);
  }
  for (const SessionAnnotation& a : model.snapshot.annotations) values.push_back(a.text);
  for (const Diagnostic& d : model.snapshot.diagnostics) {
    values.push_back(d.ruleId);
    values.push_back(d.id);
  }
  return values;
}

// With Chinese chosen, every screen a user reaches draws its texts in one
// language: the trace (ready, capturing, each example with each row and each
// inspector tab, the raw view, the filters on), the descriptors (every row of
// every example), the dialogs (every file dialog, the capture access in its
// states) and the status line's notices. What may stay in Latin letters is
// the session's own values and the short list of ui/testing/one_language.h.
// Every key looked up on the way has its text in the catalogue it was looked
// up in, in English and in Chinese, so no key shows as itself.
TEST(WorkbenchFrameApp, WithChineseChosenEveryScreenSpeaksOneLanguage) {
  LookupLog log;
  // The window's default size, where every area is shown.
  TestApp t(std::nullopt, draw_workbench, std::nullopt, {1380.0f, 860.0f});
  ASSERT_TRUE(t.app);
  orvik::register_kit_fonts(t.harness.ctx());
  reduce(*t, {UiAction::SetLanguage{"zh-CN"}});
  std::vector<std::string> failures;
  const auto look = [&](const std::string& screen) {
    for (int i = 0; i < 3; ++i) {
      t.harness.update_fonts();
      t.frame();
    }
    const std::vector<std::string> values = session_values(t->model);
    // The hex dump and the code snippet are the capture's bytes and code.
    const bool code = t->model.inspector_tab == 1 || t->model.inspector_tab == 2;
    std::set<std::string> seen;
    for (const orvik::LoggedShape& shape : t.harness.last().shapes) {
      const auto* painted = std::get_if<orvik::TextShape>(&shape.shape);
      if (painted == nullptr || !painted->galley) continue;
      if (code && painted->galley->font.family == orvik::kMonospaceFamily) continue;
      const std::string& text = painted->galley->source;
      if (text.starts_with("00000000  ")) continue;  // a hex dump of the capture's bytes
      if (!seen.insert(text).second) continue;
      const std::vector<std::string> left = testing::foreign_words(text, values);
      if (!left.empty()) failures.push_back(screen + ": \"" + text + "\" (" + left.front() + ")");
    }
  };

  look("start screen");
  t->ui.show_start_screen = false;
  look("ready");
  t->model.snapshot.state.status = CaptureStatus::Running;
  look("capturing, nothing yet");
  t->model.snapshot.state.status = CaptureStatus::Idle;

  for (std::uint8_t lab = 0; lab < kLabCatalogue.size(); ++lab) {
    const std::string name = "example " + std::to_string(lab);
    reduce(*t, {UiAction::LoadLab{lab}});
    reduce(*t, {UiAction::SetWorkspaceTab{WorkspaceTab::Trace}});
    for (std::uint64_t seq = 1; seq <= t->model.rows.size(); ++seq) {
      reduce(*t, {UiAction::SelectRow{seq}});
      look(name + " row " + std::to_string(seq));
    }
    for (std::uint8_t tab = 1; tab < 4; ++tab) {
      reduce(*t, {UiAction::SetInspectorTab{static_cast<InspectorTab>(tab)}});
      look(name + " inspector tab " + std::to_string(tab));
    }
    reduce(*t, {UiAction::SetInspectorTab{InspectorTab::DecodedFields}});
    reduce(*t, {UiAction::ToggleErrorsOnly{}});
    look(name + " errors only");
    reduce(*t, {UiAction::ClearFilters{}});
    reduce(*t, {UiAction::SetTraceViewMode{TraceViewMode::RawUrbs}});
    reduce(*t, {UiAction::JumpToPacket{t->model.records.back().transfer.id}});
    look(name + " raw");
    reduce(*t, {UiAction::SetTraceViewMode{TraceViewMode::Paired}});

    reduce(*t, {UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}});
    const DescriptorRows rows = build_descriptor_rows(t->model.snapshot.devices, t->model.snapshot.descriptors);
    for (const DescriptorRow& row : rows) {
      t->ui.selected_descriptor = row.id;
      look(name + " descriptor " + row.id);
    }
    reduce(*t, {UiAction::SetWorkspaceTab{WorkspaceTab::Trace}});
  }

  for (const WorkbenchDialog dialog : {WorkbenchDialog::Settings, WorkbenchDialog::Trigger, WorkbenchDialog::Shortcuts,
                                       WorkbenchDialog::About, WorkbenchDialog::LinuxAccess}) {
    t->ui.dialog = dialog;
    look("dialog " + std::to_string(static_cast<int>(dialog)));
  }
  t->model.readiness.manualCommands = {"sudo modprobe usbmon", "sudo setfacl -m u:$USER:r /dev/usbmon*"};
  HelperOutput missing;
  missing.message = "pkexec is not installed; copy and run the terminal command below instead.";
  t->model.repair_result = missing;
  look("capture access without pkexec");
  t->model.readiness.anyReadable = true;
  t->model.readiness.readableNodes = {"/dev/usbmon0"};
  HelperOutput repaired;
  repaired.success = true;
  repaired.message = "USB capture enabled (/dev/usbmon ready). Persisted across reboots.";
  t->model.repair_result = repaired;
  look("capture access ready");
  for (std::uint8_t kind = 0; kind <= static_cast<std::uint8_t>(DialogKind::ExportMarkdown); ++kind) {
    if (kind == 1) continue;  // no dialog of that number
    open_typed_path_dialog(*t, static_cast<DialogKind>(kind), "");
    look("file dialog " + std::to_string(kind));
  }
  t->ui.dialog = WorkbenchDialog::None;

  for (const Notice& notice :
       {make_warning_notice("USB capture access", "No usbmon node can be read yet (0 found)."),
        make_success_notice_with_text("Bookmark updated", "frame 18"),
        make_info_notice("Filtered endpoint", "Showing 0x81 IN")}) {
    t->model.notice = notice;
    look("notice " + notice.title);
  }

  for (const std::string& failure : failures) ADD_FAILURE() << failure;

  // Every key looked up on the way exists in its catalogue, in both languages.
  ASSERT_GT(log.lookups().size(), 200u);
  for (const LookupLog::Lookup& lookup : log.lookups()) {
    EXPECT_TRUE(has_text(lookup.catalog.base, lookup.key)) << lookup.key << " has no English text where it is looked up";
    for (const orvik::LanguageTable& table : lookup.catalog.tables) {
      if (table.language != orvik::Language::SimplifiedChinese) continue;
      EXPECT_TRUE(has_text(table.entries, lookup.key)) << lookup.key << " has no Chinese text where it is looked up";
    }
  }
}

// --- The Notes field: nothing typed is lost ---

constexpr const char* kNoteField = "Annotate this USB transfer for team handoff or reports\u2026";

// The whole workbench in its default window, the inspector's Notes tab shown.
struct NotesWorkbench {
  TestApp t{std::nullopt, draw_workbench, std::nullopt, {1380.0f, 860.0f}};

  NotesWorkbench() {
    t->ui.show_start_screen = false;
    reduce_action(*t, UiAction::SetInspectorTab{InspectorTab::Notes});
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) t.frame();
  }
  void select(std::uint64_t seq) {
    reduce_action(*t, UiAction::SelectRow{seq});
    frames(3);
  }
  orvik::Rect shown(const std::string& label) {
    const std::optional<orvik::Rect> rect = widget(t.harness.last(), label);
    EXPECT_TRUE(rect) << label << " is not shown";
    return rect.value_or(orvik::Rect());
  }
  // Clicks into the Notes field and types `text` there.
  void type_note(const std::string& text) {
    click(t, shown(kNoteField).center());
    t.harness.type_text(text);
    frames(2);
  }
  void key(orvik::Key key, orvik::Modifiers modifiers = {}) {
    t.harness.key(key, modifiers);
    frames(3);
  }
  bool field_has_keyboard() { return t.harness.ctx().text_editing(); }
  // The note of row `seq`, wherever its bookmark points in it.
  std::optional<std::string> note_of(std::uint64_t seq) {
    const SessionAnnotation* a = find_row_annotation(t->model, t->model.rows[seq - 1]);
    return a != nullptr ? std::optional<std::string>(a->text) : std::nullopt;
  }
};

// The first rows of the open session without a bookmark, in table order.
std::vector<std::uint64_t> unmarked_rows(const SessionModel& model) {
  std::vector<std::uint64_t> seqs;
  for (const std::uint32_t position : model.trace.visibleRows) {
    const TransactionRow& row = model.rows[position];
    if (find_row_annotation(model, row) == nullptr) seqs.push_back(row.seq);
  }
  return seqs;
}

// Whatever ends the editing, by key, click or an event of the capture, the
// text typed is the row's note: its bookmark, made if it had none, holds it
// and the session has unsaved changes. Escape leaves the field as a click
// elsewhere does, so the arrow keys reach the trace again.
TEST(WorkbenchNotes, EveryWayOutOfTheFieldKeepsTheTypedNote) {
  using Key = orvik::Key;
  const struct {
    const char* name;
    std::function<void(NotesWorkbench&, std::uint64_t other)> leave;
    bool leaves_field;
  } cases[] = {
      {"Escape", [](NotesWorkbench& w, std::uint64_t) { w.key(Key::Escape); }, true},
      {"Tab", [](NotesWorkbench& w, std::uint64_t) { w.key(Key::Tab); }, true},
      {"Shift+Tab", [](NotesWorkbench& w, std::uint64_t) { w.key(Key::Tab, orvik::Modifiers::shift_only()); }, true},
      {"a click on another row",
       [](NotesWorkbench& w, std::uint64_t other) {
         std::size_t at = 1;  // the row's place in the table
         for (const std::size_t position : w.t->model.trace.visibleRows) {
           if (position == other - 1) break;
           ++at;
         }
         click(w.t, w.shown(fmt::format("Row {}", at)).center());
       },
       true},
      {"a click on the Hex / ASCII tab",
       [](NotesWorkbench& w, std::uint64_t) { click(w.t, w.shown("Hex / ASCII").center()); }, true},
      {"Ctrl+Q", [](NotesWorkbench& w, std::uint64_t) { w.key(Key::Q, orvik::Modifiers::ctrl_only()); }, false},
      {"a capture's trigger selecting the row that stopped it",
       [](NotesWorkbench& w, std::uint64_t other) {
         w.t.log->worker_events.push_back([other](WorkbenchApp& app) { select_transaction(app.model, other); });
         w.frames(3);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotesWorkbench w;
    reduce_action(*w.t, UiAction::LoadLab{0});
    const std::vector<std::uint64_t> unmarked = unmarked_rows(w.t->model);
    ASSERT_GE(unmarked.size(), 2u);
    const std::uint64_t seq = unmarked[0];
    w.select(seq);
    ASSERT_FALSE(w.t->model.unsaved_changes);

    w.type_note("Draft note about first stall");
    ASSERT_TRUE(w.field_has_keyboard());
    ASSERT_EQ(w.t->ui.note_text, "Draft note about first stall");
    c.leave(w, unmarked[1]);
    w.frames(2);
    EXPECT_EQ(w.note_of(seq), "Draft note about first stall");
    EXPECT_TRUE(w.t->model.unsaved_changes);
    if (!c.leaves_field) continue;
    EXPECT_FALSE(w.field_has_keyboard());
    if (w.t->model.selected_transaction != seq) continue;
    // Still on the row: the field shows the note, and the arrow keys move the selection.
    EXPECT_EQ(w.t->ui.note_text, "Draft note about first stall");
    w.key(Key::ArrowDown);
    EXPECT_NE(w.t->model.selected_transaction, seq);
  }
}

// A live capture of a keyboard: a bulk transfer done and the keyboard's
// interrupt IN waiting for a key press. A note typed on the waiting row stays
// in the field when a key press completes the row, and typing goes on; the
// note belongs to the row, in the session and in the file saved from it.
TEST(WorkbenchNotes, ANoteTypedOnAWaitingLiveRowStaysWhenTheRowCompletes) {
  using test_capture::make_event;
  using test_capture::spec;
  for (const bool drops : {false, true}) {
    SCOPED_TRACE(drops ? "with drops" : "without drops");
    NotesWorkbench w;
    SessionModel& model = w.t->model;
    test_capture::start_live_session(model);
    LiveCaptureBatch first;
    first.transfers.push_back(make_event(1, spec(false, "out", 0, UsbTransferType::Bulk, 0x02, std::nullopt)));
    first.transfers.push_back(make_event(2, spec(true, "out", 400, UsbTransferType::Bulk, 0x02, 0)));
    first.transfers.push_back(make_event(3, spec(false, "kbd", 900, UsbTransferType::Interrupt, 0x81, std::nullopt)));
    ingest_live_batch(model, std::move(first));
    ASSERT_EQ(model.rows.size(), 2u);
    const std::uint64_t seq = 2;
    ASSERT_FALSE(model.rows[seq - 1].completePacketId);
    w.select(seq);
    w.type_note("Pressed A here");
    ASSERT_EQ(w.t->ui.note_target, "packet-3");

    // The key press, as the next live batch brings it.
    auto press = std::make_shared<LiveCaptureBatch>();
    if (drops) {
      press->statistics.droppedEvents = 5;
      press->kernelDropPoints = {0};  // before its key press
    }
    const std::vector<std::uint8_t> key_a{0, 0, 0x04, 0, 0, 0, 0, 0};
    press->transfers.push_back(make_event(4, spec(true, "kbd", 250'000, UsbTransferType::Interrupt, 0x81, 0, key_a)));
    press->payloads.emplace("packet-4", PayloadBytes(key_a.begin(), key_a.end()));
    w.t.log->worker_events.push_back([press](WorkbenchApp& app) { ingest_live_batch(app.model, std::move(*press)); });
    w.frames(3);
    ASSERT_TRUE(model.rows[seq - 1].completePacketId);
    // The row's primary packet moved to the key press, unless a drop lies
    // between: then the press may be a later submission's, and the row keeps
    // its own.
    ASSERT_EQ(model.rows[seq - 1].primaryPacketId.str(), drops ? "packet-3" : "packet-4");
    EXPECT_TRUE(w.field_has_keyboard());
    EXPECT_EQ(w.t->ui.note_text, "Pressed A here");
    w.t.harness.type_text(", then released");
    w.frames(2);
    EXPECT_EQ(w.t->ui.note_text, "Pressed A here, then released");

    w.key(orvik::Key::Escape);
    EXPECT_FALSE(w.field_has_keyboard());
    EXPECT_EQ(w.note_of(seq), "Pressed A here, then released");
    EXPECT_EQ(w.t->ui.note_text, "Pressed A here, then released");
    // Another batch changes nothing of it.
    auto later = std::make_shared<LiveCaptureBatch>();
    later->transfers.push_back(make_event(5, spec(false, "kbd", 260'000, UsbTransferType::Interrupt, 0x81, std::nullopt)));
    w.t.log->worker_events.push_back([later](WorkbenchApp& app) { ingest_live_batch(app.model, std::move(*later)); });
    w.frames(3);
    EXPECT_EQ(w.t->ui.note_text, "Pressed A here, then released");

    // Saved and opened again, the row has its note.
    testing::ScratchDir dir;
    const std::string path = dir.file("keyboard.qtrace");
    ASSERT_TRUE(save_session_file(path, build_capture_session(model)));
    Result<CaptureSession> loaded = load_session_file(path);
    ASSERT_TRUE(loaded) << loaded.error();
    load_capture_session(model, std::move(*loaded), SessionSource::from_file(path));
    w.select(seq);
    EXPECT_EQ(model.rows[seq - 1].primaryPacketId.str(), "packet-4");
    EXPECT_EQ(w.t->ui.note_text, "Pressed A here, then released");
  }
}

}  // namespace
}  // namespace quillon
