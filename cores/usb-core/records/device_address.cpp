/*
 * Takes the bus and address numbers from the end of a device key and formats them for display.
 * Both text forms go through parse_device_address, so they agree on which keys carry an address.
 */
#include "usb-core/records/device_address.h"

#include <charconv>

namespace quillon {
namespace {

// Accepts one to nine digits with no sign, space or trailing text. The largest value, 999999999,
// fits in 32 bits.
std::optional<std::uint32_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<DeviceAddress> split_pair(std::string_view text, char separator) {
  const std::size_t cut = text.rfind(separator);
  if (cut == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> address = decimal(text.substr(cut + 1));
  std::string_view head = text.substr(0, cut);
  // For "linux:1:5" the head is "linux:1" and shrinks to "1"; for "1:2" it is already "1" and is
  // used whole.
  const std::size_t before = head.rfind(separator);
  if (before != std::string_view::npos) head = head.substr(before + 1);
  const std::optional<std::uint32_t> bus = decimal(head);
  if (!bus || !address) return std::nullopt;
  return DeviceAddress{*bus, *address};
}

}  // namespace

std::optional<DeviceAddress> parse_device_address(std::string_view device_key) { return split_pair(device_key, ':'); }

std::size_t write_device_address_text(std::string_view device_key, char* out) {
  const std::optional<DeviceAddress> a = parse_device_address(device_key);
  if (!a) return 0;
  // Needs at most 9 + 1 + 9 = 19 characters. No terminating null is written, so callers must use
  // the returned length.
  char* p = std::to_chars(out, out + 10, a->bus).ptr;
  *p++ = '.';
  p = std::to_chars(p, p + 10, a->address).ptr;
  return static_cast<std::size_t>(p - out);
}

std::string device_address_text(std::string_view device_key) {
  char text[24];
  return std::string(text, write_device_address_text(device_key, text));
}

std::string device_location_text(std::string_view device_key) {
  const std::optional<DeviceAddress> a = parse_device_address(device_key);
  if (!a) return std::string(device_key);
  return "Bus " + std::to_string(a->bus) + " Addr " + std::to_string(a->address);
}

}  // namespace quillon
