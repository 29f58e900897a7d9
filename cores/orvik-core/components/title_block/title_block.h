#pragma once
// The heading of a content card: an optional upper-case eyebrow line, a row
// with an optional icon, the title and optional trailing content at its
// right end, an optional subtitle and an optional divider. GUI thread only.
#include <functional>
#include <optional>
#include <string_view>

#include "orvik-core/host/ui.h"
#include "orvik-core/icons/icon_id.h"

namespace orvik {

struct TitleBlock {
  std::optional<std::string_view> eyebrow;   // shown upper-cased above the title
  std::optional<std::string_view> subtitle;  // below the title row
  std::string_view title;
  IconId icon = IconId::None;  // before the title; not in the prominent form
  bool divider = false;        // a line under the block
  bool prominent = false;      // the large form: bigger title, no icon, muted eyebrow
};

// Draws the block below what the region holds; `trailing`, when given, draws
// at the right end of the title row.
void show_title_block(Ui& ui, const TitleBlock& block, const std::function<void(Ui&)>& trailing = {});

}  // namespace orvik
