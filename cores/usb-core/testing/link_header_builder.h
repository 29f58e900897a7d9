#pragma once
// Builds the link-type headers of USB capture records (usbmon, USBPcap, macOS)
// for tests, fuzz seeds and generated captures. Header-only test support.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon::testing {

namespace detail {
inline void le(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
}  // namespace detail

// Linux usbmon header: 48 bytes (link type 189) or 64 bytes (link type 220).
struct UsbmonHeader {
  std::uint64_t urb_id = 0xffff888012345600ull;
  char event = 'S';
  std::uint8_t transfer_type = 3;  // bulk
  std::uint8_t endpoint = 0x81;
  std::uint8_t device = 2;
  std::uint16_t bus = 1;
  std::uint8_t setup_flag = '-';
  std::uint8_t data_flag = 0;
  std::int64_t ts_sec = 0;
  std::int32_t ts_usec = 0;
  std::int32_t status = -115;
  std::uint32_t length = 0;
  std::optional<std::uint32_t> captured_length;  // defaults to the data appended
  std::array<std::uint8_t, 8> setup{};  // an isochronous record's error and packet counts
  std::int32_t interval = 0;
  std::int32_t start_frame = 0;
  std::uint32_t transfer_flags = 0;
  std::uint32_t iso_descriptors = 0;

  std::vector<std::uint8_t> record(std::span<const std::uint8_t> data = {}, bool mmapped = true) const {
    std::vector<std::uint8_t> out;
    detail::le(out, urb_id, 8);
    out.push_back(static_cast<std::uint8_t>(event));
    out.push_back(transfer_type);
    out.push_back(endpoint);
    out.push_back(device);
    detail::le(out, bus, 2);
    out.push_back(setup_flag);
    out.push_back(data_flag);
    detail::le(out, static_cast<std::uint64_t>(ts_sec), 8);
    detail::le(out, static_cast<std::uint32_t>(ts_usec), 4);
    detail::le(out, static_cast<std::uint32_t>(status), 4);
    detail::le(out, length, 4);
    detail::le(out, captured_length.value_or(static_cast<std::uint32_t>(data.size())), 4);
    out.insert(out.end(), setup.begin(), setup.end());
    if (mmapped) {
      detail::le(out, static_cast<std::uint32_t>(interval), 4);
      detail::le(out, static_cast<std::uint32_t>(start_frame), 4);
      detail::le(out, transfer_flags, 4);
      detail::le(out, iso_descriptors, 4);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

// Windows USBPcap packet header (link type 249).
struct UsbpcapHeader {
  std::uint16_t header_length = 27;
  std::uint64_t irp_id = 0;
  std::int32_t status = 0;
  std::uint16_t function = 9;
  std::uint8_t info = 0;  // bit 0: completion (device to host in USBPcap's words)
  std::uint16_t bus = 1;
  std::uint16_t device = 3;
  std::uint8_t endpoint = 0x81;
  std::uint8_t transfer_type = 1;  // interrupt
  std::optional<std::uint32_t> data_length;  // defaults to the data appended
  std::uint8_t stage = 0;  // written when the header length is 28 or more

  std::vector<std::uint8_t> record(std::span<const std::uint8_t> data = {}) const {
    std::vector<std::uint8_t> out;
    detail::le(out, header_length, 2);
    detail::le(out, irp_id, 8);
    detail::le(out, static_cast<std::uint32_t>(status), 4);
    detail::le(out, function, 2);
    out.push_back(info);
    detail::le(out, bus, 2);
    detail::le(out, device, 2);
    out.push_back(endpoint);
    out.push_back(transfer_type);
    detail::le(out, data_length.value_or(static_cast<std::uint32_t>(data.size())), 4);
    if (header_length >= 28) out.push_back(stage);
    while (out.size() < header_length) out.push_back(0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

// macOS USB header (link type 266) as macOS writes it.
struct DarwinHeader {
  std::uint16_t version = 0x0101;
  std::uint8_t header_length = 40;
  std::uint8_t request_type = 0;  // 0 submit, 1 complete
  std::uint32_t io_length = 0;
  std::int32_t io_status = 0;
  std::uint32_t iso_frames = 0;
  std::uint64_t io_id = 0x855dc;
  std::uint32_t location = 0x14300000;
  std::uint8_t speed = 2;
  std::uint8_t device = 1;
  std::uint8_t endpoint = 0x80;
  std::uint8_t endpoint_type = 0;  // control

  std::vector<std::uint8_t> record(std::span<const std::uint8_t> data = {}) const {
    std::vector<std::uint8_t> out;
    detail::le(out, version, 2);
    out.push_back(header_length);
    out.push_back(request_type);
    detail::le(out, io_length, 4);
    detail::le(out, static_cast<std::uint32_t>(io_status), 4);
    detail::le(out, iso_frames, 4);
    detail::le(out, io_id, 8);
    detail::le(out, location, 4);
    out.push_back(speed);
    out.push_back(device);
    out.push_back(endpoint);
    out.push_back(endpoint_type);
    while (out.size() < header_length) out.push_back(0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

}  // namespace quillon::testing
