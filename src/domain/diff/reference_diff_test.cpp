/*
 * Exercises diff_against_reference and flatten_descriptor_fields on small hand-built sessions. A
 * Side collects rows, payloads and descriptors for one capture; compare() passes two of them in,
 * and kinds() reduces the result to its sequence of row kinds. The row helpers give both sides
 * equal defaults, so a test changes just the property it is about and expects the rest to match.
 * The cases cover alignment, the order in which differences are reported, their limits, and the
 * switch to positional pairing.
 */
#include "domain/diff/reference_diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "domain/diff/descriptor_fields.h"

namespace quillon {
namespace {

// One side of a comparison: rows numbered from 1 with their payloads.
class Side {
 public:
  explicit Side(std::string title) : title(std::move(title)) {}

  // The reference returned by the row helpers points into rows and may dangle once another row is
  // added, so a test has to finish with it before adding the next.
  TransactionRow& bulk_in(std::vector<std::uint8_t> payload = {}, std::optional<std::int32_t> status = 0) {
    TransactionRow& r = add(0x81, "0x81 IN", UsbTransferType::Bulk, "Bulk IN");
    r.status = status;
    set_payload(r, std::move(payload));
    return r;
  }
  TransactionRow& bulk_out() { return add(0x02, "0x02 OUT", UsbTransferType::Bulk, "Bulk OUT"); }
  TransactionRow& control(std::uint8_t request, std::uint16_t value, std::uint16_t length = 18) {
    TransactionRow& r = add(0x80, "0x80 IN", UsbTransferType::Control, "Control " + std::to_string(request));
    r.setup = UsbSetupPacket{0x80, request, value, 0, length};
    return r;
  }
  TransactionRow& add(std::uint8_t ep, std::string label, UsbTransferType type, std::string summary) {
    TransactionRow& r = rows.emplace_back();
    // seq counts from 1 and the packet ids run 2, 4, 6 and so on, so rows at the same position
    // share an id on both sides, each with its own payload map.
    r.seq = rows.size();
    r.primaryPacketId = "packet-" + std::to_string(2 * rows.size());
    r.endpoint = ep;
    r.endpointLabel = std::move(label);
    r.transferType = type;
    r.status = 0;
    r.summary = std::move(summary);
    // Equal durations by default give a latency delta of 0, so timing does not disturb tests about
    // something else.
    r.durationUs = 100;
    return r;
  }
  void set_payload(TransactionRow& r, std::vector<std::uint8_t> bytes) {
    r.actualLength = bytes.size();
    // An empty payload leaves no map entry at all, so a lookup by the primary packet finds nothing
    // and has to fall back to another packet.
    if (!bytes.empty()) payloads[r.primaryPacketId] = std::move(bytes);
  }

  std::string title;
  std::vector<UsbDescriptorNode> descriptors;
  std::vector<TransactionRow> rows;
  PayloadMap payloads;
};

ReferenceDiff compare(const Side& base, const Side& target) {
  return diff_against_reference(base.title, base.descriptors, base.rows, base.payloads, target.title,
                                target.descriptors, target.rows, target.payloads);
}

std::vector<DiffRowKind> kinds(const ReferenceDiff& d) {
  std::vector<DiffRowKind> out;
  for (const DiffRow& r : d.rows) out.push_back(r.kind);
  return out;
}

using K = DiffRowKind;

TEST(ReferenceDiff, EmptySessionsMatch) {
  const auto d = compare(Side("golden"), Side("current"));
  EXPECT_TRUE(d.rows.empty());
  EXPECT_TRUE(d.descriptor_diffs.empty());
  EXPECT_FALSE(d.first_divergence);
  EXPECT_EQ(d.reference_label, "golden");
  EXPECT_EQ(d.target_label, "current");
  EXPECT_EQ(d.verdict, "All 0 transactions and descriptors match the reference capture.");
}

// The insertion leaves four transfers in common, so subsequence alignment yields five rows with
// one extra at index 2 instead of shifting each later pair.
TEST(ReferenceDiff, InsertedControlTransferIsOneExtraRow) {
  Side base("golden"), target("current");
  for (Side* s : {&base, &target}) {
    s->control(6, 0x0100);
    s->bulk_in({1, 2});
  }
  target.control(1, 0);  // the inserted transfer
  for (Side* s : {&base, &target}) {
    s->bulk_out();
    s->bulk_in({3});
  }
  const auto d = compare(base, target);
  EXPECT_EQ(kinds(d), (std::vector<K>{K::identical, K::identical, K::extra, K::identical, K::identical}));
  EXPECT_EQ(d.first_divergence, 2u);
  EXPECT_EQ(d.matched, 4u);
  EXPECT_EQ(d.changed, 0u);
  EXPECT_EQ(d.missing, 0u);
  EXPECT_EQ(d.extra, 1u);

  const DiffRow& extra = d.rows[2];
  EXPECT_EQ(extra.index, 2u);
  EXPECT_FALSE(extra.baseline_seq);
  EXPECT_EQ(extra.target_seq, 3u);
  EXPECT_EQ(extra.baseline_summary, "\u2014 (not in baseline)");
  EXPECT_EQ(extra.target_summary, "Control 1");
  EXPECT_TRUE(extra.byte_diffs.empty());
  EXPECT_FALSE(extra.latency_delta_us);
  EXPECT_EQ(extra.detail, "Extra recovery or unexpected transfer in target capture.");
  EXPECT_EQ(d.verdict, "First divergence at #3 (0x80 IN): Extra recovery or unexpected transfer in target capture.");

  // Rows after the insertion pair up with their counterparts.
  EXPECT_EQ(d.rows[3].baseline_seq, 3u);
  EXPECT_EQ(d.rows[3].target_seq, 4u);
  EXPECT_EQ(d.rows[0].detail, "Identical status, endpoint, and payload.");
  EXPECT_EQ(d.rows[0].latency_delta_us, 0);
}

TEST(ReferenceDiff, MissingRowKeepsTheBaselineSide) {
  Side base("golden"), target("current");
  base.bulk_in({});
  base.bulk_out().status = -32;
  target.bulk_in({});
  const auto d = compare(base, target);
  ASSERT_EQ(kinds(d), (std::vector<K>{K::identical, K::missing}));
  const DiffRow& missing = d.rows[1];
  EXPECT_EQ(missing.baseline_seq, 2u);
  EXPECT_FALSE(missing.target_seq);
  EXPECT_EQ(missing.endpoint_label, "0x02 OUT");
  EXPECT_EQ(missing.baseline_summary, "Bulk OUT");
  EXPECT_EQ(missing.target_summary, "\u2014 (missing in target capture)");
  EXPECT_EQ(missing.baseline_status, -32);
  EXPECT_FALSE(missing.target_status);
  EXPECT_EQ(missing.detail, "Transfer present in reference capture did not occur in current capture.");
  EXPECT_EQ(d.missing, 1u);
  EXPECT_EQ(d.changed, 0u);  // missing rows are not changes
}

TEST(ReferenceDiff, TiesReportTheBaselineRowMissingFirst) {
  {
    // Dropping either A or B still keeps C, length 1 both ways, so the tie sends A out first as
    // missing and B follows as extra.
    Side base("a"), target("b");
    base.control(6, 0x0100);   // A
    base.bulk_out();           // C
    target.bulk_in();          // B
    target.bulk_out();         // C
    EXPECT_EQ(kinds(compare(base, target)), (std::vector<K>{K::missing, K::extra, K::identical}));
  }
  {
    // Dropping C from the base leaves 0 in common while dropping B leaves 1, so there is no tie
    // and B is extra without a missing row before it.
    Side base("a"), target("b");
    base.bulk_out();    // C
    target.bulk_in();   // B, skipping it keeps the common C
    target.bulk_out();  // C
    EXPECT_EQ(kinds(compare(base, target)), (std::vector<K>{K::extra, K::identical}));
  }
}

// Length is not part of the setup signature, so 18 against 64 still pairs the rows; the pair is
// then classified as diverged instead of becoming one missing and one extra row.
TEST(ReferenceDiff, ChangedLengthIsATransferMismatch) {
  Side base("a"), target("b");
  base.control(6, 0x0100, 18).summary = "GET_DESCRIPTOR (Device \u00b7 18 B)";
  target.control(6, 0x0100, 64).summary = "GET_DESCRIPTOR (Device \u00b7 64 B)";
  target.rows[0].status = -32;  // the mismatch is reported before the status change
  const auto d = compare(base, target);
  ASSERT_EQ(kinds(d), (std::vector<K>{K::diverged}));
  EXPECT_EQ(d.rows[0].detail,
            "Transfer mismatch: baseline 0x80 IN (GET_DESCRIPTOR (Device \u00b7 18 B)) vs target 0x80 IN "
            "(GET_DESCRIPTOR (Device \u00b7 64 B)).");
  EXPECT_EQ(d.changed, 1u);
}

// Covers an absent status on either side, negative codes, a 32-bit code with the top bit set that
// prints in hex, and a code that gets only the generic STATUS label.
TEST(ReferenceDiff, StatusChanges) {
  struct Case {
    std::optional<std::int32_t> base;
    std::optional<std::int32_t> target;
    std::string detail;
  };
  const Case cases[] = {
      {0, -32, "Status changed from OK (0) to STALL (-32)."},
      {0, static_cast<std::int32_t>(0xC0000004u), "Status changed from OK (0) to STALL (0xC0000004)."},
      {std::nullopt, -71, "Status changed from NONE (0) to EPROTO (-71)."},
      {-110, std::nullopt, "Status changed from TIMEOUT (-110) to NONE (0)."},
      {5, 0, "Status changed from STATUS (5) to OK (0)."},
  };
  for (const Case& c : cases) {
    Side base("a"), target("b");
    base.bulk_in({1}, c.base);
    target.bulk_in({2}, c.target);  // payload differs too, but the status is reported first
    const auto d = compare(base, target);
    ASSERT_EQ(kinds(d), (std::vector<K>{K::status_changed})) << c.detail;
    EXPECT_EQ(d.rows[0].detail, c.detail);
    EXPECT_EQ(d.rows[0].baseline_status, c.base);
    EXPECT_EQ(d.rows[0].target_status, c.target);
    EXPECT_EQ(d.rows[0].byte_diffs.size(), 1u);
  }
}

// All 100 bytes differ, and collection stops after offsets 0 to 63; the detail reports the capped
// 64 next to the full lengths of 100 B.
TEST(ReferenceDiff, PayloadDifferencesAreCappedAt64) {
  Side base("a"), target("b");
  std::vector<std::uint8_t> a(100, 0x00), b(100, 0xFF);
  base.bulk_in(a);
  target.bulk_in(b);
  const auto d = compare(base, target);
  ASSERT_EQ(kinds(d), (std::vector<K>{K::diverged}));
  EXPECT_EQ(d.rows[0].byte_diffs.size(), 64u);
  EXPECT_EQ(d.rows[0].byte_diffs.back(), (PayloadByteDiff{63, 0x00, 0xFF}));
  EXPECT_EQ(d.rows[0].detail, "Payload diverged: 64 byte diff(s) (baseline 100 B vs target 100 B).");
}

// The shared four bytes are equal, so only offsets 4 and 5 are reported, with no baseline value.
TEST(ReferenceDiff, LongerTargetPayloadDiffersPastTheBaselineEnd) {
  Side base("a"), target("b");
  base.bulk_in({1, 2, 3, 4});
  target.bulk_in({1, 2, 3, 4, 5, 6});
  const auto d = compare(base, target);
  ASSERT_EQ(kinds(d), (std::vector<K>{K::diverged}));
  EXPECT_EQ(d.rows[0].byte_diffs,
            (std::vector<PayloadByteDiff>{{4, std::nullopt, 5}, {5, std::nullopt, 6}}));
  EXPECT_EQ(d.rows[0].detail, "Payload diverged: 2 byte diff(s) (baseline 4 B vs target 6 B).");
}

// The empty primary payload has no map entry, so the lookup goes on to the completion packet;
// actualLength is set by hand to match the 2 bytes stored there.
TEST(ReferenceDiff, PayloadFoundThroughTheCompletionPacket) {
  Side base("a"), target("b");
  base.bulk_in({9, 9});
  TransactionRow& t = target.bulk_in({});
  t.completePacketId = "packet-99";
  t.actualLength = 2;
  target.payloads["packet-99"] = {9, 8};
  const auto d = compare(base, target);
  ASSERT_EQ(d.rows[0].byte_diffs, (std::vector<PayloadByteDiff>{{1, 9, 8}}));
}

TEST(ReferenceDiff, DifferentActualLengthAloneDiverges) {
  Side base("a"), target("b");
  // Neither side has any payload, so only the recorded lengths 10 and 12 can make the rows differ.
  base.bulk_out().actualLength = 10;
  target.bulk_out().actualLength = 12;
  const auto d = compare(base, target);
  ASSERT_EQ(kinds(d), (std::vector<K>{K::diverged}));
  EXPECT_EQ(d.rows[0].detail, "Payload diverged: 0 byte diff(s) (baseline 10 B vs target 12 B).");

  // A row whose completion counted nothing (a Windows write that failed) has
  // no length to differ by.
  for (const bool base_unknown : {true, false}) {
    // One unknown length is enough to suppress the comparison, whichever side it is on.
    Side b("a"), t("b");
    b.bulk_out().actualLength = 10;
    t.bulk_out().actualLength = 12;
    (base_unknown ? b.rows[0] : t.rows[0]).actualLengthUnknown = true;
    EXPECT_EQ(kinds(compare(b, t)), (std::vector<K>{K::identical})) << base_unknown;
  }
}

// The threshold is inclusive: a delta of 4999 stays identical and 5000 is regressed. A faster
// target gives a negative delta and no regression, a missing duration gives no delta at all, and
// the largest unsigned duration saturates the delta at INT64_MAX.
TEST(ReferenceDiff, LatencyRegressionThreshold) {
  struct Case {
    std::optional<std::uint64_t> base;
    std::optional<std::uint64_t> target;
    DiffRowKind kind;
    std::optional<std::int64_t> delta;
  };
  const Case cases[] = {
      {1000, 5999, K::identical, 4999},
      {1000, 6000, K::latency_regressed, 5000},
      {20000, 1000, K::identical, -19000},
      {std::nullopt, 90000, K::identical, std::nullopt},
      {0, UINT64_MAX, K::latency_regressed, INT64_MAX},
  };
  for (const Case& c : cases) {
    Side base("a"), target("b");
    base.bulk_out().durationUs = c.base;
    target.bulk_out().durationUs = c.target;
    const auto d = compare(base, target);
    ASSERT_EQ(kinds(d), (std::vector<K>{c.kind}));
    EXPECT_EQ(d.rows[0].latency_delta_us, c.delta);
  }
  // A latency regression counts as a change and sets the first divergence like other differences;
  // 5000 us prints as 5.00 ms.
  Side base("a"), target("b");
  base.bulk_out().durationUs = 1000;
  target.bulk_out().durationUs = 6000;
  const auto d = compare(base, target);
  EXPECT_EQ(d.rows[0].detail, "Latency regressed by +5.00 ms.");
  EXPECT_EQ(d.changed, 1u);
  EXPECT_EQ(d.verdict, "First divergence at #1 (0x02 OUT): Latency regressed by +5.00 ms.");
}

// The 601 baseline rows exceed the limit although the target has three, so the whole comparison
// goes by position. The first three rows pair up, the control transfer against a bulk one as a
// mismatch, and the remaining 598 baseline rows are missing.
TEST(ReferenceDiff, LongCapturesArePairedByPosition) {
  Side base("a"), target("b");
  for (int i = 0; i < 601; ++i) base.bulk_out();
  target.control(6, 0x0100);
  target.bulk_out();
  target.bulk_out();
  const auto d = compare(base, target);
  ASSERT_EQ(d.rows.size(), 601u);
  EXPECT_EQ(d.rows[0].kind, K::diverged);  // a subsequence alignment would have made it extra
  EXPECT_EQ(d.rows[0].baseline_seq, 1u);
  EXPECT_EQ(d.rows[0].target_seq, 1u);
  EXPECT_EQ(d.rows[1].kind, K::identical);
  EXPECT_EQ(d.rows[2].kind, K::identical);
  EXPECT_EQ(d.rows[3].kind, K::missing);
  EXPECT_EQ(d.rows[3].baseline_seq, 4u);
  EXPECT_EQ(d.matched, 2u);
  EXPECT_EQ(d.changed, 1u);
  EXPECT_EQ(d.missing, 598u);
  EXPECT_EQ(d.extra, 0u);

  // Exactly 600 on both sides still aligns; skipping either first row keeps
  // 599 in common, so the baseline row goes first as missing.
  Side b600("a"), t600("b");
  for (int i = 0; i < 600; ++i) b600.bulk_out();
  t600.bulk_in();
  for (int i = 0; i < 599; ++i) t600.bulk_out();
  const auto aligned = compare(b600, t600);
  ASSERT_EQ(aligned.rows.size(), 601u);
  EXPECT_EQ(aligned.rows[0].kind, K::missing);
  EXPECT_EQ(aligned.rows[1].kind, K::extra);
  EXPECT_EQ(aligned.rows[1].target_seq, 1u);
  EXPECT_EQ(aligned.rows[2].baseline_seq, 2u);
  EXPECT_EQ(aligned.rows[2].target_seq, 2u);
  EXPECT_EQ(aligned.matched, 599u);
  EXPECT_EQ(aligned.missing, 1u);
  EXPECT_EQ(aligned.extra, 1u);
}

TEST(ReferenceDiff, LongCapturesComparePayloads) {
  // Past the alignment limit payloads are looked up a block at a time; every
  // row must still find its own bytes, through its completion packet too.
  Side base("a"), target("b");
  // The first byte is i modulo 256, so rows within one block all carry different bytes and a
  // payload taken from a neighbouring row would show as a difference. The target bytes sit under
  // the completion packet only, which forces the fallback lookup for each row.
  for (int i = 0; i < 700; ++i) {
    base.bulk_in({static_cast<std::uint8_t>(i), 1});
    TransactionRow& t = target.bulk_in({});
    t.completePacketId = "packet-c" + std::to_string(i);
    t.actualLength = 2;
    target.payloads[*t.completePacketId] = {static_cast<std::uint8_t>(i), 1};
  }
  // Row 5 now has bytes under both packets; {5, 2} from the primary one differs from the baseline
  // at offset 1, while the completion bytes would have matched.
  target.payloads[target.rows[5].primaryPacketId] = {5, 2};  // the primary packet wins
  // Row 650 loses its only link to its bytes, so both baseline bytes are reported with no target
  // value; 650 modulo 256 is 138.
  target.rows[650].completePacketId.reset();
  target.rows[650].actualLength = 0;
  const auto d = compare(base, target);
  ASSERT_EQ(d.rows.size(), 700u);
  EXPECT_EQ(d.matched, 698u);
  EXPECT_EQ(d.rows[5].byte_diffs, (std::vector<PayloadByteDiff>{{1, 1, 2}}));
  EXPECT_EQ(d.rows[650].byte_diffs,
            (std::vector<PayloadByteDiff>{{0, 650 % 256, std::nullopt}, {1, 1, std::nullopt}}));
  EXPECT_EQ(d.first_divergence, 5u);
}

UsbDescriptorNode desc(std::string title, TextMap fields, std::vector<UsbDescriptorNode> children = {}) {
  UsbDescriptorNode n;
  n.title = std::move(title);
  n.kind = "device-descriptor";
  n.fields = std::move(fields);
  n.children = std::move(children);
  return n;
}

// idVendor and the packet size are equal and drop out. The other three come back sorted by
// flattened key, Config, Device Descriptor, Endpoint, whichever side holds them, and the nested
// Endpoint node is compared like a top-level one.
TEST(ReferenceDiff, DescriptorFieldsAreComparedByFlattenedKey) {
  Side base("a"), target("b");
  base.descriptors = {desc("Device Descriptor", {{"idVendor", "0x0483"}, {"bcdUSB", "2.00"}},
                           {desc("Endpoint", {{"Max Packet Size", "64"}})}),
                      desc("Config", {{"Max Power", "100 mA"}})};
  target.descriptors = {desc("Device Descriptor", {{"idVendor", "0x0483"}, {"bcdUSB", "2.10"}},
                             {desc("Endpoint", {{"Max Packet Size", "64"}, {"Interval", "1"}})})};
  const auto d = compare(base, target);
  ASSERT_EQ(d.descriptor_diffs.size(), 3u);
  EXPECT_EQ(d.descriptor_diffs[0], (DescriptorFieldDiff{"Config", "Max Power", "100 mA", std::nullopt}));
  EXPECT_EQ(d.descriptor_diffs[1], (DescriptorFieldDiff{"Device Descriptor", "bcdUSB", "2.00", "2.10"}));
  EXPECT_EQ(d.descriptor_diffs[2], (DescriptorFieldDiff{"Endpoint", "Interval", std::nullopt, "1"}));
  EXPECT_EQ(d.verdict, "3 descriptor field difference(s) found.");

  // Any non-identical row takes precedence over descriptor differences.
  base.bulk_out();
  target.bulk_in();
  // Bulk OUT and bulk IN do not align, so the tie puts the baseline row first, as missing.
  EXPECT_EQ(compare(base, target).verdict,
            "First divergence at #1 (0x02 OUT): Transfer present in reference capture did not occur in current "
            "capture.");
}

// The child Endpoint is visited after its parent, so its address 0x02 replaces 0x81 under the
// shared key.
TEST(ReferenceDiff, LaterNodeWithTheSameTitleWinsWhenFlattening) {
  const std::vector<UsbDescriptorNode> nodes{desc("Endpoint", {{"Address", "0x81"}}, {desc("Endpoint", {{"Address", "0x02"}})}),
                                             desc("Endpoint::Extra", {{"x", "1"}})};
  FlatDescriptorFields flat;
  flatten_descriptor_fields(nodes, flat);
  EXPECT_EQ(flat, (FlatDescriptorFields{{"Endpoint::Address", "0x02"}, {"Endpoint::Extra::x", "1"}}));

  Side base("a"), target("b");
  // Only the target has a node here, so its one field is the one difference and shows where the
  // key Endpoint::Extra::x is cut.
  target.descriptors = {desc("Endpoint::Extra", {{"x", "1"}})};
  const auto d = compare(base, target);
  // Split at the first separator.
  ASSERT_EQ(d.descriptor_diffs.size(), 1u);
  EXPECT_EQ(d.descriptor_diffs[0].section, "Endpoint");
  EXPECT_EQ(d.descriptor_diffs[0].field, "Extra::x");
}

}  // namespace
}  // namespace quillon
