#include "domain/filter/preset_counts.h"

namespace quillon {

PresetRowCounts count_preset_rows(std::span<const TransactionRow> rows) {
  PresetRowCounts counts;
  auto& c = counts.rows;
  c[0] = rows.size();
  for (const TransactionRow& row : rows) {
    if (row.isError) ++c[1];
    if (row.transferType == UsbTransferType::Control) ++c[2];
    const std::string& badge = row.badge;
    if (badge == "HID") {
      ++c[3];
    } else if (badge == "CDC") {
      ++c[4];
    } else if (badge == "MSC") {
      ++c[5];
    } else if (badge == "UVC") {
      ++c[6];
    }
  }
  return counts;
}

}  // namespace quillon
