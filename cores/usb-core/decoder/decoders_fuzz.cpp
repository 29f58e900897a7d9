// Feeds arbitrary setup packets and payloads to every decoder. Layout of an
// input: byte 0 picks the transfer type, event kind and whether a setup
// packet is present; bytes 1-8 are the setup packet; byte 9 is the endpoint;
// the rest is the payload.
#include <cstddef>
#include <cstdint>

#include "platform-core/process/tool_usage.h"
#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/configuration.h"
#include "usb-core/decoder/descriptor.h"
#include "usb-core/decoder/hid_report.h"
#include "usb-core/decoder/transfer_payload.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/trigger/capture_trigger.h"

using namespace quillon;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillon::answer_fuzz_target_help(*argc, *argv, "Feeds arbitrary setup packets and payloads to every decoder.");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  const ByteView input(data, size);
  const std::uint8_t mode = input[0];

  UsbTransfer t;
  t.id = "packet-1";
  t.timestamp = "2026-01-01T00:00:00.000000Z";
  t.urbId = "1";
  t.deviceKey = "linux:1:2";
  t.transferType = static_cast<UsbTransferType>((mode & 0x07) % 5);
  static constexpr std::string_view kKinds[] = {kEventSubmission, kEventCallback, kEventSubmitError, kEventOther};
  t.eventType = std::string(kKinds[(mode >> 3) & 0x3]);
  if (mode & 0x20) {
    t.setup = UsbSetupPacket{input[1], input[2], read_le16(input, 3), read_le16(input, 5), read_le16(input, 7)};
  }
  if (mode & 0x40) t.status = -static_cast<std::int32_t>(input[2]);
  t.endpoint = input[9];
  t.direction = (t.endpoint & 0x80) ? UsbDirection::In : UsbDirection::Out;
  t.endpointLabel = "0x00 IN";
  const ByteView payload = input.subspan(10);
  t.capturedLength = payload.size();

  (void)decode_transfer_payload(t, payload);
  (void)diagnose_failed_transfer(t);
  // The walk and the builders directly, past the gate of the entry point.
  (void)decode_configuration_bundle(t, payload);
  (void)build_device_descriptor_node(t, payload);
  (void)build_string_descriptor_node(t, payload);
  (void)build_interface_descriptor_node(t, payload);
  (void)build_endpoint_descriptor_node(t, payload);
  (void)build_iad_descriptor_node(t, payload);
  (void)build_bos_descriptor_node(t, payload);

  // The payload's first half as a HID report descriptor, the rest as a
  // report read by it (or by a boot protocol, or by neither).
  {
    const std::size_t half = payload.size() / 2;
    const HidReportLayout layout = parse_hid_report_descriptor(payload.first(half));
    std::vector<DecodedEvent> events;
    const auto protocol = static_cast<std::uint8_t>(input[1] % 3);
    const HidReportLayout* const layouts[] = {&layout};
    append_hid_report_events(t, payload.subspan(half), HidInterfaceContext{protocol, layouts}, events);
    append_hid_report_events(t, payload, HidInterfaceContext{protocol, {}}, events);
  }

  // The payload's first bytes double as the trigger's search texts.
  CaptureTrigger trigger;
  trigger.enabled = true;
  const std::size_t cut = payload.size() / 2;
  trigger.text = std::string(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut / 2));
  trigger.hex = std::string(payload.begin() + static_cast<std::ptrdiff_t>(cut / 2),
                            payload.begin() + static_cast<std::ptrdiff_t>(cut));
  trigger.packetLimit = input[1];
  auto compiled = compile_capture_trigger(normalize_capture_trigger(trigger));
  (void)match_capture_trigger(compiled, t, payload);
  return 0;
}
