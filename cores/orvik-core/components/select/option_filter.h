#pragma once
// How the select's search text picks options: the query is trimmed of
// Unicode white space and lower-cased with the Unicode lower-case mapping
// (not only A to Z), and an option matches when its lower-cased label or
// detail contains it. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace orvik {

struct SelectOption;

// `text` with every character lower-cased by the Unicode simple lower-case
// mapping ("Ä" → "ä", "БУЛК" → "булк"). Malformed UTF-8 bytes are kept.
std::string unicode_lower(std::string_view text);

// `text` without Unicode white space (spaces, tabs, no-break and ideographic
// spaces...) at either end.
std::string_view trim_unicode_space(std::string_view text);

// The query as the filter compares it: trimmed, then lower-cased.
std::string normalize_query(std::string_view query);

// Whether `option` passes the normalised query: every option passes an empty
// one; otherwise its lower-cased label or detail must contain it.
bool option_matches_query(std::string_view normalized_query, const SelectOption& option);

}  // namespace orvik
