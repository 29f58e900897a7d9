#pragma once
// Page content as a list of operators with their operands, and its encoding
// into the bytes of a PDF content stream.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pdf-core/report/report_error.h"

namespace quillon {

struct PdfName {
  std::string name;  // without the leading slash
};

struct PdfHexString {
  std::vector<std::uint8_t> bytes;
};

using ContentOperand = std::variant<std::int64_t, float, PdfName, PdfHexString>;

struct ContentOp {
  std::string op;
  std::vector<ContentOperand> operands;
};

// A real in plain decimal notation (never an exponent), at most four decimals.
std::string format_pdf_real(float value);

// One operation per line: operands then the operator, separated by spaces.
ReportResult<std::string> encode_content_ops(const std::vector<ContentOp>& ops);

}  // namespace quillon
