/*
 * Turns an error into the text shown to the user, putting a prefix chosen by its kind before the
 * error's own text.
 */
#include "usb-core/text/backend_error.h"

namespace quillon {

std::string format_backend_error(const BackendError& error) {
  switch (error.kind) {
    case BackendErrorKind::Io:
      return "io error: " + error.text;
    case BackendErrorKind::Sqlite:
      return "sqlite error: " + error.text;
    case BackendErrorKind::Json:
      return "json error: " + error.text;
    case BackendErrorKind::Message:
      break;
  }
  return error.text;
}

}  // namespace quillon
