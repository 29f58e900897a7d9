#pragma once
// The row counts the devices sidebar shows beside its quick-filter presets.
// They follow the sidebar's own simple rules (error flag, control type, exact
// badge), and are kept in the model so that no frame walks the rows to show
// them. For HID the rule is the preset's own (in_hid_reports): the count is
// what it shows. Pure.
#include <array>
#include <cstdint>
#include <span>

#include "domain/chunked_list.h"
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

PresetRowCounts count_preset_rows(ChunkedSpan<TransactionRow> rows);

// One row's share of the counts, added or taken away, so that a live batch
// updates them for the rows it added or changed without walking the rest.
void add_preset_row(PresetRowCounts& counts, const TransactionRow& row);
void remove_preset_row(PresetRowCounts& counts, const TransactionRow& row);

}  // namespace quillon
