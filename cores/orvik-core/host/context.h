#pragma once
// The per-window state of the UI layer: passes, input, keyboard focus,
// interaction, layers and areas, popups, memory, painting and what the window
// is asked to do. One Context per window; GUI thread only (other threads use
// the repaint signal).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvik-core/host/color.h"
#include "orvik-core/host/geometry.h"
#include "orvik-core/host/id.h"
#include "orvik-core/host/input.h"
#include "orvik-core/host/layer.h"
#include "orvik-core/host/memory.h"
#include "orvik-core/host/painter.h"
#include "orvik-core/host/response.h"
#include "orvik-core/host/sense.h"
#include "orvik-core/host/style.h"
#include "orvik-core/host/tessellate.h"
#include "orvik-core/host/text_layout.h"
#include "orvik-core/host/widget_info.h"
#include "platform-core/window/window_port.h"

struct ImDrawList;
struct ImFontAtlas;
struct ImGuiContext;
struct ImGuiInputTextState;

namespace orvik {

class Ui;
using quillon::RepaintSignal;
using quillon::WindowPort;

// Keys a focused widget keeps for itself instead of letting them move focus.
struct EventFilter {
  bool tab = false;
  bool horizontal_arrows = false;
  bool vertical_arrows = false;
  bool operator==(const EventFilter&) const = default;
};

enum class FocusDirection : uint8_t { None, Next, Previous, Up, Down, Left, Right };

// A shape as recorded in the shape log: where it was drawn and how.
struct LoggedShape {
  LayerId layer;
  Rect clip;
  Shape shape;
};

// Which light or dark style is in force.
enum class ThemeChoice : uint8_t { Dark, Light };

class Context {
 public:
  explicit Context(WindowPort& port);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- passes ---
  // Call between ImGui::NewFrame and the end of the ImGui frame.
  void begin_pass();
  void end_pass();
  // begin_pass, `contents` in the root region (the whole window, background
  // layer), end_pass.
  void run_pass(const std::function<void(Ui&)>& contents);

  WindowPort& port() const { return port_; }
  uint64_t pass_number() const { return port_.pass_number(); }
  int pass_index() const { return port_.pass_index(); }
  int max_passes() const { return port_.max_passes(); }
  void request_discard(std::string reason) { port_.request_discard(std::move(reason)); }
  bool will_discard() const { return port_.will_discard(); }
  void request_repaint() { port_.request_repaint(); }
  void request_repaint_after(double seconds) { port_.request_repaint_after(seconds); }
  // For other threads: a handle that can ask this window for a frame.
  std::shared_ptr<RepaintSignal> repaint_signal() const { return port_.repaint_signal(); }

  // --- memory, style, fonts ---
  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }
  StylePtr style() const { return theme_ == ThemeChoice::Dark ? dark_style_ : light_style_; }
  StylePtr dark_style() const { return dark_style_; }
  StylePtr light_style() const { return light_style_; }
  void set_dark_style(StylePtr style) { dark_style_ = std::move(style); }
  void set_light_style(StylePtr style) { light_style_ = std::move(style); }
  // Replaces the style of the theme in force.
  void set_style(StylePtr style);
  ThemeChoice theme() const { return theme_; }
  void set_theme(ThemeChoice theme) { theme_ = theme; }
  Fonts& fonts() { return fonts_; }
  const Fonts& fonts() const { return fonts_; }
  // Between frames: puts the text styles of both styles and whatever text
  // asked for into ImGui's font atlas (Fonts::update_atlas). True when the
  // atlas was rebuilt and its texture must be uploaded again.
  bool update_font_atlas(ImFontAtlas& atlas);

  // --- input of this pass ---
  InputState& input() { return input_; }
  const InputState& input() const { return input_; }

  // --- keyboard focus ---
  Id focused() const { return focus_.focused; }
  Id focused_previous_pass() const { return focus_.previous_pass; }
  bool has_focus(Id id) const { return id && focus_.focused == id; }
  // A text field (an embedded editor) holds the keyboard focus: typing and
  // the navigation keys are its own. A focused row or button is not editing.
  bool text_editing() const { return focus_.focused && imgui_items_.count(focus_.focused) != 0; }
  void request_focus(Id id);
  void surrender_focus(Id id);
  // Keys the focused widget `id` keeps (it then handles Tab or arrows itself).
  void set_focus_lock_filter(Id id, const EventFilter& filter);
  // Drops the focus move the keys of this pass asked for (arrows or Tab).
  void cancel_focus_move() { focus_.direction = FocusDirection::None; }
  FocusDirection focus_direction() const { return focus_.direction; }

  // --- interaction ---
  // The response of `id` at `rect` (in `layer`, clipped to `clip`).
  Response interact(const Rect& clip, Id id, const Rect& rect, Sense sense, LayerId layer, bool enabled);
  // The response `id` had at the end of the previous pass.
  std::optional<Response> read_previous_response(Id id) const;
  // The widget being dragged, if any.
  Id dragged_id() const { return pointer_.dragged; }
  void stop_dragging();

  // --- layers and areas ---
  Rect screen_rect() const { return Rect(Vec2(0.0f, 0.0f), Vec2(port_.input().width, port_.input().height)); }
  // The topmost interactable layer under `pos` in the previous pass (the
  // background layer when no area is there).
  LayerId layer_id_at(Vec2 pos) const;
  void move_to_top(LayerId layer);
  // Draws `child` directly above `parent` (this pass).
  void set_sublayer(LayerId parent, LayerId child);
  // Registers a modal layer for this pass. Input reaches only the topmost
  // modal layer of the previous pass and layers above it.
  void register_modal_layer(LayerId layer);
  bool is_top_modal_layer(LayerId layer) const { return top_modal_ && *top_modal_ == layer; }
  std::optional<LayerId> top_modal_layer() const { return top_modal_; }
  bool allows_interaction(LayerId layer) const;
  // Records a shown area's layer rectangle for hit-testing in the next pass.
  void register_layer_rect(LayerId layer, const Rect& rect, bool interactable);
  // The layers drawn in the last kept pass, bottom first.
  const std::vector<LayerId>& drawn_layers() const { return drawn_layers_; }

  struct AreaState {
    Vec2 pos;
    std::optional<Vec2> size;
    bool interactable = true;
    uint64_t last_shown_pass = 0;
  };
  std::optional<AreaState> area_state(Id id) const;
  void set_area_state(Id id, const AreaState& state) { areas_[id] = state; }
  void forget_area(Id id) { areas_.erase(id); }

  // --- popups: at most one open per window ---
  bool is_popup_open(Id id) const { return open_popup_ && *open_popup_ == id; }
  bool any_popup_open() const { return open_popup_.has_value(); }
  std::optional<Id> open_popup_id() const { return open_popup_; }
  void open_popup(Id id) { open_popup_ = id; }
  void close_popup() { open_popup_.reset(); }
  void close_popup(Id id) {
    if (is_popup_open(id)) open_popup_.reset();
  }
  void toggle_popup(Id id);

  // Which submenu of a menu is open, kept per menu under menu id + "menu_state".
  // Reads as none when the menu or that submenu was not shown in the previous pass.
  std::optional<Id> menu_open_submenu(Id menu) const;
  void set_menu_open_submenu(Id menu, std::optional<Id> submenu);
  // Records that a menu (or submenu) was shown in this pass.
  void mark_menu_shown(Id menu);

  // --- painting ---
  ShapeIdx add_shape(LayerId layer, const Rect& clip, Shape shape);
  void set_shape(const ShapeIdx& idx, Shape shape);
  Painter layer_painter(LayerId layer) { return Painter(*this, layer, screen_rect()); }
  void set_shape_log_enabled(bool enabled) { shape_log_enabled_ = enabled; }
  // Shapes of the last kept pass in drawing order (when enabled).
  const std::vector<LoggedShape>& shape_log() const { return shape_log_; }

  // --- widget information ---
  void report_widget(WidgetInfo info) { widget_infos_.push_back(std::move(info)); }
  const std::vector<WidgetInfo>& widget_infos() const { return widget_infos_; }
  // Of the last kept pass.
  const std::vector<WidgetInfo>& previous_widget_infos() const { return previous_widget_infos_; }

  // --- the window ---
  const quillon::WindowFlags& window_flags() const { return port_.input().window; }
  void send_window_command(const quillon::WindowCommand& c) { port_.send_command(c); }
  // Where a primary press starts moving the window (title bars).
  void add_window_drag_area(const Rect& rect);
  // Where a primary press starts resizing the window in `direction`.
  void add_window_resize_area(const Rect& rect, quillon::ResizeDirection direction);
  void set_cursor(quillon::CursorShape shape) { port_.set_cursor(shape); }
  void copy_text(std::string text) { port_.copy_text(std::move(text)); }
  std::string clipboard_text() const { return port_.clipboard_text(); }
  void open_url(std::string url) { port_.open_url(std::move(url)); }
  quillon::ThemePreference desktop_theme_preference() const { return port_.theme_preference(); }
  const std::vector<std::string>& hovered_files() const { return port_.input().hovered_files; }
  const std::vector<std::string>& dropped_files() const { return port_.input().dropped_files; }

  // --- input method ---
  // The caret of the kit's focused text field this pass: the input method's
  // window goes there and the composition is drawn at it.
  void set_ime_caret(const Rect& caret) { ime_caret_ = caret; }
  const std::string& ime_preedit() const { return input_.preedit(); }

  // --- Dear ImGui widgets embedded in regions ---
  // Runs `widget` (raw ImGui calls) at `rect` in `layer`: see Ui::add_imgui.
  Response run_imgui_widget(const Rect& clip, LayerId layer, Id id, const Rect& rect, bool enabled, float opacity,
                            const std::function<void()>& widget);

 private:
  struct WidgetRecord {
    Id id;
    LayerId layer;
    Rect interact_rect;
    Sense sense;
  };
  struct Hits {
    LayerId layer;
    Id click;
    Id drag;
    bool any_interactive = false;
    bool click_on_top = false;  // `click` lies above `drag` (a button on a region that drags)
  };
  struct PointerState {
    std::optional<Vec2> press_origin;
    Id press_click_target;
    Id press_drag_target;
    bool moved_too_much = false;
    Id pressed_on;  // target of the primary press while the button is down
    Id dragged;
    Id drag_started;
    Id drag_stopped;
    // Secondary and middle buttons: target at press.
    Id secondary_target;
    Id middle_target;
    struct Click {
      Id id;
      Vec2 pos;
      PointerButton button = PointerButton::Primary;
      int count = 1;
    };
    std::vector<Click> clicks;        // this pass, on widgets
    std::vector<Vec2> any_clicks;     // this pass, anywhere, any button
    std::optional<Vec2> secondary_origin;
    std::optional<Vec2> middle_origin;
    std::optional<Click> last_primary_click;
    double last_primary_click_time = -1e9;
  };
  struct FocusState {
    Id focused;
    Id previous_pass;
    EventFilter filter;
    FocusDirection direction = FocusDirection::None;
    bool requested_this_pass = false;
    bool seen_this_pass = false;
    struct Candidate {
      Id id;
      LayerId layer;
      Rect rect;
    };
    std::vector<Candidate> candidates;
    std::vector<Candidate> previous_candidates;
  };
  struct LayerRect {
    Rect rect;
    bool interactable = true;
  };
  struct MenuState {
    std::optional<Id> open_submenu;
    uint64_t last_shown_pass = 0;
  };

  Hits hit_test(Vec2 pos) const;
  void process_pointer_events();
  void decide_focus_move();
  void apply_focus_move();
  bool keyboard_activation_pending() const;
  std::vector<LayerId> layer_draw_order() const;
  void emit_draw_lists();
  void paint_ime_preedit();
  bool prev_layer_at_or_above_modal(LayerId layer) const;
  void request_editor_glyphs(const ImGuiInputTextState& editor);
  int order_index(LayerId layer) const;

  WindowPort& port_;
  Memory memory_;
  StylePtr dark_style_;
  StylePtr light_style_;
  ThemeChoice theme_ = ThemeChoice::Dark;
  Fonts fonts_;
  InputState input_;
  PointerState pointer_;
  FocusState focus_;
  Hits hits_;

  std::vector<WidgetRecord> widgets_;
  std::vector<WidgetRecord> previous_widgets_;
  std::unordered_map<Id, size_t> previous_widget_index_;
  std::unordered_map<Id, Response> responses_;
  std::unordered_map<Id, Response> previous_responses_;

  std::vector<LayerId> order_;  // stacking order within each class, bottom first
  std::unordered_map<LayerId, LayerRect> layer_rects_;
  std::unordered_map<LayerId, LayerRect> previous_layer_rects_;
  std::vector<std::pair<LayerId, LayerId>> sublayers_;
  std::optional<LayerId> top_modal_;          // from the previous pass
  std::optional<LayerId> top_modal_current_;  // being registered this pass
  std::unordered_map<Id, AreaState> areas_;
  std::optional<Id> open_popup_;

  std::unordered_map<LayerId, std::vector<ClippedShape>> shapes_;
  std::vector<LayerId> drawn_layers_;
  std::vector<std::unique_ptr<ImDrawList>> draw_lists_;
  bool shape_log_enabled_ = false;
  std::vector<LoggedShape> shape_log_;
  std::vector<WidgetInfo> widget_infos_;
  std::vector<WidgetInfo> previous_widget_infos_;

  std::optional<Rect> ime_caret_;
  double last_pointer_move_time_ = 0.0;
  bool in_pass_ = false;

  // Embedded ImGui widgets.
  std::unordered_map<Id, uint32_t> imgui_items_;  // our id -> ImGui item id
  std::unordered_map<Id, uint64_t> imgui_focus_requests_;  // pass of the last focus hand-over
  std::unique_ptr<ImDrawList> imgui_capture_;
  ImGuiContext* imgui_context_ = nullptr;

  friend struct Response;
};

}  // namespace orvik
