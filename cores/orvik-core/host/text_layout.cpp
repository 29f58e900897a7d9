#include "orvik-core/host/text_layout.h"

#include <imgui.h>

#include <cmath>
#include <limits>

namespace orvik {

size_t utf8_prev_boundary(std::string_view text, size_t pos) {
  if (pos == 0) return 0;
  size_t p = pos - 1;
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  return p;
}

namespace {

size_t utf8_next_boundary(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  size_t p = pos + 1;
  while (p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) ++p;
  return p;
}

float measure(ImFont* f, float size, std::string_view text) {
  if (f == nullptr || text.empty()) return 0.0f;
  // CalcTextSizeA stops at line breaks; callers only pass single lines.
  return f->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(), text.data() + text.size()).x;
}

std::string_view ellipsis_for(ImFont* f) {
  if (f != nullptr && f->FindGlyphNoFallback(0x2026) != nullptr) return "\u2026";
  return "...";
}

// Breaks one paragraph (no line breaks) into rows no wider than `width`,
// preferring breaks between words.
void wrap_paragraph(ImFont* f, float size, std::string_view para, float width, std::vector<Galley::Row>& rows,
                    bool& wrapped) {
  if (para.empty()) {
    rows.push_back({"", 0.0f});
    return;
  }
  const float scale = size / f->FontSize;
  const char* begin = para.data();
  const char* const end = para.data() + para.size();
  while (begin < end) {
    std::string_view rest(begin, static_cast<size_t>(end - begin));
    const float w = measure(f, size, rest);
    if (w <= width) {
      rows.push_back({std::string(rest), w});
      break;
    }
    wrapped = true;
    const char* brk = f->CalcWordWrapPositionA(scale, begin, end, width);
    if (brk <= begin) brk = begin + utf8_next_boundary(rest, 0);  // one character wider than the row
    std::string_view row(begin, static_cast<size_t>(brk - begin));
    while (!row.empty() && (row.back() == ' ' || row.back() == '\t')) row.remove_suffix(1);
    rows.push_back({std::string(row), measure(f, size, row)});
    begin = brk;
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  }
}

// The start of `text` that a row of `width` shows, and a character more so
// that the rest is still seen as too wide. Measures only what it keeps: a
// long text (a file's megabytes) costs what fits, not its whole length.
std::string_view fitting_start(ImFont* f, float size, std::string_view text, float width) {
  const char* rest = text.data() + text.size();
  f->CalcTextSizeA(size, width, 0.0f, text.data(), text.data() + text.size(), &rest);
  const size_t fits = static_cast<size_t>(rest - text.data());
  return text.substr(0, utf8_next_boundary(text, utf8_next_boundary(text, fits)));
}

// Shortens `row` until it and an ellipsis fit into `width`.
Galley::Row elide_row(ImFont* f, float size, std::string_view row, float width) {
  const std::string_view dots = ellipsis_for(f);
  size_t end = row.size();
  while (end > 0) {
    std::string candidate(row.substr(0, end));
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    candidate += dots;
    const float w = measure(f, size, candidate);
    if (w <= width) return {std::move(candidate), w};
    end = utf8_prev_boundary(row, end);
  }
  std::string only(dots);
  return {only, measure(f, size, only)};
}

}  // namespace

float Fonts::text_width(std::string_view text, const FontId& font) const {
  request_glyphs(text, font);
  return measure(resolve(font), font.size, text);
}

std::shared_ptr<const Galley> Fonts::layout(std::string_view full_text, const FontId& font, Color32 color,
                                            const TextWrap& wrap) const {
  auto g = std::make_shared<Galley>();
  // An elided layout never shows more than its rows hold: the text is cut to
  // its first rows' paragraphs, each to what fits all of the rows' width,
  // before anything is measured or asked of the atlas.
  std::string shown;
  std::string_view text = full_text;
  bool cut = false;
  if (wrap.mode == TextWrap::Mode::Elide && std::isfinite(wrap.max_width) && wrap.max_width >= 0.0f) {
    if (ImFont* f = resolve(font); f != nullptr && f->FontSize > 0.0f) {
      const float room = wrap.max_width * static_cast<float>(wrap.max_rows) + font.size;
      size_t start = 0;
      for (int paragraph = 0; paragraph <= wrap.max_rows && start <= full_text.size(); ++paragraph) {
        const size_t nl = full_text.find('\n', start);
        const std::string_view p = full_text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        if (paragraph > 0) shown += '\n';
        const std::string_view kept = fitting_start(f, font.size, p, room);
        cut = cut || kept.size() < p.size();
        shown += kept;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
      }
      cut = cut || shown.size() < full_text.size();
      text = shown;
    }
  }
  g->font = font;
  g->color = color;
  g->row_height = row_height(font);
  g->source = std::string(full_text);
  request_glyphs(text, font);
  ImFont* f = resolve(font);
  const bool can_measure = f != nullptr && f->FontSize > 0.0f;
  const float width = wrap.max_width;
  const bool limited = std::isfinite(width) && width >= 0.0f;

  // Paragraphs split at line breaks; one-line layouts keep them as spaces.
  std::vector<std::string_view> paragraphs;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      paragraphs.push_back(text.substr(start));
      break;
    }
    paragraphs.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (wrap.mode == TextWrap::Mode::None || !can_measure || !limited) {
    for (std::string_view p : paragraphs) g->rows.push_back({std::string(p), can_measure ? measure(f, font.size, p) : 0.0f});
  } else {
    std::vector<Galley::Row> rows;
    const bool wrap_rows = wrap.mode == TextWrap::Mode::Wrap || wrap.max_rows > 1;
    for (std::string_view p : paragraphs) {
      if (wrap_rows) {
        wrap_paragraph(f, font.size, p, width, rows, g->wrapped);
      } else {
        rows.push_back({std::string(p), measure(f, font.size, p)});
      }
    }
    if (wrap.mode == TextWrap::Mode::Elide) {
      const size_t keep = static_cast<size_t>(wrap.max_rows);
      const bool too_many = rows.size() > keep;
      if (too_many) rows.resize(keep);
      Galley::Row& last = rows.back();
      if (too_many || last.width > width || cut) {
        last = elide_row(f, font.size, last.text, width);
        g->elided = true;
      }
    } else if (wrap.max_rows > 0 && rows.size() > static_cast<size_t>(wrap.max_rows)) {
      rows.resize(static_cast<size_t>(wrap.max_rows));
    }
    g->rows = std::move(rows);
  }
  float w = 0.0f;
  for (const auto& r : g->rows) w = std::max(w, r.width);
  g->size = Vec2(w, g->row_height * static_cast<float>(g->rows.size()));
  return g;
}

}  // namespace orvik
