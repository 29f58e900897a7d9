// The STM32H7 sensor hub (CDC-ACM plus HID): a failing enumeration with a
// stalled BOS request and a stalled bulk OUT endpoint, or the clean reference.
#include <fmt/format.h>

#include <string>

#include "backend/capture/lab/lab_builder.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/capture/lab/lab_script.h"
#include "usb-core/decoder/class_decoders.h"

namespace quillon {
namespace {

constexpr std::int32_t kEpipe = -32;

UsbDeviceSummary stm32_device() {
  UsbDeviceSummary device;
  device.key = "linux:1:7";
  device.platform = HostPlatform::Linux;
  device.bus = 1;
  device.address = 7;
  device.vid = "0483";
  device.pid = "5740";
  device.manufacturer = "STMicroelectronics";
  device.product = "STM32H7 Sensor Hub (HID+CDC)";
  device.serial = "396A34593132";
  device.usbVersion = "2.00";
  device.deviceClass = "Miscellaneous";
  device.speed = "480";
  device.interfaces = {
      lab_interface(0, "CDC Control", 0x02, 0x02, 0x01, "cdc_acm"),
      lab_interface(1, "CDC Data", 0x0A, 0x00, 0x00, "cdc_acm"),
      lab_interface(2, "HID", 0x03, 0x01, 0x01, "usbhid"),
  };
  return device;
}

// "SENS:0k,T=24.kC\r\n", 17 bytes for k below 10.
PayloadBytes sensor_line(unsigned k) { return lab_text(fmt::format("SENS:{:02},T=24.{}C\r\n", k, k)); }

}  // namespace

CaptureSession build_stm32_lab_capture(std::string_view lab_id, std::string_view title, bool golden) {
  using enum UsbDirection;
  constexpr auto kControl = UsbTransferType::Control;
  constexpr auto kBulk = UsbTransferType::Bulk;
  constexpr auto kInterrupt = UsbTransferType::Interrupt;

  LabCaptureBuilder b = new_lab_builder(lab_id, stm32_device());
  // The HID interface (2), a boot keyboard, sends its key reports on 0x81.
  b.hidBootEndpoints[0x81] = kHidBootKeyboard;

  // GET_DESCRIPTOR device, 18 bytes.
  push_lab_transfer(b, 1200, 180, 0x00, In, kControl, UsbSetupPacket{0x80, 0x06, 0x0100, 0x0000, 0x0012}, 18, 0,
                    PayloadBytes{0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x83, 0x04, 0x40, 0x57, 0x00, 0x02,
                                 0x01, 0x02, 0x03, 0x01});
  // GET_DESCRIPTOR configuration, 100 bytes: the three interfaces the device
  // summary lists, so that every endpoint the script uses has its owner. CDC
  // control (0, notifications on 0x83) and data (1, bulk 0x82/0x02) joined by
  // an interface association and a union; the boot keyboard (2) on 0x81.
  push_lab_transfer(b, 2400, 320, 0x00, In, kControl, UsbSetupPacket{0x80, 0x06, 0x0200, 0x0000, 0x0064}, 100, 0,
                    PayloadBytes{
                        0x09, 0x02, 0x64, 0x00, 0x03, 0x01, 0x00, 0x80, 0xFA,  // configuration
                        0x08, 0x0B, 0x00, 0x02, 0x02, 0x02, 0x01, 0x00,        // association: 0 and 1
                        0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00,  // interface 0: CDC ACM
                        0x05, 0x24, 0x00, 0x10, 0x01,                          // CDC header 1.10
                        0x05, 0x24, 0x01, 0x00, 0x01,                          // call management
                        0x04, 0x24, 0x02, 0x02,                                // ACM
                        0x05, 0x24, 0x06, 0x00, 0x01,                          // union: 0 controls 1
                        0x07, 0x05, 0x83, 0x03, 0x10, 0x00, 0x10,              // 0x83 IN interrupt
                        0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00,  // interface 1: CDC data
                        0x07, 0x05, 0x82, 0x02, 0x40, 0x00, 0x00,              // 0x82 IN bulk
                        0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00,              // 0x02 OUT bulk
                        0x09, 0x04, 0x02, 0x00, 0x01, 0x03, 0x01, 0x01, 0x00,  // interface 2: HID boot keyboard
                        0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x3F, 0x00,  // HID 1.11, 63-byte report
                        0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x04,              // 0x81 IN interrupt
                    });
  // GET_DESCRIPTOR BOS: stalls on the failing device, a 12-byte BOS with one capability on the reference.
  const UsbSetupPacket get_bos{0x80, 0x06, 0x0F00, 0x0000, 0x0005};
  if (golden) {
    push_lab_transfer(b, 4100, 210, 0x00, In, kControl, get_bos, 5, 0, PayloadBytes{0x05, 0x0F, 0x0C, 0x00, 0x01});
  } else {
    push_lab_transfer(b, 4100, 490, 0x00, In, kControl, get_bos, 5, kEpipe, {});
  }
  // SET_CONFIGURATION 1.
  push_lab_transfer(b, 6500, 140, 0x00, Out, kControl, UsbSetupPacket{0x00, 0x09, 0x0001, 0x0000, 0x0000}, 0, 0, {});
  // SET_LINE_CODING 115200 8N1.
  push_lab_transfer(b, 9200, 195, 0x00, Out, kControl, UsbSetupPacket{0x21, 0x20, 0x0000, 0x0000, 0x0007}, 7, 0,
                    PayloadBytes{0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08});
  // AT exchange on the bulk pair.
  push_lab_transfer(b, 14800, 240, 0x02, Out, kBulk, std::nullopt, 9, 0, lab_text("AT+VER?\r\n"));
  push_lab_transfer(b, 16200, 310, 0x82, In, kBulk, std::nullopt, 24, 0, lab_text("FW=2.4.1-STM32H7\r\nOK\r\n"));
  // One boot-keyboard report ("a").
  push_lab_transfer(b, 22500, 1120, 0x81, In, kInterrupt, std::nullopt, 8, 0,
                    PayloadBytes{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
  // A 0xA55A frame: length byte 0xFF and a zero CRC stall the bulk OUT endpoint;
  // the reference sends a well-formed frame.
  std::string stalled_callback;
  if (golden) {
    push_lab_transfer(b, 31400, 290, 0x02, Out, kBulk, std::nullopt, 16, 0,
                      PayloadBytes{0xA5, 0x5A, 0x01, 0x0C, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0xD4, 0x1B});
  } else {
    stalled_callback =
        push_lab_transfer(b, 31400, 4850, 0x02, Out, kBulk, std::nullopt, 16, kEpipe,
                          PayloadBytes{0xA5, 0x5A, 0x01, 0xFF, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                       0x08, 0x00, 0x00});
    // CLEAR_FEATURE(ENDPOINT_HALT) on endpoint 0x02.
    push_lab_transfer(b, 38900, 260, 0x00, Out, kControl, UsbSetupPacket{0x02, 0x01, 0x0000, 0x0002, 0x0000}, 0, 0,
                      {});

    const std::string stall_time = lab_timestamp(31400 + 4850);
    b.annotations.push_back(SessionAnnotation{
        "note-1", "packet", stalled_callback,
        "Length byte 0xFF + zero CRC triggered Bulk OUT STALL (-EPIPE) on EP 0x02.", stall_time});
    b.timeline.push_back(TimelineEvent{"tl-1", stall_time, DiagnosticSeverity::Error,
                                       "Bulk EP 0x02 OUT stalled (-EPIPE)",
                                       "Firmware rejected malformed 0xA55A frame length field.",
                                       {EvidenceRef{"packet", stalled_callback}}});
  }
  // Six sensor lines complete normally.
  for (unsigned k = 0; k < 6; ++k) {
    push_lab_transfer(b, 45000 + 7500 * k, 260 + 35 * k, 0x82, In, kBulk, std::nullopt, 18, 0, sensor_line(k));
  }

  return build_lab_session(std::move(b), title);
}

}  // namespace quillon
