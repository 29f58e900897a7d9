#pragma once
// How the select's search text picks options: the query is trimmed of
// Unicode white space and lower-cased with the Unicode lower-case mapping
// (not only A to Z), and an option matches when its lower-cased label or
// detail contains it. Pure functions; any thread.
#include <string>
#include <string_view>

namespace orvik {

struct SelectOption;

// The query as the filter compares it: trimmed, then lower-cased.
std::string normalize_query(std::string_view query);

// Whether `option` passes the normalised query: every option passes an empty
// one; otherwise its lower-cased label or detail must contain it.
bool option_matches_query(std::string_view normalized_query, const SelectOption& option);

}  // namespace orvik
