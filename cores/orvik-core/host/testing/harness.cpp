/*
 * Runs draw functions through a Context frame by frame without a window and captures what each
 * frame produced. Scripted calls only queue input; frame() hands it to the frame runner, whose
 * passes draw through the context, then copies the results into last_. Frame time is simulated,
 * whereas repaint delays are measured on the real steady clock.
 */
#include "orvik-core/host/testing/harness.h"

#include <imgui.h>

#include <chrono>

#include "platform-core/window/imgui_input.h"

namespace orvik::testing {

Harness::Harness(HarnessOptions options) : options_(options) {
  previous_imgui_ = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  // CreateContext leaves an already current context selected, so the new one is chosen before
  // GetIO configures it.
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  quillon::configure_imgui_io(io);
  io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Called because it builds the atlas, which ImGui needs before a frame; the pixels go unused and
  // id 1 names no real texture.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  io.DisplaySize = ImVec2(options_.size.x, options_.size.y);
  io.ClipboardUserData = this;
  io.GetClipboardTextFn = [](void* self) { return static_cast<Harness*>(self)->clipboard_.c_str(); };
  io.SetClipboardTextFn = [](void* self, const char* text) { static_cast<Harness*>(self)->clipboard_ = text; };
  port_.set_clipboard_reader([this] { return clipboard_; });
  window_.maximized = false;
  window_.fullscreen = false;
  window_.focused = true;
  runner_ = std::make_unique<quillon::FrameRunner>(port_, options_.max_passes);
  ctx_ = std::make_unique<Context>(port_);
  ctx_->set_shape_log_enabled(true);
}

Harness::~Harness() {
  ImGui::SetCurrentContext(imgui_);
  // Both go while their ImGui context is alive and current; left to member destruction, they would
  // outlive it.
  ctx_.reset();
  runner_.reset();
  ImGui::DestroyContext(imgui_);
  ImGui::SetCurrentContext(previous_imgui_ != imgui_ ? previous_imgui_ : nullptr);
}

bool Harness::update_fonts() {
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  if (!ctx_->update_font_atlas(*io.Fonts)) return false;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  return true;
}

void Harness::push_event(quillon::InputEvent event) {
  if (event.kind == quillon::InputEvent::Kind::Key) modifiers_ = event.modifiers;
  pending_.push_back(std::move(event));
}

void Harness::move_pointer(Vec2 pos) {
  // Taken over at once, so a press queued before the next frame already uses the new position.
  pointer_ = pos;
  push_event(quillon::InputEvent::pointer_moved(pos.x, pos.y));
}

void Harness::press(PointerButton button) {
  push_event(quillon::InputEvent::pointer_button(pointer_.x, pointer_.y, button, true, modifiers_));
}

void Harness::release(PointerButton button) {
  push_event(quillon::InputEvent::pointer_button(pointer_.x, pointer_.y, button, false, modifiers_));
}

void Harness::pointer_gone() { push_event(quillon::InputEvent::pointer_gone()); }

void Harness::key_press(Key key, Modifiers modifiers) {
  push_event(quillon::InputEvent::key_event(key, true, modifiers));
}

void Harness::key_release(Key key, Modifiers modifiers) {
  push_event(quillon::InputEvent::key_event(key, false, modifiers));
}

void Harness::key(Key key, Modifiers modifiers) {
  key_press(key, modifiers);
  // Held back until frame() has run its passes, so one whole frame sees the key down.
  next_frame_.push_back(quillon::InputEvent::key_event(key, false, Modifiers{}));
}

void Harness::type_text(std::string text) { push_event(quillon::InputEvent::text_event(std::move(text))); }

void Harness::ime_preedit(std::string text, int cursor) {
  push_event(quillon::InputEvent::ime_preedit(std::move(text), cursor));
}

void Harness::ime_commit(std::string text) { push_event(quillon::InputEvent::ime_commit(std::move(text))); }

const FrameCapture& Harness::frame(const DrawFn& draw) {
  ImGui::SetCurrentContext(imgui_);
  time_ += options_.dt;
  quillon::PassInput in;
  // Has to precede the read of frame_modifiers_ below, which this call brings up to the events
  // being delivered.
  in.events = quillon::take_frame_events(pending_, frame_modifiers_);
  in.width = options_.size.x;
  in.height = options_.size.y;
  in.time = time_;
  in.dt = options_.dt;
  in.modifiers = frame_modifiers_;
  in.window = window_;
  in.dropped_files = std::move(dropped_);
  dropped_.clear();

  auto signal = port_.repaint_signal();
  // Clears repaints already scheduled, so the deadline read after the run comes from this frame.
  signal->take_due(std::chrono::steady_clock::time_point::max());
  // The callback runs once per pass, so draw may run more than once in a frame and its side
  // effects repeat.
  const quillon::FrameReport report = runner_->run(std::move(in), [&] { ctx_->run_pass(draw); });

  last_ = FrameCapture{};
  last_.passes = report.passes;
  last_.discard_reasons = report.discard_reasons;
  last_.shapes = ctx_->shape_log();
  last_.widgets = ctx_->previous_widget_infos();
  last_.output = report.output;
  if (auto deadline = signal->deadline()) {
    last_.repaint_requested = true;
    // A deadline already past gives 0; one 250 ms ahead gives about 0.25.
    last_.repaint_after =
        std::max(0.0, std::chrono::duration<double>(*deadline - std::chrono::steady_clock::now()).count());
  }
  const ImDrawData* dd = runner_->draw_data();
  last_.draw_lists = dd->CmdListsCount;
  last_.draw_vertices = dd->TotalVtxCount;

  // Events queued for "the frame after" become due now.
  for (auto& e : next_frame_) pending_.push_back(std::move(e));
  next_frame_.clear();
  return last_;
}

// Three frames let widgets see hover, press and release separately, advancing time by 0.05 s at
// the default step; the capture returned is the release frame's, the earlier two being
// overwritten.
const FrameCapture& Harness::click(Vec2 pos, const DrawFn& draw) {
  move_pointer(pos);
  frame(draw);
  press();
  frame(draw);
  release();
  return frame(draw);
}

}  // namespace orvik::testing
