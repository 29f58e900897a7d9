#pragma once
// What a capture shows of the hubs' ports, followed record by record in
// capture order: the port each device was enumerated on (the one a hub reset
// last before the device's enumeration on that bus, within a second of it),
// and what each hub read of its ports (GET_STATUS: whether a device is
// attached, and whether the attachment changed since the hub last cleared
// that flag). The import's unplug rule and the live capture's read the ports
// through this one follower. Each capture interface's records are followed
// apart. Any one thread.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "usb-core/records/urb_pipe.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// A hub's port, as one capture interface recorded it.
struct HubPort {
  std::string hub;  // the hub's device key
  std::uint8_t interface = 0;
  std::uint16_t port = 0;
};

// What a hub read of a port from some time on.
enum class PortReadings : std::uint8_t {
  None,       // nothing
  Connected,  // a device attached, the same one throughout: no connection change
  Left,       // at least once no device attached, or a connection change
};

// Within how long after a hub resets a port the device enumerated next on
// that bus is the one on that port.
inline constexpr std::int64_t kPortResetWindowUs = 1'000'000;

class HubPortWatch {
 public:
  using PortIndex = std::size_t;

  // What one record told of the ports.
  struct Note {
    // A device enumerated on a port: the port (the device is the record's).
    std::optional<PortIndex> placed;
    // A hub's answer to a port status read: the port and what it read.
    std::optional<PortIndex> read;
    bool connected = false;
    bool changed = false;  // the connection changed since the hub last cleared the flag
    bool readEmptyBefore = false;  // an earlier reading of the port found no device
  };

  // Notes a record (`payload` its data, `interface` the capture interface
  // that recorded it), in capture order. Only control transfers tell anything.
  Note note(const UsbTransfer& t, std::uint8_t interface, std::span<const std::uint8_t> payload);

  const HubPort& port(PortIndex index) const { return ports_[index].port; }
  // The port the device was last enumerated on, if the capture showed it.
  std::optional<PortIndex> port_of(std::string_view device, std::uint8_t interface) const;
  // Whether a device was ever enumerated on the port.
  bool ever_placed(PortIndex index) const { return ports_[index].placed; }
  // What the hub read of the port at `since_us` or later (microseconds since
  // the epoch).
  PortReadings readings_since(PortIndex index, std::int64_t since_us) const;

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
  struct PortState {
    HubPort port;
    std::int64_t lastConnected = kNever;  // the latest reading of the same device still attached
    std::int64_t lastLeft = kNever;       // the latest reading of no device, or of a connection change
    bool placed = false;
    bool readEmpty = false;  // read not connected at some reading so far
  };
  struct Reset {
    PortIndex port = 0;
    std::int64_t time = 0;
  };

  PortIndex port_index(std::string_view hub, std::uint8_t interface, std::uint16_t port);

  std::vector<PortState> ports_;
  std::unordered_map<std::string, PortIndex> port_at_;     // by hub key, interface and port
  std::unordered_map<std::string, Reset> resets_;          // awaiting their device, by bus and interface
  std::unordered_map<PipeUrb, PortIndex, PipeUrbHash> reads_;  // status reads awaiting their answer
  std::unordered_map<std::string, PortIndex> placed_;      // by device key and interface
};

// The bus of a device key: the text before its address ("linux:1" of "linux:1:5").
std::string_view key_bus(std::string_view key);
// Whether the key names address 0, where devices answer before they have
// their own address: no device of its own.
bool key_at_address_zero(std::string_view key);

}  // namespace quillon
