#pragma once
// A headless window drawing the trace workspace against a model and a draft
// the test owns, keeping each frame's actions as the frame step does, and a
// small session of paired URBs to draw.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "domain/session/session_model.h"
#include "domain/testing/urb_script.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/fonts.h"
#include "ui/testing/frame_clicks.h"
#include "ui/trace_workspace.h"

namespace quillon::testing {

// Paired traffic: enumeration, a stalled bulk OUT, HID-like interrupt
// reports carrying 01 06, and a bulk IN still pending at the end.
inline UrbScript small_trace() {
  UrbScript s;
  std::int64_t t = 0;
  int urb = 1;
  auto pair = [&](UsbTransferType type, std::uint8_t ep, std::int32_t status, std::vector<std::uint8_t> bytes) {
    const std::string id = "ffff" + std::to_string(urb++);
    const bool in = (ep & 0x80) != 0;
    s.submit(id, t, type, ep, in ? std::vector<std::uint8_t>{} : bytes);
    t += 250;
    PreviewedTransfer& done = s.complete(id, t, type, ep, status, in ? bytes : std::vector<std::uint8_t>{});
    if (!in && status == 0) done.transfer.actualLength = bytes.size();  // a write's completion says what went
    t += 750;
  };
  pair(UsbTransferType::Control, 0x80, 0, {0x12, 0x01, 0x00, 0x02});
  pair(UsbTransferType::Bulk, 0x02, -32, {0xde, 0xad});
  for (int i = 0; i < 4; ++i) pair(UsbTransferType::Interrupt, 0x81, 0, {0x01, 0x06, static_cast<std::uint8_t>(i)});
  pair(UsbTransferType::Bulk, 0x02, 0, {0x41, 0x54, 0x0d});
  s.submit("ffff99", t, UsbTransferType::Bulk, 0x83);
  return s;
}

// The model after loading `script` as a file would be.
inline SessionModel model_of(const UrbScript& script) {
  SessionModel model = initial_session_state();
  model.records = script.events;
  model.payloads = script.payloads;
  pair_urb_events(model.pairing, model.records, {}, model.rows);
  refresh_analysis(model);
  return model;
}

// Every text painted in the last frame.
inline std::vector<std::string> painted_texts(const orvik::testing::FrameCapture& frame) {
  std::vector<std::string> texts;
  for (const orvik::LoggedShape& s : frame.shapes) {
    if (const auto* text = std::get_if<orvik::TextShape>(&s.shape); text && text->galley) {
      for (const auto& row : text->galley->rows) texts.push_back(row.text);
    }
  }
  return texts;
}

inline bool painted(const orvik::testing::FrameCapture& frame, std::string_view text) {
  for (const std::string& t : painted_texts(frame)) {
    if (t == text) return true;
  }
  return false;
}

class TraceFixture {
 public:
  explicit TraceFixture(orvik::Vec2 size = {1380.0f, 760.0f}) : harness_(orvik::testing::HarnessOptions{size}) {
    orvik::register_kit_fonts(harness_.ctx());
    harness_.update_fonts();
  }

  orvik::testing::Harness& h() { return harness_; }
  const orvik::testing::FrameCapture& last() const { return harness_.last(); }

  const orvik::testing::FrameCapture& frame() {
    actions.clear();
    harness_.update_fonts();
    return harness_.frame([&](orvik::Ui& root) {
      const WorkbenchView view{model, "Ready", "", {}, std::nullopt};
      UiActions pushed;
      draw_trace_workspace(root, view, draft, pushed);
      if (root.ctx().pass_index() == 0 || actions.empty()) actions = std::move(pushed);
    });
  }
  const orvik::testing::FrameCapture& click(orvik::Vec2 at) {
    return click_keeping_actions(harness_, at, actions, [this] { frame(); });
  }
  std::optional<orvik::Rect> widget(const std::string& label) const {
    const orvik::WidgetInfo* w = find_widget(harness_.last(), label);
    return w ? std::optional(w->rect) : std::nullopt;
  }
  std::size_t widget_count(const std::string& label) const { return count_widgets(harness_.last(), label); }
  bool click_widget(const std::string& label) {
    const auto r = widget(label);
    if (!r) return false;
    click(r->center());
    return true;
  }

  SessionModel model = initial_session_state();
  UiState draft;
  UiActions actions;

 private:
  orvik::testing::Harness harness_;
};

}  // namespace quillon::testing
