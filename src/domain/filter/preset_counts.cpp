/*
 * Keeps a count of rows for each preset. A row is first turned into a bit mask, and adding or
 * removing it applies that same mask, so the two operations cancel exactly.
 */
#include "domain/filter/preset_counts.h"

namespace quillon {
namespace {

// The presets a row counts under besides All, as bits by preset value.
unsigned preset_bits(const TransactionRow& row) {
  unsigned bits = 0;
  if (completion_is_error(row)) bits |= 1u << 1;
  if (row.transferType == UsbTransferType::Control) bits |= 1u << 2;
  if (in_hid_reports(row)) bits |= 1u << 3;
  const std::string_view badge = row.badge;
  if (badge == "CDC") {
    bits |= 1u << 4;
  } else if (badge == "MSC") {
    bits |= 1u << 5;
  } else if (badge == "UVC") {
    bits |= 1u << 6;
  }
  return bits;
}

}  // namespace

void add_preset_row(PresetRowCounts& counts, const TransactionRow& row) {
  // Bit 0 is All, which counts every row. A failed control row without a counted badge gives
  // binary 111 and raises the first three counts.
  const unsigned bits = preset_bits(row) | 1u;
  for (std::size_t i = 0; i < counts.rows.size(); ++i) counts.rows[i] += (bits >> i) & 1u;
}

void remove_preset_row(PresetRowCounts& counts, const TransactionRow& row) {
  const unsigned bits = preset_bits(row) | 1u;
  // The row must be as it was when added; a changed one would lower the wrong counts, and an
  // unsigned count below zero wraps.
  for (std::size_t i = 0; i < counts.rows.size(); ++i) counts.rows[i] -= (bits >> i) & 1u;
}

PresetRowCounts count_preset_rows(ChunkedSpan<TransactionRow> rows) {
  PresetRowCounts counts;
  for (const TransactionRow& row : rows) add_preset_row(counts, row);
  return counts;
}

}  // namespace quillon
