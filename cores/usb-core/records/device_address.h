#pragma once
// The bus and address of a device as analysers print them beside an
// endpoint ("1.5"), read from the device key the converters give every
// record ("linux:1:5"). Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct DeviceAddress {
  std::uint32_t bus = 0;
  std::uint32_t address = 0;
  bool operator==(const DeviceAddress&) const = default;
};

// The last two colon-separated decimal fields of a device key; none when the
// key does not end so.
std::optional<DeviceAddress> parse_device_address(std::string_view device_key);
// "bus.address", or empty when the key carries none.
std::string device_address_text(std::string_view device_key);
// The same text written into `out` (at least 24 characters) without
// allocating; returns its length, 0 when the key carries none.
std::size_t write_device_address_text(std::string_view device_key, char* out);
// "Bus 1 Addr 5", where the device sits as the window names it, for texts a
// reader sees; the key itself when it carries no address.
std::string device_location_text(std::string_view device_key);

}  // namespace quillon
