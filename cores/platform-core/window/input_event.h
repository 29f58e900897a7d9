#pragma once
// The window's input as plain events, independent of SDL: the shell turns SDL
// events into these, the headless test harness scripts them, and the UI layer
// reads them once per pass.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// Logical keys (after the keyboard layout is applied).
enum class Key : uint16_t {
  None = 0,
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
  Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
  Minus, Equals, Comma, Period, Slash, Backslash, Semicolon, Quote, Backtick, OpenBracket, CloseBracket,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count
};

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;  // never set on Linux
  bool command = false;  // the platform's command key: Ctrl on Linux

  static Modifiers none() { return {}; }
  static Modifiers ctrl_only() { return {false, true, false, false, true}; }
  static Modifiers shift_only() { return {false, false, true, false, false}; }
  bool is_none() const { return !alt && !ctrl && !shift && !mac_cmd && !command; }
  bool any_command_or_ctrl() const { return ctrl || command || mac_cmd; }
  // Same keys held, exactly.
  bool matches_exact(const Modifiers& pattern) const {
    return alt == pattern.alt && ctrl == pattern.ctrl && shift == pattern.shift && mac_cmd == pattern.mac_cmd &&
           command == pattern.command;
  }
  // What a shortcut written with `pattern` accepts: Ctrl/Command must agree,
  // while Shift and Alt held in addition to the pattern are tolerated.
  bool matches_logically(const Modifiers& pattern) const;
  bool operator==(const Modifiers&) const = default;
};

enum class PointerButton : uint8_t { Primary = 0, Secondary = 1, Middle = 2, Extra1 = 3, Extra2 = 4 };
inline constexpr int kPointerButtonCount = 5;

struct InputEvent {
  enum class Kind : uint8_t {
    Key,            // key, pressed, repeat, modifiers, native_code
    Text,           // text typed (not during an input-method composition)
    PointerMoved,   // x, y
    PointerButton,  // x, y, button, pressed, modifiers
    PointerGone,    // the pointer left the window
    Wheel,          // dx, dy in wheel steps; positive dy when the wheel turns away from the user
    ImePreedit,     // text being composed, ime_cursor byte offset of the caret within it
    ImeCommit,      // text produced by an input-method composition
    WindowFocus,    // focused
  };

  Kind kind = Kind::Key;
  Key key = Key::None;
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
  int native_code = 0;  // SDL scancode of a key event (what Dear ImGui indexes keys by)
  std::string text;
  int ime_cursor = 0;
  float x = 0.0f;
  float y = 0.0f;
  PointerButton button = PointerButton::Primary;
  float dx = 0.0f;
  float dy = 0.0f;
  bool focused = false;
  // When it happened, in seconds on the clock of PassInput::time; negative
  // when unknown (the pass's time stands in). A slow frame must not make a
  // quick click look long.
  double time = -1.0;

  static InputEvent key_event(Key key, bool pressed, Modifiers modifiers = {}, bool repeat = false, int native_code = 0);
  static InputEvent text_event(std::string text);
  static InputEvent pointer_moved(float x, float y);
  static InputEvent pointer_button(float x, float y, PointerButton button, bool pressed, Modifiers modifiers = {});
  static InputEvent pointer_gone();
  static InputEvent wheel(float dx, float dy, Modifiers modifiers = {});
  static InputEvent ime_preedit(std::string text, int cursor);
  static InputEvent ime_commit(std::string text);
  static InputEvent window_focus(bool focused);

  bool is_key_press(Key k) const { return kind == Kind::Key && pressed && key == k; }
};

// The SDL scancode that Dear ImGui sees for a logical key, used when the
// headless harness scripts keys; 0 for None.
int native_code_for_key(Key key);

// The key's name as shown in shortcut hints ("Enter", "Down", "A", "F5").
std::string_view key_name(Key key);
// A symbol where one is customary (arrows, Enter, Backspace...), else the name.
std::string_view key_symbol_or_name(Key key);
// "Ctrl+Shift+O": modifier names in a fixed order followed by the key's name.
std::string format_key_combination(const Modifiers& modifiers, Key key);

}  // namespace quillon
