#pragma once
// What one window offers the UI layer above it and what the UI layer asks of
// the window, pass by pass. The SDL shell fills it from the real window and
// carries out its requests; the headless test harness fills it by script and
// reads the requests back. Nothing here touches SDL.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform-core/window/input_event.h"
#include "platform-core/window/repaint_signal.h"

struct ImDrawList;

namespace quillon {

enum class ResizeDirection : uint8_t { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

struct WindowCommand {
  enum class Kind : uint8_t {
    Close,
    Minimize,      // value: true minimises
    SetMaximized,  // value: maximise (true) or restore (false)
  };
  Kind kind = Kind::Close;
  bool value = false;

  static WindowCommand close() { return {Kind::Close, false}; }
  static WindowCommand minimize(bool value) { return {Kind::Minimize, value}; }
  static WindowCommand set_maximized(bool value) { return {Kind::SetMaximized, value}; }
  bool operator==(const WindowCommand&) const = default;
};

// Moving and resizing an undecorated window must start from the press itself
// (Wayland only allows it then), so they are not commands sent after the
// fact: each pass declares where a primary press would start a move or a
// resize, and the window system asks the shell's SDL hit test at the moment of
// the press.
struct WindowHitZone {
  enum class Kind : uint8_t { Move, Resize };
  Kind kind = Kind::Move;
  ResizeDirection direction = ResizeDirection::North;
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;  // points, window coordinates
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  bool operator==(const WindowHitZone&) const = default;
};

enum class CursorShape : uint8_t {
  Default,
  PointingHand,
  Text,
  Move,
  NotAllowed,
  Wait,
  Crosshair,
  ResizeHorizontal,  // east-west
  ResizeVertical,    // north-south
  ResizeNwSe,
  ResizeNeSw,
  Hidden,
};

// What the window knows about itself; an absent flag is unknown.
struct WindowFlags {
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> focused;
};

// The desktop's light or dark preference.
enum class ThemePreference : uint8_t { Unknown, Dark, Light };

// Input of one pass. The first pass of a frame carries the frame's events; a
// pass run again after a discard carries none.
struct PassInput {
  std::vector<InputEvent> events;
  float width = 0.0f;   // content area in points
  float height = 0.0f;
  float pixels_per_point = 1.0f;
  double time = 0.0;    // seconds since the window opened
  float dt = 1.0f / 60.0f;
  Modifiers modifiers;  // held at the end of the events
  WindowFlags window;
  std::vector<std::string> hovered_files;
  std::vector<std::string> dropped_files;
};

struct ImeOutput {
  // Caret rectangle of the focused text field, in points.
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// Requests of one pass, carried out after the frame; a discarded pass's
// requests are dropped.
struct PassOutput {
  std::vector<WindowCommand> commands;
  std::vector<WindowHitZone> hit_zones;  // later zones win where they overlap
  CursorShape cursor = CursorShape::Default;
  std::optional<std::string> copied_text;
  std::vector<std::string> open_urls;
  std::optional<ImeOutput> ime;  // present while a text field wants text input
};

class WindowPort {
 public:
  WindowPort();

  // --- set by the frame runner ---
  void begin_frame(PassInput input, int max_passes);
  // Prepares the next pass of the same frame after a discard: no new events.
  void begin_rerun();
  const PassInput& input() const { return input_; }
  int pass_index() const { return pass_index_; }
  int max_passes() const { return max_passes_; }
  // Passes run since the window opened, this one included.
  uint64_t pass_number() const { return pass_number_; }

  // --- discard and re-run ---
  // Asks that this pass be thrown away and run again within the frame.
  void request_discard(std::string reason);
  bool discard_requested() const { return discard_requested_; }
  // The request is honoured only while the frame has passes left.
  bool will_discard() const { return discard_requested_ && pass_index_ + 1 < max_passes_; }
  const std::vector<std::string>& discard_reasons() const { return discard_reasons_; }

  // --- requests carried out after the frame ---
  void send_command(const WindowCommand& command) { output_.commands.push_back(command); }
  void add_hit_zone(const WindowHitZone& zone) { output_.hit_zones.push_back(zone); }
  void set_cursor(CursorShape shape) { output_.cursor = shape; }
  void copy_text(std::string text) { output_.copied_text = std::move(text); }
  void open_url(std::string url) { output_.open_urls.push_back(std::move(url)); }
  void set_ime(std::optional<ImeOutput> ime) { output_.ime = ime; }
  PassOutput& output() { return output_; }
  const PassOutput& output() const { return output_; }

  // --- clipboard (read on demand) ---
  void set_clipboard_reader(std::function<std::string()> reader) { clipboard_reader_ = std::move(reader); }
  std::string clipboard_text() const { return clipboard_reader_ ? clipboard_reader_() : std::string(); }

  // --- repaint requests, usable from any thread through the shared signal ---
  const std::shared_ptr<RepaintSignal>& repaint_signal() const { return repaint_; }
  void request_repaint() { repaint_->request_repaint(); }
  void request_repaint_after(double seconds) { repaint_->request_repaint_after(seconds); }

  // --- desktop preference, updated by a watcher thread ---
  ThemePreference theme_preference() const { return theme_preference_.load(std::memory_order_relaxed); }
  void set_theme_preference(ThemePreference p) { theme_preference_.store(p, std::memory_order_relaxed); }

  // --- what the UI layer painted this pass, bottom layer first ---
  void set_draw_lists(std::vector<ImDrawList*> lists) { draw_lists_ = std::move(lists); }
  const std::vector<ImDrawList*>& draw_lists() const { return draw_lists_; }

 private:
  PassInput input_;
  PassOutput output_;
  int pass_index_ = 0;
  int max_passes_ = 2;
  uint64_t pass_number_ = 0;
  bool discard_requested_ = false;
  std::vector<std::string> discard_reasons_;
  std::function<std::string()> clipboard_reader_;
  std::shared_ptr<RepaintSignal> repaint_;
  std::atomic<ThemePreference> theme_preference_{ThemePreference::Unknown};
  std::vector<ImDrawList*> draw_lists_;
};

}  // namespace quillon
