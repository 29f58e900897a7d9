#pragma once
// The error of loading, saving and exporting as it reaches the user.
#include <cstdint>
#include <string>

namespace quillon {

enum class BackendErrorKind : std::uint8_t {
  Message,  // a text shown as it is
  Io,       // an operating-system I/O failure
  Sqlite,   // a failure of the session file's database
  Json,     // a failure of the JSON reader or writer
};

struct BackendError {
  BackendErrorKind kind = BackendErrorKind::Message;
  std::string text;  // the message, or the underlying error's own text

  static BackendError message(std::string text) { return {BackendErrorKind::Message, std::move(text)}; }
  static BackendError io(std::string text) { return {BackendErrorKind::Io, std::move(text)}; }
  static BackendError sqlite(std::string text) { return {BackendErrorKind::Sqlite, std::move(text)}; }
  static BackendError json(std::string text) { return {BackendErrorKind::Json, std::move(text)}; }

  bool operator==(const BackendError&) const = default;
};

// The message itself, or "io error: …", "sqlite error: …", "json error: …".
std::string format_backend_error(const BackendError& error);

}  // namespace quillon
