/*
 * Tests how input is divided into frames and how a frame is run as passes. The first two tests
 * drain a queue through take_frame_events, call after call, and compare the size of each batch and
 * the modifiers reported with it. The fixture tests run FrameRunner with a real ImGui context but
 * no window or renderer, and look from inside the pass at what ImGui and the port report.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>
#include <imgui.h>

#include "platform-core/window/frame_runner.h"
#include "platform-core/window/imgui_input.h"

namespace quillon {
namespace {

InputEvent key(Key k, bool pressed) { return InputEvent::key_event(k, pressed); }
// Every button event happens at the same point, so only the order of events decides the split.
InputEvent button(bool pressed) { return InputEvent::pointer_button(1, 1, PointerButton::Primary, pressed); }

TEST(TakeFrameEvents, SpreadsOppositeChangesOfOneKeyOrButtonOverFrames) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    std::vector<size_t> frames;  // events taken by each frame
  };
  // In the case of a click between slow frames, the first frame takes the motion and the press and
  // stops at the release. The second takes the release and Tab's press, and stops at Tab's
  // release, which leaves one event for the third: 2, 2, 1.
  const std::vector<Case> cases = {
      {"press and release of a key", {key(Key::Backspace, true), key(Key::Backspace, false)}, {1, 1}},
      {"different keys share a frame",
       {key(Key::Backspace, true), key(Key::B, true), key(Key::Backspace, false)},
       {2, 1}},
      // Keys the toolkit knows only as text go through at once: a typed path
      // arrives whole, whatever letters repeat in it.
      {"typed text arrives in one frame",
       {key(Key::A, true), InputEvent::text_event("a"), key(Key::A, false), key(Key::A, true),
        InputEvent::text_event("a"), key(Key::A, false), key(Key::C, true), InputEvent::text_event("c"),
        key(Key::C, false)},
       {9}},
      {"a shortcut letter with Ctrl held is spread",
       {InputEvent::key_event(Key::C, true, Modifiers::ctrl_only()),
        InputEvent::key_event(Key::C, false, Modifiers::ctrl_only())},
       {1, 1}},
      {"Enter after typing gets its own press", {key(Key::A, true), key(Key::A, false), key(Key::Enter, true),
                                                 key(Key::Enter, false)},
       {3, 1}},
      {"click", {button(true), button(false)}, {1, 1}},
      {"double click", {button(true), button(false), button(true), button(false)}, {1, 1, 1, 1}},
      {"text rides along, motion after a press waits", {InputEvent::pointer_moved(3, 4), button(true),
                                                        InputEvent::text_event("x"), InputEvent::pointer_moved(5, 6),
                                                        button(false)},
       {3, 2}},
      {"one button change per frame", {button(true), InputEvent::pointer_button(1, 1, PointerButton::Secondary, true)},
       {1, 1}},
      {"a click typed between two slow frames", {InputEvent::pointer_moved(3, 4), button(true), button(false),
                                                 key(Key::Tab, true), key(Key::Tab, false)},
       {2, 2, 1}},
      {"key repeats do not split", {key(Key::A, true), InputEvent::key_event(Key::A, true, {}, true)}, {2}},
  };
  for (const Case& c : cases) {
    std::deque<InputEvent> pending(c.events.begin(), c.events.end());
    std::vector<size_t> got;
    Modifiers held;
    while (!pending.empty()) got.push_back(take_frame_events(pending, held).size());
    // The sizes also show that no event is lost, as the queue is drained until it is empty.
    EXPECT_EQ(got, c.frames) << c.name;
  }
}

// A modifier key as the shell reports it: no logical key, its scancode, and
// the modifiers held once it went down or up.
InputEvent modifier_key(int scancode, bool pressed, Modifiers after) {
  // With no logical key, the scancode is the only thing that identifies the key.
  return InputEvent::key_event(Key::None, pressed, after, false, scancode);
}

// A chord pressed and let go between two slow frames reaches its frame with
// the modifiers it was made with; the release of the modifier waits.
TEST(TakeFrameEvents, AKeyPressKeepsItsModifiersForItsFrame) {
  const Modifiers ctrl = Modifiers::ctrl_only();
  const Modifiers shift = Modifiers::shift_only();
  const Modifiers none;
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    std::vector<size_t> frames;   // events taken by each frame
    std::vector<Modifiers> held;  // modifiers each frame reports
  };
  // In "Ctrl let go before A", A's press fixes the frame's modifiers as Ctrl. The release of Ctrl
  // carries none, so it ends the batch at two events, and the second frame takes both releases and
  // reports none. In the focus case no sampled key was pressed, so the loss of focus clears the
  // modifiers within the same frame.
  const std::vector<Case> cases = {
      {"Ctrl+A",
       {modifier_key(SDL_SCANCODE_LCTRL, true, ctrl), InputEvent::key_event(Key::A, true, ctrl),
        InputEvent::key_event(Key::A, false, ctrl), modifier_key(SDL_SCANCODE_LCTRL, false, none)},
       {2, 2},
       {ctrl, none}},
      {"Ctrl let go before A",
       {modifier_key(SDL_SCANCODE_LCTRL, true, ctrl), InputEvent::key_event(Key::A, true, ctrl),
        modifier_key(SDL_SCANCODE_LCTRL, false, none), InputEvent::key_event(Key::A, false, none)},
       {2, 2},
       {ctrl, none}},
      {"Shift+Home",
       {modifier_key(SDL_SCANCODE_LSHIFT, true, shift), InputEvent::key_event(Key::Home, true, shift),
        InputEvent::key_event(Key::Home, false, shift), modifier_key(SDL_SCANCODE_LSHIFT, false, none)},
       {2, 2},
       {shift, none}},
      // A capital letter is text: nothing waits.
      {"Shift typing",
       {modifier_key(SDL_SCANCODE_LSHIFT, true, shift), InputEvent::key_event(Key::A, true, shift),
        InputEvent::text_event("A"), InputEvent::key_event(Key::A, false, shift),
        modifier_key(SDL_SCANCODE_LSHIFT, false, none)},
       {5},
       {none}},
      {"focus lost lets go", {modifier_key(SDL_SCANCODE_LCTRL, true, ctrl), InputEvent::window_focus(false)}, {2}, {none}},
  };
  for (const Case& c : cases) {
    std::deque<InputEvent> pending(c.events.begin(), c.events.end());
    std::vector<size_t> frames;
    std::vector<Modifiers> held;
    // Carried from call to call, as take_frame_events expects: it goes in as the state after the
    // previous frame and comes out as the state after this one.
    Modifiers now;
    while (!pending.empty()) {
      frames.push_back(take_frame_events(pending, now).size());
      held.push_back(now);
    }
    EXPECT_EQ(frames, c.frames) << c.name;
    EXPECT_EQ(held, c.held) << c.name;
  }
}

// Gives each test an ImGui context of its own, so that keys and buttons held in one test don't
// reach the next.
class ImGuiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    configure_imgui_io(io);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which ImGui::NewFrame needs and a renderer
    // would otherwise have caused. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  }
  void TearDown() override { ImGui::DestroyContext(ctx_); }
  PassInput input_with(std::vector<InputEvent> events) {
    PassInput in;
    in.events = std::move(events);
    in.width = 400;
    in.height = 300;
    return in;
  }
  ImGuiContext* ctx_ = nullptr;
};

// The first pass asks to be discarded and the second does not, so the frame takes two passes. What
// each pass saw is recorded in order, to compare the original with the re-run.
TEST_F(ImGuiFixture, DiscardedPassRunsAgainWithoutNewInputAndDropsItsRequests) {
  WindowPort port;
  FrameRunner runner(port);
  std::vector<bool> clicked_per_pass;
  std::vector<size_t> events_per_pass;
  int calls = 0;
  auto pass = [&] {
    ++calls;
    clicked_per_pass.push_back(ImGui::IsMouseClicked(0));
    events_per_pass.push_back(port.input().events.size());
    // The argument differs by pass, true in the first and false in the second, so the command left
    // in the report shows which pass it came from.
    port.send_command(WindowCommand::set_maximized(port.pass_index() == 0));
    if (port.pass_index() == 0) port.request_discard("measure first");
  };
  const FrameReport report = runner.run(input_with({InputEvent::pointer_moved(10, 10), button(true)}), pass);
  EXPECT_EQ(report.passes, 2);
  EXPECT_EQ(report.discard_reasons, std::vector<std::string>{"measure first"});
  // ImGui saw the click in the first pass only, and the re-run had no events.
  EXPECT_EQ(clicked_per_pass, (std::vector<bool>{true, false}));
  EXPECT_EQ(events_per_pass, (std::vector<size_t>{2, 0}));
  // Only the kept pass's request is carried out.
  ASSERT_EQ(report.output.commands.size(), 1u);
  EXPECT_EQ(report.output.commands[0], WindowCommand::set_maximized(false));
  // The discarded pass counts towards this number too.
  EXPECT_EQ(port.pass_number(), 2u);
}

TEST_F(ImGuiFixture, AtMostOneRerunPerFrame) {
  WindowPort port;
  FrameRunner runner(port);
  int calls = 0;
  // This pass asks for a discard every time, so only the runner's limit, two passes by default,
  // ends the frame.
  const FrameReport report = runner.run(input_with({}), [&] {
    ++calls;
    port.request_discard("again");
  });
  // The last pass of a frame is never discarded.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(report.passes, 2);
  EXPECT_FALSE(port.will_discard());
}

TEST_F(ImGuiFixture, HiddenKeyPressIsNotAPressForImGuiButStaysHeld) {
  WindowPort port;
  FrameRunner runner(port);
  const int enter = native_code_for_key(Key::Enter);
  // Both start at the opposite of what is expected, so the checks fail if the pass never gets as
  // far as setting them.
  bool pressed = true, down = false;
  runner.run(input_with({key(Key::Enter, true)}), [&] {
    // The press has to be visible first, or its absence after hiding would prove nothing.
    ASSERT_TRUE(ImGui::IsKeyPressed(enter));
    hide_key_press_from_imgui(enter);
    pressed = ImGui::IsKeyPressed(enter);
    down = ImGui::IsKeyDown(enter);
  });
  EXPECT_FALSE(pressed);
  EXPECT_TRUE(down);
  // Still held in the next frame, and no new press appears.
  runner.run(input_with({}), [&] { pressed = ImGui::IsKeyPressed(enter, false); });
  // The query above passes false to leave out key repeats, so only a fresh press could make this
  // true.
  EXPECT_FALSE(pressed);
}

}  // namespace
}  // namespace quillon
