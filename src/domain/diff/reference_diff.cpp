/*
 * Turns two captures into one list of compared rows, counters, descriptor differences and a
 * verdict. diff_against_reference compares the flattened descriptors, then hands both row lists to
 * one of two aligners, picked by their size. The aligner decides which rows belong together and
 * calls DiffBuilder for each paired, missing or extra row. DiffBuilder appends to the shared
 * ReferenceDiff, classifies pairs and remembers the first row that differs. The verdict comes last
 * because it reads what the builder left behind.
 */
#include "domain/diff/reference_diff.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "domain/diff/descriptor_fields.h"
#include "usb-core/memory/huge_pages.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction/status_explanation.h"

namespace quillon {
namespace {

constexpr std::string_view kNotInBaseline = "\u2014 (not in baseline)";
constexpr std::string_view kMissingInTarget = "\u2014 (missing in target capture)";
constexpr std::string_view kMissingDetail = "Transfer present in reference capture did not occur in current capture.";
constexpr std::string_view kExtraDetail = "Extra recovery or unexpected transfer in target capture.";
constexpr std::string_view kIdenticalDetail = "Identical status, endpoint, and payload.";
// Inclusive threshold in microseconds: 1000 against 5999 still counts as identical, 1000 against
// 6000 as regressed.
constexpr std::uint64_t kLatencyRegressionUs = 5000;

// The part of a row that decides whether two rows are the same transfer;
// wLength is deliberately left out so that a changed length still aligns.
bool same_setup_signature(const std::optional<UsbSetupPacket>& a, const std::optional<UsbSetupPacket>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Two rows without a setup packet count as the same, so they are matched on endpoint and type
  // alone.
  if (!a) return true;
  return a->bmRequestType == b->bmRequestType && a->bRequest == b->bRequest && a->wValue == b->wValue &&
         a->wIndex == b->wIndex;
}

bool rows_align(const TransactionRow& a, const TransactionRow& b) {
  return a.endpoint == b.endpoint && a.transferType == b.transferType && same_setup_signature(a.setup, b.setup);
}

bool transfer_mismatch(const TransactionRow& a, const TransactionRow& b) {
  if (!rows_align(a, b)) return true;
  // rows_align has established that both setups are present or both absent, so testing a.setup is
  // enough before reading b.setup.
  return a.setup && a.setup->wLength != b.setup->wLength;
}

std::string_view status_name(const std::optional<std::int32_t>& status) {
  return status ? explain_status(*status).label : std::string_view("NONE");
}

// Whether two rows moved different counts of bytes, as far as is known: a
// row whose completion recorded no count differs from none.
bool lengths_differ(const TransactionRow& a, const TransactionRow& b) {
  if (a.actualLengthUnknown || b.actualLengthUnknown) return false;
  return a.actualLength != b.actualLength;
}

// Target minus baseline, saturated to the signed 64-bit range.
std::int64_t signed_delta(std::uint64_t target, std::uint64_t baseline) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (target >= baseline) return static_cast<std::int64_t>(std::min(target - baseline, kMax));
  // The smaller value is subtracted from the larger so the unsigned difference cannot wrap, and
  // capping it before negating keeps the result representable: 1000 against 20000 gives -19000.
  return -static_cast<std::int64_t>(std::min(baseline - target, kMax));
}

// Appends differing offsets in ascending order, first over the shared length, then over the tail
// of the longer payload. The limit is checked against out.size(), so out has to arrive empty for a
// row to get its full allowance.
void collect_byte_diffs(std::span<const std::uint8_t> base, std::span<const std::uint8_t> target,
                        std::vector<PayloadByteDiff>& out) {
  const std::size_t common = std::min(base.size(), target.size());
  const std::size_t longest = std::max(base.size(), target.size());
  for (std::size_t i = 0; i < common && out.size() < kMaxByteDiffsPerRow; ++i) {
    if (base[i] != target[i]) out.push_back(PayloadByteDiff{i, base[i], target[i]});
  }
  for (std::size_t i = common; i < longest && out.size() < kMaxByteDiffsPerRow; ++i) {
    PayloadByteDiff d{i, std::nullopt, std::nullopt};
    if (i < base.size()) d.baseline = base[i];
    if (i < target.size()) d.target = target[i];
    out.push_back(d);
  }
}

// Appends rows to a ReferenceDiff it does not own and keeps the counters and first_divergence in
// step with them. Rows have to arrive in their final order, since a row's index is its position
// when appended.
class DiffBuilder {
 public:
  DiffBuilder(const PayloadMap& base_payloads, const PayloadMap& target_payloads, ReferenceDiff& diff)
      : base_payloads_(base_payloads), target_payloads_(target_payloads), diff_(diff) {}

  void missing(const TransactionRow& base) {
    DiffRow& row = next_row(DiffRowKind::missing);
    row.baseline_seq = base.seq;
    row.endpoint_label = base.endpointLabel;
    row.baseline_summary = base.summary;
    row.target_summary = kMissingInTarget;
    row.baseline_status = own_status(base);
    row.detail = kMissingDetail;
    ++diff_.missing;
    note_divergence(row);
  }

  void extra(const TransactionRow& target) {
    DiffRow& row = next_row(DiffRowKind::extra);
    row.target_seq = target.seq;
    row.endpoint_label = target.endpointLabel;
    row.baseline_summary = kNotInBaseline;
    row.target_summary = target.summary;
    row.target_status = own_status(target);
    row.detail = kExtraDetail;
    ++diff_.extra;
    note_divergence(row);
  }

  void pair(const TransactionRow& base, const TransactionRow& target) {
    pair(base, target, find_transaction_payload(base, base_payloads_), find_transaction_payload(target, target_payloads_));
  }

  // As above, with both payloads already looked up.
  void pair(const TransactionRow& base, const TransactionRow& target, std::span<const std::uint8_t> base_payload,
            std::span<const std::uint8_t> target_payload) {
    DiffRow& row = next_row(DiffRowKind::identical);
    row.baseline_seq = base.seq;
    row.target_seq = target.seq;
    row.endpoint_label = target.endpointLabel;
    row.baseline_summary = base.summary;
    row.target_summary = target.summary;
    row.baseline_status = own_status(base);
    row.target_status = own_status(target);
    // What a completion across a kernel drop brought may be a later
    // transfer's: neither its status nor what came back is compared.
    const bool completions_compared = !base.spansKernelDrop && !target.spansKernelDrop;
    // Bytes of a target row that is not In are still compared across a drop, since they went out
    // with the request instead of coming back with the completion.
    const bool data_compared = completions_compared || target.direction != UsbDirection::In;
    const std::optional<std::uint64_t> base_latency = measured_latency(base);
    const std::optional<std::uint64_t> target_latency = measured_latency(target);
    if (base_latency && target_latency) row.latency_delta_us = signed_delta(*target_latency, *base_latency);
    // Collected before the kind is chosen, so a row reported as a mismatch or status change
    // carries its byte differences too.
    if (data_compared) collect_byte_diffs(base_payload, target_payload, row.byte_diffs);

    // The order of the branches sets the priority: transfer, status, payload, then latency, and
    // only the first that applies is reported. Under subsequence alignment only a different
    // wLength can lead here; under positional pairing any two rows may meet.
    if (transfer_mismatch(base, target)) {
      row.kind = DiffRowKind::diverged;
      row.detail = fmt::format("Transfer mismatch: baseline {} ({}) vs target {} ({}).", base.endpointLabel,
                               base.summary, target.endpointLabel, target.summary);
    } else if (completions_compared && base.status != target.status) {
      row.kind = DiffRowKind::status_changed;
      // An absent status is printed with code 0, so the name is what tells NONE (0) from OK (0).
      row.detail = fmt::format("Status changed from {} ({}) to {} ({}).", status_name(base.status),
                               format_status_code(base.status.value_or(0)), status_name(target.status),
                               format_status_code(target.status.value_or(0)));
    } else if (!row.byte_diffs.empty() || (completions_compared && lengths_differ(base, target))) {
      row.kind = DiffRowKind::diverged;
      // Lengths can differ without any bytes to compare, which prints 0 byte diffs. The count also
      // stops at kMaxByteDiffsPerRow, so it may be lower than the number of bytes that differ.
      row.detail = fmt::format("Payload diverged: {} byte diff(s) (baseline {} B vs target {} B).",
                               row.byte_diffs.size(), base.actualLength, target.actualLength);
    } else if (base_latency && target_latency && *target_latency > *base_latency &&
               *target_latency - *base_latency >= kLatencyRegressionUs) {
      row.kind = DiffRowKind::latency_regressed;
      row.detail = fmt::format("Latency regressed by +{:.2f} ms.",
                               static_cast<double>(*target_latency - *base_latency) / 1000.0);
    } else {
      row.detail = kIdenticalDetail;
    }

    if (row.kind == DiffRowKind::identical) {
      ++diff_.matched;
    } else {
      ++diff_.changed;
      note_divergence(row);
    }
  }

  // The returned reference points into diff_.rows and may dangle after another append reallocates
  // the vector, so a caller finishes with one row before asking for the next.
  DiffRow& next_row(DiffRowKind kind) {
    DiffRow& row = diff_.rows.emplace_back();
    row.index = diff_.rows.size() - 1;
    row.kind = kind;
    return row;
  }

  const PayloadMap& base_payloads() const { return base_payloads_; }
  const PayloadMap& target_payloads() const { return target_payloads_; }

 private:
  void note_divergence(const DiffRow& row) {
    // Rows are appended in ascending index, so keeping the first call's index is enough to hold
    // the lowest one.
    if (!diff_.first_divergence) diff_.first_divergence = row.index;
  }

  const PayloadMap& base_payloads_;
  const PayloadMap& target_payloads_;
  ReferenceDiff& diff_;
};

// Longest common subsequence under rows_align, walked from the first rows; on
// a tie the baseline row is reported missing before the target row is extra.
void align_by_subsequence(ChunkedSpan<TransactionRow> base, ChunkedSpan<TransactionRow> target,
                          DiffBuilder& out) {
  const std::size_t n = base.size();
  const std::size_t m = target.size();
  const std::size_t width = m + 1;
  // at(i, j) is the length of the longest common subsequence of base from i on and target from j
  // on. The extra row and column stay 0 for a side that has run out. At 600 rows a side this is
  // 601 * 601 entries, about 1.4 MB.
  std::vector<std::uint32_t> table((n + 1) * width, 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      // When the heads align, taking them together is never worse than skipping one, so the
      // neighbouring cells need not be consulted.
      at(i, j) = rows_align(base[i], target[j]) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n && j < m) {
    // Base A, C against target B, C: skipping A or B keeps 1 in common either way, so A is
    // reported missing, then B extra, then the two C rows pair.
    if (rows_align(base[i], target[j])) {
      out.pair(base[i++], target[j++]);
    } else if (at(i + 1, j) < at(i, j + 1)) {
      out.extra(target[j++]);
    } else {
      out.missing(base[i++]);
    }
  }
  while (i < n) out.missing(base[i++]);
  while (j < m) out.extra(target[j++]);
}

// Looks up the payloads of a block of rows in stages: every slot first, then
// the bytes' bookkeeping, then the bytes. The loads of one stage do not
// depend on each other, so their cache misses overlap instead of stalling
// one row after the other; with a million payloads that is most of the cost.
// Rows whose primary packet has no bytes take the ordinary lookup, which also
// tries their submit and complete packets.
template <std::size_t N>
void lookup_payloads(ChunkedSpan<TransactionRow> rows, const PayloadMap& payloads,
                     std::array<std::span<const std::uint8_t>, N>& out) {
  // Only the first rows.size() entries of found and out are written, so rows may hold at most N,
  // and the caller must not read past that count.
  std::array<const PayloadBytes*, N> found;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    found[k] = payloads.get(rows[k].primaryPacketId);
    if (found[k] != nullptr) found[k]->prefetch();
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    out[k] = found[k] != nullptr ? std::span<const std::uint8_t>(*found[k]) : std::span<const std::uint8_t>();
    if (out[k].empty()) {
      out[k] = find_transaction_payload(rows[k], payloads);
    } else {
      __builtin_prefetch(out[k].data());
    }
  }
}

// Pairs row k with row k however different they are, so one inserted row shifts each later pair;
// in return no table over both lists is needed.
void align_by_position(ChunkedSpan<TransactionRow> base, ChunkedSpan<TransactionRow> target,
                       DiffBuilder& out) {
  constexpr std::size_t kBlock = 32;
  std::array<std::span<const std::uint8_t>, kBlock> base_payloads;
  std::array<std::span<const std::uint8_t>, kBlock> target_payloads;
  const std::size_t common = std::min(base.size(), target.size());
  for (std::size_t start = 0; start < common; start += kBlock) {
    // The last block may be short: 700 common rows give 21 full blocks and one of 28. Slots past
    // count may still hold spans of the previous block and are not read.
    const std::size_t count = std::min(kBlock, common - start);
    lookup_payloads(base.subspan(start, count), out.base_payloads(), base_payloads);
    lookup_payloads(target.subspan(start, count), out.target_payloads(), target_payloads);
    for (std::size_t k = 0; k < count; ++k) {
      out.pair(base[start + k], target[start + k], base_payloads[k], target_payloads[k]);
    }
  }
  for (std::size_t k = common; k < base.size(); ++k) out.missing(base[k]);
  for (std::size_t k = common; k < target.size(); ++k) out.extra(target[k]);
}

void diff_descriptor_fields(std::span<const UsbDescriptorNode> base_nodes,
                            std::span<const UsbDescriptorNode> target_nodes, std::vector<DescriptorFieldDiff>& out) {
  FlatDescriptorFields base;
  FlatDescriptorFields target;
  flatten_descriptor_fields(base_nodes, base);
  flatten_descriptor_fields(target_nodes, target);

  // Pointers to the maps' own keys avoid copying the strings; they hold because neither map is
  // modified before the loop below ends.
  std::vector<const std::string*> keys;
  keys.reserve(base.size() + target.size());
  for (const auto& entry : base) keys.push_back(&entry.first);
  for (const auto& entry : target) {
    if (!base.contains(entry.first)) keys.push_back(&entry.first);
  }
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

  for (const std::string* key : keys) {
    const auto b = base.find(*key);
    const auto t = target.find(*key);
    const bool in_base = b != base.end();
    const bool in_target = t != target.end();
    if (in_base && in_target && b->second == t->second) continue;
    DescriptorFieldDiff& d = out.emplace_back();
    // Splits at the first separator, so a title that contains one is cut there: Endpoint::Extra::x
    // becomes section Endpoint and field Extra::x.
    if (const auto sep = key->find("::"); sep != std::string::npos) {
      d.section = key->substr(0, sep);
      d.field = key->substr(sep + 2);
    } else {
      d.section = "Descriptor";
      d.field = *key;
    }
    if (in_base) d.baseline = b->second;
    if (in_target) d.target = t->second;
  }
}

}  // namespace

ReferenceDiff diff_against_reference(std::string_view reference_title,
                                     std::span<const UsbDescriptorNode> reference_descriptors,
                                     ChunkedSpan<TransactionRow> reference_rows,
                                     const PayloadMap& reference_payloads, std::string_view target_title,
                                     std::span<const UsbDescriptorNode> target_descriptors,
                                     ChunkedSpan<TransactionRow> target_rows, const PayloadMap& target_payloads) {
  ReferenceDiff diff;
  diff.reference_label = reference_title;
  diff.target_label = target_title;
  diff_descriptor_fields(reference_descriptors, target_descriptors, diff.descriptor_diffs);

  DiffBuilder builder(reference_payloads, target_payloads, diff);
  // One long side is enough to switch to positional pairing, although the table's size depends on
  // the product of both.
  if (reference_rows.size() <= kMaxAlignedRows && target_rows.size() <= kMaxAlignedRows) {
    diff.rows.reserve(reference_rows.size() + target_rows.size());
    align_by_subsequence(reference_rows, target_rows, builder);
  } else {
    diff.rows.reserve(std::max(reference_rows.size(), target_rows.size()));
    // Each position yields one row, so the reserved buffer already has room for all of them and
    // will not move after the advice is given.
    advise_huge_pages(diff.rows.data(), diff.rows.capacity() * sizeof(DiffRow));
    align_by_position(reference_rows, target_rows, builder);
  }

  if (diff.first_divergence) {
    // first_divergence is a zero-based index, while the text counts from 1: index 2 reads #3.
    const DiffRow& first = diff.rows[*diff.first_divergence];
    diff.verdict = fmt::format("First divergence at #{} ({}): {}", first.index + 1, first.endpoint_label, first.detail);
  } else if (!diff.descriptor_diffs.empty()) {
    diff.verdict = fmt::format("{} descriptor field difference(s) found.", diff.descriptor_diffs.size());
  } else {
    diff.verdict = fmt::format("All {} transactions and descriptors match the reference capture.", diff.matched);
  }
  return diff;
}

}  // namespace quillon
