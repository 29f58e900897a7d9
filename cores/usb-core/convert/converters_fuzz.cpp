// Feeds arbitrary record bytes to every link-type converter and checks that
// the payload never claims more than the record holds, and that converting
// from a view of the bytes, from a record kept by the caller and from a record
// given up all yield the same event and payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform-core/process/tool_usage.h"
#include "usb-core/convert/darwin_record.h"
#include "usb-core/convert/usbmon_record.h"
#include "usb-core/convert/usbpcap_record.h"

namespace {

void check(const std::optional<quillon::ConvertedRecord>& out, std::size_t record_size) {
  if (!out) return;
  if (out->transfer.capturedLength != out->payload.size()) std::abort();
  if (out->payload.size() > record_size) std::abort();
  if (out->transfer.direction == quillon::UsbDirection::Unknown) std::abort();
}

void check_same(const std::optional<quillon::ConvertedRecord>& a, const std::optional<quillon::ConvertedRecord>& b) {
  if (a.has_value() != b.has_value()) std::abort();
  if (a && (a->payload != b->payload || !(a->transfer == b->transfer))) std::abort();
}

// One converter through all three of its entry points.
template <class Convert>
void check_converter(Convert convert, const quillon::CaptureRecord& record, std::uint64_t number) {
  auto from_view = convert(quillon::view_of(record), number);
  check(from_view, record.data.size());
  check_same(from_view, convert(record, number));
  check_same(from_view, convert(quillon::CaptureRecord(record), number));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillon::answer_fuzz_target_help(*argc, *argv, "Feeds arbitrary record bytes to every link-type converter.");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillon;
  CaptureRecord record;
  record.data.assign(data, data + size);
  if (size >= 4) {
    record.ts_sec = static_cast<std::uint32_t>(data[0]) << 24 | data[1];
    record.ts_usec = static_cast<std::uint32_t>(data[2]) << 24 | data[3];
  }
  check_converter(
      [](auto&& r, std::uint64_t n) { return convert_usbmon_mmapped_record(static_cast<decltype(r)&&>(r), n); }, record, size);
  check_converter(
      [](auto&& r, std::uint64_t n) { return convert_usbmon_record(static_cast<decltype(r)&&>(r), n); }, record, size);
  check_converter(
      [](auto&& r, std::uint64_t n) { return convert_usbpcap_record(static_cast<decltype(r)&&>(r), n); }, record, size);
  check_converter(
      [](auto&& r, std::uint64_t n) { return convert_darwin_usb_record(static_cast<decltype(r)&&>(r), n); }, record, size);
  return 0;
}
