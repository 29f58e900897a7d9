/*
 * Compares an option's text in lower case with a query that the caller has normalised once for the
 * whole list.
 */
#include "orvik-core/components/select/option_filter.h"

#include "orvik-core/components/select/select.h"
#include "usb-core/text/unicode_text.h"

namespace orvik {

namespace {

// The needle is searched as given, so a capital left in it would never match.
bool contains_lowered(std::string_view text, std::string_view needle) {
  return quillon::unicode_lower(text).find(needle) != std::string::npos;
}

}  // namespace

std::string normalize_query(std::string_view query) {
  return quillon::unicode_lower(quillon::trim_unicode_whitespace(query));
}

bool option_matches_query(std::string_view q, const SelectOption& option) {
  if (q.empty()) return true;
  if (contains_lowered(option.label, q)) return true;
  return option.detail && contains_lowered(*option.detail, q);
}

}  // namespace orvik
