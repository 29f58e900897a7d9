#include "domain/verdict/hub_ports.h"

#include "usb-core/text/compact_text.h"

namespace quillon {
namespace {

// Hub class requests to a port (recipient "other"): SET_FEATURE(PORT_RESET
// or BH_PORT_RESET) and GET_STATUS, whose answer is wPortStatus then
// wPortChange.
constexpr std::uint8_t kToHubPort = 0x23;
constexpr std::uint8_t kFromHubPort = 0xA3;
constexpr std::uint8_t kGetStatus = 0x00;
constexpr std::uint8_t kSetFeature = 0x03;
constexpr std::uint16_t kPortReset = 4;
constexpr std::uint16_t kBhPortReset = 28;
constexpr std::uint16_t kPortConnection = 0x0001;  // wPortStatus: a device is attached
constexpr std::uint16_t kConnectionChange = 0x0001;  // wPortChange: C_PORT_CONNECTION

bool is_port_reset(const UsbTransfer& t) {
  return t.setup && t.setup->bmRequestType == kToHubPort && t.setup->bRequest == kSetFeature &&
         (t.setup->wValue == kPortReset || t.setup->wValue == kBhPortReset);
}

bool is_port_status_request(const UsbTransfer& t) {
  return t.setup && t.setup->bmRequestType == kFromHubPort && t.setup->bRequest == kGetStatus &&
         t.setup->wValue == 0 && t.setup->wLength >= 2;
}

// A request a device is enumerated with: anything said at address 0 (its
// records carry the device they were for once it has its address), its
// SET_ADDRESS, or the read of its device descriptor (under xHCI the first
// the wire shows of a device at its new address).
bool is_enumeration_step(const UsbTransfer& t) {
  if (t.address == 0) return true;
  if (!t.setup) return false;
  const UsbSetupPacket& s = *t.setup;
  return (s.bmRequestType == 0x00 && s.bRequest == 0x05) ||
         (s.bmRequestType == 0x80 && s.bRequest == 0x06 && (s.wValue >> 8) == 0x01);
}

// A key with the capture interface that recorded it.
std::string on_interface(std::string_view key, std::uint8_t interface) {
  std::string out(key);
  out += '\0';
  out += static_cast<char>(interface);
  return out;
}

}  // namespace

std::string_view key_bus(std::string_view key) {
  const std::size_t colon = key.rfind(':');
  return colon == std::string_view::npos ? std::string_view{} : key.substr(0, colon);
}

bool key_at_address_zero(std::string_view key) {
  const std::size_t colon = key.rfind(':');
  return colon != std::string_view::npos && key.substr(colon + 1) == "0";
}

HubPortWatch::PortIndex HubPortWatch::port_index(std::string_view hub, std::uint8_t interface, std::uint16_t port) {
  std::string key = on_interface(hub, interface);
  key += static_cast<char>(port & 0xFF);
  key += static_cast<char>(port >> 8);
  const auto [at, added] = port_at_.try_emplace(std::move(key), ports_.size());
  if (added) ports_.push_back(PortState{HubPort{std::string(hub), interface, port}});
  return at->second;
}

HubPortWatch::Note HubPortWatch::note(const UsbTransfer& t, std::uint8_t interface,
                                      std::span<const std::uint8_t> payload) {
  Note out;
  if (t.transferType != UsbTransferType::Control) return out;
  const std::string_view key = t.deviceKey.view();
  // A device is placed by its own key: what is said at address 0 before a
  // device has taken it (live, its address is not known yet) names none.
  if (!resets_.empty() && is_enumeration_step(t) && !key_at_address_zero(key)) {
    const auto reset = resets_.find(on_interface(key_bus(key), interface));
    if (reset != resets_.end() && ports_[reset->second.port].port.hub != key) {
      const std::optional<std::int64_t> time = timestamp_micros(t.timestamp);
      if (time && *time - reset->second.time <= kPortResetWindowUs) {
        const PortIndex port = reset->second.port;
        ports_[port].placed = true;
        placed_.insert_or_assign(on_interface(key, interface), port);
        out.placed = port;
      }
      resets_.erase(reset);
    }
  }
  if (t.eventType == kEventSubmission) {
    if (is_port_reset(t)) {
      if (const std::optional<std::int64_t> time = timestamp_micros(t.timestamp)) {
        const PortIndex port = port_index(key, interface, static_cast<std::uint16_t>(t.setup->wIndex & 0xFF));
        resets_.insert_or_assign(on_interface(key_bus(key), interface), Reset{port, *time});
      }
    } else if (is_port_status_request(t) && !t.urbId.empty()) {
      reads_.insert_or_assign(pipe_urb(t, interface),
                              port_index(key, interface, static_cast<std::uint16_t>(t.setup->wIndex & 0xFF)));
    }
    return out;
  }
  if (reads_.empty() || t.eventType != kEventCallback) return out;
  const auto read = reads_.find(pipe_urb(t, interface));
  if (read == reads_.end()) return out;
  const PortIndex port = read->second;
  reads_.erase(read);
  if (t.status != 0 || payload.size() < 2) return out;
  const std::uint16_t status = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
  const std::uint16_t change = payload.size() >= 4 ? static_cast<std::uint16_t>(payload[2] | (payload[3] << 8)) : 0;
  out.read = port;
  out.connected = (status & kPortConnection) != 0;
  out.changed = (change & kConnectionChange) != 0;
  PortState& state = ports_[port];
  out.readEmptyBefore = state.readEmpty;
  state.readEmpty = state.readEmpty || !out.connected;
  if (const std::optional<std::int64_t> time = timestamp_micros(t.timestamp)) {
    if (!out.connected || out.changed) {
      state.lastLeft = *time;
    } else if (payload.size() >= 4) {
      state.lastConnected = *time;  // only a whole answer tells that the connection did not change
    }
  }
  return out;
}

std::optional<HubPortWatch::PortIndex> HubPortWatch::port_of(std::string_view device, std::uint8_t interface) const {
  if (placed_.empty()) return std::nullopt;
  const auto found = placed_.find(on_interface(device, interface));
  if (found == placed_.end()) return std::nullopt;
  return found->second;
}

PortReadings HubPortWatch::readings_since(PortIndex index, std::int64_t since_us) const {
  const PortState& state = ports_[index];
  if (state.lastLeft >= since_us) return PortReadings::Left;
  return state.lastConnected >= since_us ? PortReadings::Connected : PortReadings::None;
}

}  // namespace quillon
