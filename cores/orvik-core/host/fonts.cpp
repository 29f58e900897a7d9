// The font set and ImGui's font atlas: which family and size is rasterised
// with which characters, and the rebuild between frames (text_layout.h).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <unordered_map>

#include "orvik-core/host/text_layout.h"

namespace orvik {

namespace {

constexpr const char* kProportional = "proportional";

// Always rasterised: printable ASCII, the ellipsis (shortened text) and the
// replacement character (shown for characters no font has).
constexpr ImWchar kBaseRanges[][2] = {{0x0020, 0x007E}, {0x2026, 0x2026}, {0xFFFD, 0xFFFD}};
// Sizes kept per family; text in further sizes is scaled from the nearest.
constexpr int kMaxSizesPerFamily = 24;
constexpr int kMinPixels = 4;
constexpr int kMaxPixels = 256;

bool in_base_ranges(uint32_t c) {
  for (const auto& r : kBaseRanges) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

int pixels_of(float size) {
  if (!std::isfinite(size)) return static_cast<int>(Fonts::kDefaultSize);
  return static_cast<int>(std::clamp(std::lround(size), static_cast<long>(kMinPixels), static_cast<long>(kMaxPixels)));
}

}  // namespace

struct Fonts::Baked {
  ImFont* font = nullptr;       // null until the next atlas update
  std::set<uint32_t> extra;     // characters beyond the base ranges that text asked for
  std::vector<ImWchar> ranges;  // what the atlas was last given (it keeps the pointer)
};

struct Fonts::Face {
  bool usable = false;
  int font_no = 0;           // face index, with the named instance + 1 in bits 16..30
  float line_per_em = 1.0f;  // (ascender - descender) / em: ImGui sizes a font by that height
};

Fonts::Fonts() : set_(FontSet::defaults()) {}

Fonts::~Fonts() = default;

bool Fonts::add_font(const std::string& name, FontData data, const std::vector<FontFamilyPlacement>& placements) {
  if (!set_.add(name, std::move(data), placements)) return false;
  set_changed_ = true;
  outdated_ = true;
  return true;
}

bool Fonts::has_family(const std::string& name) const {
  if (families_.count(name) != 0) return true;
  auto it = set_.families.find(name);
  return it != set_.families.end() && !it->second.empty();
}

Fonts::Baked* Fonts::want(const FontId& font) const {
  auto fam = set_.families.find(font.family);
  if (fam == set_.families.end() || fam->second.empty()) return nullptr;
  const SizeKey key{font.family, pixels_of(font.size)};
  if (auto it = baked_.find(key); it != baked_.end()) return it->second.get();
  int sizes = 0;
  for (auto it = baked_.lower_bound({font.family, INT_MIN}); it != baked_.end() && it->first.first == font.family; ++it)
    ++sizes;
  if (sizes >= kMaxSizesPerFamily) return nullptr;
  outdated_ = true;
  return (baked_[key] = std::make_unique<Baked>()).get();
}

ImFont* Fonts::find_font(const FontId& font) const {
  if (auto it = families_.find(font.family); it != families_.end() && it->second != nullptr) return it->second;
  const Baked* exact = want(font);
  if (exact != nullptr && exact->font != nullptr) return exact->font;
  // The nearest size of the family that is in the atlas already.
  const int px = pixels_of(font.size);
  ImFont* best = nullptr;
  int best_distance = INT_MAX;
  for (auto it = baked_.lower_bound({font.family, INT_MIN}); it != baked_.end() && it->first.first == font.family; ++it) {
    if (it->second->font == nullptr) continue;
    const int d = std::abs(it->first.second - px);
    if (d < best_distance) {
      best_distance = d;
      best = it->second->font;
    }
  }
  return best;
}

ImFont* Fonts::resolve(const std::string& family) const { return resolve(FontId{kDefaultSize, family}); }

ImFont* Fonts::resolve(const FontId& font) const {
  if (ImFont* f = find_font(font)) return f;
  if (font.family != kProportional) {
    if (ImFont* f = find_font(FontId{font.size, kProportional})) return f;
  }
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  const ImGuiIO& io = ImGui::GetIO();
  if (io.FontDefault != nullptr) return io.FontDefault;
  ImFontAtlas* atlas = io.Fonts;
  return atlas != nullptr && !atlas->Fonts.empty() ? atlas->Fonts[0] : nullptr;
}

void Fonts::request_glyphs(std::string_view text, const FontId& font) const {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
  if (families_.count(font.family) != 0) return;  // a ready-made font cannot grow
  Baked* baked = want(font);
  if (baked == nullptr && !has_family(font.family)) baked = want(FontId{font.size, kProportional});
  if (baked == nullptr) return;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0) break;
    p += n;
    // ImGui draws characters beyond the 16-bit range as the fallback glyph.
    // Common glyphs are in every size already: asking for one must not
    // rebuild the atlas.
    if (c < 0x80 || c > 0xFFFF || in_base_ranges(c) || common_.count(c) != 0) continue;
    if (baked->extra.insert(c).second) outdated_ = true;
  }
}

void Fonts::add_common_glyphs(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0) break;
    p += n;
    if (c < 0x80 || c > 0xFFFF || in_base_ranges(c)) continue;
    if (common_.insert(c).second) outdated_ = true;
  }
}

const Fonts::Face& Fonts::face(const std::string& name, const FontData& data) {
  std::unique_ptr<Face>& slot = faces_[name];
  if (slot) return *slot;
  slot = std::make_unique<Face>();
  if (data.bytes.empty() || data.bytes.size() > static_cast<size_t>(INT_MAX) || data.face_index > 0xFFFF) return *slot;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return *slot;
  FT_Face f = nullptr;
  if (FT_New_Memory_Face(lib, data.bytes.data(), static_cast<FT_Long>(data.bytes.size()),
                         static_cast<FT_Long>(data.face_index), &f) == 0) {
    slot->usable = FT_IS_SCALABLE(f) && f->units_per_EM > 0;
    const int height = f->ascender - f->descender;
    if (slot->usable && height > 0) slot->line_per_em = static_cast<float>(height) / static_cast<float>(f->units_per_EM);
    slot->font_no = static_cast<int>(data.face_index);
    // ImGui's FreeType builder opens the face by index only, so a variation is
    // reached through the named instance nearest to the coordinates.
    FT_MM_Var* mm = nullptr;
    if (!data.variations.empty() && FT_HAS_MULTIPLE_MASTERS(f) && FT_Get_MM_Var(f, &mm) == 0) {
      int best = -1;
      double best_distance = std::numeric_limits<double>::infinity();
      for (FT_UInt i = 0; i < mm->num_namedstyles; ++i) {
        double distance = 0.0;
        bool shared_axis = false;
        for (const FontVariation& v : data.variations) {
          const FT_ULong tag = FT_MAKE_TAG(v.tag[0], v.tag[1], v.tag[2], v.tag[3]);
          for (FT_UInt a = 0; a < mm->num_axis; ++a) {
            if (mm->axis[a].tag != tag) continue;
            distance += std::abs(static_cast<double>(mm->namedstyle[i].coords[a]) / 65536.0 - v.value);
            shared_axis = true;
          }
        }
        if (shared_axis && distance < best_distance) {
          best_distance = distance;
          best = static_cast<int>(i);
        }
      }
      if (best >= 0) slot->font_no |= (best + 1) << 16;
      FT_Done_MM_Var(lib, mm);
    }
    FT_Done_Face(f);
  }
  FT_Done_FreeType(lib);
  return *slot;
}

bool Fonts::update_atlas(ImFontAtlas& atlas) {
  want(FontId{kDefaultSize, kProportional});
  if (!outdated_) return false;
  ImGuiIO* io = ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().Fonts == &atlas ? &ImGui::GetIO() : nullptr;
  std::unordered_map<ImFont*, Baked*> ours;
  for (auto& [key, baked] : baked_) {
    if (baked->font != nullptr) ours[baked->font] = baked.get();
  }

  if (set_changed_) {
    // A family's list of fonts changed: its ImGui fonts are made again.
    for (int i = atlas.ConfigData.Size - 1; i >= 0; --i) {
      if (ours.count(atlas.ConfigData[i].DstFont) != 0) atlas.ConfigData.erase(&atlas.ConfigData[i]);
    }
    for (int i = atlas.Fonts.Size - 1; i >= 0; --i) {
      ImFont* f = atlas.Fonts[i];
      if (ours.count(f) == 0) continue;
      if (io != nullptr && io->FontDefault == f) io->FontDefault = nullptr;
      if (imgui_default_ == f) imgui_default_ = nullptr;
      IM_DELETE(f);
      atlas.Fonts.erase(&atlas.Fonts[i]);
    }
    ours.clear();
    for (auto& [key, baked] : baked_) baked->font = nullptr;
    set_changed_ = false;
  }

  for (auto& [key, baked] : baked_) {
    const auto& [family, px] = key;
    baked->ranges.clear();
    for (const auto& r : kBaseRanges) baked->ranges.insert(baked->ranges.end(), {r[0], r[1]});
    std::set<uint32_t> chars = baked->extra;
    chars.insert(common_.begin(), common_.end());
    for (auto it = chars.begin(); it != chars.end();) {
      const uint32_t first = *it;
      uint32_t last = first;
      for (++it; it != chars.end() && *it == last + 1; ++it) last = *it;
      baked->ranges.push_back(static_cast<ImWchar>(first));
      baked->ranges.push_back(static_cast<ImWchar>(last));
    }
    baked->ranges.push_back(0);
    if (baked->font != nullptr) continue;

    struct Source {
      const std::string* name;
      const FontData* data;
      const Face* face;
    };
    std::vector<Source> sources;
    auto fam = set_.families.find(family);
    if (fam == set_.families.end()) continue;
    for (const std::string& name : fam->second) {
      auto font = set_.fonts.find(name);
      if (font == set_.fonts.end()) continue;
      const Face& f = face(name, font->second);
      if (f.usable) sources.push_back({&name, &font->second, &f});
    }
    if (sources.empty()) continue;
    // Every font of the family gets the em size of the first one, whatever
    // its own ascender and descender.
    const float em = static_cast<float>(px) / sources.front().face->line_per_em;
    for (size_t i = 0; i < sources.size(); ++i) {
      const Source& s = sources[i];
      ImFontConfig cfg;
      cfg.FontData = const_cast<uint8_t*>(s.data->bytes.data());
      cfg.FontDataSize = static_cast<int>(s.data->bytes.size());
      // ImGui copies font data it does not own when the font is added; the
      // bytes are static and large (the CJK collection is 19 MB), so the atlas
      // is told it owns them while adding and told otherwise right after, so
      // that it neither copies nor frees them.
      cfg.FontDataOwnedByAtlas = true;
      cfg.FontNo = s.face->font_no;
      cfg.SizePixels = i == 0 ? static_cast<float>(px) : std::round(em * s.face->line_per_em);
      cfg.GlyphOffset = ImVec2(0.0f, s.data->tweak.y_offset + s.data->tweak.y_offset_factor * static_cast<float>(px));
      cfg.MergeMode = i > 0;
      cfg.GlyphRanges = baked->ranges.data();
      cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
      std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %dpx", s.name->c_str(), px);
      ImFont* made = atlas.AddFont(&cfg);
      atlas.ConfigData.back().FontDataOwnedByAtlas = false;
      if (i == 0) baked->font = made;
    }
    ours[baked->font] = baked.get();
  }
  // The range lists were rewritten above; point the atlas at them again.
  for (ImFontConfig& cfg : atlas.ConfigData) {
    if (auto it = ours.find(cfg.DstFont); it != ours.end()) cfg.GlyphRanges = it->second->ranges.data();
  }

  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.Build();
  if (io != nullptr && (io->FontDefault == nullptr || io->FontDefault == imgui_default_)) {
    imgui_default_ = find_font(FontId{kDefaultSize, kProportional});
    io->FontDefault = imgui_default_;
  }
  outdated_ = false;
  atlas_built_ = true;
  return true;
}

}  // namespace orvik
