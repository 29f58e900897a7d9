/*
 * Builds the plain input events and answers questions about keys from one table. Each factory
 * fills in only the fields its kind uses and leaves the rest at their defaults, so time stays
 * negative until a caller sets it. Names, symbols and scancodes are all read through row(), which
 * looks a Key up in a table built on first use; key events and shortcut hints both rest on that
 * lookup.
 */
#include "platform-core/window/input_event.h"

#include <SDL_scancode.h>

#include <array>

namespace quillon {

// Alt and Shift are one-sided checks, while Ctrl must agree both ways. A pattern of Ctrl+O accepts
// Ctrl+Shift+O, but a plain O pattern refuses Ctrl+O. A caller that has both Ctrl+O and
// Ctrl+Shift+O must therefore test the longer one first or use matches_exact.
bool Modifiers::matches_logically(const Modifiers& pattern) const {
  if (pattern.alt && !alt) return false;
  if (pattern.shift && !shift) return false;
  // On Linux Ctrl and Command are one key: either spelling in the pattern
  // must agree with the key actually held.
  const bool want_ctrl = pattern.ctrl || pattern.command || pattern.mac_cmd;
  const bool have_ctrl = ctrl || command || mac_cmd;
  return want_ctrl == have_ctrl;
}

InputEvent InputEvent::key_event(Key key, bool pressed, Modifiers modifiers, bool repeat, int native_code) {
  InputEvent e;
  e.kind = Kind::Key;
  e.key = key;
  e.pressed = pressed;
  e.repeat = repeat;
  e.modifiers = modifiers;
  // Zero means the caller gave no scancode, as with scripted keys, and the table supplies one. A
  // scancode from SDL is kept, because it names the physical key and can differ from the table's
  // under another keyboard layout.
  e.native_code = native_code != 0 ? native_code : native_code_for_key(key);
  return e;
}

InputEvent InputEvent::text_event(std::string text) {
  InputEvent e;
  e.kind = Kind::Text;
  e.text = std::move(text);
  return e;
}

InputEvent InputEvent::pointer_moved(float x, float y) {
  InputEvent e;
  e.kind = Kind::PointerMoved;
  e.x = x;
  e.y = y;
  return e;
}

// A button event carries its own position, so a reader can place the pointer before applying the
// press even if no move event came first.
InputEvent InputEvent::pointer_button(float x, float y, PointerButton button, bool pressed, Modifiers modifiers) {
  InputEvent e;
  e.kind = Kind::PointerButton;
  e.x = x;
  e.y = y;
  e.button = button;
  e.pressed = pressed;
  e.modifiers = modifiers;
  return e;
}

InputEvent InputEvent::pointer_gone() {
  InputEvent e;
  e.kind = Kind::PointerGone;
  return e;
}

InputEvent InputEvent::wheel(float dx, float dy, Modifiers modifiers) {
  InputEvent e;
  e.kind = Kind::Wheel;
  e.dx = dx;
  e.dy = dy;
  e.modifiers = modifiers;
  return e;
}

InputEvent InputEvent::ime_preedit(std::string text, int cursor) {
  InputEvent e;
  e.kind = Kind::ImePreedit;
  e.text = std::move(text);
  e.ime_cursor = cursor;
  return e;
}

InputEvent InputEvent::ime_commit(std::string text) {
  InputEvent e;
  e.kind = Kind::ImeCommit;
  e.text = std::move(text);
  return e;
}

InputEvent InputEvent::window_focus(bool focused) {
  InputEvent e;
  e.kind = Kind::WindowFocus;
  e.focused = focused;
  return e;
}

namespace {

// The views point at string literals, which live as long as the program, so a row owns nothing.
struct KeyRow {
  std::string_view name;
  std::string_view symbol;  // empty: same as the name
  int scancode;
};

constexpr size_t kKeyCount = static_cast<size_t>(Key::Count);

// Rows are placed by the numeric value of Key, so the order of the set calls does not matter. A
// Key added to the enum without a call here keeps an empty name and scancode 0.
std::array<KeyRow, kKeyCount> make_key_table() {
  std::array<KeyRow, kKeyCount> t{};
  auto set = [&](Key k, std::string_view name, std::string_view symbol, int scancode) {
    t[static_cast<size_t>(k)] = KeyRow{name, symbol, scancode};
  };
  set(Key::None, "", "", 0);
  set(Key::ArrowDown, "Down", "↓", SDL_SCANCODE_DOWN);
  set(Key::ArrowLeft, "Left", "←", SDL_SCANCODE_LEFT);
  set(Key::ArrowRight, "Right", "→", SDL_SCANCODE_RIGHT);
  set(Key::ArrowUp, "Up", "↑", SDL_SCANCODE_UP);
  set(Key::Escape, "Escape", "", SDL_SCANCODE_ESCAPE);
  set(Key::Tab, "Tab", "", SDL_SCANCODE_TAB);
  set(Key::Backspace, "Backspace", "⌫", SDL_SCANCODE_BACKSPACE);
  set(Key::Enter, "Enter", "", SDL_SCANCODE_RETURN);
  set(Key::Space, "Space", "", SDL_SCANCODE_SPACE);
  set(Key::Insert, "Insert", "", SDL_SCANCODE_INSERT);
  set(Key::Delete, "Delete", "", SDL_SCANCODE_DELETE);
  set(Key::Home, "Home", "", SDL_SCANCODE_HOME);
  set(Key::End, "End", "", SDL_SCANCODE_END);
  set(Key::PageUp, "PageUp", "", SDL_SCANCODE_PAGEUP);
  set(Key::PageDown, "PageDown", "", SDL_SCANCODE_PAGEDOWN);
  set(Key::Minus, "Minus", "-", SDL_SCANCODE_MINUS);
  set(Key::Equals, "Equals", "=", SDL_SCANCODE_EQUALS);
  set(Key::Comma, "Comma", ",", SDL_SCANCODE_COMMA);
  set(Key::Period, "Period", ".", SDL_SCANCODE_PERIOD);
  set(Key::Slash, "Slash", "/", SDL_SCANCODE_SLASH);
  set(Key::Backslash, "Backslash", "\\", SDL_SCANCODE_BACKSLASH);
  set(Key::Semicolon, "Semicolon", ";", SDL_SCANCODE_SEMICOLON);
  set(Key::Quote, "Quote", "'", SDL_SCANCODE_APOSTROPHE);
  set(Key::Backtick, "Backtick", "`", SDL_SCANCODE_GRAVE);
  set(Key::OpenBracket, "OpenBracket", "[", SDL_SCANCODE_LEFTBRACKET);
  set(Key::CloseBracket, "CloseBracket", "]", SDL_SCANCODE_RIGHTBRACKET);
  static constexpr std::string_view digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int i = 0; i < 10; ++i) {
    // SDL orders the digit row 1..9 then 0.
    const int scancode = i == 0 ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + (i - 1);
    set(static_cast<Key>(static_cast<int>(Key::Num0) + i), digits[i], "", scancode);
  }
  static constexpr std::string_view letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                                 "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  // Needs A to Z to be consecutive both in Key and in SDL's scancodes: i = 2 pairs Key::C with "C"
  // and SDL_SCANCODE_C. The function keys below rely on the same, with i = 4 giving F5.
  for (int i = 0; i < 26; ++i) set(static_cast<Key>(static_cast<int>(Key::A) + i), letters[i], "", SDL_SCANCODE_A + i);
  static constexpr std::string_view fkeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  for (int i = 0; i < 12; ++i) set(static_cast<Key>(static_cast<int>(Key::F1) + i), fkeys[i], "", SDL_SCANCODE_F1 + i);
  return t;
}

// The local static is built on the first call, and the language makes that safe when several
// threads arrive at once.
const std::array<KeyRow, kKeyCount>& key_table() {
  static const std::array<KeyRow, kKeyCount> table = make_key_table();
  return table;
}

// A value outside the table, such as Key::Count, falls back to row 0, the one for Key::None,
// instead of reading past the end.
const KeyRow& row(Key key) {
  const auto index = static_cast<size_t>(key);
  return key_table()[index < kKeyCount ? index : 0];
}

}  // namespace

int native_code_for_key(Key key) { return row(key).scancode; }

std::string_view key_name(Key key) { return row(key).name; }

std::string_view key_symbol_or_name(Key key) {
  const KeyRow& r = row(key);
  return r.symbol.empty() ? r.name : r.symbol;
}

// Ctrl and Command share one prefix, so ctrl_only(), which sets both flags, yields "Ctrl+A" and
// not a doubled "Ctrl+". Key::None has an empty name and leaves just the prefixes.
std::string format_key_combination(const Modifiers& modifiers, Key key) {
  std::string out;
  if (modifiers.ctrl || modifiers.command || modifiers.mac_cmd) out += "Ctrl+";
  if (modifiers.alt) out += "Alt+";
  if (modifiers.shift) out += "Shift+";
  out += key_name(key);
  return out;
}

}  // namespace quillon
