#pragma once
// The native file dialogs the workbench opens, one byte each (1 is not used).
#include <cstdint>

namespace quillon {

enum class DialogKind : std::uint8_t {
  OpenCapture = 0,
  SaveSession = 2,
  ExportPcapng = 3,
  ExportCsv = 4,
  ExportJson = 5,
  ExportText = 6,
  ExportHtml = 7,
  ExportPdf = 8,
  ExportMarkdown = 9,
};

}  // namespace quillon
