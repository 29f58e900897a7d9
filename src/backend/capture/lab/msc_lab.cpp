// A flash drive on Bulk-Only Transport: INQUIRY passes, then a READ(10) data
// stage stalls and the command status reports the failure.
#include "backend/capture/lab/lab_builder.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/capture/lab/lab_script.h"

namespace quillon {
namespace {

constexpr std::int32_t kEpipe = -32;

UsbDeviceSummary msc_device() {
  UsbDeviceSummary device;
  device.key = "linux:3:2";
  device.platform = HostPlatform::Linux;
  device.bus = 3;
  device.address = 2;
  device.vid = "0781";
  device.pid = "5583";
  device.manufacturer = "SanDisk";
  device.product = "Ultra Fit Flash Probe";
  device.serial = "SD-FIT-9920";
  device.usbVersion = "3.00";
  device.deviceClass = "Mass Storage";
  device.speed = "5000";
  device.interfaces = {lab_interface(0, "Mass Storage", 0x08, 0x06, 0x50, "usb-storage")};
  return device;
}

}  // namespace

CaptureSession build_msc_lab_capture(std::string_view lab_id, std::string_view title) {
  using enum UsbDirection;
  constexpr auto kBulk = UsbTransferType::Bulk;

  LabCaptureBuilder b = new_lab_builder(lab_id, msc_device());

  // CBW tag 1: 36 bytes to the host, LUN 0, 6-byte INQUIRY.
  push_lab_transfer(b, 2000, 180, 0x02, Out, kBulk, std::nullopt, 31, 0,
                    lab_padded({0x55, 0x53, 0x42, 0x43, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x80, 0x00,
                                0x06, 0x12},
                               15));
  // INQUIRY data: 30 of the 36 requested bytes.
  std::vector<std::uint8_t> inquiry{0x00, 0x80, 0x06, 0x02, 0x1F, 0x00, 0x00, 0x00};
  const PayloadBytes vendor = lab_text("SanDisk Ultra Fit 1.00");
  inquiry.insert(inquiry.end(), vendor.begin(), vendor.end());
  push_lab_transfer(b, 2600, 290, 0x81, In, kBulk, std::nullopt, 36, 0, inquiry);
  // CSW tag 1: passed.
  push_lab_transfer(b, 3200, 140, 0x81, In, kBulk, std::nullopt, 13, 0,
                    PayloadBytes{0x55, 0x53, 0x42, 0x53, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  // CBW tag 2: 512 bytes to the host, 10-byte READ(10).
  push_lab_transfer(b, 8000, 210, 0x02, Out, kBulk, std::nullopt, 31, 0,
                    lab_padded({0x55, 0x53, 0x42, 0x43, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x80, 0x00,
                                0x0A, 0x28},
                               15));
  // The data stage stalls.
  push_lab_transfer(b, 8900, 3400, 0x81, In, kBulk, std::nullopt, 512, kEpipe, {});
  // CSW tag 2: status 1, command failed.
  push_lab_transfer(b, 13100, 190, 0x81, In, kBulk, std::nullopt, 13, 0,
                    PayloadBytes{0x55, 0x53, 0x42, 0x53, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});

  return build_lab_session(std::move(b), title);
}

}  // namespace quillon
