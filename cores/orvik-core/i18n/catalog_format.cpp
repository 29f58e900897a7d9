/*
 * Cuts a template into segments in one pass from left to right, then builds the result by copying,
 * shortening or replacing each segment. Parsing never fails, since braces that fit no rule become
 * verbatim segments. Segments are views into the template, which must outlive them.
 */
#include "orvik-core/i18n/catalog_format.h"

namespace orvik {
namespace {

// Plain range checks do not depend on the locale and turn down the bytes of multi-byte characters,
// whether `char` is signed or not.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

using Kind = TemplateSegment::Kind;

}  // namespace

bool is_placeholder_name(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  for (char c : name.substr(1)) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

// Every cut lies next to a brace or at an end, so a multi-byte character is
// never split.
std::vector<TemplateSegment> parse_template(std::string_view text) {
  std::vector<TemplateSegment> out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c != '{' && c != '}') {
      size_t end = text.find_first_of("{}", i);
      if (end == std::string_view::npos) end = n;
      out.push_back({Kind::Literal, text.substr(i, end - i), {}});
      i = end;
    } else if (c == '}') {
      if (i + 1 < n && text[i + 1] == '}') {
        out.push_back({Kind::Brace, text.substr(i, 2), {}});
        i += 2;
      } else {
        out.push_back({Kind::Verbatim, text.substr(i, 1), {}});
        i += 1;
      }
    } else if (i + 1 == n) {
      // A final brace is handled before the next branch reads `text[i + 1]`.
      out.push_back({Kind::Verbatim, text.substr(i, 1), {}});
      i = n;
    } else if (text[i + 1] == '{') {
      // Pairs are taken from the left: "{{{n}}}" gives a brace, the placeholder "{n}" and a brace,
      // so "{3}" when n is 3.
      out.push_back({Kind::Brace, text.substr(i, 2), {}});
      i += 2;
    } else {
      const size_t next = text.find_first_of("{}", i + 1);
      if (next == std::string_view::npos) {
        out.push_back({Kind::Verbatim, text.substr(i), {}});
        i = n;
      } else if (text[next] == '{') {
        // A nested opening brace starts afresh.
        out.push_back({Kind::Verbatim, text.substr(i, next - i), {}});
        // Goes on at the inner brace, not past it: "{a{file}" gives the verbatim "{a" and then the
        // placeholder "{file}".
        i = next;
      } else {
        const std::string_view source = text.substr(i, next + 1 - i);
        // For "{}" the name is empty, which is no placeholder name, so the text is kept as
        // written.
        const std::string_view name = text.substr(i + 1, next - i - 1);
        if (is_placeholder_name(name)) {
          out.push_back({Kind::Placeholder, source, name});
        } else {
          out.push_back({Kind::Verbatim, source, {}});
        }
        i = next + 1;
      }
    }
  }
  return out;
}

std::string format_template(std::string_view text, std::span<const TemplateValue> values) {
  std::string out;
  out.reserve(text.size());
  for (const TemplateSegment& seg : parse_template(text)) {
    switch (seg.kind) {
      case Kind::Literal:
      case Kind::Verbatim:
        out.append(seg.source);
        break;
      case Kind::Brace:
        out.push_back(seg.source[0]);
        break;
      case Kind::Placeholder: {
        const TemplateValue* found = nullptr;
        for (const TemplateValue& v : values) {
          if (v.name == seg.name) {
            found = &v;
            break;
          }
        }
        out.append(found != nullptr ? found->value : seg.source);
        break;
      }
    }
  }
  return out;
}

std::string format_template(std::string_view text, std::initializer_list<TemplateValue> values) {
  return format_template(text, std::span<const TemplateValue>(values.begin(), values.size()));
}

}  // namespace orvik
