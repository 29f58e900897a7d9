#pragma once
// Runs one frame of the window as one or more passes of Dear ImGui. A pass
// may ask to be discarded: its ImGui frame then ends without rendering, its
// requests are dropped and it runs once more with no new input. The kept pass
// is rendered; its draw data combines what our UI layer painted, bottom layer
// first, with whatever ImGui drew in windows of its own.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "platform-core/window/window_port.h"

namespace quillon {

struct FrameReport {
  int passes = 0;                            // passes run, the kept one included
  std::vector<std::string> discard_reasons;  // of every pass of the frame
  PassOutput output;                         // requests of the kept pass
  bool imgui_wants_text_input = false;
  int imgui_cursor = 0;                      // ImGuiMouseCursor of the kept pass
};

class FrameRunner {
 public:
  explicit FrameRunner(WindowPort& port, int max_passes = 2) : port_(port), max_passes_(max_passes) {}

  // `pass` runs between ImGui::NewFrame and the end of the ImGui frame.
  FrameReport run(PassInput input, const std::function<void()>& pass);

  // Draw data of the last kept pass; valid until the next run.
  ImDrawData* draw_data() { return &draw_data_; }

 private:
  void compose(const ImDrawData* imgui_data);

  WindowPort& port_;
  int max_passes_;
  ImDrawData draw_data_;
  std::vector<ImDrawList*> lists_;
};

// Takes the events of the next frame from the front of `pending`. Dear ImGui
// only samples key and button state once per frame, so a press and a release
// of a key whose state it reads (imgui_samples_key; or a release and a new
// press) are spread over consecutive frames instead of cancelling out; every
// other key goes through at once (its text is what counts), so typed text
// arrives whole in one frame. Pointer buttons trickle: at most one
// button change per frame, with the pointer motion that follows it left for
// the next frame, so every click is seen where it happened.
// `held` is the modifier state after the events taken before; it becomes the
// state after this frame's events, which is what the frame reports as held.
// Dear ImGui reads modifiers once per frame too, so once a key it samples has
// been pressed, a change of modifiers waits for the next frame: a chord made
// and let go within one slow frame (Ctrl+A, Shift+Home) is seen as made.
std::vector<InputEvent> take_frame_events(std::deque<InputEvent>& pending, Modifiers& held);

}  // namespace quillon
