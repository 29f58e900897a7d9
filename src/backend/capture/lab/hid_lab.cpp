// A full-speed keyboard whose boot reports arrive every 12 ms, except one that
// completes late.
#include <array>

#include "backend/capture/lab/lab_builder.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/capture/lab/lab_script.h"
#include "usb-core/decoder/class_decoders.h"

namespace quillon {
namespace {

UsbDeviceSummary hid_device() {
  UsbDeviceSummary device;
  device.key = "linux:2:4";
  device.platform = HostPlatform::Linux;
  device.bus = 2;
  device.address = 4;
  device.vid = "3434";
  device.pid = "0361";
  device.manufacturer = "Keychron";
  device.product = "Q1 Pro Mechanical Keyboard";
  device.serial = "KC-Q1-8891";
  device.usbVersion = "2.00";
  device.deviceClass = "Per-interface";
  device.speed = "12";
  device.interfaces = {lab_interface(0, "HID", 0x03, 0x01, 0x01, "usbhid")};
  return device;
}

struct KeyReport {
  std::uint64_t start_us;
  std::uint64_t duration_us;
  std::uint8_t usage;  // the third byte of the boot-keyboard report
};

// a, b, c, release, h, e, l, l, o, release; the "e" report completes after
// 24.4 ms, behind the submissions of the next two.
constexpr std::array<KeyReport, 10> kReports{{
    {5000, 1050, 0x04},
    {17000, 1050, 0x05},
    {29000, 1050, 0x06},
    {41000, 1050, 0x00},
    {53000, 1050, 0x0B},
    {65000, 24400, 0x08},
    {77000, 1050, 0x0F},
    {89000, 1050, 0x0F},
    {101000, 1050, 0x12},
    {113000, 1050, 0x00},
}};

}  // namespace

CaptureSession build_hid_lab_capture(std::string_view lab_id, std::string_view title) {
  LabCaptureBuilder b = new_lab_builder(lab_id, hid_device());
  b.hidBootEndpoints[0x81] = kHidBootKeyboard;  // interface 0, a boot keyboard

  // SET_PROTOCOL (report protocol) on interface 0.
  push_lab_transfer(b, 1000, 220, 0x00, UsbDirection::Out, UsbTransferType::Control,
                    UsbSetupPacket{0x21, 0x0B, 0x0001, 0x0000, 0x0000}, 0, 0, {});
  for (const KeyReport& report : kReports) {
    push_lab_transfer(b, report.start_us, report.duration_us, 0x81, UsbDirection::In, UsbTransferType::Interrupt,
                      std::nullopt, 8, 0, PayloadBytes{0x00, 0x00, report.usage, 0x00, 0x00, 0x00, 0x00, 0x00});
  }

  return build_lab_session(std::move(b), title);
}

}  // namespace quillon
