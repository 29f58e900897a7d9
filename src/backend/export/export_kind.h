#pragma once
// What an export writes, as the one byte the worker and the headless run pass.
#include <cstdint>

namespace quillon {

enum class ExportKind : std::uint8_t {
  SessionFile = 0,  // native .qtrace session file
  Pcapng = 1,       // Linux usbmon capture, link type 220
  Csv = 2,          // table of paired transactions
  Html = 3,         // self-contained HTML report
  Pdf = 4,          // PDF lab report
  Json = 5,         // the whole session as JSON
  Text = 6,         // plain-text lab report
  RawBytes = 7,     // bytes supplied by the caller, written unchanged
};

}  // namespace quillon
