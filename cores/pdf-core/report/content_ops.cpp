/*
 * Turns operators with typed operands into the bytes of a PDF content stream, leaving the escaping
 * of names and strings to qpdf. Reals pass through format_pdf_real first, so qpdf gets finished
 * decimal text. An exception on the way becomes a backend error and the partial output is dropped.
 */
#include "pdf-core/report/content_ops.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <fmt/format.h>

#include <cmath>
#include <exception>

namespace quillon {

std::string format_pdf_real(float value) {
  if (!std::isfinite(value)) return "0";
  // Four decimals are far finer than a device pixel and hide single-precision
  // noise (0.02 x 20 is 0.39999998 in floats, written 0.4).
  std::string text = fmt::format("{:.4f}", static_cast<double>(value));
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  // A small negative value such as -0.00001 is formatted as "-0.0000" and trimmed to "-0", which
  // is folded into "0" here.
  if (text == "-0" || text.empty()) return "0";
  return text;
}

ReportResult<std::string> encode_content_ops(const std::vector<ContentOp>& ops) {
  std::string out;
  try {
    for (const auto& op : ops) {
      for (const auto& operand : op.operands) {
        if (const auto* i = std::get_if<std::int64_t>(&operand)) {
          out += QPDFObjectHandle::newInteger(*i).unparse();
        } else if (const auto* r = std::get_if<float>(&operand)) {
          out += QPDFObjectHandle::newReal(format_pdf_real(*r)).unparse();
        } else if (const auto* n = std::get_if<PdfName>(&operand)) {
          out += QPDFObjectHandle::newName("/" + n->name).unparse();
        } else {
          const auto& bytes = std::get<PdfHexString>(operand).bytes;
          // unparseBinary forces the hex form, so arbitrary code bytes need no escapes.
          out += QPDFObjectHandle::newString(std::string(bytes.begin(), bytes.end())).unparseBinary();
        }
        out.push_back(' ');
      }
      out += QPDFObjectHandle::newOperator(op.op).unparse();
      out.push_back('\n');
    }
  } catch (const std::exception& e) {
    return ReportError::backend(e.what());
  }
  return out;
}

}  // namespace quillon
