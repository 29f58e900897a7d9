#pragma once
// Small layout pieces of the views' panels: the centred block with an icon
// badge, a title and a description shown where a panel has nothing yet (the
// empty state), a row of a label and a value, the faint line between
// settings rows, and the font headings use. GUI thread only.
#include <cstdint>
#include <string_view>

#include "orvik-core/host/ui.h"
#include "orvik-core/icons/icon_id.h"

namespace orvik {

struct SectionHeader {
  std::string_view title;
  std::string_view description;  // may be empty
  IconId icon = IconId::None;
  uint8_t compact = 0;           // 0 the large variant, anything else the compact one
};

// The measures of one variant, in points.
struct SectionHeaderMetrics {
  Margin margin;
  float badge;
  float halo;
  uint8_t halo_radius;
  uint8_t badge_radius;
  float icon;
  float title_size;
};

SectionHeaderMetrics section_header_metrics(bool compact);

// Draws the block; the response of its frame.
Response show_section_header(Ui& ui, const SectionHeader& header);

// One row of a label (muted) and a value (right-aligned, monospace when
// asked), at least 30 points high in the comfortable density, 26 otherwise;
// `divider` adds a faint line under it.
void show_key_value_row(Ui& ui, std::string_view label, std::string_view value, bool monospace, bool divider);

// A 1-point strip across the available width with a faint line in it.
void paint_row_divider(Ui& ui);

// The font of headings at `size`: the family of the region's override font
// when set, else of the heading text style, else of the body text style,
// else the proportional one.
FontId heading_font(const Ui& ui, float size);

}  // namespace orvik
