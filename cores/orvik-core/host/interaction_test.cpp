#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <map>

#include "orvik-core/host/area.h"
#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

TEST(Interaction, RightToLeftRowClickSpansPressAndReleaseFrames) {
  Harness h;
  Response r;
  Rect row_rect;
  auto draw = [&](Ui& ui) {
    ui.horizontal_right_to_left([&](Ui& row) {
      row_rect = row.max_rect();
      r = row.allocate_exact_size({40.0f, 16.0f}, Sense::click_and_focus()).second;
    });
  };
  h.frame(draw);
  // The first item of a right-to-left row sits against the right edge,
  // centred on the row's line.
  EXPECT_FLOAT_EQ(r.rect.max.x, row_rect.max.x);
  EXPECT_FLOAT_EQ(r.rect.center().y, row_rect.center().y);
  h.move_pointer(r.rect.center());
  h.frame(draw);
  EXPECT_TRUE(r.hovered);
  h.press();
  h.frame(draw);
  EXPECT_FALSE(r.clicked);
  EXPECT_TRUE(r.is_pointer_button_down_on);
  EXPECT_TRUE(r.has_focus);
  h.release();
  h.frame(draw);
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.keyboard_activated);
  h.frame(draw);
  EXPECT_FALSE(r.clicked);
}

TEST(Interaction, ClickNeedsReleaseOnTheWidgetWithoutDraggingAway) {
  Harness h;
  Response r;
  auto draw = [&](Ui& ui) { r = ui.allocate_exact_size({50.0f, 20.0f}, Sense::click_only()).second; };
  h.frame(draw);
  const Vec2 c = r.rect.center();
  // Released outside.
  h.move_pointer(c);
  h.press();
  h.frame(draw);
  h.move_pointer(c + Vec2(100.0f, 0.0f));
  h.release();
  h.frame(draw);
  EXPECT_FALSE(r.clicked);
  // Two quick clicks make a double click on the second.
  h.click(c, draw);
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.double_clicked);
  h.click(c, draw);
  EXPECT_TRUE(r.double_clicked);
  // Secondary clicks are reported apart from primary ones.
  h.press(PointerButton::Secondary);
  h.frame(draw);
  h.release(PointerButton::Secondary);
  h.frame(draw);
  EXPECT_TRUE(r.secondary_clicked);
  EXPECT_FALSE(r.clicked);
}

// A press and release on the same widget is a click however long it took:
// a button held a while, press and release read in two slow frames (with or
// without the events' own times), or the pointer drifting on a widget that
// only clicks. On a widget that drags, moving away is a drag, not a click.
TEST(Interaction, SlowClickStillClicks) {
  struct Case {
    const char* what;
    bool stamped;       // the events carry their own times
    double held;        // seconds between press and release
    float drift;        // points moved while held, staying on the widget
    Sense sense;
    bool clicks;
  };
  const Case cases[] = {
      {"quick, stamped", true, 0.08, 0.0f, Sense::click_only(), true},
      {"held 3 s, stamped", true, 3.0, 0.0f, Sense::click_only(), true},
      {"two slow frames, unstamped", false, 0.9, 0.0f, Sense::click_only(), true},
      {"held 10 s, unstamped", false, 10.0, 0.0f, Sense::click_only(), true},
      {"drift on a button", true, 2.0, 15.0f, Sense::click_only(), true},
      {"drift on a draggable", true, 2.0, 15.0f, Sense::click_and_drag(), false},
      {"held still on a draggable", false, 4.0, 0.0f, Sense::click_and_drag(), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Harness h;
    Response r;
    auto draw = [&](Ui& ui) { r = ui.allocate_exact_size({50.0f, 20.0f}, k.sense).second; };
    h.frame(draw);
    const Vec2 c = r.rect.min + Vec2(5.0f, 10.0f);
    h.move_pointer(c);
    h.frame(draw);
    quillon::InputEvent press = quillon::InputEvent::pointer_button(c.x, c.y, PointerButton::Primary, true);
    if (k.stamped) press.time = h.time() + 0.01;
    h.push_event(press);
    h.frame(draw);  // the press
    EXPECT_FALSE(r.clicked);
    if (k.drift > 0.0f) {
      h.move_pointer(c + Vec2(k.drift, 0.0f));
      h.frame(draw);
    }
    h.advance_time(k.held);
    const Vec2 at = c + Vec2(k.drift, 0.0f);
    quillon::InputEvent release = quillon::InputEvent::pointer_button(at.x, at.y, PointerButton::Primary, false);
    if (k.stamped) release.time = press.time + k.held;
    h.push_event(release);
    h.frame(draw);  // the release, frames later
    EXPECT_EQ(r.clicked, k.clicks);
  }
}

// A button lying on a region that drags (a dialog's own area, a title bar),
// and a handle that drags drawn over the button's right end. A press on the
// button is the button's: drifting a few points while held still clicks, and
// the region beneath does not drag. A press on the region itself or on the
// handle drags as before.
TEST(Interaction, PressOnAButtonOverADraggingRegionIsTheButtons) {
  struct Case {
    const char* what;
    Vec2 press;
    Vec2 release;
    bool button_clicks;
    bool region_drags;
    bool handle_drags;
  };
  // The button spans (100, 100) to (180, 128); the handle (170, 90) to (190, 140).
  const Case cases[] = {
      {"still", {130, 114}, {130, 114}, true, false, false},
      {"drift 6.5 right", {130, 114}, {136.5f, 114}, true, false, false},
      {"drift 7 up", {130, 114}, {130, 107}, true, false, false},
      {"drift 9 diagonal", {130, 114}, {137, 108}, true, false, false},
      {"drift off the button", {130, 114}, {130, 160}, false, false, false},
      {"drift on the region", {60, 60}, {75, 60}, false, true, false},
      {"drift on the handle over the button", {175, 114}, {160, 114}, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Harness h;
    Response region, button, handle;
    bool region_dragged = false, handle_dragged = false;
    auto draw = [&](Ui& ui) {
      region = ui.interact(Rect({20, 20}, {400, 300}), Id::from_text("region"), Sense::click_and_drag());
      button = ui.interact(Rect({100, 100}, {180, 128}), Id::from_text("button"), Sense::click_and_focus());
      handle = ui.interact(Rect({170, 90}, {190, 140}), Id::from_text("handle"), Sense::drag_only());
      region_dragged = region_dragged || region.dragged;
      handle_dragged = handle_dragged || handle.dragged;
    };
    h.frame(draw);
    h.move_pointer(k.press);
    h.frame(draw);
    h.press();
    h.frame(draw);
    h.move_pointer(k.release);
    h.frame(draw);
    if (k.button_clicks) EXPECT_TRUE(button.hovered);  // drifting does not take the highlight away
    h.release();
    h.frame(draw);
    EXPECT_EQ(button.clicked, k.button_clicks);
    EXPECT_FALSE(region.clicked);
    EXPECT_EQ(region_dragged, k.region_drags);
    EXPECT_EQ(handle_dragged, k.handle_drags);
  }
}

TEST(Interaction, LaterWidgetOnTopTakesThePointer) {
  // A dialog region over a backdrop: clicks on the dialog never count as
  // clicks on the backdrop.
  Harness h;
  Response backdrop, dialog, hover_only;
  auto draw = [&](Ui& ui) {
    const Rect all = ui.max_rect();
    backdrop = ui.interact(all, Id::from_text("backdrop"), Sense::click_and_drag());
    dialog = ui.interact(Rect::from_min_size({100, 100}, {200, 100}), Id::from_text("dialog"), Sense::click_and_drag());
    hover_only = ui.interact(Rect::from_min_size({0, 0}, {800, 600}), Id::from_text("watch"), Sense::hover());
  };
  h.frame(draw);
  h.click({150, 150}, draw);
  EXPECT_TRUE(dialog.clicked);
  EXPECT_FALSE(backdrop.clicked);
  EXPECT_TRUE(dialog.hovered);
  EXPECT_FALSE(backdrop.hovered);
  EXPECT_TRUE(hover_only.hovered);  // hover-only widgets never block or get blocked
  h.click({20, 20}, draw);
  EXPECT_TRUE(backdrop.clicked);
  EXPECT_FALSE(dialog.clicked);
}

TEST(Interaction, DisabledRegionNeitherHoversNorClicksNorFocuses) {
  Harness h;
  Response r;
  auto draw = [&](Ui& ui) {
    ui.scope(UiBuilder().disable(), [&](Ui& child) {
      r = child.allocate_exact_size({50, 20}, Sense::click_and_focus()).second;
      EXPECT_FLOAT_EQ(child.opacity(), child.visuals().disabled_alpha);
    });
  };
  h.frame(draw);
  h.click(r.rect.center(), draw);
  EXPECT_FALSE(r.hovered);
  EXPECT_FALSE(r.clicked);
  EXPECT_FALSE(r.has_focus);
  h.ctx().request_focus(r.id);
  h.frame(draw);
  EXPECT_FALSE(r.has_focus);
}

TEST(Interaction, DragReportsThisPassMovement) {
  Harness h;
  Response r;
  auto draw = [&](Ui& ui) { r = ui.allocate_exact_size({60, 60}, Sense::drag_only()).second; };
  h.frame(draw);
  h.move_pointer({30, 30});
  h.frame(draw);
  h.press();
  h.frame(draw);
  EXPECT_FALSE(r.dragged);
  h.move_pointer({45, 32});  // beyond the click tolerance
  h.frame(draw);
  EXPECT_TRUE(r.drag_started);
  EXPECT_TRUE(r.dragged);
  EXPECT_EQ(r.drag_delta, Vec2(15, 2));
  h.move_pointer({50, 40});
  h.frame(draw);
  EXPECT_FALSE(r.drag_started);
  EXPECT_EQ(r.drag_delta, Vec2(5, 8));
  h.release();
  h.frame(draw);
  EXPECT_TRUE(r.drag_stopped);
  EXPECT_FALSE(r.dragged);
}

TEST(Interaction, PreviousPassResponseByIdAndNextAutoId) {
  Harness h;
  Id predicted, actual;
  auto draw = [&](Ui& ui) {
    predicted = ui.next_auto_id();
    actual = ui.allocate_exact_size({10, 10}, Sense::click_only()).second.id;
    ui.allocate_exact_size({10, 10}, Sense::hover());
  };
  h.frame(draw);
  EXPECT_EQ(predicted, actual);
  EXPECT_FALSE(h.ctx().read_previous_response(Id::from_text("nothing")));
  h.move_pointer({5, 5});
  h.frame(draw);
  auto prev = h.ctx().read_previous_response(actual);
  ASSERT_TRUE(prev);
  EXPECT_TRUE(prev->hovered);
  EXPECT_EQ(prev->rect, Rect::from_min_size({0, 0}, {10, 10}));
}

// Three focusable widgets in the window, and optionally a modal area with two more.
struct FocusScene {
  bool modal = false;
  std::map<std::string, Response> r;
  void operator()(Ui& ui) {
    for (const char* name : {"a", "b", "c"}) {
      r[name] = ui.allocate_exact_size({40, 20}, Sense::click_and_focus()).second;
      r[name].id = r[name].id;  // keep
    }
    if (!modal) return;
    AreaOptions o;
    o.id = Id::from_text("modal");
    o.fixed_pos = Vec2(300, 200);
    show_area(ui.ctx(), o, [&](Ui& m) {
      ui.ctx().register_modal_layer(LayerId{Order::Foreground, o.id});
      r["m1"] = m.allocate_exact_size({40, 20}, Sense::click_and_focus()).second;
      r["m2"] = m.allocate_exact_size({40, 20}, Sense::click_and_focus()).second;
    });
  }
  std::string focused() const {
    for (const auto& [name, resp] : r)
      if (resp.has_focus) return name;
    return "";
  }
};

TEST(Focus, TabCyclesInRegistrationOrderAndStaysInsideTheTopModal) {
  Harness h;
  FocusScene scene;
  auto draw = [&](Ui& ui) { scene(ui); };
  h.frame(draw);
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    h.key(Key::Tab);
    h.frame(draw);
    h.frame(draw);
    order.push_back(scene.focused());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a"}));
  h.key(Key::Tab, Modifiers::shift_only());
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(scene.focused(), "c");

  scene.modal = true;
  h.frame(draw);  // measured invisibly
  h.frame(draw);  // shown and registered as the top modal
  order.clear();
  for (int i = 0; i < 4; ++i) {
    h.key(Key::Tab);
    h.frame(draw);
    h.frame(draw);
    order.push_back(scene.focused());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"m1", "m2", "m1", "m2"}));
  // Nothing under the modal reacts to the pointer either.
  h.click(scene.r["a"].rect.center(), draw);
  EXPECT_FALSE(scene.r["a"].clicked);
}

TEST(Focus, EnterOrSpaceOnTheFocusedWidgetIsAKeyboardClick) {
  for (Key k : {Key::Enter, Key::Space}) {
    Harness h;
    FocusScene scene;
    auto draw = [&](Ui& ui) { scene(ui); };
    h.frame(draw);
    h.ctx().request_focus(scene.r["b"].id);
    h.frame(draw);
    h.key(k);
    h.frame(draw);
    EXPECT_TRUE(scene.r["b"].clicked);
    EXPECT_TRUE(scene.r["b"].keyboard_activated);
    EXPECT_FALSE(scene.r["b"].pointer_clicked());
    EXPECT_FALSE(scene.r["a"].clicked);
    // With Ctrl held it is not an activation.
    h.key(k, Modifiers::ctrl_only());
    h.frame(draw);
    EXPECT_FALSE(scene.r["b"].clicked);
  }
}

TEST(Focus, RemovedEnterActivatesNothingLater) {
  Harness h;
  FocusScene scene;
  bool removed = false;
  auto draw = [&](Ui& ui) {
    removed = ui.ctx().input().consume_key({}, Key::Enter) > 0;
    scene(ui);
  };
  h.frame(draw);
  h.ctx().request_focus(scene.r["a"].id);
  h.frame(draw);
  h.key(Key::Enter);
  h.frame(draw);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(scene.r["a"].clicked);
}

TEST(Focus, ArrowKeysMoveFocusUnlessCancelledOrKeptByTheWidget) {
  Harness h;
  std::map<std::string, Response> r;
  bool cancel = false;
  bool keep_arrows = false;
  auto draw = [&](Ui& ui) {
    ui.horizontal([&](Ui& row) {
      r["left"] = row.allocate_exact_size({40, 20}, Sense::click_and_focus()).second;
      r["right"] = row.allocate_exact_size({40, 20}, Sense::click_and_focus()).second;
    });
    r["below"] = ui.allocate_exact_size({40, 20}, Sense::click_and_focus()).second;
    if (keep_arrows) ui.ctx().set_focus_lock_filter(r["left"].id, EventFilter{false, true, true});
    if (cancel) ui.ctx().cancel_focus_move();
  };
  h.frame(draw);
  h.ctx().request_focus(r["left"].id);
  h.frame(draw);
  h.key(Key::ArrowRight);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(r["right"].has_focus);
  h.key(Key::ArrowLeft);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(r["left"].has_focus);
  h.key(Key::ArrowDown);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(r["below"].has_focus);

  h.ctx().request_focus(r["left"].id);
  h.frame(draw);
  cancel = true;
  h.key(Key::ArrowRight);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(r["left"].has_focus);
  cancel = false;
  keep_arrows = true;
  h.frame(draw);
  h.key(Key::ArrowRight);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(r["left"].has_focus);
}

TEST(Focus, PressElsewhereTakesFocusAwayAndVanishedWidgetLosesIt) {
  Harness h;
  FocusScene scene;
  bool show = true;
  auto draw = [&](Ui& ui) {
    if (show) scene(ui);
  };
  h.frame(draw);
  h.click(scene.r["c"].rect.center(), draw);
  EXPECT_EQ(scene.focused(), "c");
  EXPECT_EQ(h.ctx().focused(), scene.r["c"].id);
  h.click({600, 500}, draw);
  EXPECT_EQ(scene.focused(), "");
  h.ctx().request_focus(scene.r["a"].id);
  h.frame(draw);
  EXPECT_EQ(h.ctx().focused_previous_pass(), scene.r["a"].id);
  show = false;
  h.frame(draw);
  EXPECT_FALSE(h.ctx().focused());
}

// A focused button that takes Enter for itself, followed by an ImGui text
// field that returns true on Enter.
TEST(ImGuiBridge, EnterRemovedByTheKitIsNotSeenByALaterTextField) {
  for (bool remove : {true, false}) {
    Harness h;
    char buffer[64] = "hello";
    bool entered = false;
    Response field;
    auto draw = [&](Ui& ui) {
      if (remove) ui.ctx().input().consume_key({}, Key::Enter);
      field = ui.add_imgui(Id::from_text("field"), {200, 20}, [&] {
        entered = ImGui::InputText("##text", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
      });
    };
    h.frame(draw);
    h.click(field.rect.center(), draw);  // ImGui activates the field
    EXPECT_TRUE(field.has_focus);
    h.key(Key::Enter);
    h.frame(draw);
    EXPECT_EQ(entered, !remove) << (remove ? "removed" : "kept");
  }
}

TEST(ImGuiBridge, TextFieldTypesAndFollowsOurFocus) {
  Harness h;
  char buffer[64] = "";
  Response before, field;
  auto draw = [&](Ui& ui) {
    before = ui.allocate_exact_size({40, 20}, Sense::click_and_focus()).second;
    field = ui.add_imgui(Id::from_text("field"), {200, 20},
                         [&] { ImGui::InputText("##text", buffer, sizeof buffer); });
  };
  h.frame(draw);
  h.ctx().request_focus(before.id);
  h.frame(draw);
  // Tab hands the keyboard to the text field; ImGui takes it a frame later.
  h.key(Key::Tab);
  h.frame(draw);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(field.has_focus);
  h.type_text("abc");
  h.frame(draw);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(field.changed);
  // Tab again: focus goes round to the button and ImGui lets go of the field.
  h.key(Key::Tab);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(before.has_focus);
  h.type_text("x");
  h.frame(draw);
  EXPECT_STREQ(buffer, "abc");
  // The field's drawing went through our layer as one captured shape.
  bool captured = false;
  for (const auto& s : h.last().shapes) captured = captured || std::holds_alternative<ImGuiDrawShape>(s.shape);
  EXPECT_TRUE(captured);
}

TEST(ImGuiBridge, FieldUnderAModalLayerGetsNoPointer) {
  Harness h;
  char buffer[16] = "";
  Response field;
  bool modal = false;
  auto draw = [&](Ui& ui) {
    field = ui.add_imgui(Id::from_text("field"), {200, 20}, [&] { ImGui::InputText("##t", buffer, sizeof buffer); });
    if (!modal) return;
    AreaOptions o;
    o.id = Id::from_text("modal");
    o.anchor = std::make_pair(Align2::center_center(), Vec2());
    show_area(ui.ctx(), o, [&](Ui& m) {
      ui.ctx().register_modal_layer(LayerId{Order::Foreground, o.id});
      m.allocate_exact_size({100, 100}, Sense::click_and_drag());
    });
  };
  modal = true;
  h.frame(draw);
  h.frame(draw);
  h.click(field.rect.center(), draw);
  EXPECT_FALSE(field.has_focus);
  EXPECT_EQ(ImGui::GetActiveID(), 0u);
}

}  // namespace
}  // namespace orvik
