#include "domain/view/trace_sort.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <optional>

#include "domain/transaction/drop_spans.h"
#include "usb-core/records/device_address.h"

namespace quillon {
namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

template <typename T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_time(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
  return three_way(a, b);  // -0.0 and 0.0 are equal here
}

std::uint64_t time_key(double value) {
  if (std::isnan(value)) return ~std::uint64_t{0};
  if (value == 0.0) value = 0.0;  // one key for both zeros
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

std::uint64_t status_key(std::int32_t status) {
  return static_cast<std::uint32_t>(status) ^ std::uint32_t{0x8000'0000};
}

// The endpoint column sorts by device (bus, then address) and then by the
// endpoint, as it shows both once a session holds several devices.
std::uint64_t endpoint_key(std::string_view device_key, std::uint8_t endpoint) {
  const std::optional<DeviceAddress> device = parse_device_address(device_key);
  if (!device) return endpoint;
  const std::uint64_t bus = std::min<std::uint64_t>(device->bus, 0xFFFFFF);
  const std::uint64_t address = std::min<std::uint64_t>(device->address, 0xFFFFFF);
  return ((bus + 1) << 40) | (address << 8) | endpoint;
}

// A row's class badge, as the Class column shows it, in the order of its
// text: its first eight bytes, the first the highest. Badges are words of a
// few letters, so no two of them share those bytes.
std::uint64_t badge_key(std::string_view badge) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < badge.size() ? static_cast<std::uint8_t>(badge[i]) : 0);
  }
  return key;
}

// Rows without an actual length (an IN submission still waiting, or a pair
// across a kernel drop, shows "—") stand together after every row with one,
// in both directions; the others sort by their length. Lengths never reach 2^63, so the flag bit is free.
std::uint64_t length_key(const TransactionRow& row, bool descending) {
  if (!shows_actual_length(row)) return kSignBit;
  const std::uint64_t length = std::min(row.actualLength, kSignBit - 1);
  return descending ? (kSignBit - 1) - length : length;
}

bool order_by(int key_order, bool descending, bool tie_break) {
  if (key_order != 0) return descending ? key_order > 0 : key_order < 0;
  return tie_break;
}

}  // namespace

bool compare_transaction_rows(ChunkedSpan<TransactionRow> rows, TraceSortColumn column, bool descending,
                              std::size_t i, std::size_t j) {
  assert(i < rows.size() && j < rows.size());
  const TransactionRow& a = rows[i];
  const TransactionRow& b = rows[j];
  int key_order = 0;
  switch (column) {
    case TraceSortColumn::Sequence:
      key_order = three_way(a.seq, b.seq);
      break;
    case TraceSortColumn::Time:
      key_order = compare_time(a.relMs, b.relMs);
      break;
    case TraceSortColumn::Endpoint:
      key_order = three_way(endpoint_key(a.deviceKey, a.endpoint), endpoint_key(b.deviceKey, b.endpoint));
      break;
    case TraceSortColumn::Type:
      key_order = three_way(badge_key(a.badge), badge_key(b.badge));
      break;
    case TraceSortColumn::Length: {
      // Through the key, which is already in the direction asked for.
      const int order = three_way(length_key(a, descending), length_key(b, descending));
      return order != 0 ? order < 0 : a.seq < b.seq;
    }
    case TraceSortColumn::Latency:
      key_order = three_way(measured_latency(a).value_or(0), measured_latency(b).value_or(0));
      break;
    case TraceSortColumn::Status:
      key_order = three_way(own_status(a).value_or(0), own_status(b).value_or(0));
      break;
  }
  return order_by(key_order, descending, a.seq < b.seq);
}

bool compare_urb_records(ChunkedSpan<PreviewedTransfer> records, TraceSortColumn column, bool descending,
                         std::size_t i, std::size_t j) {
  assert(i < records.size() && j < records.size());
  const UsbTransfer& a = records[i].transfer;
  const UsbTransfer& b = records[j].transfer;
  int key_order = 0;
  switch (column) {
    case TraceSortColumn::Sequence:
    case TraceSortColumn::Time:
      key_order = three_way(i, j);
      break;
    case TraceSortColumn::Endpoint:
      key_order = three_way(endpoint_key(a.deviceKey, a.endpoint), endpoint_key(b.deviceKey, b.endpoint));
      break;
    case TraceSortColumn::Type:
      key_order = three_way(static_cast<int>(a.transferType), static_cast<int>(b.transferType));
      break;
    case TraceSortColumn::Length:
      key_order = three_way(a.actualLength, b.actualLength);
      break;
    case TraceSortColumn::Latency:
      break;
    case TraceSortColumn::Status:
      key_order = three_way(a.status.value_or(0), b.status.value_or(0));
      break;
  }
  return order_by(key_order, descending, i < j);
}

std::uint64_t row_sort_key(const TransactionRow& row, TraceSortColumn column, bool descending) {
  std::uint64_t key = 0;
  switch (column) {
    case TraceSortColumn::Sequence:
      key = row.seq;
      break;
    case TraceSortColumn::Time:
      key = time_key(row.relMs);
      break;
    case TraceSortColumn::Endpoint:
      key = endpoint_key(row.deviceKey, row.endpoint);
      break;
    case TraceSortColumn::Type:
      key = badge_key(row.badge);
      break;
    case TraceSortColumn::Length:
      return length_key(row, descending);  // already in the direction asked for
    case TraceSortColumn::Latency:
      key = measured_latency(row).value_or(0);
      break;
    case TraceSortColumn::Status:
      key = status_key(own_status(row).value_or(0));
      break;
  }
  return descending ? ~key : key;
}

std::uint64_t record_sort_key(const PreviewedTransfer& record, std::size_t position, TraceSortColumn column,
                              bool descending) {
  const UsbTransfer& t = record.transfer;
  std::uint64_t key = 0;
  switch (column) {
    case TraceSortColumn::Sequence:
    case TraceSortColumn::Time:
      key = position;
      break;
    case TraceSortColumn::Endpoint:
      key = endpoint_key(t.deviceKey, t.endpoint);
      break;
    case TraceSortColumn::Type:
      key = static_cast<std::uint64_t>(t.transferType);
      break;
    case TraceSortColumn::Length:
      key = t.actualLength;
      break;
    case TraceSortColumn::Latency:
      return 0;  // no key: capture order in both directions
    case TraceSortColumn::Status:
      key = status_key(t.status.value_or(0));
      break;
  }
  return descending ? ~key : key;
}

}  // namespace quillon
