/*
 * Checks the window layer's pieces that need no open window: repaint requests and their wake-up
 * hook, modifier and key naming, translation of SDL events, portal theme replies, the saved-state
 * path and the initial placement. Most tests build an input by hand, call one function and compare
 * the result. The repaint tests also use a second thread, since requests can come from outside the
 * event loop. Some tests change process-wide state, namely SDL's initialisation and environment
 * variables, and undo it before they end.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform-core/window/desktop_theme.h"
#include "platform-core/window/input_event.h"
#include "platform-core/window/repaint_signal.h"
#include "platform-core/window/sdl_events.h"
#include "platform-core/window/shell.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RepaintSignal, KeepsTheEarliestRequestUntilAFrameTakesIt) {
  RepaintSignal s;
  EXPECT_FALSE(s.deadline());
  s.request_repaint_after(10.0);
  const auto later = *s.deadline();
  s.request_repaint_after(20.0);  // a later request changes nothing
  EXPECT_EQ(*s.deadline(), later);
  s.request_repaint_after(0.5);
  EXPECT_LT(*s.deadline(), later);
  EXPECT_FALSE(s.take_due(Clock::now()));  // not due yet, but served by this frame
  EXPECT_FALSE(s.deadline());
  s.request_repaint();
  EXPECT_TRUE(s.take_due(Clock::now()));
  // NaN and negative delays mean now.
  s.request_repaint_after(std::nan(""));
  EXPECT_TRUE(s.take_due(Clock::now()));
}

TEST(RepaintSignal, AWakerAsksItsSignalForAFrameAndWithoutOneDoesNothing) {
  const auto signal = std::make_shared<RepaintSignal>();
  const std::function<void()> wake = repaint_waker(signal);
  // Creating the waker must not ask for a frame by itself; the request comes with the call.
  EXPECT_FALSE(signal->deadline());
  wake();
  EXPECT_TRUE(signal->take_due(Clock::now()));
  repaint_waker(nullptr)();
}

TEST(RepaintSignal, ClearedWakerNeverRunsAgain) {
  // A worker asks for a repaint while the window is going away: once the
  // shell has cleared the hook, the hook has finished and stays silent.
  RepaintSignal signal;
  // The hook runs on the worker thread while the test thread watches and sets these flags, hence
  // the atomics.
  std::atomic<bool> in_hook{false};
  std::atomic<bool> gone{false};
  std::atomic<int> late_calls{0};
  // The sleep keeps the hook running long enough for set_waker(nullptr) to meet it halfway. If
  // that call returned without waiting, gone would be true when the hook wakes up, and late_calls
  // would become 1.
  signal.set_waker([&] {
    in_hook = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (gone) late_calls.fetch_add(1);
  });
  std::thread worker([&] { signal.request_repaint(); });
  while (!in_hook) std::this_thread::yield();
  signal.set_waker(nullptr);  // waits for the running hook
  // Set only after set_waker has returned, so a hook that sees it true has outlived its removal.
  gone = true;
  worker.join();
  // Takes the worker's request, so that the next one starts from an empty signal and would reach a
  // hook that was still installed.
  signal.take_due(Clock::now());
  signal.request_repaint();
  EXPECT_EQ(late_calls.load(), 0);
}

TEST(RepaintSignal, RequestFromAnotherThreadWakesTheSleepingLoop) {
  // The event queue must exist before the waker is installed, because the wake-up arrives as an
  // SDL event whose type is the returned number.
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  RepaintSignal signal;
  const Uint32 wake = install_repaint_waker(signal);
  ASSERT_NE(wake, 0u);
  std::thread other([&] {
    // Gives the main thread time to fall asleep in wait_for_event, so that the request has to
    // interrupt a wait already under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    signal.request_repaint();
  });
  // An idle loop would sleep up to the cap; the request must end the wait.
  const auto start = Clock::now();
  SDL_Event ev{};
  bool got = false;
  // Unrelated events may end a wait first, so the loop goes on until the wake event arrives or 20
  // seconds have passed.
  while (!got && Clock::now() - start < std::chrono::seconds(20)) {
    got = wait_for_event(signal, 20000, ev) && ev.type == wake;
  }
  other.join();
  EXPECT_TRUE(got);
  // Half of the 20000 ms wait: finishing sooner shows that the request ended the wait, not the
  // timeout.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // The event only ends the wait; the request itself stays in the signal until a frame takes it.
  EXPECT_TRUE(signal.take_due(Clock::now()));
  // Removes the hook before SDL shuts down, so that no later request can run it.
  signal.set_waker(nullptr);
  SDL_Quit();
}

// Each case compares held modifiers with a shortcut's pattern. With Ctrl+Shift held and a pattern
// of Ctrl, the logical match ignores the extra Shift while the exact match fails. Extra Ctrl fails
// both, and so does a Shift that the pattern wants but nobody holds.
TEST(Modifiers, LogicalMatchTreatsCtrlStrictlyAndShiftAltLoosely) {
  struct Case {
    Modifiers held;
    Modifiers pattern;
    bool logical;
    bool exact;
  };
  Modifiers shift = Modifiers::shift_only();
  Modifiers ctrl = Modifiers::ctrl_only();
  Modifiers ctrl_shift = ctrl;
  ctrl_shift.shift = true;
  Modifiers alt;
  alt.alt = true;
  const Case cases[] = {
      {{}, {}, true, true},
      {shift, {}, true, false},
      {alt, {}, true, false},
      {ctrl, {}, false, false},
      {ctrl, ctrl, true, true},
      {ctrl_shift, ctrl, true, false},
      {{}, shift, false, false},
      {shift, shift, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.held.matches_logically(c.pattern), c.logical);
    EXPECT_EQ(c.held.matches_exact(c.pattern), c.exact);
  }
}

TEST(KeyNames, NamesSymbolsAndCombinations) {
  EXPECT_EQ(key_name(Key::ArrowDown), "Down");
  EXPECT_EQ(key_symbol_or_name(Key::ArrowDown), "↓");
  // A key without a symbol of its own falls back to its name.
  EXPECT_EQ(key_symbol_or_name(Key::Enter), "Enter");
  EXPECT_EQ(key_name(Key::Num0), "0");
  EXPECT_EQ(key_name(Key::F12), "F12");
  Modifiers m = Modifiers::ctrl_only();
  m.shift = true;
  EXPECT_EQ(format_key_combination(m, Key::O), "Ctrl+Shift+O");
  EXPECT_EQ(format_key_combination({}, Key::Escape), "Escape");
  EXPECT_EQ(native_code_for_key(Key::A), SDL_SCANCODE_A);
  // SDL numbers the digit row 1 to 9 and then 0, so adding a digit to the scancode of 0 would give
  // wrong keys. Checking both 0 and 1 catches that.
  EXPECT_EQ(native_code_for_key(Key::Num0), SDL_SCANCODE_0);
  EXPECT_EQ(native_code_for_key(Key::Num1), SDL_SCANCODE_1);
}

TEST(SdlEvents, TranslatesKeysTextCompositionAndDrops) {
  // Shared by all the calls below: it remembers an open composition from one event to the next and
  // collects dropped files.
  SdlInputState state;
  std::deque<InputEvent> out;
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = 7;
  e.key.keysym.sym = SDLK_KP_ENTER;
  e.key.keysym.scancode = SDL_SCANCODE_KP_ENTER;
  e.key.keysym.mod = KMOD_LCTRL;
  translate_sdl_event(e, 7, state, out);
  ASSERT_EQ(out.size(), 1u);
  // Keypad Enter becomes the ordinary Enter key, while native_code still tells the two apart.
  EXPECT_TRUE(out[0].is_key_press(Key::Enter));
  EXPECT_TRUE(out[0].modifiers.ctrl && out[0].modifiers.command);
  EXPECT_EQ(out[0].native_code, SDL_SCANCODE_KP_ENTER);

  // Another window's events are ignored.
  e.key.windowID = 8;
  translate_sdl_event(e, 7, state, out);
  EXPECT_EQ(out.size(), 1u);

  out.clear();
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  edit.edit.windowID = 7;
  std::snprintf(edit.edit.text, sizeof edit.edit.text, "%s", "ni");
  // The cursor stands after both letters of "ni".
  edit.edit.start = 2;
  translate_sdl_event(edit, 7, state, out);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = 7;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "你");
  translate_sdl_event(text, 7, state, out);
  // The same event is sent twice on purpose: only the remembered composition can make the two
  // results differ.
  translate_sdl_event(text, 7, state, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, InputEvent::Kind::ImePreedit);
  EXPECT_EQ(out[0].text, "ni");
  EXPECT_EQ(out[0].ime_cursor, 2);
  // Text that ends a composition is its commit; later text is plain typing.
  EXPECT_EQ(out[1].kind, InputEvent::Kind::ImeCommit);
  EXPECT_EQ(out[2].kind, InputEvent::Kind::Text);

  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  // SDL hands over drop.file as heap memory that the receiver releases with SDL_free, so a string
  // literal would not do here. The path takes 14 bytes with its terminator and fits the 16.
  drop.drop.file = static_cast<char*>(SDL_malloc(16));
  std::snprintf(drop.drop.file, 16, "%s", "/tmp/a.pcapng");
  translate_sdl_event(drop, 7, state, out);
  EXPECT_EQ(state.dropped_files, std::vector<std::string>{"/tmp/a.pcapng"});
}

// Builds an in-memory reply whose arguments are appended by fill. The caller owns the message and
// must unref it.
DBusMessage* reply_with(const std::function<void(DBusMessageIter*)>& fill) {
  DBusMessage* m = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
  DBusMessageIter it;
  dbus_message_iter_init_append(m, &it);
  fill(&it);
  return m;
}

void append_variant_u32(DBusMessageIter* it, dbus_uint32_t v) {
  DBusMessageIter var;
  // The signature "u" must agree with the value appended inside, and the container must be closed
  // before the parent iterator is used again.
  dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "u", &var);
  dbus_message_iter_append_basic(&var, DBUS_TYPE_UINT32, &v);
  dbus_message_iter_close_container(it, &var);
}

TEST(DesktopTheme, ReadsThePortalsColorSchemeReplies) {
  struct Case {
    const char* name;
    std::function<void(DBusMessageIter*)> fill;
    ThemePreference expected;
  };
  const Case cases[] = {
      {"ReadOne: dark", [](DBusMessageIter* it) { append_variant_u32(it, 1); }, ThemePreference::Dark},
      {"ReadOne: light", [](DBusMessageIter* it) { append_variant_u32(it, 2); }, ThemePreference::Light},
      {"no preference", [](DBusMessageIter* it) { append_variant_u32(it, 0); }, ThemePreference::Unknown},
      {"Read: variant in a variant",
       [](DBusMessageIter* it) {
         // The older Read method wraps the value twice, so the reader has to unwrap more than one
         // level.
         DBusMessageIter outer;
         dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "v", &outer);
         append_variant_u32(&outer, 1);
         dbus_message_iter_close_container(it, &outer);
       },
       ThemePreference::Dark},
      {"wrong type",
       [](DBusMessageIter* it) {
         const char* s = "dark";
         DBusMessageIter var;
         dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "s", &var);
         // For strings libdbus wants the address of the char pointer, not the pointer itself.
         dbus_message_iter_append_basic(&var, DBUS_TYPE_STRING, &s);
         dbus_message_iter_close_container(it, &var);
       },
       ThemePreference::Unknown},
      {"no variant at all",
       [](DBusMessageIter* it) {
         // The number 1 would mean dark inside a variant; bare, it must not be accepted.
         dbus_uint32_t v = 1;
         dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v);
       },
       ThemePreference::Unknown},
  };
  for (const Case& c : cases) {
    DBusMessage* m = reply_with(c.fill);
    EXPECT_EQ(theme_from_portal_message(m, 0), c.expected) << c.name;
    dbus_message_unref(m);
  }
  // The SettingChanged signal carries the value after namespace and key.
  DBusMessage* signal = reply_with([](DBusMessageIter* it) {
    const char* ns = "org.freedesktop.appearance";
    const char* key = "color-scheme";
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &ns);
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &key);
    append_variant_u32(it, 2);
  });
  // The second argument is the position of the value: 2 passes over the two strings, while 0 lands
  // on the namespace string and gives Unknown.
  EXPECT_EQ(theme_from_portal_message(signal, 2), ThemePreference::Light);
  EXPECT_EQ(theme_from_portal_message(signal, 0), ThemePreference::Unknown);
  dbus_message_unref(signal);
  EXPECT_EQ(theme_from_portal_message(nullptr, 0), ThemePreference::Unknown);
}

TEST(WindowStatePath, UsesTheDataHomeAndASafeName) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied before anything changes, because setenv may invalidate what getenv returned. Afterwards
  // the old pointers serve only to tell whether a variable was set.
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(window_state_path("Quillon"), "/data/quillon/window-state.ini");
  // Slash and space are dropped while dots and letters stay, so the name remains a single
  // directory. A bare ".." would still climb out of the data directory, hence the fallback "app"
  // in the next check.
  EXPECT_EQ(window_state_path("../x y"), "/data/..xy/window-state.ini");
  EXPECT_EQ(window_state_path(".."), "/data/app/window-state.ini");
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(window_state_path("Quillon"), "/home/u/.local/share/quillon/window-state.ini");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(window_state_path("Quillon"), "");
  // A variable that was unset at the start needs no work, since both were just unset.
  if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST(WindowPlacement, FitsTheDefaultSizeIntoASmallerScreen) {
  NativeOptions options;  // 1380 x 860, at least 960 x 620
  struct Case {
    const char* name;
    ScreenArea usable;
    WindowPlacement expected;
  };
  // On the large screen the window is centred: x = (1920 - 1380) / 2 = 270 and y = (1040 - 860) /
  // 2 = 90. The laptop area limits the size to 1366 x 736 and its origin gives y = 32. On the tiny
  // one the minimum shrinks from 960 x 620 to 800 x 600, or the window could not fit.
  const std::vector<Case> cases{
      {"unknown screen", {0, 0, 0, 0}, {true, 0, 0, 1380, 860, 960, 620}},
      {"large screen: centred, default size", {0, 0, 1920, 1040}, {false, 270, 90, 1380, 860, 960, 620}},
      {"laptop screen: shorter", {0, 32, 1366, 736}, {false, 0, 32, 1366, 736, 960, 620}},
      {"tiny screen: below the minimum too", {100, 0, 800, 600}, {false, 100, 0, 800, 600, 800, 600}},
  };
  for (const Case& c : cases) {
    const WindowPlacement p = place_window(options, c.usable);
    EXPECT_EQ(p.centred_by_system, c.expected.centred_by_system) << c.name;
    // Comparing the six numbers as one vector makes a failure print the whole placement.
    EXPECT_EQ(std::vector<int>({p.x, p.y, p.width, p.height, p.min_width, p.min_height}),
              std::vector<int>({c.expected.x, c.expected.y, c.expected.width, c.expected.height,
                                c.expected.min_width, c.expected.min_height}))
        << c.name;
  }
}

}  // namespace
}  // namespace quillon
