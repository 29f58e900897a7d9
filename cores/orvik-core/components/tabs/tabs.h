#pragma once
// A horizontal strip of tabs, one of them chosen: the Pill style (a bordered
// track in which the chosen tab is a raised box) or the Underline style (a
// bottom rule with an accent bar under the chosen tab). Tabs carry a label,
// an optional icon and an optional count pill, and can be disabled; Left,
// Right, Home and End move focus and choice together over the enabled tabs.
// The caller owns the chosen index. GUI thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvik-core/components/button/button.h"

namespace orvik {

enum class TabStyle : uint8_t { Underline = 0, Pill = 1 };

struct Tab {
  std::optional<std::string_view> count;  // shown in a small pill after the label
  std::string_view label;
  IconId icon = IconId::None;
  bool enabled = true;
};

struct Tabs {
  std::span<const Tab> tabs;
  Id id_salt;        // the strip's identifier is the region's salted with it
  size_t& selected;  // the chosen tab: clamped into range and updated by the strip
  ButtonSize size = ButtonSize::Auto;
  TabStyle style = TabStyle::Pill;
  bool full_width = false;
};

struct TabMetrics {
  float height;
  float label_font_size;
};

TabMetrics tab_metrics(ButtonSize size, TabStyle style, bool comfortable);

struct TabMeasure {
  std::shared_ptr<const Galley> label;
  float natural_width = 0.0f;
  std::shared_ptr<const Galley> count;  // null without a count
};

// The laid-out label, natural width and laid-out count of every tab.
std::vector<TabMeasure> measure_tabs(const Ui& ui, const Tabs& tabs, float label_font_size, float icon_size);

// The identifiers of the strip and of tab `index` in region `ui`.
Id tab_strip_id(const Ui& ui, Id id_salt);
Id tab_id(Id strip_id, size_t index);

// Draws and handles the strip; the response covers the strip and every tab
// and is marked changed when the chosen index changed in this pass.
Response show_tabs(Ui& ui, const Tabs& tabs);

}  // namespace orvik
