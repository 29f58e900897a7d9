// An LTE modem answering the usual AT handshake over CDC-ACM.
#include "backend/capture/lab/lab_builder.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/capture/lab/lab_script.h"

namespace quillon {
namespace {

// The key repeats the bus and address (1 and 9). All three are copied into each transfer of the
// lab, so change them together.
UsbDeviceSummary cdc_device() {
  UsbDeviceSummary device;
  device.key = "linux:1:9";
  device.platform = HostPlatform::Linux;
  device.bus = 1;
  device.address = 9;
  device.vid = "2C7C";
  device.pid = "0125";
  device.manufacturer = "Quectel";
  device.product = "EC25 LTE CDC-ACM Modem";
  device.serial = "QEC25-4410";
  device.usbVersion = "2.00";
  device.deviceClass = "CDC Control";
  device.speed = "480";
  device.interfaces = {lab_interface(0, "CDC Control", 0x02, 0x02, 0x01, "cdc_acm")};
  return device;
}

}  // namespace

CaptureSession build_cdc_lab_capture(std::string_view lab_id, std::string_view title) {
  using enum UsbDirection;
  constexpr auto kBulk = UsbTransferType::Bulk;

  LabCaptureBuilder b = new_lab_builder(lab_id, cdc_device());

  // SET_CONTROL_LINE_STATE with DTR and RTS.
  push_lab_transfer(b, 1000, 190, 0x00, Out, UsbTransferType::Control,
                    UsbSetupPacket{0x21, 0x22, 0x0003, 0x0000, 0x0000}, 0, 0, {});
  // Each command goes out on 0x02 and its answer is submitted on 0x82 2200 us later, as 5000 and
  // 7200 here. Every transfer completes before the next one starts, so push order is also time
  // order.
  push_lab_transfer(b, 5000, 180, 0x02, Out, kBulk, std::nullopt, 4, 0, lab_text("AT\r\n"));
  push_lab_transfer(b, 7200, 340, 0x82, In, kBulk, std::nullopt, 4, 0, lab_text("OK\r\n"));
  push_lab_transfer(b, 20000, 180, 0x02, Out, kBulk, std::nullopt, 5, 0, lab_text("ATI\r\n"));
  // The requested length is counted by hand: 33 characters and CR LF make 35, and OK with CR LF
  // adds 4, giving 39. The actual length comes from the text itself, so an edited answer needs a
  // new count here.
  push_lab_transfer(b, 22200, 340, 0x82, In, kBulk, std::nullopt, 39, 0,
                    lab_text("Quectel EC25 Rev EC25EFAR06A08M4G\r\nOK\r\n"));
  push_lab_transfer(b, 35000, 180, 0x02, Out, kBulk, std::nullopt, 8, 0, lab_text("AT+CSQ\r\n"));
  push_lab_transfer(b, 37200, 340, 0x82, In, kBulk, std::nullopt, 17, 0, lab_text("+CSQ: 24,99\r\nOK\r\n"));
  push_lab_transfer(b, 50000, 180, 0x02, Out, kBulk, std::nullopt, 10, 0, lab_text("AT+CREG?\r\n"));
  push_lab_transfer(b, 52200, 340, 0x82, In, kBulk, std::nullopt, 16, 0, lab_text("+CREG: 0,1\r\nOK\r\n"));

  return build_lab_session(std::move(b), title);
}

}  // namespace quillon
