/*
 * Builds dialog options step by step: each function takes the options by value and returns the
 * changed copy, so calls can be chained. Extension filters are normalised here before they are
 * stored, and the first fault is returned in place of the options.
 */
#include "platform-core/dialog/dialog_options.h"

#include <algorithm>

#include "usb-core/text/unicode_text.h"

namespace quillon {

DialogOptions set_dialog_title(DialogOptions options, std::string_view title) {
  // Trimming only decides whether the title is blank; a title that is kept retains its outer white
  // space.
  if (trim_unicode_whitespace(title).empty()) {
    options.title.reset();
  } else {
    options.title = std::string(title);
  }
  return options;
}

// Unlike the title, the path is not trimmed, so one made of spaces is kept.
DialogOptions set_dialog_directory(DialogOptions options, std::string_view directory) {
  if (directory.empty()) {
    options.directory.reset();
  } else {
    options.directory = std::string(directory);
  }
  return options;
}

// Stores the filter as it is; add_extension_filter is the way to get it normalised.
DialogOptions add_dialog_filter(DialogOptions options, DialogFilter filter) {
  options.filters.push_back(std::move(filter));
  return options;
}

std::variant<std::string, DialogFilterError> normalize_filter_extension(std::string_view extension) {
  // Taken before trimming, so the error carries the text exactly as given.
  const DialogFilterError invalid{DialogFilterError::Kind::InvalidExtension, std::string(extension)};
  std::string_view rest = trim_unicode_whitespace(extension);
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  // Also catches input made of nothing but dots, such as "..".
  if (rest.empty()) return invalid;
  std::string out = ascii_lower(rest);
  for (const char c : out) {
    // A dot inside the name is refused, so ".tar.gz" is invalid.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return invalid;
  }
  return out;
}

std::variant<DialogOptions, DialogFilterError> add_extension_filter(DialogOptions options, std::string_view label,
                                                                    const std::vector<std::string_view>& extensions) {
  const std::string_view trimmed = trim_unicode_whitespace(label);
  if (trimmed.empty()) return DialogFilterError{DialogFilterError::Kind::EmptyLabel, {}};
  DialogFilter filter{std::string(trimmed), {}};
  for (const std::string_view extension : extensions) {
    auto normalised = normalize_filter_extension(extension);
    if (auto* error = std::get_if<DialogFilterError>(&normalised)) return std::move(*error);
    filter.extensions.push_back(std::move(std::get<std::string>(normalised)));
  }
  // std::unique removes only neighbouring duplicates, hence the sort first: ".PCAP", "pcap" and
  // "cap" end up as "cap", "pcap".
  std::sort(filter.extensions.begin(), filter.extensions.end());
  filter.extensions.erase(std::unique(filter.extensions.begin(), filter.extensions.end()), filter.extensions.end());
  // Since an invalid entry has already returned above, this happens only when no extensions were
  // given.
  if (filter.extensions.empty()) return DialogFilterError{DialogFilterError::Kind::EmptyExtensions, {}};
  return add_dialog_filter(std::move(options), std::move(filter));
}

std::variant<DialogOptions, DialogFilterError> add_extension_filter(
    DialogOptions options, std::string_view label, std::initializer_list<std::string_view> extensions) {
  // Building the vector explicitly selects the other overload, which does the work.
  return add_extension_filter(std::move(options), label, std::vector<std::string_view>(extensions));
}

}  // namespace quillon
