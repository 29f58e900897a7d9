#pragma once
// A headless window for tests: a Dear ImGui context without a window or GPU
// (display size set, default font atlas built, explicit frame time), scripted
// input, and what each frame produced (shapes, widget information, window
// requests, repaint and discard requests). Usable from any library's tests.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvik-core/host/ui.h"
#include "platform-core/window/frame_runner.h"

struct ImGuiContext;

namespace orvik::testing {

struct HarnessOptions {
  Vec2 size{800.0f, 600.0f};
  float dt = 1.0f / 60.0f;
  int max_passes = 2;
};

// What one frame produced; shapes and widgets are those of the kept pass.
struct FrameCapture {
  int passes = 0;
  std::vector<std::string> discard_reasons;
  std::vector<LoggedShape> shapes;
  std::vector<WidgetInfo> widgets;
  quillon::PassOutput output;           // window commands, hit zones, cursor, clipboard, IME
  bool repaint_requested = false;       // some repaint was asked for during the frame
  std::optional<double> repaint_after;  // seconds from the end of the frame until it is due
  int draw_lists = 0;                   // draw lists handed to the renderer
  int draw_vertices = 0;
};

using DrawFn = std::function<void(Ui&)>;

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  Context& ctx() { return *ctx_; }
  quillon::WindowPort& port() { return port_; }

  // --- scripted input, delivered with the next frame ---
  void push_event(quillon::InputEvent event);
  void move_pointer(Vec2 pos);
  void press(PointerButton button = PointerButton::Primary);
  void release(PointerButton button = PointerButton::Primary);
  void pointer_gone();
  // A press of `key` now and its release with the frame after.
  void key(Key key, Modifiers modifiers = {});
  void key_press(Key key, Modifiers modifiers = {});
  void key_release(Key key, Modifiers modifiers = {});
  void type_text(std::string text);
  void ime_preedit(std::string text, int cursor = 0);
  void ime_commit(std::string text);
  void drop_file(std::string path) { dropped_.push_back(std::move(path)); }
  void set_window_flags(const quillon::WindowFlags& flags) { window_ = flags; }
  void set_clipboard(std::string text) { clipboard_ = std::move(text); }
  void advance_time(double seconds) { time_ += seconds; }
  Vec2 pointer() const { return pointer_; }

  // --- frames ---
  // What the GUI shell does before each frame: brings ImGui's font atlas up
  // to date with the window's font set (Context::update_font_atlas). Tests
  // call it themselves; until then text uses ImGui's default font.
  bool update_fonts();
  const FrameCapture& frame(const DrawFn& draw);
  // Moves to `pos` (one frame), then presses (one frame) and releases (one frame).
  const FrameCapture& click(Vec2 pos, const DrawFn& draw);
  const FrameCapture& last() const { return last_; }
  // The draw data of the last frame as the renderer would get it.
  const ImDrawData* draw_data() const { return runner_->draw_data(); }
  double time() const { return time_; }

  // The ImGui context of this harness (made current while it exists).
  ImGuiContext* imgui_context() const { return imgui_; }

 private:
  HarnessOptions options_;
  ImGuiContext* imgui_ = nullptr;
  ImGuiContext* previous_imgui_ = nullptr;
  quillon::WindowPort port_;
  std::unique_ptr<quillon::FrameRunner> runner_;
  std::unique_ptr<Context> ctx_;
  std::deque<quillon::InputEvent> pending_;
  std::vector<quillon::InputEvent> next_frame_;
  std::vector<std::string> dropped_;
  quillon::WindowFlags window_;
  std::string clipboard_;
  Modifiers modifiers_;        // as of the last scripted key, for scripted clicks
  Modifiers frame_modifiers_;  // as of the events handed to frames so far
  Vec2 pointer_{-1.0f, -1.0f};
  double time_ = 0.0;
  FrameCapture last_;
};

}  // namespace orvik::testing
