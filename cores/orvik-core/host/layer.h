#pragma once
// Layers: everything painted and hit-tested belongs to one. Layers are drawn
// by order class (background, middle, foreground, tooltip, debug) and, within
// a class, in the window's own stacking order.
#include <cstdint>
#include <functional>

#include "orvik-core/host/id.h"

namespace orvik {

enum class Order : uint8_t { Background = 0, Middle = 1, Foreground = 2, Tooltip = 3, Debug = 4 };

struct LayerId {
  Order order = Order::Background;
  Id id;

  static LayerId background() { return {Order::Background, Id::from_text("background")}; }
  bool operator==(const LayerId&) const = default;
};

}  // namespace orvik

template <>
struct std::hash<orvik::LayerId> {
  size_t operator()(const orvik::LayerId& l) const noexcept {
    return static_cast<size_t>(l.id.value() * 31u + static_cast<uint64_t>(l.order));
  }
};
