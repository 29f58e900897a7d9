/*
 * Reads a file URI from front to back: scheme, optional host, then the path with its escapes
 * decoded. A part that does not fit ends the call with nullopt, so no half-decoded path gets out.
 */
#include "platform-core/dialog/file_uri.h"

namespace quillon {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> path_from_file_uri(std::string_view uri) {
  if (!starts_with_no_case(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The length check makes the prefix test a full match; without it a host such as "localhost2"
    // would pass.
    const bool local = host.empty() || (host.size() == 9 && starts_with_no_case(host, "localhost"));
    if (!local) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      path.push_back(c);
      continue;
    }
    // An escape needs two more characters: in "bad%2" the index i + 2 equals the size, so it is
    // refused before reading past the end.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex_value(rest[i + 1]);
    const int lo = hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char byte = static_cast<char>(hi * 16 + lo);
    // A decoded NUL would cut the path short in C calls, and a decoded slash would name a
    // different directory.
    if (byte == '\0' || byte == '/') return std::nullopt;
    path.push_back(byte);
    i += 2;
  }
  return path;
}

}  // namespace quillon
