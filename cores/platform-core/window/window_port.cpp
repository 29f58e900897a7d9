/*
 * Resets the per-pass state: begin_frame starts a frame with fresh input, and begin_rerun readies
 * another pass of it after a discard.
 */
#include "platform-core/window/window_port.h"

namespace quillon {

WindowPort::WindowPort() : repaint_(std::make_shared<RepaintSignal>()) {}

void WindowPort::begin_frame(PassInput input, int max_passes) {
  input_ = std::move(input);
  output_ = PassOutput{};
  pass_index_ = 0;
  // A limit of zero or less still allows one pass.
  max_passes_ = max_passes < 1 ? 1 : max_passes;
  ++pass_number_;
  discard_requested_ = false;
  discard_reasons_.clear();
  draw_lists_.clear();
}

void WindowPort::begin_rerun() {
  // Same window, same moment, nothing new happened.
  input_.events.clear();
  input_.hovered_files.clear();
  input_.dropped_files.clear();
  input_.dt = 0.0f;
  output_ = PassOutput{};
  ++pass_index_;
  ++pass_number_;
  // The reasons are kept, so they add up across the frame's passes.
  discard_requested_ = false;
  draw_lists_.clear();
}

void WindowPort::request_discard(std::string reason) {
  discard_requested_ = true;
  discard_reasons_.push_back(std::move(reason));
}

}  // namespace quillon
