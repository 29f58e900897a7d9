#pragma once
// Comparison of the current session (the target) with a known-good reference
// capture (the baseline): aligned transaction pairs, differing descriptor
// fields and a one-line verdict.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/payload_map.h"
#include "domain/transaction_row.h"
#include "usb-core/records/descriptor_node.h"

namespace quillon {

enum class DiffRowKind : std::uint8_t {
  identical = 0,
  status_changed = 1,
  diverged = 2,  // transfer mismatch or payload divergence
  latency_regressed = 3,
  missing = 4,  // in the baseline only
  extra = 5,    // in the target only
};

struct PayloadByteDiff {
  std::uint64_t offset = 0;
  std::optional<std::uint8_t> baseline;  // absent past the end of the baseline payload
  std::optional<std::uint8_t> target;    // absent past the end of the target payload

  bool operator==(const PayloadByteDiff&) const = default;
};

struct DescriptorFieldDiff {
  std::string section;
  std::string field;
  std::optional<std::string> baseline;  // absent when only the target has the field
  std::optional<std::string> target;    // absent when only the baseline has it

  bool operator==(const DescriptorFieldDiff&) const = default;
};

inline constexpr std::size_t kMaxByteDiffsPerRow = 64;

struct DiffRow {
  std::uint64_t index = 0;  // position in ReferenceDiff::rows
  DiffRowKind kind = DiffRowKind::identical;
  std::optional<std::uint64_t> baseline_seq;
  std::optional<std::uint64_t> target_seq;
  std::string endpoint_label;
  std::string baseline_summary;
  std::string target_summary;
  std::optional<std::int32_t> baseline_status;
  std::optional<std::int32_t> target_status;
  std::optional<std::int64_t> latency_delta_us;  // target minus baseline, both rows timed
  std::vector<PayloadByteDiff> byte_diffs;       // at most kMaxByteDiffsPerRow
  std::string detail;

  bool operator==(const DiffRow&) const = default;
};

struct ReferenceDiff {
  std::optional<std::uint64_t> first_divergence;  // index of the first row that is not identical
  std::string reference_label;
  std::string target_label;
  std::string verdict;
  std::vector<DescriptorFieldDiff> descriptor_diffs;  // ascending by flattened key
  std::vector<DiffRow> rows;
  std::uint64_t matched = 0;
  std::uint64_t changed = 0;  // status changed, diverged and latency regressed
  std::uint64_t missing = 0;
  std::uint64_t extra = 0;

  bool operator==(const ReferenceDiff&) const = default;
};

// Up to this many rows on both sides the lists are aligned by their longest
// common subsequence; beyond it rows are paired by position.
inline constexpr std::size_t kMaxAlignedRows = 600;

// Compares the reference capture (baseline) with the current one (target).
// Never fails; the result holds copies only.
ReferenceDiff diff_against_reference(std::string_view reference_title,
                                     std::span<const UsbDescriptorNode> reference_descriptors,
                                     ChunkedSpan<TransactionRow> reference_rows,
                                     const PayloadMap& reference_payloads, std::string_view target_title,
                                     std::span<const UsbDescriptorNode> target_descriptors,
                                     ChunkedSpan<TransactionRow> target_rows, const PayloadMap& target_payloads);

}  // namespace quillon
