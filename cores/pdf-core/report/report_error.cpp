/*
 * Creates report errors by kind and turns them into the text shown to the user. The factories
 * store only the bare detail, and text() adds the wording that belongs to the kind.
 */
#include "pdf-core/report/report_error.h"

#include <fmt/format.h>

namespace quillon {

ReportError ReportError::backend(std::string message) {
  return {ReportErrorKind::Backend, std::move(message), 0};
}

ReportError ReportError::io(std::string message) {
  return {ReportErrorKind::Io, std::move(message), 0};
}

ReportError ReportError::missing_structure(std::string what) {
  return {ReportErrorKind::MissingStructure, std::move(what), 0};
}

ReportError ReportError::unsupported(std::string reason) {
  return {ReportErrorKind::Unsupported, std::move(reason), 0};
}

ReportError ReportError::missing_glyph(char32_t character) {
  // Leaves the message empty, because text() builds this wording from the character alone.
  return {ReportErrorKind::MissingGlyph, {}, character};
}

std::string ReportError::text() const {
  switch (kind) {
    case ReportErrorKind::Backend:
      return fmt::format("PDF backend error: {}", message);
    case ReportErrorKind::Io:
      return fmt::format("I/O error: {}", message);
    case ReportErrorKind::MissingStructure:
      return fmt::format("required PDF structure is missing: {}", message);
    case ReportErrorKind::Unsupported:
      return fmt::format("unsupported operation: {}", message);
    case ReportErrorKind::MissingGlyph:
      // The cast makes fmt print a number; {:04X} pads it to four upper-case hex digits.
      return fmt::format("report font does not contain U+{:04X}", static_cast<std::uint32_t>(character));
  }
  // Reached only if kind holds a value outside the enumeration.
  return message;
}

}  // namespace quillon
