#pragma once
// The breadcrumb bar: a one-line path of clickable items with chevrons
// between them and an optional leading icon; the last item is the current
// location and does not react. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "orvik-core/host/ui.h"
#include "orvik-core/icons/icon_id.h"

namespace orvik {

struct Breadcrumbs {
  uint64_t id_salt = 0;                    // makes the bar unique within the calling region
  std::span<const std::string_view> items;  // root first; the last one is the current location
  IconId icon = IconId::None;              // before the first item
};

// Draws the bar; the index of the item activated in this pass (by a primary
// click or Enter/Space while it has keyboard focus), if any. The Enter and
// Space presses of an activation are removed from the pass's input.
std::optional<size_t> show_breadcrumbs(Ui& ui, const Breadcrumbs& crumbs);

}  // namespace orvik
