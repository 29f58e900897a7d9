/*
 * Maps locale texts to a Language and gathers candidate locale names from environment variables.
 * language_from_locale trims and cuts the text, folds it to lower case, splits it into subtags and
 * matches the first one; Chinese goes on to chinese_from_subtags to choose a script.
 * read_locale_env asks its lookup for one variable at a time and passes the usable values through
 * normalize_locale_name into a list without repeats. The two paths meet only in the caller, which
 * feeds the names from the list back into language_from_locale. Nothing is kept between calls.
 */
#include "orvik-core/i18n/locale.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace orvik {
namespace {

struct Decoded {
  char32_t cp;
  // Bytes the character takes, so callers can step over it.
  size_t len;
};

// One well-formed UTF-8 character at the start of `s` (no overlongs, no
// surrogates, nothing past U+10FFFF).
std::optional<Decoded> decode_utf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  size_t len;
  char32_t cp;
  // Smallest code point that needs this many bytes; a lower result is an overlong form.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < len) return std::nullopt;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 80 80 starts at 0x3, becomes 0xC0 and ends as
    // 0x3000.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const auto d = decode_utf8(s);
    if (!d) return false;
    s.remove_prefix(d->len);
  }
  return true;
}

// Unicode's White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The result is a view into the caller's text. Malformed bytes at either end stop the trimming
// there, so they stay in the result.
std::string_view trim_unicode_space(std::string_view s) {
  while (true) {
    const auto d = decode_utf8(s);
    if (!d || !is_unicode_space(d->cp)) break;
    s.remove_prefix(d->len);
  }
  while (!s.empty()) {
    // The last character starts at most three continuation bytes back.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    const auto d = decode_utf8(s.substr(start));
    // The decoded character must reach exactly to the end: for a space followed by a stray 0x80,
    // start lands on the space, 0 + 1 is not 2, and trimming stops.
    if (!d || start + d->len != s.size() || !is_unicode_space(d->cp)) break;
    s.remove_suffix(d->len);
  }
  return s;
}

// Without either sign find_first_of gives npos, and substr then keeps the whole text.
std::string_view before_encoding_or_modifier(std::string_view s) { return s.substr(0, s.find_first_of(".@")); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool all_letters(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ascii_lower_letter); }

// Subtags after "zh": extended language subtags (yue, cmn) are skipped; the
// next subtag alone decides between the scripts.
Language chinese_from_subtags(const std::vector<std::string_view>& tags) {
  size_t i = 1;
  // At most three are skipped. In zh-aaa-bbb-ccc-ddd-hk the loop stops at ddd, which is neither
  // two nor four long, so hk is never looked at.
  for (int skipped = 0; skipped < 3 && i < tags.size() && tags[i].size() == 3 && all_letters(tags[i]); ++skipped) ++i;
  if (i >= tags.size()) return Language::SimplifiedChinese;
  const std::string_view t = tags[i];
  if (t.size() == 2) {
    return t == "tw" || t == "hk" || t == "mo" ? Language::TraditionalChinese : Language::SimplifiedChinese;
  }
  if (t.size() == 4) {
    if (t == "hans") return Language::SimplifiedChinese;
    if (t == "hant") return Language::TraditionalChinese;
    // Another script made of letters, such as latn, is refused, while a four-character subtag with
    // a digit is no script and falls back to Simplified.
    return all_letters(t) ? Language::None : Language::SimplifiedChinese;
  }
  return Language::SimplifiedChinese;
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    // The text is copied because a later change of the environment may invalidate the pointer from
    // getenv.
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::string normalize_locale_name(std::string_view locale) {
  std::string out(before_encoding_or_modifier(locale));
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

Language language_from_locale(std::string_view locale) {
  // The outer trim catches blanks that the cut exposes: "de_DE .UTF-8" is cut to "de_DE " first.
  const std::string_view trimmed = trim_unicode_space(before_encoding_or_modifier(trim_unicode_space(locale)));
  // Tested before the subtags, since the two-letter rule for the primary subtag would refuse both
  // names.
  if (equals_ignoring_ascii_case(trimmed, "c") || equals_ignoring_ascii_case(trimmed, "posix")) {
    return Language::English;
  }
  // The views in tags point into this string, so it must outlive them and stay unchanged after the
  // split.
  std::string tag(trimmed);
  for (char& c : tag) c = c == '_' ? '-' : ascii_lower(c);

  std::vector<std::string_view> tags;
  const std::string_view all(tag);
  size_t start = 0;
  while (true) {
    const size_t dash = all.find('-', start);
    // An empty text still yields one empty subtag, so tags[0] exists; "zh-" yields "zh" and an
    // empty one.
    tags.push_back(all.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // One bad subtag refuses the whole name, even behind a known primary. Bytes outside ASCII pass
  // the lower-casing unchanged and fail here.
  for (std::string_view t : tags) {
    if (t.empty() || t.size() > 8) return Language::None;
    for (char c : t) {
      if (!is_ascii_lower_letter(c) && !is_ascii_digit(c)) return Language::None;
    }
  }
  const std::string_view primary = tags[0];
  if (primary.size() != 2) return Language::None;
  if (primary == "en") return Language::English;
  if (primary == "zh") return chinese_from_subtags(tags);
  if (primary == "ja") return Language::Japanese;
  if (primary == "ko") return Language::Korean;
  if (primary == "de") return Language::German;
  if (primary == "fr") return Language::French;
  if (primary == "es") return Language::Spanish;
  if (primary == "pt") return Language::Portuguese;
  if (primary == "ru") return Language::Russian;
  return Language::None;
}

std::vector<std::string> read_locale_env(const EnvironmentLookup& env) {
  std::vector<std::string> out;
  // Compares after normalising, so ja_JP and ja_JP.UTF-8 count as one; the first occurrence keeps
  // its place.
  const auto add = [&out](std::string_view piece) {
    std::string name = normalize_locale_name(piece);
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  };
  const auto usable = [&env](const char* name) -> std::optional<std::string> {
    std::optional<std::string> v = env(name);
    if (!v || v->empty() || !is_valid_utf8(*v)) return std::nullopt;
    return v;
  };
  if (const auto language = usable("LANGUAGE")) {
    const std::string_view all(*language);
    size_t start = 0;
    while (true) {
      const size_t colon = all.find(':', start);
      // Empty pieces are kept: "fr::de" adds an empty name, which language_from_locale later maps
      // to None.
      add(all.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const auto v = usable(name)) add(*v);
  }
  return out;
}

}  // namespace orvik
