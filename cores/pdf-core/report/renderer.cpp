/*
 * Turns a report document into PDF bytes. It collects the characters used, prepares fonts for
 * them, lays the blocks out on pages, wraps each page's content in a qpdf object tree, adds
 * document information and serialises the result. The layout state carries pages and fonts
 * together into the page tree, so glyph codes and font objects belong to the same set. Failures
 * come back as results: the steps that build or write the PDF catch qpdf's exceptions.
 */
#include "pdf-core/report/renderer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

#include "pdf-core/report/font_objects.h"
#include "pdf-core/report/report_text.h"

namespace quillon {

namespace {

constexpr float kTitleSize = 20;
constexpr float kTitleLineHeight = 24;
constexpr float kTitleSpaceAfter = 8;
constexpr float kParagraphSize = 10.5f;
constexpr float kParagraphLineHeight = 14;
constexpr float kParagraphSpaceAfter = 6;

void add_text(ReportCharSet& set, const std::string& text) { collect_text_chars_into(decode_report_utf8(text), set); }

// Plain ASCII, including the empty string, goes through as it is. Other text becomes UTF-16, high
// byte first, behind a byte order mark: é gives FE FF 00 E9.
std::string pdf_text_string(const std::string& utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return utf8;
  std::string out = "\xFE\xFF";
  const auto put = [&out](std::uint32_t unit) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
  };
  for (char32_t c : decode_report_utf8(utf8)) {
    const auto cp = static_cast<std::uint32_t>(c);
    // Code points past 16 bits need a surrogate pair: for U+1F600 the offset is F600, so the units
    // are D83D and DE00.
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

}  // namespace

// Must visit the same strings that layout_report draws and decode them the same way, or a drawn
// character could lack a glyph. A new block type needs a branch both here and there; without one
// it's skipped silently.
ReportCharSet collect_report_characters(const ReportDocument& document) {
  ReportCharSet set = collect_text_chars(decode_report_utf8(document.title));
  set.insert(U' ');
  for (const auto& block : document.blocks) {
    if (const auto* heading = std::get_if<ReportHeading>(&block)) {
      add_text(set, heading->text);
    } else if (const auto* paragraph = std::get_if<ReportParagraph>(&block)) {
      add_text(set, paragraph->text);
    } else if (const auto* table = std::get_if<ReportTable>(&block)) {
      for (const auto& cell : table->header) add_text(set, cell);
      for (const auto& row : table->rows) {
        for (const auto& cell : row) add_text(set, cell);
      }
    } else if (const auto* list = std::get_if<ReportKeyValueList>(&block)) {
      for (const auto& [label, value] : list->pairs) {
        add_text(set, label);
        add_text(set, value);
      }
    }
  }
  // Newlines break lines and aren't drawn, so no glyph is requested for them.
  set.erase(U'\n');
  return set;
}

// Draws the title, then the blocks in document order; each call continues from the cursor that the
// one before left in the state.
LayoutState layout_report(const ReportDocument& document, std::vector<ReportFont> fonts) {
  LayoutState state = new_layout_state(std::move(fonts));
  draw_wrapped_text(state, decode_report_utf8(document.title), TextStyle::Bold, kTitleSize, kTitleLineHeight,
                    kTitleSpaceAfter);
  for (const auto& block : document.blocks) {
    if (const auto* heading = std::get_if<ReportHeading>(&block)) {
      draw_report_heading(state, decode_report_utf8(heading->text), heading->level);
    } else if (const auto* paragraph = std::get_if<ReportParagraph>(&block)) {
      draw_wrapped_text(state, decode_report_utf8(paragraph->text), TextStyle::Regular, kParagraphSize,
                        kParagraphLineHeight, kParagraphSpaceAfter);
    } else if (const auto* table = std::get_if<ReportTable>(&block)) {
      draw_report_table(state, table->header, table->rows);
    } else if (const auto* list = std::get_if<ReportKeyValueList>(&block)) {
      draw_key_values(state, list->pairs);
    }
  }
  return state;
}

ReportResult<std::shared_ptr<QPDF>> build_page_tree(const LayoutState& state) {
  try {
    auto pdf = std::make_shared<QPDF>();
    pdf->emptyPDF();
    // The page tree root is created first so that pages can point at it.
    auto pages = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());

    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", build_font_objects(state.fonts, *pdf));
    // Made indirect so that the pages point at one shared dictionary rather than each holding its
    // own.
    resources = pdf->makeIndirectObject(resources);

    auto kids = QPDFObjectHandle::newArray();
    for (const auto& ops : state.pages) {
      auto content = encode_content_ops(ops);
      if (!content) return content.error();
      auto stream = QPDFObjectHandle::newStream(pdf.get(), content.value());
      auto page = QPDFObjectHandle::newDictionary();
      page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
      page.replaceKey("/Parent", pages);
      // The same size as kPageWidth and kPageHeight. They must change together, since the content
      // coordinates are laid out for this box.
      page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, 595, 842)));
      page.replaceKey("/Resources", resources);
      page.replaceKey("/Contents", stream);
      kids.appendItem(pdf->makeIndirectObject(page));
    }
    // The handle refers to the object the pages already name as parent, so filling it now
    // completes that same object. The tree is flat, so the count equals the number of kids.
    pages.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    pages.replaceKey("/Kids", kids);
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(state.pages.size())));

    auto catalog = QPDFObjectHandle::newDictionary();
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", pages);
    pdf->getTrailer().replaceKey("/Root", pdf->makeIndirectObject(catalog));
    return pdf;
  } catch (const std::exception& e) {
    return ReportError::backend(e.what());
  }
}

// Returns a dictionary the caller may edit: a shallow copy of the present one, so that entries it
// doesn't set survive, or an empty one when /Info is absent or of another type. The document
// itself doesn't change here.
ReportResult<QPDFObjectHandle> find_info_dictionary(QPDF& pdf) {
  auto trailer = pdf.getTrailer();
  if (!trailer.hasKey("/Info")) return QPDFObjectHandle::newDictionary();
  auto info = trailer.getKey("/Info");
  if (info.isDictionary()) return info.shallowCopy();
  // A reference to an object that doesn't exist reads as null; it's reported rather than replaced.
  if (info.isIndirect() && info.isNull()) {
    return ReportError::backend("document information refers to missing object " + info.unparse());
  }
  return QPDFObjectHandle::newDictionary();
}

void set_info_entry(QPDFObjectHandle& info, const std::string& key, const std::string& text) {
  info.replaceKey("/" + key, QPDFObjectHandle::newString(pdf_text_string(text)));
}

// Writes only the values that are set; an unset one leaves an existing entry as it was.
ReportStatus set_document_info(QPDF& pdf, const DocumentInfo& values) {
  try {
    auto found = find_info_dictionary(pdf);
    if (!found) return found.error();
    auto info = found.value();
    const std::pair<const char*, const std::optional<std::string>*> entries[] = {
        {"Title", &values.title},     {"Author", &values.author},     {"Subject", &values.subject},
        {"Creator", &values.creator}, {"Producer", &values.producer}, {"CreationDate", &values.creation_date},
        {"ModDate", &values.mod_date},
    };
    for (const auto& [key, value] : entries) {
      if (value->has_value()) set_info_entry(info, key, **value);
    }
    auto trailer = pdf.getTrailer();
    auto existing = trailer.hasKey("/Info") ? trailer.getKey("/Info") : QPDFObjectHandle::newNull();
    // An indirect dictionary is replaced under its own object number, so other references to it
    // see the new entries. A direct or absent one becomes a new indirect object.
    if (existing.isIndirect()) {
      pdf.replaceObject(existing.getObjGen(), info);
      trailer.replaceKey("/Info", pdf.getObject(existing.getObjGen()));
    } else {
      trailer.replaceKey("/Info", pdf.makeIndirectObject(info));
    }
    return ReportOk{};
  } catch (const std::exception& e) {
    return ReportError::backend(e.what());
  }
}

ReportResult<std::vector<std::uint8_t>> write_report_pdf(QPDF& pdf) {
  try {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // PDF 1.5 is the first version with object streams, which are switched on below.
    writer.forcePDFVersion("1.5");
    // Object streams imply a cross-reference stream; unreachable objects are
    // left out and the rest renumbered from 1.
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    writer.setStreamDataMode(qpdf_s_compress);
    // Derives the file ID from the content rather than from the time, so equal input can give
    // equal bytes.
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    const auto* data = buffer->getBuffer();
    return std::vector<std::uint8_t>(data, data + buffer->getSize());
  } catch (const std::exception& e) {
    return ReportError::io(e.what());
  }
}

ReportResult<std::vector<std::uint8_t>> render_report_pdf(const ReportDocument& document) {
  auto fonts = prepare_report_fonts(collect_report_characters(document));
  if (!fonts) return fonts.error();
  const LayoutState state = layout_report(document, std::move(fonts).value());
  auto pdf = build_page_tree(state);
  if (!pdf) return pdf.error();
  // Author, subject and both dates stay unset and are left out, so no timestamp makes the output
  // differ between runs.
  DocumentInfo info;
  info.title = document.title;
  info.creator = "pdf-core";
  info.producer = "pdf-core report builder";
  if (auto status = set_document_info(*pdf.value(), info); !status) return status.error();
  return write_report_pdf(*pdf.value());
}

}  // namespace quillon
