// Feeds arbitrary record bytes to every link-type converter and checks that
// the payload never claims more than the record holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillon::CaptureRecord record;
  record.data.assign(data, data + size);
  if (size >= 4) {
    record.ts_sec = static_cast<std::uint32_t>(data[0]) << 24 | data[1];
    record.ts_usec = static_cast<std::uint32_t>(data[2]) << 24 | data[3];
  }
  check(quillon::convert_usbmon_mmapped_record(record, size), size);
  check(quillon::convert_usbmon_record(record, size), size);
  check(quillon::convert_usbpcap_record(record, size), size);
  check(quillon::convert_darwin_usb_record(record, size), size);

  // Taking the record over must give what copying out of it gives.
  auto copied = quillon::convert_usbpcap_record(record, size);
  auto taken = quillon::convert_usbpcap_record(quillon::CaptureRecord(record), size);
  if (copied.has_value() != taken.has_value()) std::abort();
  if (copied && (copied->payload != taken->payload || !(copied->transfer == taken->transfer))) std::abort();
  auto copied_usbmon = quillon::convert_usbmon_mmapped_record(record, size);
  auto taken_usbmon = quillon::convert_usbmon_mmapped_record(quillon::CaptureRecord(record), size);
  if (copied_usbmon.has_value() != taken_usbmon.has_value()) std::abort();
  if (copied_usbmon && copied_usbmon->payload != taken_usbmon->payload) std::abort();
  return 0;
}
