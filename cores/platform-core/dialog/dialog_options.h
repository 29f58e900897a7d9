#pragma once
// What a native file dialog is asked to show: its title, the folder it starts
// in and the file-type filters, built step by step, plus the mode (open one
// file, or save with a proposed name). Plain values; any thread.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon {

// One entry of the chooser's file-type list: a label and extensions without
// the leading dot, lower-case, sorted and without duplicates.
struct DialogFilter {
  std::string label;
  std::vector<std::string> extensions;
  bool operator==(const DialogFilter&) const = default;
};

struct DialogFilterError {
  enum class Kind : std::uint8_t { EmptyLabel, EmptyExtensions, InvalidExtension };
  Kind kind = Kind::EmptyLabel;
  std::string extension;  // InvalidExtension: the extension exactly as it was given
  bool operator==(const DialogFilterError&) const = default;
};

struct DialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> directory;
  std::vector<DialogFilter> filters;
  bool operator==(const DialogOptions&) const = default;
};

struct DialogRequest {
  enum class Mode : std::uint8_t { OpenFile, SaveFile };
  DialogOptions options;
  Mode mode = Mode::OpenFile;
  std::string default_name;  // SaveFile only
  bool operator==(const DialogRequest&) const = default;
};

// A title that is blank after trimming clears the title; any other text is
// kept as given.
DialogOptions set_dialog_title(DialogOptions options, std::string_view title);
// An empty path clears the start folder.
DialogOptions set_dialog_directory(DialogOptions options, std::string_view directory);
DialogOptions add_dialog_filter(DialogOptions options, DialogFilter filter);

// ".PCAPNG" → "pcapng": white space and leading dots removed, ASCII letters
// lower-cased; only ASCII letters, digits, '_' and '-' may remain.
std::variant<std::string, DialogFilterError> normalize_filter_extension(std::string_view extension);

// Appends a filter after normalising its label and extensions; the first
// fault found is returned instead.
std::variant<DialogOptions, DialogFilterError> add_extension_filter(DialogOptions options, std::string_view label,
                                                                    std::initializer_list<std::string_view> extensions);
std::variant<DialogOptions, DialogFilterError> add_extension_filter(DialogOptions options, std::string_view label,
                                                                    const std::vector<std::string_view>& extensions);

}  // namespace quillon
