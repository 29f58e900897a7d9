/*
 * Pins the size of the per-event and per-row records at compile time, then checks at run time that
 * the tight packing costs nothing. The two layout tests fill a record's small fields, write to the
 * neighbouring transfer or latency by copy, move, reset and the like, and compare the small fields
 * after each write. The last test runs PackedOptional beside std::optional over every pair of a
 * few chosen values and expects the same answers from both.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "domain/packed_optional.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"

namespace quillon {
namespace {

// A session holds a million records and half a million rows: these sizes are
// what the layouts were arranged for.
static_assert(sizeof(UsbTransfer) <= 112);
// This bound covers the transfer together with the preview, the flags and the usbmon header, so a
// new field that pushes the record past 128 bytes stops the build here.
static_assert(sizeof(PreviewedTransfer) <= 128);
static_assert(sizeof(TransactionRow) <= 160);

// Gives the fields distinct values so that a faulty copy shows in a comparison. The number goes
// into both ids and all three lengths: 8 gives the dataRef "payload-8".
UsbTransfer full_transfer(std::uint64_t n) {
  UsbTransfer t;
  t.id = CompactId::numbered(IdPrefix::Packet, n);
  t.eventType = "callback";
  t.deviceKey = "1-2";
  t.endpointLabel = "0x81 IN";
  t.requestedLength = t.actualLength = t.capturedLength = n;
  t.dataRef = CompactId::numbered(IdPrefix::Payload, n);
  t.status = -32;
  t.setup = UsbSetupPacket{0x80, 6, 0x0100, 0, 18};
  t.bus = 1;
  t.address = 2;
  t.direction = UsbDirection::In;
  t.endpoint = 0x81;
  t.transferType = UsbTransferType::Bulk;
  return t;
}

// The record's own small fields sit in the transfer's tail padding: nothing
// written to the transfer may reach them.
TEST(RecordLayout, WritesToTheTransferLeaveTheRecordsOwnFields) {
  PreviewedTransfer record;
  record.payloadTruncated = true;
  record.failureExcused = true;
  record.payloadPreviewLength = 96;
  // Holds the record by reference, so each call looks at its state after the latest write; the
  // step's name tells which write did the damage.
  auto expect_kept = [&record](const char* step) {
    EXPECT_TRUE(record.payloadTruncated) << step;
    EXPECT_TRUE(record.failureExcused) << step;
    EXPECT_EQ(record.payloadPreviewLength, 96u) << step;
  };
  const UsbTransfer source = full_transfer(7);
  // An assignment that copied all sizeof(UsbTransfer) bytes, as memcpy would, could also overwrite
  // the tail bytes that the record's flags occupy.
  record.transfer = source;
  expect_kept("copy");
  EXPECT_EQ(record.transfer, source);
  record.transfer = UsbTransfer{};
  expect_kept("reset");
  UsbTransfer moved = full_transfer(8);
  record.transfer = std::move(moved);
  expect_kept("move");
  EXPECT_EQ(record.transfer.dataRef, "payload-8");
  PreviewedTransfer other;
  other.transfer = source;
  // The other record's flags are false and this one's are true, so a swap that carried the tail
  // bytes along would show on both sides.
  std::swap(record.transfer, other.transfer);
  expect_kept("swap");
  EXPECT_FALSE(other.payloadTruncated);
  EXPECT_FALSE(other.failureExcused);
  EXPECT_EQ(record.transfer, source);

  std::vector<PreviewedTransfer> records(3, record);
  records.reserve(1000);  // moves every element
  for (const PreviewedTransfer& r : records) EXPECT_EQ(r, record);
}

// The row's small fields start in the padding behind the latency's flag.
TEST(RecordLayout, WritesToTheLatencyLeaveTheFieldsBehindIt) {
  TransactionRow row;
  row.endpoint = 0x83;
  row.direction = UsbDirection::In;
  row.transferType = UsbTransferType::Interrupt;
  row.status = -71;
  row.setup = UsbSetupPacket{0x21, 9, 0x0200, 0, 1};
  row.isError = true;
  row.payloadTruncated = true;
  // Taken before the first write to the latency, as the reference for each later step. The latency
  // itself is left out of the comparison because it is what changes.
  const TransactionRow fields = row;
  auto expect_kept = [&](const char* step) {
    EXPECT_EQ(row.endpoint, fields.endpoint) << step;
    EXPECT_EQ(row.direction, fields.direction) << step;
    EXPECT_EQ(row.transferType, fields.transferType) << step;
    EXPECT_EQ(row.status, fields.status) << step;
    EXPECT_EQ(row.setup, fields.setup) << step;
    EXPECT_EQ(row.isError, fields.isError) << step;
    EXPECT_EQ(row.payloadTruncated, fields.payloadTruncated) << step;
  };
  row.durationUs = std::numeric_limits<std::uint64_t>::max();
  expect_kept("value");
  TransactionRow other;
  other.durationUs = 250;
  row.durationUs = other.durationUs;
  expect_kept("copy");
  EXPECT_EQ(row.durationUs, 250u);
  row.durationUs = std::move(other.durationUs);
  expect_kept("move");
  row.durationUs = std::nullopt;
  expect_kept("nullopt");
  row.durationUs = other.durationUs;
  row.durationUs.reset();
  expect_kept("reset");
  // Zero is a present value. The last check fails if the conversion judges presence by the number
  // instead of by the flag.
  row.durationUs = std::optional<std::uint64_t>(0);
  expect_kept("from std::optional");
  EXPECT_EQ(row.durationUs, 0u);
}

TEST(PackedOptional, BehavesAsStdOptionalForEveryPair) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Zero must stay distinct from absent, and the largest values would expose an implementation
  // that reserves one number to mean absent.
  const std::vector<std::optional<std::uint64_t>> cases{std::nullopt, 0, 1, 250,
                                                        std::numeric_limits<std::int64_t>::max(), kMax};
  for (const auto& a : cases) {
    const PackedOptional<std::uint64_t> x = a;
    ASSERT_EQ(x.has_value(), a.has_value());
    EXPECT_EQ(static_cast<bool>(x), a.has_value());
    EXPECT_EQ(std::optional<std::uint64_t>(x), a);
    // 17 is not among the cases, so a fallback cannot be mistaken for a stored value.
    EXPECT_EQ(x.value_or(17), a.value_or(17));
    EXPECT_EQ(x == std::nullopt, !a);
    if (a) {
      EXPECT_EQ(*x, *a);
      EXPECT_EQ(x.value(), *a);
      EXPECT_TRUE(x == *a);
    } else {
      EXPECT_THROW((void)x.value(), std::bad_optional_access);
    }
    for (const auto& b : cases) {
      PackedOptional<std::uint64_t> y = b;
      EXPECT_EQ(x == y, a == b);
      EXPECT_EQ(x != y, a != b);
      EXPECT_EQ(x == b, a == b);
      if (b) {
        EXPECT_EQ(x == *b, a == b);
      }
      // y held b until now, so over all pairs this assigns present over absent, absent over
      // present, and each over its own kind.
      y = x;
      EXPECT_EQ(y, a);
    }
  }
  // An absent value compares equal however it came to be absent.
  PackedOptional<std::uint64_t> cleared = kMax;
  // The value was all ones before the reset, so an equality that looked at leftover value bits
  // could tell it from a fresh one.
  cleared.reset();
  EXPECT_EQ(cleared, PackedOptional<std::uint64_t>());
  EXPECT_NE(cleared, PackedOptional<std::uint64_t>(0));
}

}  // namespace
}  // namespace quillon
