#pragma once
// The row counts the devices sidebar shows beside its quick-filter presets.
// They follow the sidebar's own simple rules (error flag, control type, exact
// badge), not the presets' matching rules, and are kept in the model so that
// no frame walks the rows to show them. Pure.
#include <array>
#include <cstdint>
#include <span>

#include "domain/filter/quick_filter.h"
#include "domain/transaction_row.h"

namespace quillon {

// Counts by preset value: All, Errors, Control, Hid, Cdc, Msc, Uvc. The
// Bookmarked count is the number of annotations, which the model holds as is.
struct PresetRowCounts {
  std::array<std::uint64_t, 7> rows{};

  std::uint64_t operator[](QuickFilterPreset preset) const { return rows[static_cast<std::size_t>(preset)]; }
  bool operator==(const PresetRowCounts&) const = default;
};

PresetRowCounts count_preset_rows(std::span<const TransactionRow> rows);

}  // namespace quillon
