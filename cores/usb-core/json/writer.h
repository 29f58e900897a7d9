#pragma once
// Appends JSON to a text, compact (no whitespace at all) or pretty (two-space
// indentation, "key": value, one entry or element per line, "{}" and "[]" for
// empty containers, no line break after the outermost value).
//
// Record writers take a JsonWriter so that a record written as an entry of a
// bigger pretty document continues at the enclosing indentation.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

class JsonWriter {
 public:
  enum class Style : std::uint8_t { Compact, Pretty };

  explicit JsonWriter(std::string& out, Style style = Style::Compact) : out_(out), style_(style) {}

  bool pretty() const { return style_ == Style::Pretty; }
  std::string& out() { return out_; }

  void begin_object() { open('{', false); }
  void end_object() { close('}'); }
  void begin_array() { open('[', true); }
  void end_array() { close(']'); }

  // Calls `hook` with `context` each time an object or array has closed: a
  // writer that streams its text hands it on there. The text may be emptied
  // at that point, so nothing keeps a position in it.
  void on_close(void (*hook)(void*), void* context) {
    close_hook_ = hook;
    close_hook_context_ = context;
  }

  // The entry separator, line break and indentation, the quoted key and the colon.
  void key(std::string_view key);

  void null_value();
  void bool_value(bool value);
  void uint_value(std::uint64_t value);
  void int_value(std::int64_t value);
  void f32_value(float value);   // null when not finite
  void f64_value(double value);  // null when not finite
  void string_value(std::string_view text);

 private:
  // One byte per open container: kArray and kHasEntries flags. Kept in a
  // string so that usual nesting needs no allocation.
  static constexpr char kArray = 1;
  static constexpr char kHasEntries = 2;
  void open(char bracket, bool array);
  void close(char bracket);
  void separator();  // before an entry or element of the innermost container
  void before_value() {
    if (!stack_.empty() && (stack_.back() & kArray)) separator();
  }

  std::string& out_;
  Style style_;
  std::string stack_;
  void (*close_hook_)(void*) = nullptr;
  void* close_hook_context_ = nullptr;
};

// Appends `text` as a JSON string: only '"', '\\' and 0x00-0x1F are escaped
// (\b \t \n \f \r, others as \u00xx); invalid UTF-8 is written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quillon
