// Test program: the workbench window as the program opens it (real start-up,
// frame step and renderer), with a session loaded before the first frame (a
// built-in lab or a capture file) and the Descriptors tab active. After a few
// frames it saves a screenshot, checks sampled pixels against the installed
// theme and exits 0 (as expected), 1 (not) or 77 (the capture is absent).
//   descriptor_window_shot (--lab N | --capture FILE | --rows N | --dropped N) [--row N] [--light]
//                          [--chinese] [--smallest] [--trace] [--jump-status N] [--badge NAME]...
//                          [--whole-cells] [--errors-only] [--drop-span] --screenshot OUT.png
// --row selects the tree's row N (from 0) instead of the first; --light
// switches to the light theme as the theme setting does; --chinese chooses
// Simplified Chinese as the language setting does; --smallest opens the
// window at its minimum size; --trace stays on the Trace tab and checks the
// table's Result badges and its "+ms" and Len cells instead; --jump-status
// selects the first transaction that completed with that status; each --badge
// names a Result badge that must show its whole name. --rows builds a session
// of N bulk transfers of our own (latencies up to 99.99 ms, some stalls) with
// its last row selected; --whole-cells checks that the rows' numbers and
// latencies show whole and that the filter bar's Errors toggle stays clear of
// the row count; with --errors-only the Errors filter is on and the count of
// shown rows must read whole, clear of the toggle and of Reset. --dropped writes a capture of our own in which three bulk
// transfers went without the completion a later transfer shows they were
// due, its interface statistics counting N dropped events, opens it as the
// window's open request does and stays on the Trace tab: with N of 3 or more
// the three rows read LOST; with fewer none does, and the status line says
// how many rows the drops may have cost, whole.
// --drop-span opens a keyboard capture of our own whose
// interrupt IN pair spans a kernel drop, that row selected, and checks that
// the table and the inspector say so and give no latency for it.
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/interim_services.h"
#include "app/native_window.h"
#include "app/product.h"
#include "app/reducer.h"
#include "app/workbench_app.h"
#include "backend/capture/import/capture_import.h"
#include "domain/session/session_statistics.h"
#include "domain/testing/urb_script.h"
#include "domain/transaction/kernel_drop_points.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/pairing.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "usb-core/testing/link_header_builder.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/testing/window_events.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"
#include "platform-core/process/tool_usage.h"
#include "platform-core/window/shell.h"
#include "ui/descriptor_rows.h"

namespace quillon {
namespace {

constexpr std::uint64_t kFramesBeforeShot = 30;
// The trace table scrolls to a jumped-to row over a few frames; the widgets
// checked are those of the frame before the shot, so it must have settled.
constexpr std::uint64_t kTraceFramesBeforeShot = 90;

struct Shot {
  std::optional<std::uint8_t> lab;
  std::optional<std::string> capture;
  std::optional<std::size_t> synthetic_rows;
  std::optional<std::uint64_t> dropped;  // --dropped: the events the fixture's statistics count
  std::filesystem::path dropped_file;    // where that fixture was written
  bool loaded = false;                   // the opened file's notice is shown
  bool drop_span = false;
  bool whole_cells = false;
  bool errors_only = false;  // --errors-only: the Errors filter on, so Reset shows beside the count
  std::size_t shown_rows = 0;  // rows the filters leave, as the last frame showed
  std::size_t row = 0;
  bool light = false;
  bool chinese = false;
  bool smallest = false;
  bool trace = false;
  std::optional<std::int32_t> jump_status;
  std::vector<std::string> badges;  // trace mode: Result badges expected whole
  std::string screenshot;
  // Trace mode: the table's widgets of the last frame (label and rectangle).
  std::vector<std::pair<std::string, orvik::Rect>> widgets;
  // The texts drawn in the last frame: what they read and where they start and end.
  struct DrawnText {
    std::string text;
    orvik::Rect rect;
  };
  std::vector<DrawnText> texts;
  bool taken = false;
  bool passed = false;
  std::optional<orvik::OrvikTheme> theme;
  float tree_width = 0.0f;
  float window_width = 0.0f;
  std::string error;
};

// A session of our own holding the events of `script`, all of one device
// on bus 1 address 7; its rows are the caller's to make.
CaptureSession script_session(std::string title, std::string id, std::string product, testing::UrbScript& script) {
  CaptureSession session;
  session.title = std::move(title);
  session.snapshot = new_session_snapshot(std::move(id), "2026-01-01T00:00:00.000Z");
  UsbDeviceSummary device;
  device.key = "linux:1:7";
  device.product = std::move(product);
  session.snapshot.devices.push_back(device);
  session.records = std::move(script.events);
  session.payloads = std::move(script.payloads);
  return session;
}

// `n` bulk IN transfers on one device, one every 700 µs, their latencies
// cycling through 850 µs, 12.35 ms and 99.99 ms (the widest the column
// writes), every 97th stalled.
CaptureSession synthetic_session(std::size_t n) {
  constexpr std::int64_t kLatencies[] = {850, 12'345, 99'990};
  // Every submission and completion by its time, written in that order.
  struct Event {
    std::int64_t at;
    std::size_t row;
    bool completion;
  };
  std::vector<Event> order;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t at = static_cast<std::int64_t>(i) * 700;
    order.push_back({at, i, false});
    order.push_back({at + kLatencies[i % 3], i, true});
  }
  std::stable_sort(order.begin(), order.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  testing::UrbScript script;
  for (const Event& e : order) {
    const std::string urb = "u" + std::to_string(e.row);
    if (!e.completion) {
      script.submit(urb, e.at, UsbTransferType::Bulk, 0x81);
      continue;
    }
    const bool stall = e.row % 97 == 96;
    std::vector<std::uint8_t> payload;
    if (!stall) payload.assign(1 + e.row % 64, static_cast<std::uint8_t>(e.row));
    script.complete(urb, e.at, UsbTransferType::Bulk, 0x81, stall ? -32 : 0, std::move(payload));
  }
  CaptureSession session = script_session("Synthetic bulk rows", "synthetic-rows", "Bulk Source", script);
  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);
  // The status bar's figures, as an opened file's are: what the rows read.
  session.snapshot.statistics = session_statistics(session.records, session.rows);
  return session;
}

// Bulk IN transfers on one pipe, the first three of which went without a
// completion that the fourth's completion shows they were due, in a usbmon
// pcapng whose interface statistics count `dropped` events.
std::vector<std::uint8_t> dropped_capture(std::uint64_t dropped) {
  testing::PcapngBuilder b;
  b.section().interface(220);
  std::uint64_t us = 1'767'225'600'000'000ull;
  const auto stamp = [&us](testing::UsbmonHeader& h) {
    h.ts_sec = static_cast<std::int64_t>(us / 1'000'000);
    h.ts_usec = static_cast<std::int32_t>(us % 1'000'000);
    return us++;
  };
  for (std::uint64_t i = 0; i < 4; ++i) {
    testing::UsbmonHeader h;
    h.urb_id = 0xffff888012345600ull + i * 0x40;
    h.length = 64;
    b.enhanced(0, stamp(h), h.record());
  }
  testing::UsbmonHeader done;
  done.urb_id = 0xffff888012345600ull + 3 * 0x40;
  done.event = 'C';
  done.status = 0;
  std::vector<std::uint8_t> data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);
  b.enhanced(0, stamp(done), done.record(data));
  b.statistics(0, us, dropped);
  return b.bytes();
}

// A keyboard's interrupt IN URB, submitted again after each key event, on
// bus 1 address 7 (beside its hub): key presses and releases 120 ms apart, then a kernel drop
// that took a key press, the resubmissions and the release, so that the next
// completion, 33.03 s on, pairs with the submission before the gap.
CaptureSession drop_span_session() {
  testing::UrbScript script;
  const std::vector<std::uint8_t> pressed = {0, 0, 0x04, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> released(8, 0);
  std::int64_t at = 0;
  script.submit("k", at, UsbTransferType::Interrupt, 0x81);
  for (int i = 0; i < 12; ++i) {
    at += 120'000;
    script.complete("k", at, UsbTransferType::Interrupt, 0x81, 0, i % 2 == 0 ? pressed : released);
    script.submit("k", at + 150, UsbTransferType::Interrupt, 0x81);
  }
  const std::uint64_t gap_after = script.events.size() - 1;  // the last record read before the gap
  at += 33'030'000;
  script.complete("k", at, UsbTransferType::Interrupt, 0x81, 0, pressed);
  script.submit("k", at + 150, UsbTransferType::Interrupt, 0x81);
  for (int i = 0; i < 4; ++i) {
    at += 120'000;
    script.complete("k", at, UsbTransferType::Interrupt, 0x81, 0, i % 2 == 0 ? released : pressed);
    script.submit("k", at + 150, UsbTransferType::Interrupt, 0x81);
  }
  CaptureSession session = script_session("Keyboard across a kernel drop", "drop-span", "Keyboard", script);
  // The hub it was plugged into: with two devices the rows name theirs, and
  // the columns leave the Result badges less room.
  UsbDeviceSummary hub;
  hub.key = "linux:1:1";
  hub.product = "Root hub";
  session.snapshot.devices.insert(session.snapshot.devices.begin(), hub);
  session.snapshot.statistics.droppedEvents = 9;
  const std::vector<KernelDropPoint> points{{gap_after, 9}};
  keep_kernel_drop_points(session.snapshot.metadata, points);
  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);
  mark_kernel_drop_rows(session.rows, session.records, session.snapshot);
  // The status bar's figures, as an opened file's are: what the rows read.
  session.snapshot.statistics = session_statistics(session.records, session.rows);
  session.snapshot.statistics.droppedEvents = 9;
  return session;
}

class ShotApp final : public ShellApp {
 public:
  ShotApp(const ShellContext& shell, Shot& shot) : ctx_(*shell.port), shot_(shot), native_(shell.sdl_window) {
    ctx_.set_shape_log_enabled(shot_.whole_cells || shot_.dropped);
    Result<std::unique_ptr<WorkbenchApp>> app = app_new(ctx_, make_program_services(), std::nullopt);
    if (!app) {
      shot_.error = app.error();
      return;
    }
    app_ = std::move(*app);
    if (shot_.light) reduce(*app_, {UiAction::SetTheme{ThemeMode::Light}});
    if (shot_.chinese) reduce(*app_, {UiAction::SetLanguage{"zh-CN"}});
    if (shot_.lab) {
      reduce(*app_, {UiAction::LoadLab{*shot_.lab}});
      if (!shot_.trace) reduce(*app_, {UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}});
    } else if (shot_.drop_span) {
      load_capture_session(app_->model, drop_span_session(), SessionSource::from_file("drop-span.qtrace"));
      app_->ui.show_start_screen = false;
      for (const TransactionRow& row : app_->model.rows) {
        if (!row.spansKernelDrop || !row.completePacketId) continue;
        reduce(*app_, {UiAction::JumpToPacket{row.completePacketId->str()}});
        break;
      }
    } else if (shot_.synthetic_rows) {
      load_capture_session(app_->model, synthetic_session(*shot_.synthetic_rows),
                           SessionSource::from_file("synthetic-rows.qtrace"));
      app_->ui.show_start_screen = false;
      // The last rows, whose numbers are the widest.
      const TransactionRow& last = app_->model.rows[app_->model.rows.size() - 1];
      if (last.completePacketId) reduce(*app_, {UiAction::JumpToPacket{last.completePacketId->str()}});
      if (shot_.errors_only) reduce(*app_, {UiAction::ToggleErrorsOnly{}});
    } else if (shot_.dropped) {
      const std::vector<std::uint8_t> bytes = dropped_capture(*shot_.dropped);
      std::ofstream(shot_.dropped_file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      app_->ui.show_start_screen = false;
      reduce(*app_, {UiAction::OpenCapturePath{shot_.dropped_file.string()}});
    } else if (shot_.capture) {
      Result<CaptureSession> session = import_capture_file(*shot_.capture);
      if (!session) {
        shot_.error = session.error();
        return;
      }
      load_capture_session(app_->model, std::move(*session), SessionSource::from_file(*shot_.capture));
      app_->ui.show_start_screen = false;
      if (!shot_.trace) reduce(*app_, {UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}});
    }
    if (shot_.jump_status) {
      for (const TransactionRow& row : app_->model.rows) {
        if (row.status != shot_.jump_status || !row.completePacketId) continue;
        reduce(*app_, {UiAction::JumpToPacket{row.completePacketId->str()}});
        break;
      }
    }
    if (shot_.trace) return;  // the descriptor tree is not shown
    const DescriptorRows rows = build_descriptor_rows(app_->model.snapshot.devices, app_->model.snapshot.descriptors);
    if (shot_.row >= rows.size()) {
      shot_.error = "the session has no row " + std::to_string(shot_.row);
      return;
    }
    app_->ui.selected_descriptor = rows[shot_.row].id;
  }

  bool update_font_atlas() override { return ctx_.update_font_atlas(*ImGui::GetIO().Fonts); }

  void update() override {
    // What the last frame drew, before this one is laid out.
    shot_.texts.clear();
    for (const orvik::LoggedShape& logged : ctx_.shape_log()) {
      const auto* text = std::get_if<orvik::TextShape>(&logged.shape);
      if (text == nullptr || !text->galley || text->galley->rows.empty()) continue;
      std::string line;
      for (const auto& row : text->galley->rows) line += row.text;
      const orvik::Rect drawn = orvik::Rect::from_min_size(text->pos, text->galley->size).intersect(logged.clip);
      shot_.texts.push_back({std::move(line), drawn});
    }
    ctx_.run_pass([this](orvik::Ui& root) {
      if (!app_ || !shot_.error.empty() || shot_.taken) {
        ctx_.send_window_command(WindowCommand::close());
        return;
      }
      app_update(*app_, root, native_);
      shot_.loaded = app_->model.source.kind == SessionSource::Kind::File && app_->model.notice.has_value();
      shot_.theme = orvik::resolve_context_theme(ctx_);
      shot_.tree_width = app_->ui.descriptor_tree_width;
      shot_.window_width = ctx_.screen_rect().width();  // the screen may have made it smaller than asked
      shot_.shown_rows = app_->model.trace.visibleRows.size();
      shot_.widgets.clear();
      for (const orvik::WidgetInfo& w : ctx_.previous_widget_infos()) shot_.widgets.emplace_back(w.label, w.rect);
      ctx_.request_repaint();
    });
    if (shot_.drop_span && shot_.smallest) scroll_to_turnaround();
  }

 private:
  // As a user would on a small screen, where the inspector's Turnaround line
  // lies below its fold: the wheel over the inspector's body until it shows.
  void scroll_to_turnaround() {
    const orvik::Rect* name = nullptr;
    const orvik::Rect* tabs = nullptr;
    for (const auto& [text, rect] : shot_.widgets) {
      if (text == "Turnaround" && name == nullptr) name = &rect;
      if (text == "Decoded Fields" && tabs == nullptr) tabs = &rect;
    }
    // Clear of the status bar at the window's foot.
    const float fold = ctx_.screen_rect().height() - 40.0f;
    if (name == nullptr || tabs == nullptr || name->bottom() <= fold || ++scrolls_ > 20) return;
    orvik::testing::push_pointer_move(name->center().x, tabs->bottom() + 60.0f);
    orvik::testing::push_wheel(-1.0f);
  }

  int scrolls_ = 0;
  orvik::Context ctx_;
  Shot& shot_;
  void* native_;
  std::unique_ptr<WorkbenchApp> app_;
};

// The column under a header cell of the table: its left and right edges.
std::optional<std::pair<float, float>> column_of(const Shot& shot, std::string_view title) {
  for (const auto& [text, rect] : shot.widgets) {
    if (text == title) return std::pair{rect.left(), rect.right()};
  }
  return std::nullopt;
}

// --whole-cells: the row numbers and latencies of the rows in view show
// whole, each within its column; the Errors toggle and the row count do not
// overlap.
// --errors-only: the count of shown rows reads whole ("shown/total", or the
// shown figure alone where the bar has no room for both), clear of the
// Errors toggle and of Reset.
bool check_filtered_count(const Shot& shot, std::size_t rows) {
  bool all = true;
  auto expect = [&](const std::string& what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    all = all && ok;
  };
  const orvik::Rect* errors = nullptr;
  const orvik::Rect* reset = nullptr;
  for (const auto& [text, rect] : shot.widgets) {
    if (text == "Errors" && errors == nullptr) errors = &rect;
    if (text == "Reset" && reset == nullptr) reset = &rect;
  }
  expect("the Errors toggle and Reset are drawn", errors != nullptr && reset != nullptr);
  if (errors == nullptr || reset == nullptr) return false;
  const std::string shown = std::to_string(shot.shown_rows);
  const Shot::DrawnText* count = nullptr;
  for (const Shot::DrawnText& t : shot.texts) {
    // On the bar's line, after Reset.
    if (t.rect.bottom() < reset->top() || t.rect.top() > reset->bottom() || t.rect.left() < reset->left()) continue;
    std::string squeezed;
    for (const char c : t.text) {
      if (c != ' ') squeezed += c;
    }
    if (squeezed == shown || squeezed == shown + "/" + std::to_string(rows)) count = &t;
  }
  expect("the count reads " + shown + " shown rows", count != nullptr);
  if (count == nullptr) return false;
  std::printf("count \"%s\" %.1f..%.1f, Errors %.1f..%.1f, Reset %.1f..%.1f\n", count->text.c_str(), count->rect.left(),
              count->rect.right(), errors->left(), errors->right(), reset->left(), reset->right());
  expect("the count is clear of Reset", !reset->intersects(count->rect));
  expect("the count is clear of the Errors toggle", !errors->intersects(count->rect));
  expect("Reset is clear of the Errors toggle", !reset->intersects(*errors));
  return all;
}

bool check_whole_cells(const Shot& shot, std::size_t rows) {
  bool all = true;
  auto expect = [&](const std::string& what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    all = all && ok;
  };
  const auto number = column_of(shot, "#");
  const auto latency = column_of(shot, "Lat");
  expect("the # and Lat headers are drawn", number && latency);
  if (!number || !latency) return false;
  const auto header = std::find_if(shot.widgets.begin(), shot.widgets.end(), [](const auto& w) { return w.first == "#"; });
  const float rows_top = header->second.bottom();
  // The table ends where the inspector's tabs begin.
  float rows_bottom = std::numeric_limits<float>::infinity();
  for (const auto& [text, rect] : shot.widgets) {
    if (text == "Decoded Fields") rows_bottom = std::min(rows_bottom, rect.top());
  }
  std::size_t numbers_past_1000 = 0;
  std::size_t latencies = 0;
  for (const Shot::DrawnText& t : shot.texts) {
    if (t.rect.top() < rows_top || t.rect.bottom() > rows_bottom || t.rect.width() <= 0.0f) continue;
    const float mid = t.rect.center().x;
    if (mid > number->first && mid < number->second) {
      const bool digits = !t.text.empty() && t.text.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) {
        expect("a row number reads whole: \"" + t.text + "\"", false);
        continue;
      }
      const std::size_t value = std::stoul(t.text);
      expect("row number " + t.text + " is a row of the session", value >= 1 && value <= rows);
      expect("row number " + t.text + " lies within its column",
             t.rect.left() >= number->first && t.rect.right() <= number->second);
      if (value >= 1000) ++numbers_past_1000;
    } else if (mid > latency->first && mid < latency->second) {
      const bool whole = t.text.find("\u2026") == std::string::npos &&
                         (t.text.ends_with("ms") || t.text.ends_with("\u00b5s") || t.text.ends_with("s"));
      expect("a latency reads whole: \"" + t.text + "\"", whole);
      expect("latency " + t.text + " lies within its column",
             t.rect.left() >= latency->first && t.rect.right() <= latency->second);
      ++latencies;
    }
  }
  std::printf("row numbers past 1,000 in view: %zu; latencies in view: %zu\n", numbers_past_1000, latencies);
  expect("rows numbered past 1,000 are in view", numbers_past_1000 >= 5);
  expect("their latencies are in view", latencies >= 5);
  // The count reads the number of rows; the Errors toggle ends before it.
  const std::string count = std::to_string(rows);
  const orvik::Rect* errors = nullptr;
  const orvik::Rect* badge = nullptr;
  for (const auto& [text, rect] : shot.widgets) {
    if (text == "Errors" && errors == nullptr) errors = &rect;
    if (text == count && badge == nullptr) badge = &rect;
  }
  expect("the Errors toggle and the row count are drawn", errors != nullptr && badge != nullptr);
  if (errors != nullptr && badge != nullptr) {
    std::printf("Errors toggle %.1f..%.1f, row count %.1f..%.1f\n", errors->left(), errors->right(), badge->left(),
                badge->right());
    expect("the Errors toggle stays clear of the row count", !errors->intersects(*badge));
  }
  for (const Shot::DrawnText& t : shot.texts) {
    if (t.text.find(count) == std::string::npos) continue;
    if (errors != nullptr) expect("the count's text is clear of the Errors toggle", !errors->intersects(t.rect));
  }
  return all;
}

// --dropped: the rows read LOST only while they are no more than the events
// dropped, their badges painted in a warm tone; otherwise none does and the
// status line says so, whole.
bool check_dropped(const Shot& shot, const std::vector<std::uint8_t>& rgba, int w, int h) {
  bool all = true;
  auto expect = [&](const std::string& what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    all = all && ok;
  };
  const std::uint64_t dropped = *shot.dropped;
  const float scale = static_cast<float>(w) / std::max(1.0f, shot.window_width);
  std::size_t lost_badges = 0;
  for (const auto& [text, rect] : shot.widgets) {
    if (text != kLostStatusName) continue;
    ++lost_badges;
    int warm = 0;
    for (int y = std::max(0, static_cast<int>(rect.top() * scale)); y < std::min(h, static_cast<int>(rect.bottom() * scale)); ++y) {
      for (int x = std::max(0, static_cast<int>(rect.left() * scale)); x < std::min(w, static_cast<int>(rect.right() * scale)); ++x) {
        const std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        warm += px[0] >= 120 && px[0] >= px[2] + 60;
      }
    }
    expect("a LOST badge is painted warm (" + std::to_string(warm) + " pixels)", warm >= 10);
  }
  std::size_t lost_texts = 0;
  bool said = false;
  const std::string unnamed = "Up to " + std::to_string(dropped) + " of the 3 transfers whose completion went " +
                              "missing lost it to the drops; the capture does not tell which";
  const std::string events = "The kernel dropped " + std::to_string(dropped) + " USB event";
  for (const Shot::DrawnText& t : shot.texts) {
    lost_texts += t.text == kLostStatusName;
    if (t.text.find(events) == std::string::npos) continue;
    std::printf("status line: %s\n", t.text.c_str());
    said = dropped >= 3 ? t.text.find("Up to") == std::string::npos : t.text.ends_with(unnamed);
  }
  expect("the status line says what the drops cost", said);
  expect(std::to_string(lost_badges) + " Result badges read LOST", lost_badges == (dropped >= 3 ? 3u : 0u));
  if (dropped < 3) expect("no text reads LOST", lost_texts == 0);
  return all;
}

bool near(const std::uint8_t* px, orvik::Color32 c, int tolerance) {
  const auto u = c.to_unmultiplied();
  return std::abs(px[0] - u.r) <= tolerance && std::abs(px[1] - u.g) <= tolerance && std::abs(px[2] - u.b) <= tolerance;
}

// Checks the screenshot: the tree pane's fill, the detail pane's background,
// the selection's accent bar in the tree and ink in the detail pane.
bool check_pixels(const Shot& shot, const std::vector<std::uint8_t>& rgba, int w, int h) {
  if (!shot.theme) return false;
  const orvik::OrvikTheme& theme = *shot.theme;
  auto at = [&](int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4; };
  bool all = true;
  auto expect = [&](const char* what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    all = all && ok;
  };
  const int tree = static_cast<int>(shot.tree_width);
  const int y = h * 3 / 4;
  const std::uint8_t* fill = at(6, y);
  std::printf("tree pane at (6, %d): %d %d %d\n", y, fill[0], fill[1], fill[2]);
  expect("tree pane filled with surface", near(fill, theme.surface, 3));
  const std::uint8_t* bg = at(tree + 8 + 9, y);
  std::printf("detail margin at (%d, %d): %d %d %d\n", tree + 17, y, bg[0], bg[1], bg[2]);
  expect("detail pane on bg", near(bg, theme.bg, 3));
  const std::uint8_t* handle = at(tree + 1, y);
  std::printf("split handle at (%d, %d): %d %d %d\n", tree + 1, y, handle[0], handle[1], handle[2]);
  expect("split handle on bg", near(handle, theme.bg, 3));
  int accent = 0;
  for (int yy = 0; yy < h; ++yy) {
    for (int xx = 0; xx < tree; ++xx) accent += near(at(xx, yy), theme.accent, 6) ? 1 : 0;
  }
  std::printf("accent pixels in the tree pane: %d\n", accent);
  expect("selection bar in accent", accent >= 60);
  int ink = 0;
  for (int yy = 0; yy < h / 2; ++yy) {
    for (int xx = tree + 20; xx < w - 20; ++xx) {
      const std::uint8_t* px = at(xx, yy);
      ink += near(px, theme.text, 40) ? 1 : 0;
    }
  }
  std::printf("text-coloured pixels in the detail pane: %d\n", ink);
  expect("detail pane shows text", ink >= 200);
  return all;
}

// --drop-span: the row's Result badge lies whole within its column, the ink
// of its last letters painted (a cut badge leaves its right end bare), and
// the inspector's Turnaround name keeps clear of the sentence given for it.
bool check_drop_span_layout(const Shot& shot, const std::vector<std::uint8_t>& rgba, int w, int h) {
  if (!shot.theme) return false;
  const orvik::OrvikTheme& theme = *shot.theme;
  bool all = true;
  auto expect = [&](const std::string& what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    all = all && ok;
  };
  const auto result = column_of(shot, "Result");
  const orvik::Rect* header = nullptr;
  const orvik::Rect* tabs = nullptr;
  for (const auto& [text, rect] : shot.widgets) {
    if (text == "#" && header == nullptr) header = &rect;
    if (text == "Decoded Fields" && tabs == nullptr) tabs = &rect;
  }
  expect("the Result and # headers and the inspector's tabs are drawn", result && header && tabs);
  if (!result || !header || !tabs) return false;
  const orvik::Rect* badge = nullptr;
  for (const auto& [text, rect] : shot.widgets) {
    if (text != "SPANS DROP" || rect.top() < header->bottom() || rect.bottom() > tabs->top()) continue;
    if (rect.center().x > result->first && rect.center().x < result->second) badge = &rect;
  }
  expect("a Result badge of the table reads SPANS DROP", badge != nullptr);
  if (badge == nullptr) return false;
  std::printf("Result column %.1f..%.1f, SPANS DROP badge %.1f..%.1f\n", result->first, result->second, badge->left(),
              badge->right());
  // The cell clips its badge at its right padding of 8.
  expect("the SPANS DROP badge lies within the Result column",
         badge->left() >= result->first && badge->right() <= result->second - 8.0f);
  const float scale = static_cast<float>(w) / std::max(1.0f, shot.window_width);
  const auto px = [&](float x, float y) {
    const int xi = std::clamp(static_cast<int>(x * scale), 0, w - 1);
    const int yi = std::clamp(static_cast<int>(y * scale), 0, h - 1);
    return rgba.data() + (static_cast<std::size_t>(yi) * w + xi) * 4;
  };
  // Pixels of a region that stand out from `ground` (antialiased glyphs
  // rarely reach their exact colour); with `warm`, only those in a warm hue.
  const auto ink_in = [&](float left, float right, float top, float bottom, const std::uint8_t* ground,
                          bool warm = false) {
    int ink = 0;
    for (float y = top; y < bottom; y += 1.0f / scale) {
      for (float x = left; x < right; x += 1.0f / scale) {
        const std::uint8_t* p = px(x, y);
        const bool stands_out =
            std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 120;
        ink += stands_out && (!warm || p[0] > p[2] + 40) ? 1 : 0;
      }
    }
    return ink;
  };
  // The badge's tint, in its left padding; its last fifth holds the "P"
  // (within the padding of 7 on the right), in the warning tone.
  const std::uint8_t* tint = px(badge->left() + 3.0f, badge->center().y);
  const float p_left = badge->right() - 7.0f - badge->width() / 5.0f;
  const int last_letters = ink_in(p_left, badge->right() - 7.0f, badge->top(), badge->bottom(), tint, true);
  std::printf("badge tint %d %d %d; warm pixels of its last letters: %d\n", tint[0], tint[1], tint[2], last_letters);
  expect("the badge's last letters are painted", last_letters >= 8);
  // A cut badge loses its right end: there the cell's background shows, not its tint.
  const std::uint8_t* right_end = px(badge->right() - 3.0f, badge->center().y);
  std::printf("badge's right end %d %d %d\n", right_end[0], right_end[1], right_end[2]);
  expect("the badge's right end is painted in its tint",
         std::abs(right_end[0] - tint[0]) + std::abs(right_end[1] - tint[1]) + std::abs(right_end[2] - tint[2]) <= 12);

  const orvik::Rect* name = nullptr;
  const orvik::Rect* value = nullptr;
  for (const auto& [text, rect] : shot.widgets) {
    if (text == "Turnaround" && name == nullptr) name = &rect;
    if (text == "not measured: the pair spans a kernel drop" && value == nullptr) value = &rect;
  }
  expect("the inspector shows Turnaround and its sentence", name && value);
  if (!name || !value) return false;
  std::printf("Turnaround %.1f..%.1f x %.1f..%.1f, its value %.1f..%.1f x %.1f..%.1f\n", name->left(), name->right(),
              name->top(), name->bottom(), value->left(), value->right(), value->top(), value->bottom());
  expect("Turnaround keeps clear of its value", !name->intersects(*value));
  expect("the value lies within the window", value->left() >= 0.0f && value->right() <= shot.window_width);
  // The card's fill, just left of the name.
  const std::uint8_t* card = px(name->left() - 3.0f, name->center().y);
  const int value_ink = ink_in(value->left(), value->right(), value->top(), value->bottom(), card);
  const int name_ink = ink_in(name->left(), name->right(), name->top(), name->bottom(), card);
  std::printf("card %d %d %d; pixels of the value: %d, of its name: %d\n", card[0], card[1], card[2], value_ink,
              name_ink);
  expect("the card's fill is the surface", near(card, theme.surface, 12));
  expect("the value and its name are painted", value_ink >= 60 && name_ink >= 20);
  return all;
}

// Trace mode: the Result badges show whole short names, the "+ms" and Len
// cells whole values with their units, checked from the drawn widgets and
// from the pixels of the badges' tints.
bool check_trace_pixels(const Shot& shot, const std::vector<std::uint8_t>& rgba, int w, int h) {
  if (!shot.theme) return false;
  const orvik::OrvikTheme& theme = *shot.theme;
  bool all = true;
  auto expect = [&](const std::string& what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    all = all && ok;
  };
  const float scale = static_cast<float>(w) / std::max(1.0f, shot.window_width);
  for (const std::string& name : shot.badges) {
    // The badge reads the whole name, alone or with its code ("CANCEL (-2)").
    const orvik::Rect* badge = nullptr;
    for (const auto& [text, rect] : shot.widgets) {
      // The first is a row's in view; later ones may be clipped at the table's foot.
      if (badge == nullptr && (text == name || text.starts_with(name + " ("))) badge = &rect;
    }
    expect("a Result badge reads " + name, badge != nullptr);
    if (badge == nullptr) continue;
    // The badge's text is drawn in its tone over its tint: sample the badge.
    int ink = 0;
    const int x0 = static_cast<int>(badge->left() * scale), x1 = static_cast<int>(badge->right() * scale);
    const int y0 = static_cast<int>(badge->top() * scale), y1 = static_cast<int>(badge->bottom() * scale);
    for (int y = std::max(y0, 0); y < y1 && y < h; ++y) {
      for (int x = std::max(x0, 0); x < x1 && x < w; ++x) {
        const std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        for (const orvik::Color32 tone : {theme.text_muted, theme.danger, theme.success, theme.warning}) {
          if (near(px, tone, 30)) {
            ++ink;
            break;
          }
        }
      }
    }
    std::printf("%s badge at (%d, %d)-(%d, %d): %d pixels in a badge tone\n", name.c_str(), x0, y0, x1, y1, ink);
    expect(name + " badge painted", ink >= 12);
  }
  for (const auto& [text, rect] : shot.widgets) {
    for (const std::string& name : shot.badges) {
      if (text != name && name.starts_with(text.substr(0, text.find("\u2026"))) && text.ends_with("\u2026")) {
        expect("no cut Result badge: " + text, false);
      }
    }
  }
  if (shot.drop_span) {
    // The row's badge and the inspector's banner; no turnaround figure, and
    // no 33 s latency anywhere.
    std::size_t named = 0;
    bool unmeasured = false;
    bool figure = false;
    for (const auto& [text, rect] : shot.widgets) {
      named += text == "SPANS DROP" ? 1 : 0;
      unmeasured = unmeasured || text == "not measured: the pair spans a kernel drop";
      figure = figure || text.starts_with("33.0") || text.starts_with("33030");
    }
    expect("the table and the inspector name the pair SPANS DROP", named >= 2);
    expect("the inspector gives no turnaround for it", unmeasured);
    expect("no latency of 33 s is shown", !figure);
    all = check_drop_span_layout(shot, rgba, w, h) && all;
  }
  return all;
}

constexpr ToolUsage kUsage{
    "(--lab N | --capture FILE | --rows N | --dropped N | --drop-span) [--row N] [--light] [--chinese] [--smallest] "
    "[--trace] [--jump-status N] [--badge NAME]... [--whole-cells] [--errors-only] --screenshot OUT.png",
    "Opens the workbench window with a session loaded (a built-in lab, a capture file, N bulk rows of our own,\n"
    "a capture of our own with N dropped events, or a keyboard pair across a kernel drop) on the Descriptors\n"
    "tab, or the Trace tab with --trace, saves a screenshot and checks sampled pixels; exits 0 when they are as\n"
    "expected, 1 when not and 77 when the capture is absent.\n"};

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  using namespace quillon;
  answer_help(argc, argv, kUsage);
  Shot shot;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lab" && i + 1 < argc) {
      shot.lab = static_cast<std::uint8_t>(std::atoi(argv[++i]));
    } else if (arg == "--capture" && i + 1 < argc) {
      shot.capture = argv[++i];
    } else if (arg == "--rows" && i + 1 < argc) {
      shot.synthetic_rows = static_cast<std::size_t>(std::atol(argv[++i]));
    } else if (arg == "--dropped" && i + 1 < argc) {
      shot.dropped = static_cast<std::uint64_t>(std::atol(argv[++i]));
      shot.trace = true;
    } else if (arg == "--drop-span") {
      shot.drop_span = true;
    } else if (arg == "--whole-cells") {
      shot.whole_cells = true;
    } else if (arg == "--errors-only") {
      shot.errors_only = true;
    } else if (arg == "--row" && i + 1 < argc) {
      shot.row = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else if (arg == "--light") {
      shot.light = true;
    } else if (arg == "--chinese") {
      shot.chinese = true;
    } else if (arg == "--smallest") {
      shot.smallest = true;
    } else if (arg == "--trace") {
      shot.trace = true;
    } else if (arg == "--badge" && i + 1 < argc) {
      shot.badges.emplace_back(argv[++i]);
    } else if (arg == "--jump-status" && i + 1 < argc) {
      shot.jump_status = std::atoi(argv[++i]);
    } else if (arg == "--screenshot" && i + 1 < argc) {
      shot.screenshot = argv[++i];
    } else {
      const bool takes_value = arg == "--lab" || arg == "--capture" || arg == "--rows" || arg == "--dropped" ||
                               arg == "--row" || arg == "--badge" || arg == "--jump-status" || arg == "--screenshot";
      usage_error(argv[0], kUsage, takes_value ? arg + " takes a value" : unexpected_argument(arg));
    }
  }
  if (shot.screenshot.empty()) usage_error(argv[0], kUsage, "missing --screenshot");
  if (!shot.lab && !shot.capture && !shot.synthetic_rows && !shot.dropped && !shot.drop_span)
    usage_error(argv[0], kUsage, "missing the session: --lab, --capture, --rows, --dropped or --drop-span");
  if (shot.synthetic_rows && *shot.synthetic_rows == 0) usage_error(argv[0], kUsage, "--rows takes a count above 0");
  if (shot.capture && !std::filesystem::exists(*shot.capture)) {
    std::printf("SKIP: %s is absent\n", shot.capture->c_str());
    return 77;
  }

  if (shot.dropped) {
    shot.dropped_file = std::filesystem::temp_directory_path() /
                        ("quillon-dropped-" + std::to_string(::getpid()) + ".pcapng");
  }

  NativeOptions options = build_native_options(kProductIdentifier, kProductDisplayName);
  options.persist_window_state = false;
  if (shot.smallest) {
    options.inner_width = options.min_inner_width;
    options.inner_height = options.min_inner_height;
  }
  shot.window_width = options.inner_width;
  options.after_render = [&shot](int w, int h, std::uint64_t frame) {
    if (shot.taken || frame < (shot.trace ? kTraceFramesBeforeShot : kFramesBeforeShot) || !shot.error.empty()) return;
    if (shot.dropped && !shot.loaded) return;
    shot.taken = true;
    const std::vector<std::uint8_t> rgba = read_gl_pixels(w, h);
    if (auto st = write_png_file(shot.screenshot, w, h, rgba); !st) {
      std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
      return;
    }
    std::printf("screenshot: %s (%dx%d)\n", shot.screenshot.c_str(), w, h);
    shot.passed = shot.trace ? check_trace_pixels(shot, rgba, w, h) : check_pixels(shot, rgba, w, h);
    if (shot.whole_cells) {
      const std::size_t rows = shot.synthetic_rows.value_or(0);
      shot.passed = (shot.errors_only ? check_filtered_count(shot, rows) : check_whole_cells(shot, rows)) && shot.passed;
    }
    if (shot.dropped) shot.passed = check_dropped(shot, rgba, w, h) && shot.passed;
  };
  Status run = run_shell(kProductDisplayName, options, [&shot](const ShellContext& shell) {
    return std::unique_ptr<ShellApp>(std::make_unique<ShotApp>(shell, shot));
  });
  if (shot.dropped) std::filesystem::remove(shot.dropped_file);
  if (!run) {
    std::fprintf(stderr, "window: %s\n", run.error().c_str());
    return 1;
  }
  if (!shot.error.empty()) {
    std::fprintf(stderr, "start: %s\n", shot.error.c_str());
    return 1;
  }
  if (!shot.taken) {
    std::fprintf(stderr, "no screenshot taken\n");
    return 1;
  }
  return shot.passed ? 0 : 1;
}
