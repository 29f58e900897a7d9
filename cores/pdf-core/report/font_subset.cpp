#include "pdf-core/report/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <memory>

namespace quillon {

namespace {

struct BlobDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
struct PlanDeleter {
  void operator()(hb_subset_plan_t* p) const { hb_subset_plan_destroy(p); }
};

// Shaping and variation tables have no use in a PDF: text is placed glyph by
// glyph and the face is used at its default instance, whose outlines are the
// ones stored in 'glyf' / 'CFF '.
constexpr hb_tag_t kDroppedTables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
    HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('f', 'v', 'a', 'r'),
    HB_TAG('g', 'v', 'a', 'r'), HB_TAG('a', 'v', 'a', 'r'), HB_TAG('c', 'v', 'a', 'r'),
    HB_TAG('H', 'V', 'A', 'R'), HB_TAG('V', 'V', 'A', 'R'), HB_TAG('M', 'V', 'A', 'R'),
    HB_TAG('S', 'T', 'A', 'T'), HB_TAG('D', 'S', 'I', 'G'),
};

// The subsetter looks up the characters of the requested glyphs in 'cmap' and
// then keeps their variation-sequence glyphs too. Hiding 'cmap' from it keeps
// the subset to exactly the requested glyphs (plus composite components); a
// CID-keyed PDF font never reads the subset's own character map anyway.
hb_blob_t* table_without_cmap(hb_face_t*, hb_tag_t tag, void* user_data) {
  if (tag == HB_TAG('c', 'm', 'a', 'p')) return hb_blob_get_empty();
  return hb_face_reference_table(static_cast<hb_face_t*>(user_data), tag);
}

}  // namespace

std::optional<FontSubset> subset_font_glyphs(std::span<const std::uint8_t> font_file, unsigned face_index,
                                             const std::vector<std::uint32_t>& glyphs) {
  // The blob reads the caller's bytes in place; nothing is copied.
  std::unique_ptr<hb_blob_t, BlobDeleter> blob(
      hb_blob_create(reinterpret_cast<const char*>(font_file.data()), static_cast<unsigned>(font_file.size()),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  std::unique_ptr<hb_face_t, FaceDeleter> face(hb_face_create(blob.get(), face_index));
  if (hb_face_get_glyph_count(face.get()) == 0) return std::nullopt;
  std::unique_ptr<hb_face_t, FaceDeleter> view(hb_face_create_for_tables(table_without_cmap, face.get(), nullptr));

  std::unique_ptr<hb_subset_input_t, InputDeleter> input(hb_subset_input_create_or_fail());
  if (!input) return std::nullopt;
  hb_set_t* glyph_set = hb_subset_input_glyph_set(input.get());
  hb_set_add(glyph_set, 0);
  for (std::uint32_t g : glyphs) hb_set_add(glyph_set, g);
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : kDroppedTables) hb_set_add(dropped, tag);

  std::unique_ptr<hb_subset_plan_t, PlanDeleter> plan(hb_subset_plan_create_or_fail(view.get(), input.get()));
  if (!plan) return std::nullopt;

  FontSubset out;
  const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
  for (std::uint32_t g : glyphs) {
    if (!hb_map_has(mapping, g)) return std::nullopt;
    out.old_to_new[g] = hb_map_get(mapping, g);
  }

  std::unique_ptr<hb_face_t, FaceDeleter> result(hb_subset_plan_execute_or_fail(plan.get()));
  if (!result) return std::nullopt;
  std::unique_ptr<hb_blob_t, BlobDeleter> bytes(hb_face_reference_blob(result.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  if (data == nullptr || length == 0) return std::nullopt;
  out.font_file.assign(reinterpret_cast<const std::uint8_t*>(data),
                       reinterpret_cast<const std::uint8_t*>(data) + length);
  return out;
}

}  // namespace quillon
