#include "platform-core/window/frame_runner.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "platform-core/window/imgui_input.h"

namespace quillon {

FrameReport FrameRunner::run(PassInput input, const std::function<void()>& pass) {
  FrameReport report;
  ImGuiIO& io = ImGui::GetIO();
  port_.begin_frame(std::move(input), max_passes_);
  for (;;) {
    apply_pass_input(io, port_.input());
    ImGui::NewFrame();
    if (pass) pass();
    ++report.passes;
    if (port_.will_discard()) {
      // Nothing of this pass is shown or carried out.
      ImGui::EndFrame();
      port_.begin_rerun();
      continue;
    }
    break;
  }
  report.imgui_wants_text_input = io.WantTextInput;
  report.imgui_cursor = ImGui::GetMouseCursor();
  ImGui::Render();
  compose(ImGui::GetDrawData());
  report.discard_reasons = port_.discard_reasons();
  report.output = port_.output();
  return report;
}

void FrameRunner::compose(const ImDrawData* imgui_data) {
  lists_.clear();
  for (ImDrawList* list : port_.draw_lists()) {
    if (list != nullptr && list->CmdBuffer.Size > 0 && list->IdxBuffer.Size > 0) lists_.push_back(list);
  }
  if (imgui_data != nullptr && imgui_data->Valid) {
    // ImGui's own windows (anything not painted through our layer) go on top.
    for (int i = 0; i < imgui_data->CmdListsCount; ++i) {
      ImDrawList* list = imgui_data->CmdLists[i];
      if (list != nullptr && list->IdxBuffer.Size > 0) lists_.push_back(list);
    }
  }
  draw_data_.Clear();
  draw_data_.Valid = true;
  draw_data_.CmdLists = lists_.empty() ? nullptr : lists_.data();
  draw_data_.CmdListsCount = static_cast<int>(lists_.size());
  draw_data_.TotalIdxCount = 0;
  draw_data_.TotalVtxCount = 0;
  for (ImDrawList* list : lists_) {
    draw_data_.TotalIdxCount += list->IdxBuffer.Size;
    draw_data_.TotalVtxCount += list->VtxBuffer.Size;
  }
  const ImGuiIO& io = ImGui::GetIO();
  draw_data_.DisplayPos = ImVec2(0.0f, 0.0f);
  draw_data_.DisplaySize = io.DisplaySize;
  draw_data_.FramebufferScale = io.DisplayFramebufferScale;
}

namespace {

// The modifiers an event says are held from it on; none for events that do
// not carry them. Keys released while the window had no focus never arrive.
std::optional<Modifiers> modifiers_from(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::Key:
    case InputEvent::Kind::PointerButton:
    case InputEvent::Kind::Wheel:
      return e.modifiers;
    case InputEvent::Kind::WindowFocus:
      if (!e.focused) return Modifiers{};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<InputEvent> take_frame_events(std::deque<InputEvent>& pending, Modifiers& held) {
  std::vector<InputEvent> batch;
  // State changes already taken for this frame, per key and per button.
  std::unordered_map<int, bool> keys;
  bool button_changed = false;
  // The modifiers of a sampled key pressed in this frame.
  std::optional<Modifiers> pressed_with;
  while (!pending.empty()) {
    const InputEvent& e = pending.front();
    const std::optional<Modifiers> modifiers = modifiers_from(e);
    if (pressed_with && modifiers && *modifiers != *pressed_with) break;
    if (e.kind == InputEvent::Kind::Key && e.native_code > 0 && !e.repeat &&
        imgui_samples_key(e.native_code, e.modifiers.any_command_or_ctrl())) {
      auto it = keys.find(e.native_code);
      if (it != keys.end() && it->second != e.pressed) break;
      keys[e.native_code] = e.pressed;
      if (e.pressed) pressed_with = e.modifiers;
    } else if (e.kind == InputEvent::Kind::PointerButton) {
      // One button change per frame, and the pointer stays where it was
      // pressed or released until the next frame.
      if (button_changed) break;
      button_changed = true;
    } else if (e.kind == InputEvent::Kind::PointerMoved || e.kind == InputEvent::Kind::PointerGone) {
      if (button_changed) break;
    }
    if (modifiers) held = *modifiers;
    batch.push_back(pending.front());
    pending.pop_front();
  }
  return batch;
}

}  // namespace quillon
