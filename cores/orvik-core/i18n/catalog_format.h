#pragma once
// Message templates: catalogue texts with named placeholders such as
// "About {product}". A doubled brace stands for one brace; any other brace
// text that is not a well-formed placeholder is kept as written, so every
// text is a valid template. Pure functions; segments borrow from the template.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

struct TemplateSegment {
  enum class Kind : uint8_t {
    Literal,      // text without braces
    Brace,        // "{{" or "}}", standing for one brace
    Placeholder,  // "{name}"
    Verbatim,     // brace text that is not a placeholder, kept as written
  };
  Kind kind = Kind::Literal;
  // The segment as written in the template; the sources of all segments in
  // order give the template back.
  std::string_view source;
  // Placeholders only: the name without the braces.
  std::string_view name;

  bool operator==(const TemplateSegment&) const = default;
};

// One (name, value) pair for the placeholders; both borrowed from the caller.
struct TemplateValue {
  std::string_view name;
  std::string_view value;
};

// A name starts with an ASCII letter or '_' and goes on with ASCII letters,
// digits or '_'.
bool is_placeholder_name(std::string_view name);

std::vector<TemplateSegment> parse_template(std::string_view text);

// The template with each placeholder replaced by the value of the first pair
// of that name; a placeholder without a pair stays as written. Values are
// inserted as they are, never parsed again.
std::string format_template(std::string_view text, std::span<const TemplateValue> values);
std::string format_template(std::string_view text, std::initializer_list<TemplateValue> values);

}  // namespace orvik
