/*
 * Runs an immediate-mode interface in passes and embeds Dear ImGui widgets in it. begin_pass tests
 * the new input against the widgets and layers recorded in the pass before, the contents then call
 * interact and add_shape, and end_pass moves the focus, emits the shapes and turns this pass's
 * records into the previous ones. Hit tests and modal blocking therefore lag the layout by one
 * pass. Pointer, focus and layer-order state lives on between passes, while clicks, shapes and
 * responses are collected anew in each.
 */
#include "orvik-core/host/context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "orvik-core/host/ui.h"
#include "platform-core/window/imgui_input.h"

namespace orvik {

namespace {

// Also the largest distance between the two clicks of a double click. A distance of exactly 6
// still counts as a click.
constexpr float kClickMoveTolerance = 6.0f;  // points the pointer may move and still click
constexpr double kDoubleClickTime = 0.3;      // seconds between the clicks of a double click

constexpr const char* kSettingsType = "Orvik";
constexpr const char* kSettingsEntry = "Memory";
// All embedded widgets share this window: beginning the same name again within a frame appends to
// it.
constexpr const char* kHostWindow = "##orvik-host";

// The window-state file: the persisted memory as one [Orvik][Memory] entry.
void* settings_read_open(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
  // The returned pointer comes back as `entry` in settings_read_line; null makes the lines of an
  // unknown entry be ignored.
  return std::strcmp(name, kSettingsEntry) == 0 ? handler->UserData : nullptr;
}

void settings_read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  if (entry != nullptr && line != nullptr && *line != '\0') static_cast<Context*>(entry)->memory().read_persisted_line(line);
}

void settings_write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  const std::string lines = static_cast<Context*>(handler->UserData)->memory().write_persisted();
  // With nothing to persist no header is written either, so the file gets no empty entry.
  if (lines.empty()) return;
  out->appendf("[%s][%s]\n", kSettingsType, kSettingsEntry);
  out->append(lines.c_str(), lines.c_str() + lines.size());
  out->append("\n");
}

void settings_clear_all(ImGuiContext*, ImGuiSettingsHandler* handler) {
  static_cast<Context*>(handler->UserData)->memory().clear_persisted();
}

void mark_settings_dirty() {
  // The memory calls this hook on its own account, so it has to cope with there being no current
  // ImGui context.
  if (ImGui::GetCurrentContext() != nullptr) ImGui::MarkIniSettingsDirty();
}

// What a menu remembers between passes, kept in the temporary memory. The pass number lets a
// reader tell a menu still on screen from one that has gone, without anyone having to clear the
// record.
struct MenuRecord {
  std::optional<Id> open_submenu;
  uint64_t last_shown_pass = 0;
};

// A derived id keeps the record apart from other values stored under the menu's own id.
Id menu_state_id(Id menu) { return menu.with("menu_state"); }

Vec2 vec(ImVec2 v) { return {v.x, v.y}; }

}  // namespace

Context::Context(WindowPort& port)
    : port_(port),
      dark_style_(std::make_shared<Style>(Style::dark())),
      light_style_(std::make_shared<Style>(Style::light())) {
  // The ImGui context must be current already at construction: the settings handler and the
  // capture list that run_imgui_widget draws into are set up only then.
  imgui_context_ = ImGui::GetCurrentContext();
  if (imgui_context_ != nullptr) {
    ImGuiSettingsHandler handler;
    handler.TypeName = kSettingsType;
    // ImGui finds the handler of a settings section by this hash, so it must be made from the same
    // string as TypeName.
    handler.TypeHash = ImHashStr(kSettingsType);
    handler.ClearAllFn = settings_clear_all;
    handler.ReadOpenFn = settings_read_open;
    handler.ReadLineFn = settings_read_line;
    handler.WriteAllFn = settings_write_all;
    // ImGui keeps this raw pointer and hands it to the callbacks above, so the object has to stay
    // at its address until the destructor removes the handler.
    handler.UserData = this;
    imgui_context_->SettingsHandlers.push_back(handler);
    imgui_capture_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
  }
  memory_.set_dirty_hook(mark_settings_dirty);
}

Context::~Context() {
  // Uses the context remembered at construction, not the current one, and needs it to be alive
  // still. Without the removal ImGui would call back into a destroyed object when it next saves
  // its settings.
  if (imgui_context_ != nullptr) {
    auto& handlers = imgui_context_->SettingsHandlers;
    for (int i = 0; i < handlers.Size; ++i) {
      if (handlers[i].UserData == this) {
        handlers.erase(handlers.begin() + i);
        break;
      }
    }
  }
}

void Context::set_style(StylePtr style) {
  // Only the style of the theme in use is replaced; the other theme keeps its own.
  if (theme_ == ThemeChoice::Dark) dark_style_ = std::move(style);
  else light_style_ = std::move(style);
}

// ---------------------------------------------------------------- passes ---

void Context::begin_pass() {
  in_pass_ = true;
  // Must come first, since the steps below read positions, time and events from input_.
  input_.begin_pass(port_.input());
  // A pointer that has just appeared counts as moved, so the tooltip delay starts anew.
  if (input_.pointer_moved() || (input_.pointer_pos() && !input_.previous_pointer_pos()))
    last_pointer_move_time_ = input_.time();

  widgets_.clear();
  responses_.clear();
  widget_infos_.clear();
  shapes_.clear();
  layer_rects_.clear();
  sublayers_.clear();
  top_modal_current_.reset();
  ime_caret_.reset();
  // Only the results of a single pass are cleared here. The press, the drag and the last click
  // stay, because they may span many passes.
  pointer_.clicks.clear();
  pointer_.any_clicks.clear();
  pointer_.drag_started = Id();
  pointer_.drag_stopped = Id();
  // Taken before the events of this pass can move the focus; interact compares with it to report
  // gained and lost focus.
  focus_.previous_pass = focus_.focused;
  focus_.candidates.clear();
  focus_.requested_this_pass = false;
  focus_.seen_this_pass = false;

  // A modal that opened above the focused widget takes the keyboard away from it.
  if (focus_.focused) {
    // Layers come from the candidates of the last pass, as this pass has drawn nothing yet.
    // top_modal_ stems from that same pass, so the two fit together.
    for (const auto& c : focus_.previous_candidates) {
      if (c.id == focus_.focused && !allows_interaction(c.layer)) {
        focus_.focused = Id();
        break;
      }
    }
  }

  // This hit test is for the final pointer position and serves hovering. Presses and releases are
  // tested separately at their own positions.
  hits_ = input_.pointer_pos() ? hit_test(*input_.pointer_pos()) : Hits{LayerId::background(), Id(), Id(), false, false};
  process_pointer_events();
  // Follows the pointer events because a press may change the focused widget and reset the filter
  // that decides whether Tab and the arrows move the focus.
  decide_focus_move();
}

void Context::end_pass() {
  // Adds shapes of its own, so it has to run before the draw lists are emitted.
  paint_ime_preedit();
  apply_focus_move();
  // A requested focus is spared for this pass, so a widget can be given the keyboard before it is
  // first drawn. If it does not appear in the next pass either, the focus is dropped there.
  if (focus_.focused && !focus_.seen_this_pass && !focus_.requested_this_pass) {
    // The focused widget was not drawn this pass.
    focus_.focused = Id();
  }
  // A discarded pass draws nothing, but its widgets, layers and responses still become the
  // previous ones below, so the repeated pass can work with the newer layout.
  if (!will_discard()) {
    emit_draw_lists();
    previous_widget_infos_ = widget_infos_;
    // Text asked for characters or sizes the font atlas lacks: the next
    // frame, after the atlas update, draws them.
    if (fonts_.atlas_outdated()) request_repaint();
  } else {
    port_.set_draw_lists({});
  }
  previous_widgets_ = std::move(widgets_);
  widgets_.clear();
  previous_widget_index_.clear();
  // Built from the moved list, after the move. If an id was used twice, the later widget wins.
  for (size_t i = 0; i < previous_widgets_.size(); ++i) previous_widget_index_[previous_widgets_[i].id] = i;
  previous_responses_ = std::move(responses_);
  responses_.clear();
  previous_layer_rects_ = std::move(layer_rects_);
  layer_rects_.clear();
  // A modal registered in this pass starts to block lower layers in the next one.
  top_modal_ = top_modal_current_;
  focus_.previous_candidates = std::move(focus_.candidates);
  focus_.candidates.clear();
  in_pass_ = false;
}

void Context::run_pass(const std::function<void(Ui&)>& contents) {
  begin_pass();
  {
    const Rect screen = screen_rect();
    UiStackInfo info;
    info.kind = UiKind::Generic;
    Ui root(*this, Id::from_text("root"), LayerId::background(), screen, screen, std::move(info));
    // Empty contents still make a complete pass. The inner block ends the life of the root Ui
    // before end_pass runs.
    if (contents) contents(root);
  }
  end_pass();
}

// --------------------------------------------------------- interaction ---

Context::Hits Context::hit_test(Vec2 pos) const {
  // Searches the widgets of the last pass, so a new widget can be hit from its second pass on.
  // Click and drag targets are found separately: a button drawn over a draggable area gives the
  // button as click and the area as drag.
  Hits h;
  h.layer = layer_id_at(pos);
  for (const WidgetRecord& w : previous_widgets_) {
    // The recorded rectangle is already clipped, so parts scrolled out of view cannot be hit.
    if (!(w.layer == h.layer) || !w.interact_rect.contains(pos)) continue;
    // Later widgets lie on top of earlier ones.
    if (w.sense.click) h.click = w.id;
    if (w.sense.drag) h.drag = w.id;
    if (w.sense.interactive()) {
      h.any_interactive = true;
      // Describes the last, and so topmost, interactive widget. A button over a draggable area
      // sets it to true; a draggable widget over a button sets it to false.
      h.click_on_top = !w.sense.drag;
    }
  }
  return h;
}

void Context::process_pointer_events() {
  std::optional<Vec2> p = input_.previous_pointer_pos();
  const double now = input_.time();
  // Asks the candidates of the last pass, since the widgets of this pass have not been declared
  // yet.
  auto focusable = [&](Id id) {
    return std::any_of(focus_.previous_candidates.begin(), focus_.previous_candidates.end(),
                       [&](const FocusState::Candidate& c) { return c.id == id; });
  };
  // Events are replayed in order, so a press and release that both fall into one slow frame still
  // make a click.
  for (const InputEvent& e : input_.events()) {
    switch (e.kind) {
      case InputEvent::Kind::PointerMoved:
        p = Vec2(e.x, e.y);
        // Measured from the press: a move by (5, 3) is 5.8 points and changes nothing, while (6,
        // 3) is 6.7 and starts the drag. Once set, moved_too_much stays until the next primary
        // press, even if the pointer returns.
        if (pointer_.press_origin && (*p - *pointer_.press_origin).length() > kClickMoveTolerance) {
          pointer_.moved_too_much = true;
          if (pointer_.press_drag_target && !pointer_.dragged) {
            pointer_.dragged = pointer_.press_drag_target;
            pointer_.drag_started = pointer_.dragged;
          }
        }
        break;
      case InputEvent::Kind::PointerGone:
        // The press and the drag are kept, so a drag outlasts the pointer leaving the window.
        p.reset();
        break;
      case InputEvent::Kind::PointerButton: {
        p = Vec2(e.x, e.y);
        const Hits h = hit_test(*p);
        // Double clicks are timed by the events' own times where the window
        // knows them: a slow frame between two clicks does not part them.
        const double when = e.time >= 0.0 ? e.time : now;
        if (e.pressed) {
          if (e.button == PointerButton::Primary) {
            pointer_.press_origin = p;
            pointer_.moved_too_much = false;
            pointer_.press_click_target = h.click;
            // A press on a widget that only clicks is its own, wherever the
            // widget lies: a region beneath it that drags (a dialog's own
            // area, a title bar) does not take the press away as a drag.
            pointer_.press_drag_target = h.click_on_top ? Id() : h.drag;
            // Unlike press_drag_target this names whatever was hit, the click target first; focus
            // and the pressed look follow it.
            pointer_.pressed_on = h.click ? h.click : h.drag;
            // A press gives the keyboard to the focusable widget under it,
            // and takes it from the focused one when it lands elsewhere.
            const Id target = pointer_.pressed_on;
            if (target && focusable(target)) {
              if (focus_.focused != target) {
                focus_.focused = target;
                // The filter belongs to the widget that had the keyboard, so a newly focused one
                // starts with the default until it sets its own.
                focus_.filter = EventFilter{};
              }
            } else if (focus_.focused && target != focus_.focused) {
              focus_.focused = Id();
            }
          } else if (e.button == PointerButton::Secondary) {
            // Secondary and middle keep their own target and origin, so holding several buttons
            // does not mix up their presses.
            pointer_.secondary_target = h.click;
            pointer_.secondary_origin = p;
          } else if (e.button == PointerButton::Middle) {
            pointer_.middle_target = h.click;
            pointer_.middle_origin = p;
          }
        } else {
          if (e.button == PointerButton::Primary) {
            // A press and release on the same widget is a click however long
            // the button was held or the frames took. Moving on a widget that
            // only clicks does not spoil it while the release is still on it;
            // on one that drags, moving away starts a drag instead.
            const bool click_only = pointer_.press_click_target && !pointer_.press_drag_target;
            const bool is_click =
                pointer_.press_origin &&
                (!pointer_.moved_too_much || (click_only && h.click == pointer_.press_click_target));
            // Also takes clicks that hit no widget; clicked_elsewhere depends on them.
            if (is_click) pointer_.any_clicks.push_back(*p);
            if (pointer_.press_click_target && is_click) {
              PointerState::Click c{pointer_.press_click_target, *p, PointerButton::Primary, 1};
              const auto& last = pointer_.last_primary_click;
              // Time is measured from release to release and only against the last click. Releases
              // at 1.00 s and 1.25 s on the same spot give count 2, and another at 1.50 s gives 3,
              // which interact still reports as a double click.
              if (last && last->id == c.id && when - pointer_.last_primary_click_time <= kDoubleClickTime &&
                  (last->pos - c.pos).length() <= kClickMoveTolerance)
                c.count = last->count + 1;
              pointer_.clicks.push_back(c);
              pointer_.last_primary_click = c;
              pointer_.last_primary_click_time = when;
            }
            if (pointer_.dragged) {
              // Remembered before `dragged` is emptied, so the widget can still learn in this pass
              // that its drag ended.
              pointer_.drag_stopped = pointer_.dragged;
              pointer_.dragged = Id();
            }
            pointer_.press_origin.reset();
            pointer_.press_click_target = Id();
            pointer_.press_drag_target = Id();
            pointer_.pressed_on = Id();
          } else if (e.button == PointerButton::Secondary || e.button == PointerButton::Middle) {
            Id& target = e.button == PointerButton::Secondary ? pointer_.secondary_target : pointer_.middle_target;
            auto& origin = e.button == PointerButton::Secondary ? pointer_.secondary_origin : pointer_.middle_origin;
            // Only the end points of the press count here: a pointer that strayed and came back
            // still clicks, unlike with the primary button.
            if (origin && (*p - *origin).length() <= kClickMoveTolerance) {
              pointer_.any_clicks.push_back(*p);
              if (target && target == h.click) pointer_.clicks.push_back({target, *p, e.button, 1});
            }
            target = Id();
            origin.reset();
          }
        }
        break;
      }
      case InputEvent::Kind::WindowFocus:
        // The release may go to another window and never arrive, so the press is given up. Without
        // press_origin a later release is no click, and no drag_stopped is reported.
        if (!e.focused) {
          pointer_.press_origin.reset();
          pointer_.pressed_on = Id();
          pointer_.dragged = Id();
        }
        break;
      default:
        break;
    }
  }
}

void Context::stop_dragging() {
  // press_drag_target has to go too. The press is still on, and the next move beyond the tolerance
  // would otherwise start the drag again.
  pointer_.dragged = Id();
  pointer_.press_drag_target = Id();
}

bool Context::keyboard_activation_pending() const {
  // Key repeats are skipped, so holding Enter or Space activates once.
  for (const InputEvent& e : input_.events()) {
    if (e.kind == InputEvent::Kind::Key && e.pressed && !e.repeat && (e.key == Key::Enter || e.key == Key::Space) &&
        !e.modifiers.any_command_or_ctrl() && !e.modifiers.alt && !e.modifiers.shift)
      return true;
  }
  return false;
}

Response Context::interact(const Rect& clip, Id id, const Rect& rect, Sense sense, LayerId layer, bool enabled) {
  const Rect ir = rect.intersect(clip);
  // Recorded for the hit tests of the next pass. A disabled widget goes in with hover sense only,
  // while its Response keeps the sense it was asked for. The order of the calls is the stacking
  // order within a layer.
  widgets_.push_back(WidgetRecord{id, layer, ir, enabled ? sense : Sense::hover()});

  Response r;
  r.ctx = this;
  r.id = id;
  r.rect = rect;
  r.interact_rect = ir;
  r.layer = layer;
  r.sense = sense;
  r.enabled = enabled;

  const std::optional<Vec2> p = input_.pointer_pos();
  const bool layer_ok = allows_interaction(layer);
  // The layer comparison keeps a widget from seeing the pointer through a higher layer that covers
  // it.
  r.contains_pointer = p && ir.contains(*p) && hits_.layer == layer && layer_ok;

  if (enabled) {
    if (!sense.interactive()) {
      r.hovered = r.contains_pointer;
    } else {
      // A widget new in this pass cannot be in hits_ yet. It may hover at once if nothing
      // interactive was under the pointer, which saves it a pass without highlight.
      const bool existed = previous_widget_index_.count(id) != 0;
      r.hovered = r.contains_pointer &&
                  (hits_.click == id || hits_.drag == id || (!existed && !hits_.any_interactive));
    }
    // During a drag the other widgets do not light up as the pointer crosses them.
    if (pointer_.dragged && pointer_.dragged != id) r.hovered = false;
    if (sense.interactive() && layer_ok) {
      r.is_pointer_button_down_on = input_.primary_down() && pointer_.pressed_on == id;
      for (const auto& c : pointer_.clicks) {
        // The click was matched against the last pass's rectangle. If the widget has since moved
        // or been clipped away from that position, the click is dropped.
        if (c.id != id || !sense.click || !ir.contains(c.pos)) continue;
        if (c.button == PointerButton::Primary) {
          r.clicked = true;
          r.double_clicked = r.double_clicked || c.count >= 2;
        } else if (c.button == PointerButton::Secondary) {
          r.secondary_clicked = true;
        } else if (c.button == PointerButton::Middle) {
          r.middle_clicked = true;
        }
      }
      if (sense.drag) {
        r.dragged = pointer_.dragged == id;
        r.drag_started = pointer_.drag_started == id;
        r.drag_stopped = pointer_.drag_stopped == id;
        // Only the movement of this pass; a caller that wants the whole drag has to add it up.
        if (r.dragged) r.drag_delta = input_.pointer_delta();
      }
    }
    if (sense.focusable) {
      // The order in which candidates are added is the order Tab follows.
      focus_.candidates.push_back({id, layer, ir});
      if (focus_.focused == id) focus_.seen_this_pass = true;
    }
    // The id is tested first because an empty one would equal an empty focus.
    r.has_focus = id && focus_.focused == id;
    // Enter or Space acts as a click on the focused widget, but not as a double click. A modal
    // above the widget blocks it.
    if (r.has_focus && sense.click && layer_ok && keyboard_activation_pending()) {
      r.clicked = true;
      r.keyboard_activated = true;
    }
  } else if (id && focus_.focused == id) {
    // A disabled widget cannot keep the keyboard.
    focus_.focused = Id();
  }
  r.gained_focus = r.has_focus && focus_.previous_pass != id;
  r.lost_focus = !r.has_focus && id && focus_.previous_pass == id;
  // This is the pointer's position now, not where the press was. After keyboard activation it may
  // lie outside the widget or be empty.
  if (r.clicked || r.is_pointer_button_down_on || r.dragged || r.drag_stopped || r.secondary_clicked) r.interact_pointer_pos = p;
  // Kept for read_previous_response in the next pass. A second call with the same id replaces the
  // first.
  responses_[id] = r;
  return r;
}

std::optional<Response> Context::read_previous_response(Id id) const {
  auto it = previous_responses_.find(id);
  if (it == previous_responses_.end()) return std::nullopt;
  return it->second;
}

// --------------------------------------------------------------- focus ---

void Context::request_focus(Id id) {
  if (!id) return;
  // Asking again for the widget that already has the focus keeps its filter.
  if (focus_.focused != id) focus_.filter = EventFilter{};
  focus_.focused = id;
  focus_.requested_this_pass = true;
}

void Context::surrender_focus(Id id) {
  if (id && focus_.focused == id) focus_.focused = Id();
}

void Context::set_focus_lock_filter(Id id, const EventFilter& filter) {
  // Ignored unless the widget has the focus, so one that has lost the keyboard cannot change the
  // keys of its successor.
  if (id && focus_.focused == id) focus_.filter = filter;
}

void Context::decide_focus_move() {
  // Only the direction is settled here, with the filter known at the start of the pass. The move
  // waits for end_pass, when the candidates of this pass are complete. If several keys arrive, the
  // last one counts.
  focus_.direction = FocusDirection::None;
  for (const InputEvent& e : input_.events()) {
    if (e.kind != InputEvent::Kind::Key || !e.pressed) continue;
    if (e.key == Key::Tab && !e.modifiers.any_command_or_ctrl() && !e.modifiers.alt && !focus_.filter.tab) {
      focus_.direction = e.modifiers.shift ? FocusDirection::Previous : FocusDirection::Next;
    } else if (focus_.focused && e.modifiers.is_none()) {
      if (!focus_.filter.vertical_arrows && e.key == Key::ArrowUp) focus_.direction = FocusDirection::Up;
      if (!focus_.filter.vertical_arrows && e.key == Key::ArrowDown) focus_.direction = FocusDirection::Down;
      if (!focus_.filter.horizontal_arrows && e.key == Key::ArrowLeft) focus_.direction = FocusDirection::Left;
      if (!focus_.filter.horizontal_arrows && e.key == Key::ArrowRight) focus_.direction = FocusDirection::Right;
    }
  }
}

void Context::apply_focus_move() {
  const FocusDirection dir = focus_.direction;
  focus_.direction = FocusDirection::None;
  if (dir == FocusDirection::None) return;
  // Only widgets that can take input now: inside the topmost modal layer
  // (or above it) when a modal is open.
  std::vector<FocusState::Candidate> list;
  for (const auto& c : focus_.candidates) {
    if (allows_interaction(c.layer)) list.push_back(c);
  }
  if (list.empty()) return;
  auto current = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == focus_.focused; });
  Id target;
  if (dir == FocusDirection::Next || dir == FocusDirection::Previous) {
    if (current == list.end()) {
      // With nothing focused, Tab enters at the first widget and Shift+Tab at the last.
      target = dir == FocusDirection::Next ? list.front().id : list.back().id;
    } else {
      const size_t i = static_cast<size_t>(current - list.begin());
      const size_t n = list.size();
      // Wraps at both ends: of three widgets, Next from index 2 gives 3 % 3 = 0 and Previous from
      // 0 gives (0 + 3 - 1) % 3 = 2. Adding n first keeps the unsigned value from going below
      // zero.
      target = list[dir == FocusDirection::Next ? (i + 1) % n : (i + n - 1) % n].id;
    }
  } else {
    // Arrows need a starting point, so they do nothing when the focused widget is not among the
    // candidates.
    if (current == list.end()) return;
    // The nearest widget in that direction, straying little from the axis.
    const Vec2 from = current->rect.center();
    float best = FLT_MAX;
    for (const auto& c : list) {
      if (c.id == current->id) continue;
      const Vec2 d = c.rect.center() - from;
      float along = 0.0f, across = 0.0f;
      switch (dir) {
        case FocusDirection::Up: along = -d.y; across = d.x; break;
        case FocusDirection::Down: along = d.y; across = d.x; break;
        case FocusDirection::Left: along = -d.x; across = d.y; break;
        case FocusDirection::Right: along = d.x; across = d.y; break;
        default: break;
      }
      if (along <= 0.0f) continue;
      // Sideways distance counts double. For Right, a widget 40 across and 10 down scores 60 and
      // loses to one 50 straight across. On a tie the earlier widget stays.
      const float score = along + 2.0f * std::fabs(across);
      if (score < best) {
        best = score;
        target = c.id;
      }
    }
  }
  if (target && target != focus_.focused) {
    focus_.focused = target;
    focus_.filter = EventFilter{};
    // Keeps end_pass from dropping the new focus at once, as the widget was drawn before it had
    // it. The repaint then shows it focused.
    focus_.requested_this_pass = true;
    request_repaint();
  }
}

// -------------------------------------------------------------- layers ---

int Context::order_index(LayerId layer) const {
  auto it = std::find(order_.begin(), order_.end(), layer);
  // Unknown layers get -1, which places them below each registered layer in comparisons of the
  // same order class.
  return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

LayerId Context::layer_id_at(Vec2 pos) const {
  LayerId best = LayerId::background();
  bool found = false;
  for (const auto& [layer, lr] : previous_layer_rects_) {
    if (!lr.interactable || !lr.rect.contains(pos)) continue;
    // The order class decides first and the stacking order only within a class. `found` lets the
    // first match replace the background default whatever its rank.
    if (!found || layer.order > best.order || (layer.order == best.order && order_index(layer) > order_index(best))) {
      best = layer;
      found = true;
    }
  }
  return best;
}

void Context::move_to_top(LayerId layer) {
  // A layer not yet known is simply added. It rises only within its order class, since the class
  // is compared first.
  auto it = std::find(order_.begin(), order_.end(), layer);
  if (it != order_.end()) order_.erase(it);
  order_.push_back(layer);
}

// Affects drawing only: hit tests do not consult this list.
void Context::set_sublayer(LayerId parent, LayerId child) { sublayers_.emplace_back(parent, child); }

bool Context::prev_layer_at_or_above_modal(LayerId layer) const {
  // Without a modal in the last pass every layer takes input.
  if (!top_modal_) return true;
  const LayerId& m = *top_modal_;
  if (layer == m) return true;
  if (layer.order != m.order) return layer.order > m.order;
  return order_index(layer) > order_index(m);
}

bool Context::allows_interaction(LayerId layer) const { return prev_layer_at_or_above_modal(layer); }

void Context::register_modal_layer(LayerId layer) {
  // When several modals register in one pass, the topmost stays, whatever the order of the calls.
  if (!top_modal_current_) {
    top_modal_current_ = layer;
    return;
  }
  const LayerId& m = *top_modal_current_;
  if (layer.order > m.order || (layer.order == m.order && order_index(layer) > order_index(m))) top_modal_current_ = layer;
}

void Context::register_layer_rect(LayerId layer, const Rect& rect, bool interactable) {
  layer_rects_[layer] = LayerRect{rect, interactable};
  // A new layer starts on top of its class. A known one keeps its place, also after passes in
  // which it was not drawn.
  if (order_index(layer) < 0) order_.push_back(layer);
}

std::optional<Context::AreaState> Context::area_state(Id id) const {
  auto it = areas_.find(id);
  if (it == areas_.end()) return std::nullopt;
  return it->second;
}

void Context::toggle_popup(Id id) {
  // Only one popup id is held, so opening one closes another.
  if (is_popup_open(id)) open_popup_.reset();
  else open_popup_ = id;
}

std::optional<Id> Context::menu_open_submenu(Id menu) const {
  const uint64_t now = pass_number();
  auto shown_recently = [&](Id m) {
    auto rec = memory_.get_temp<MenuRecord>(menu_state_id(m));
    // Accepts menus shown in this pass or the one before, as the menu may not have been drawn yet.
    // At pass 50, a menu last shown in 49 counts and one from 48 does not.
    return rec && rec->last_shown_pass + 1 >= now ? rec : std::optional<MenuRecord>();
  };
  auto rec = shown_recently(menu);
  if (!rec || !rec->open_submenu) return std::nullopt;
  // The submenu has to be on screen too, or a closed one would go on being reported as open.
  if (!shown_recently(*rec->open_submenu)) return std::nullopt;
  return rec->open_submenu;
}

void Context::set_menu_open_submenu(Id menu, std::optional<Id> submenu) {
  // The old record is read first so that the pass number in it survives the change.
  MenuRecord rec = memory_.get_temp<MenuRecord>(menu_state_id(menu)).value_or(MenuRecord{});
  rec.open_submenu = submenu;
  memory_.insert_temp(menu_state_id(menu), rec);
}

void Context::mark_menu_shown(Id menu) {
  MenuRecord rec = memory_.get_temp<MenuRecord>(menu_state_id(menu)).value_or(MenuRecord{});
  rec.last_shown_pass = pass_number();
  memory_.insert_temp(menu_state_id(menu), rec);
}

// ------------------------------------------------------------ painting ---

ShapeIdx Context::add_shape(LayerId layer, const Rect& clip, Shape shape) {
  // Shapes are only appended during a pass, so the returned index stays valid until the next
  // begin_pass. A caller can reserve a place early and fill it with set_shape once the size of
  // what lies above is known.
  auto& list = shapes_[layer];
  list.push_back(ClippedShape{clip, std::move(shape)});
  return ShapeIdx{layer, list.size() - 1};
}

void Context::set_shape(const ShapeIdx& idx, Shape shape) {
  // An index that no longer fits is ignored. The clip of the reserved place stays as it was.
  if (!idx.valid()) return;
  auto it = shapes_.find(idx.layer);
  if (it == shapes_.end() || idx.index >= it->second.size()) return;
  it->second[idx.index].shape = std::move(shape);
}

std::vector<LayerId> Context::layer_draw_order() const {
  std::vector<LayerId> layers;
  for (const auto& [layer, list] : shapes_) {
    if (!list.empty()) layers.push_back(layer);
  }
  auto rank = [&](const LayerId& l) {
    // The window's root layer sits below every registered layer of its class.
    const int idx = l == LayerId::background() ? -1 : order_index(l);
    // Within a class the background comes first with -1, then registered layers from 0 up, then
    // unregistered ones at 1 << 30.
    return std::make_pair(static_cast<int>(l.order), idx < 0 && !(l == LayerId::background()) ? 1 << 30 : idx);
  };
  std::sort(layers.begin(), layers.end(), [&](const LayerId& a, const LayerId& b) {
    const auto ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    // Unregistered layers share one rank; the id keeps their order the same from pass to pass.
    return a.id.value() < b.id.value();
  });
  // Moves each child directly above its parent. Of two children of one parent, the one recorded
  // later ends up below the earlier.
  for (const auto& [parent, child] : sublayers_) {
    auto c = std::find(layers.begin(), layers.end(), child);
    if (c == layers.end() || parent == child) continue;
    layers.erase(c);
    // Searched only after the erase, which invalidates iterators and shifts positions.
    auto p = std::find(layers.begin(), layers.end(), parent);
    if (p == layers.end()) {
      // A parent that drew nothing has no place in the list, so the child goes on top of
      // everything collected so far.
      layers.push_back(child);
    } else {
      layers.insert(p + 1, child);
    }
  }
  return layers;
}

void Context::emit_draw_lists() {
  drawn_layers_ = layer_draw_order();
  if (shape_log_enabled_) shape_log_.clear();
  std::vector<ImDrawList*> lists;
  const bool have_imgui = ImGui::GetCurrentContext() != nullptr;
  const Rect screen = screen_rect();
  for (size_t i = 0; i < drawn_layers_.size(); ++i) {
    const LayerId& layer = drawn_layers_[i];
    const auto& shapes = shapes_[layer];
    if (shape_log_enabled_) {
      for (const ClippedShape& cs : shapes) {
        if (!std::holds_alternative<NoopShape>(cs.shape)) shape_log_.push_back({layer, cs.clip, cs.shape});
      }
    }
    if (!have_imgui) continue;
    // One list per drawn layer, reused in later passes. The unique_ptr keeps each address fixed
    // when the vector grows, so pointers already collected for the port stay valid.
    if (draw_lists_.size() <= i) draw_lists_.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
    ImDrawList& list = *draw_lists_[i];
    list._ResetForNewFrame();
    // Pushed before any shape, so that the draw commands carry the font texture and a clip
    // rectangle.
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    list.PushClipRect(ImVec2(screen.min.x, screen.min.y), ImVec2(screen.max.x, screen.max.y), false);
    for (const ClippedShape& cs : shapes) {
      ClippedShape bounded{cs.clip.intersect(screen), cs.shape};
      if (!bounded.clip.is_positive()) continue;
      // Shapes wholly outside their clip are left out before any vertices are made. They still
      // appear in the shape log above.
      if (!shape_bounds(bounded.shape).intersects(bounded.clip)) continue;
      emit_shape(list, bounded, fonts_);
    }
    list.PopClipRect();
    list.PopTextureID();
    lists.push_back(&list);
  }
  // The lists go over back to front. Without ImGui the port receives an empty set.
  port_.set_draw_lists(std::move(lists));
}

void Context::paint_ime_preedit() {
  std::optional<Rect> caret = ime_caret_;
  // A caret set by our own widgets comes first; otherwise the one of ImGui's active text editor is
  // used, if it has reported a position.
  if (!caret && ImGui::GetCurrentContext() != nullptr) {
    const ImGuiContext& g = *GImGui;
    if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId && g.PlatformImePos.x != FLT_MAX) {
      const Vec2 top = vec(g.PlatformImePos) + Vec2(1.0f, 0.0f);
      caret = Rect::from_min_size(top, Vec2(1.0f, g.FontSize));
    }
  }
  if (caret) {
    port_.set_ime(quillon::ImeOutput{caret->min.x, caret->min.y, caret->width(), caret->height()});
  } else {
    // Clears the position, so none is left over from an editor that has gone.
    port_.set_ime(std::nullopt);
  }
  const std::string& preedit = input_.preedit();
  if (preedit.empty() || !caret) return;
  // The composition is drawn at the caret, over everything, underlined.
  const StylePtr st = style();
  const LayerId layer{Order::Tooltip, Id::from_text("orvik-ime-preedit")};
  FontId font = st->font(TextStyle::Body);
  // Grows the text to the caret's height, so that a composition in a large editor is not drawn
  // small.
  font.size = std::max(font.size, caret->height());
  auto galley = fonts_.layout(preedit, font, st->visuals.text_color());
  const Rect box = Rect::from_min_size(caret->min, galley->size).expand(1.0f);
  Painter painter(*this, layer, screen_rect());
  painter.rect_filled(box, CornerRadius::same(2), st->visuals.extreme_bg_color);
  painter.add(TextShape{caret->min, galley, st->visuals.text_color(), Stroke(1.0f, st->visuals.text_color())});
  // Registered as not interactable, so the pointer reaches whatever lies under the composition.
  register_layer_rect(layer, box, false);
}

// -------------------------------------------------------------- fonts ---

// What is typed into an embedded ImGui editor is drawn in ImGui's default
// font (the proportional family at the default size), outside our layout.
void Context::request_editor_glyphs(const ImGuiInputTextState& editor) {
  const int length = std::clamp(editor.CurLenW, 0, editor.TextW.Size);
  const ImWchar* text = editor.TextW.Data;
  // Plain ASCII, and empty text too, asks for nothing.
  if (text == nullptr || std::all_of(text, text + length, [](ImWchar c) { return c < 0x80; })) return;
  // Three bytes hold any character up to U+FFFF, and one more is for the terminator: 4 characters
  // reserve 13 bytes.
  std::string utf8(static_cast<size_t>(length) * 3 + 1, '\0');
  const int bytes = ImTextStrToUtf8(utf8.data(), static_cast<int>(utf8.size()), text, text + length);
  utf8.resize(static_cast<size_t>(std::max(bytes, 0)));
  fonts_.request_glyphs(utf8, FontId{Fonts::kDefaultSize, "proportional"});
}

bool Context::update_font_atlas(ImFontAtlas& atlas) {
  // Both themes are covered, not just the current one, so that switching does not find sizes
  // missing.
  for (const StylePtr& st : {dark_style_, light_style_}) {
    if (!st) continue;
    // Resolving a size asks for it to be in the atlas.
    for (const auto& [text_style, font] : st->text_styles) fonts_.resolve(font);
  }
  return fonts_.update_atlas(atlas);
}

// ------------------------------------------------------------- window ---

void Context::add_window_drag_area(const Rect& rect) {
  // The rectangle's corners are passed on unscaled.
  quillon::WindowHitZone z;
  z.kind = quillon::WindowHitZone::Kind::Move;
  z.x0 = rect.min.x;
  z.y0 = rect.min.y;
  z.x1 = rect.max.x;
  z.y1 = rect.max.y;
  port_.add_hit_zone(z);
}

void Context::add_window_resize_area(const Rect& rect, quillon::ResizeDirection direction) {
  quillon::WindowHitZone z;
  z.kind = quillon::WindowHitZone::Kind::Resize;
  z.direction = direction;
  z.x0 = rect.min.x;
  z.y0 = rect.min.y;
  z.x1 = rect.max.x;
  z.y1 = rect.max.y;
  port_.add_hit_zone(z);
}

// ----------------------------------------------------- embedded ImGui ---

Response Context::run_imgui_widget(const Rect& clip, LayerId layer, Id id, const Rect& rect, bool enabled,
                                   float opacity, const std::function<void()>& widget) {
  // Runs before any ImGui call, because its focus and hover results decide what ImGui is allowed
  // to see. Without ImGui the widget still takes part in layout and focus.
  Response r = interact(clip, id, rect, Sense::click_and_focus(), layer, enabled);
  if (ImGui::GetCurrentContext() == nullptr || !widget) return r;
  ImGuiContext& g = *GImGui;
  ImGuiIO& io = ImGui::GetIO();
  auto known = imgui_items_.find(id);
  // ImGui's id for the item is known only after it has been drawn once, so it is remembered from
  // the pass before; 0 means not known.
  const uint32_t item_before = known != imgui_items_.end() ? known->second : 0;
  const bool active_before = item_before != 0 && g.ActiveId == item_before;

  // Our focus decides which embedded widget edits: the keyboard (Tab, a
  // focus request) hands it over; a press on it is ImGui's own business.
  bool activate = false;
  if (r.has_focus && !active_before && !r.is_pointer_button_down_on) {
    // ImGui takes a focus request in the following frame; ask once.
    auto pending = imgui_focus_requests_.find(id);
    // Asked in pass 20, the request is held back in 21, while ImGui acts on it, and repeated from
    // 22 on if the editor is still not active.
    activate = pending == imgui_focus_requests_.end() || pending->second + 1 < pass_number();
    if (activate) {
      imgui_focus_requests_[id] = pass_number();
      // Keys held from before are not the editor's to act on.
      quillon::release_held_keys_from_imgui();
    }
  }
  // The keyboard was taken from the active editor by this pass's input (a
  // press elsewhere, Tab, Escape). What was typed before that in the same
  // pass is still its own: on a slow frame it holds the last characters of
  // the text. It edits once more, then lets go. An editor a modal has
  // covered, or one the keyboard left in an earlier pass, lets go at once.
  const bool letting_go = !r.has_focus && active_before;
  const bool edits_once_more = letting_go && focus_.previous_pass == id && allows_interaction(layer);
  // Done before the widget runs, so that it gets none of this pass's input.
  if (letting_go && !edits_once_more) ImGui::ClearActiveID();

  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin(kHostWindow, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse);
  ImGuiWindow* window = g.CurrentWindow;
  // ImGui sees the pointer only when our layers say it is over this widget
  // (then over the host window, or a child window ImGui made inside it).
  ImGuiWindow* const saved_hovered = g.HoveredWindow;
  const bool routed = r.contains_pointer && enabled && (!pointer_.dragged || pointer_.dragged == id);
  const bool inside_host = saved_hovered != nullptr && saved_hovered->RootWindow == window;
  // A child window ImGui made inside the host keeps its hover; in other cases the host window
  // stands in. Null hides the pointer from the widget altogether.
  g.HoveredWindow = routed ? (inside_host ? saved_hovered : window) : nullptr;

  // Its drawing is captured and put between our shapes.
  ImDrawList& capture = *imgui_capture_;
  capture._ResetForNewFrame();
  capture.PushTextureID(io.Fonts->TexID);
  const Rect c = clip.intersect(screen_rect());
  // The maxima are raised to the minima, because a clip that misses the screen would otherwise
  // give an inverted rectangle.
  capture.PushClipRect(ImVec2(c.min.x, c.min.y), ImVec2(std::max(c.min.x, c.max.x), std::max(c.min.y, c.max.y)), false);
  ImDrawList* const saved_list = window->DrawList;
  // Swapped only while the widget runs, and put back before End, which expects the window's own
  // list.
  window->DrawList = &capture;

  if (!enabled) ImGui::BeginDisabled();
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::PushItemWidth(rect.width());
  // Our id replaces ImGui's id stack, so equal labels in different places do not collide.
  ImGui::PushOverrideID(id.imgui_id());
  // Refers to the next item submitted, so nothing may come between this and the widget.
  if (activate) ImGui::SetKeyboardFocusHere(0);
  widget();
  // Both queries concern the last item submitted, so they are made right after the widget. For a
  // widget of several items, only the last is tracked.
  const uint32_t item = ImGui::GetItemID();
  const bool edited = ImGui::IsItemEdited();
  ImGui::PopID();
  ImGui::PopItemWidth();
  if (!enabled) ImGui::EndDisabled();

  window->DrawList = saved_list;
  g.HoveredWindow = saved_hovered;
  ImGui::End();
  // Has to happen before active_after is read. An editor still active there would be taken for one
  // ImGui had just activated, and would get the focus back.
  if (edits_once_more && g.ActiveId == item) ImGui::ClearActiveID();

  imgui_items_[id] = item;
  const bool active_after = item != 0 && g.ActiveId == item;
  if (active_after && g.InputTextState.ID == item) request_editor_glyphs(g.InputTextState);
  // ImGui activated the item itself, for example on a press, and our focus follows.
  if (active_after && !r.has_focus) {
    request_focus(id);
    r.has_focus = true;
    r.gained_focus = focus_.previous_pass != id;
  } else if (active_before && !active_after && r.has_focus) {
    // ImGui let go of it (Enter, Escape or a click elsewhere).
    surrender_focus(id);
    r.has_focus = false;
  }
  if (r.has_focus) focus_.seen_this_pass = true;
  r.changed = r.changed || edited;
  // interact stored the response before focus and change were settled, so it is stored again.
  responses_[id] = r;

  ImGuiDrawShape shape;
  // Copied out because the capture list is reset for the next embedded widget.
  shape.vertices.reserve(static_cast<size_t>(capture.VtxBuffer.Size));
  for (const ImDrawVert& v : capture.VtxBuffer) shape.vertices.push_back({vec(v.pos), vec(v.uv), v.col});
  for (const ImDrawCmd& cmd : capture.CmdBuffer) {
    // Commands without elements draw nothing, and callbacks have no counterpart among our shapes.
    if (cmd.ElemCount == 0 || cmd.UserCallback != nullptr) continue;
    ImGuiDrawShape::Command out;
    out.clip = Rect({cmd.ClipRect.x, cmd.ClipRect.y}, {cmd.ClipRect.z, cmd.ClipRect.w});
    out.texture = cmd.TextureId;
    out.indices.reserve(cmd.ElemCount);
    // Indices are made absolute within the copied vertices: an index of 2 in a command with
    // VtxOffset 100 becomes 102.
    for (unsigned k = 0; k < cmd.ElemCount; ++k)
      out.indices.push_back(static_cast<uint32_t>(capture.IdxBuffer[static_cast<int>(cmd.IdxOffset + k)]) + cmd.VtxOffset);
    shape.commands.push_back(std::move(out));
  }
  if (!shape.commands.empty()) {
    Shape s = std::move(shape);
    // ImGui drew at its own opacity, so the fade is applied to the finished shape.
    fade_shape(s, opacity);
    add_shape(layer, clip, std::move(s));
  }
  return r;
}

// ---------------------------------------------------------- Response ---

void Response::request_focus() const {
  if (ctx != nullptr) ctx->request_focus(id);
}

void Response::surrender_focus() const {
  if (ctx != nullptr) ctx->surrender_focus(id);
}

bool Response::clicked_elsewhere() const {
  if (ctx == nullptr) return false;
  // Holds clicks of all three buttons, including those another widget answered. One outside this
  // rectangle is enough, even if another lay inside. Keyboard activation is not among them.
  for (const Vec2& pos : ctx->pointer_.any_clicks) {
    if (!interact_rect.contains(pos)) return true;
  }
  return false;
}

bool Response::should_show_hover_ui() const {
  if (ctx == nullptr || !hovered) return false;
  const InputState& in = ctx->input();
  for (int b = 0; b < quillon::kPointerButtonCount; ++b) {
    if (in.button_down(static_cast<PointerButton>(b))) return false;
  }
  if (ctx->dragged_id()) return false;
  const float delay = ctx->style()->interaction.tooltip_delay;
  const double rested = in.time() - ctx->last_pointer_move_time_;
  if (rested < delay) {
    // A resting pointer sends no events, so a pass is asked for when the delay runs out: with a
    // delay of 0.5 s and 0.2 s rested, in 0.3 s.
    ctx->request_repaint_after(delay - rested);
    return false;
  }
  return true;
}

const Response& Response::widget_info(WidgetInfo info) const {
  if (ctx == nullptr) return *this;
  info.id = id;
  info.rect = rect;
  // A disabled response forces the report to disabled, but an enabled one leaves what the caller
  // set. Id and rectangle are overwritten in either case.
  if (!enabled) info.enabled = false;
  ctx->report_widget(std::move(info));
  return *this;
}

Response Response::union_with(const Response& o) const {
  // The copy keeps this response's id, layer, sense and enabled state; a later request_focus on
  // the union therefore goes to this widget, not the other.
  Response r = *this;
  r.rect = rect.union_with(o.rect);
  r.interact_rect = interact_rect.union_with(o.interact_rect);
  r.contains_pointer = contains_pointer || o.contains_pointer;
  r.hovered = hovered || o.hovered;
  r.is_pointer_button_down_on = is_pointer_button_down_on || o.is_pointer_button_down_on;
  r.clicked = clicked || o.clicked;
  r.keyboard_activated = keyboard_activated || o.keyboard_activated;
  r.secondary_clicked = secondary_clicked || o.secondary_clicked;
  r.middle_clicked = middle_clicked || o.middle_clicked;
  r.double_clicked = double_clicked || o.double_clicked;
  r.drag_started = drag_started || o.drag_started;
  r.dragged = dragged || o.dragged;
  r.drag_stopped = drag_stopped || o.drag_stopped;
  // Takes a single delta, this one first. Both stem from the same pointer, so adding them would
  // count the movement twice.
  r.drag_delta = dragged ? drag_delta : o.drag_delta;
  r.has_focus = has_focus || o.has_focus;
  r.gained_focus = gained_focus || o.gained_focus;
  r.lost_focus = lost_focus || o.lost_focus;
  r.changed = changed || o.changed;
  if (!r.interact_pointer_pos) r.interact_pointer_pos = o.interact_pointer_pos;
  return r;
}

}  // namespace orvik
