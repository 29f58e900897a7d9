/*
 * Turns rendered output back into values a test can compare. Content streams, encoded straight
 * from a layout state or taken from a finished PDF, go through one parser into lists of operators
 * with their operands; text_lines, rects and column_lines then scan these lists for the operator
 * patterns the layout emits. The remaining helpers run shell commands and store artifacts.
 */
#pragma once
// Helpers for the report tests: read our PDF and content streams back with
// the PDF library, turn text operations back into lines, run command-line tools.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <array>
#include <cstdio>
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf-core/report/font.h"
#include "pdf-core/report/layout.h"

namespace quillon::testing {

struct ParsedOp {
  std::string op;
  mutable std::vector<QPDFObjectHandle> operands;  // the handle's readers are not const

  double num(std::size_t i) const { return operands.at(i).getNumericValue(); }
};

using ParsedPage = std::vector<ParsedOp>;

// In a content stream the operands come before their operator, so objects wait in pending until an
// operator claims them: 48 774 Td becomes one ParsedOp with two operands.
class OpCollector : public QPDFObjectHandle::ParserCallbacks {
 public:
  void handleObject(QPDFObjectHandle object) override {
    if (object.isOperator()) {
      ops.push_back(ParsedOp{object.getOperatorValue(), std::move(pending)});
      // A moved-from vector has no guaranteed content, so it's cleared before it collects the next
      // operands.
      pending.clear();
    } else {
      pending.push_back(object);
    }
  }
  void handleEOF() override {}
  ParsedPage ops;
  std::vector<QPDFObjectHandle> pending;
};

inline ParsedPage parse_content(const std::string& content) {
  QPDF scratch;
  scratch.emptyPDF();
  OpCollector collector;
  QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&scratch, content), &collector);
  return collector.ops;
}

// Encodes every page of a layout state and reads the content back.
inline std::vector<ParsedPage> parse_layout(const LayoutState& state) {
  std::vector<ParsedPage> pages;
  for (const auto& ops : state.pages) {
    auto encoded = encode_content_ops(ops);
    // An encoding error gives an empty page instead of no page, so indexes still match
    // state.pages.
    pages.push_back(encoded ? parse_content(encoded.value()) : ParsedPage{});
  }
  return pages;
}

struct LoadedPdf {
  // Held by pointer so that copying or moving the struct doesn't move the characters, and declared
  // before pdf so that it's released after it.
  std::shared_ptr<std::string> bytes;  // the document reads these in place
  std::shared_ptr<QPDF> pdf;
  std::vector<QPDFPageObjectHelper> pages;
};

inline LoadedPdf load_pdf(const std::vector<std::uint8_t>& bytes) {
  LoadedPdf out;
  out.bytes = std::make_shared<std::string>(bytes.begin(), bytes.end());
  out.pdf = std::make_shared<QPDF>();
  out.pdf->processMemoryFile("report.pdf", out.bytes->data(), out.bytes->size());
  out.pages = QPDFPageDocumentHelper(*out.pdf).getAllPages();
  return out;
}

inline std::vector<ParsedPage> parse_pdf_pages(const LoadedPdf& loaded) {
  std::vector<ParsedPage> pages;
  for (auto page : loaded.pages) {
    // Undoes the stream's compression first. /Contents must be a single stream, as build_page_tree
    // writes it.
    auto data = page.getObjectHandle().getKey("/Contents").getStreamData(qpdf_dl_generalized);
    pages.push_back(parse_content(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())));
  }
  return pages;
}

struct TextLine {
  double x = 0;
  double y = 0;
  double size = 0;
  double line_width = 0;
  bool bold = false;
  std::u32string text;
  std::vector<std::string> fonts;  // resource name per run
};

// Text lines of a page, decoded through the prepared fonts' codes.
inline std::vector<TextLine> text_lines(const ParsedPage& page, const std::vector<ReportFont>& fonts) {
  // Keyed by font first, since a code has a meaning only within its font.
  std::map<std::string, std::map<std::uint16_t, char32_t>> by_code;
  for (const auto& font : fonts) {
    for (const auto& [c, g] : font.glyphs) by_code[std::string(font.resource_name)][g.code] = c;
  }
  std::vector<TextLine> lines;
  TextLine current;
  double width = 0;
  std::string font;
  for (const auto& op : page) {
    // The width is set before BT, so it's kept aside and copied when the line begins.
    if (op.op == "w") width = op.num(0);
    if (op.op == "BT") current = TextLine{}, current.line_width = width;
    if (op.op == "Tr") current.bold = op.num(0) == 2;
    // Td moves relative to the line start, which is the origin after BT, so with one Td per text
    // object its operands are the position itself.
    if (op.op == "Td") current.x = op.num(0), current.y = op.num(1);
    if (op.op == "Tf") {
      font = op.operands.at(0).getName().substr(1);
      current.size = op.num(1);
      current.fonts.push_back(font);
    }
    if (op.op == "Tj") {
      const std::string bytes = op.operands.at(0).getStringValue();
      // Codes are two bytes, high byte first: 01 2C is 300.
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                     static_cast<unsigned char>(bytes[i + 1]));
        // A code missing from the map yields U+0000, which then shows up as a mismatch in the
        // text.
        current.text.push_back(by_code[font][code]);
      }
    }
    if (op.op == "ET") lines.push_back(current);
  }
  return lines;
}

struct Rect {
  double x, y, w, h;
  bool filled;  // header background rather than an outline
};

inline std::vector<Rect> rects(const ParsedPage& page) {
  std::vector<Rect> out;
  // Stops one short because the operator after re decides the kind. The test is written as i + 1
  // so that an empty page doesn't underflow.
  for (std::size_t i = 0; i + 1 < page.size(); ++i) {
    if (page[i].op == "re") {
      out.push_back(Rect{page[i].num(0), page[i].num(1), page[i].num(2), page[i].num(3), page[i + 1].op == "f"});
    }
  }
  return out;
}

struct VLine {
  double x, y0, y1;
};

inline std::vector<VLine> column_lines(const ParsedPage& page) {
  std::vector<VLine> out;
  for (std::size_t i = 0; i + 1 < page.size(); ++i) {
    if (page[i].op == "m" && page[i + 1].op == "l") out.push_back(VLine{page[i].num(0), page[i].num(1), page[i + 1].num(1)});
  }
  return out;
}

struct CommandResult {
  // Stays -1 when the pipe can't be opened; otherwise it's the wait status from pclose, where 0
  // means success but other values aren't the plain exit code.
  int status = -1;
  std::string output;
};

inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  result.status = pclose(pipe);
  return result;
}

inline bool tool_available(const std::string& name) {
  return run_command("command -v " + name + " >/dev/null").status == 0;
}

// A folder in the build tree for files a person may want to look at.
inline std::filesystem::path artifact_dir() {
  const auto dir = std::filesystem::path(QUILLON_BINARY_DIR) / "test-artifacts" / "pdf-report";
  std::filesystem::create_directories(dir);
  return dir;
}

// CTest runs each test in its own process, and several may write the same
// (identical) artifact at once: write beside it, then rename over it.
inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  auto temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the rename.
  std::ofstream(temp, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::rename(temp, path);
}

}  // namespace quillon::testing
