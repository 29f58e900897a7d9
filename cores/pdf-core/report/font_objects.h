#pragma once
// Embeds the prepared report fonts as composite (Type0) fonts: font program,
// descriptor, CID font, encoding CMap, ToUnicode CMap and the Type0 font.
#include <string>
#include <vector>

#include "pdf-core/report/font.h"

class QPDF;
class QPDFObjectHandle;

namespace quillon {

// The encoding CMap: two-byte codes to CIDs (the subset glyph ids).
std::string report_encoding_cmap_text(const ReportFont& font);
// The ToUnicode CMap: two-byte codes back to UTF-16BE text.
std::string report_to_unicode_cmap_text(const ReportFont& font);

// Writes six objects per font into the document and returns the Font
// resource dictionary that every page shares (keys are the resource names).
QPDFObjectHandle build_font_objects(const std::vector<ReportFont>& fonts, QPDF& pdf);

}  // namespace quillon
