#pragma once
// A window with a menu bar of three menus for the menu tests: File (rows A,
// B disabled, C with a hint, the submenu More with X and Y), Edit (Undo,
// Redo) and View (disabled title). Chosen rows are recorded and close their
// menu, as the application's menus do.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/menu/behavior_bar.h"
#include "orvik-core/menu/behavior_menu.h"
#include "orvik-core/menu/menu_item.h"
#include "orvik-core/menu/menu_popup.h"

namespace orvik::menu_testing {

struct MenuBarFixture {
  explicit MenuBarFixture(testing::HarnessOptions options = {}) : h(options) {}

  testing::Harness h;
  std::vector<std::string> chosen;
  std::string long_label;  // an extra File row when not empty
  bool view_enabled = false;
  bool edit_enabled = true;

  static MenuItem item(std::string label, bool enabled = true) {
    MenuItem i;
    i.label = std::move(label);
    i.enabled = enabled;
    return i;
  }
  void row(Ui& ui, MenuItem item) {
    const std::string label = item.label;
    if (show_menu_item(ui, item).clicked) {
      chosen.push_back(label);
      close_enclosing_menu(ui);
    }
  }

  testing::DrawFn draw() {
    return [this](Ui& root) {
      root.add_space(20.0f);
      show_menu_bar(root, [&](Ui& bar) {
        bar.add_space(20.0f);
        show_menu_popup(bar, "File", [&](Ui& ui, const MenuContext& mc) {
          run_menu_body(ui, mc, [&](Ui& rows) {
            row(rows, item("A"));
            row(rows, item("B", false));
            MenuItem c = item("C");
            c.shortcut = KeyboardShortcut{Modifiers::ctrl_only(), Key::O};
            row(rows, c);
            if (!long_label.empty()) row(rows, item(long_label));
            show_menu_popup(rows, "More", [&](Ui& sub, const MenuContext& smc) {
              run_menu_body(sub, smc, [&](Ui& srows) {
                row(srows, item("X"));
                row(srows, item("Y"));
              });
            });
          });
        });
        UiBuilder eb;
        eb.disabled = !edit_enabled;
        bar.scope(eb, [&](Ui& e) {
          show_menu_popup(e, "Edit", [&](Ui& ui, const MenuContext& mc) {
            run_menu_body(ui, mc, [&](Ui& rows) {
              row(rows, item("Undo"));
              row(rows, item("Redo"));
            });
          });
        });
        UiBuilder vb;
        vb.disabled = !view_enabled;
        bar.scope(vb, [&](Ui& v) {
          show_menu_popup(v, "View", [&](Ui& ui, const MenuContext& mc) {
            run_menu_body(ui, mc, [&](Ui& rows) { row(rows, item("Zoom")); });
          });
        });
      });
    };
  }

  const testing::FrameCapture& frame() { return h.frame(draw()); }
  // Frames until nothing more is asked for (popups measured, transitions done).
  void settle(int frames = 4) {
    for (int i = 0; i < frames; ++i) frame();
  }
  // A press, then the frame with its release.
  void key(Key k) {
    h.key(k);
    frame();
    frame();
  }
  void click(Vec2 pos) { h.click(pos, draw()); }
  // Onto `pos` in one frame, then a small move that the next frame sees:
  // the bar switches on a title hovered in the previous pass.
  void hover_then_nudge(Vec2 pos) {
    h.move_pointer(pos);
    frame();
    h.move_pointer(pos + Vec2(1.0f, 0.0f));
  }
  // Moves to `pos` and presses there; the release comes with the next frame.
  void move_pointer_and_press(Vec2 pos) {
    h.move_pointer(pos);
    frame();
    h.press();
    frame();
    h.release();
  }

  std::optional<WidgetInfo> widget(const std::string& label) const {
    for (const WidgetInfo& w : h.last().widgets) {
      if (w.label == label) return w;
    }
    return std::nullopt;
  }
  Id id_of(const std::string& label) const {
    auto w = widget(label);
    return w ? w->id : Id();
  }
  Vec2 center_of(const std::string& label) const {
    auto w = widget(label);
    return w ? w->rect.center() : Vec2(-100.0f, -100.0f);
  }
  bool open(const std::string& title) { return h.ctx().is_popup_open(title_popup_id(id_of_title(title))); }
  Id id_of_title(const std::string& title) const { return title_ids.count(title) ? title_ids.at(title) : id_of(title); }
  bool shows(const std::string& label) const { return widget(label).has_value(); }

  std::map<std::string, Id> title_ids;
  // Remembers the titles' identifiers while they are on screen.
  void learn_titles() {
    for (const char* t : {"File", "Edit", "View"}) {
      if (Id id = id_of(t)) title_ids[t] = id;
    }
  }
};

}  // namespace orvik::menu_testing
