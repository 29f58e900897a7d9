#pragma once
// The error of rendering a PDF report. Its text is what the user is shown.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace quillon {

enum class ReportErrorKind : std::uint8_t { Backend, Io, MissingStructure, Unsupported, MissingGlyph };

struct ReportError {
  ReportErrorKind kind = ReportErrorKind::Backend;
  std::string message;     // detail text of every kind but MissingGlyph
  char32_t character = 0;  // the uncovered character of MissingGlyph

  static ReportError backend(std::string message);
  static ReportError io(std::string message);
  static ReportError missing_structure(std::string what);
  static ReportError unsupported(std::string reason);
  static ReportError missing_glyph(char32_t character);

  // "PDF backend error: ...", "report font does not contain U+1F600", ...
  std::string text() const;
};

// A value or a ReportError.
template <class T>
class [[nodiscard]] ReportResult {
 public:
  ReportResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  ReportResult(ReportError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const ReportError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ReportError> v_;
};

struct ReportOk {};
using ReportStatus = ReportResult<ReportOk>;

}  // namespace quillon
