// Devices, descriptors and endpoint classes as an imported capture shows them,
// on usbmon captures written here: enumerations at address 0 with and without
// SET_ADDRESS, a composite device's configuration, a hub, mass storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <ostream>
#include <string>

#include "backend/capture/import/capture_import.h"
#include "backend/capture/live/live_capture_sink.h"
#include "pcap-core/pcap/capture/capture_file.h"
#include "pcap-core/testing/capture_file_builder.h"
#include "usb-core/decoder/class_decoders.h"
#include "usb-core/testing/link_header_builder.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::PcapBuilder;
using testing::UsbmonHeader;
using testing::UsbpcapHeader;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes utf16_string(std::string_view text) {
  Bytes out{static_cast<std::uint8_t>(2 + 2 * text.size()), 0x03};
  for (char c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

Bytes device_descriptor(std::uint16_t vid, std::uint16_t pid, std::uint8_t device_class = 0,
                        std::uint16_t bcd_usb = 0x0200) {
  return {0x12, 0x01, static_cast<std::uint8_t>(bcd_usb), static_cast<std::uint8_t>(bcd_usb >> 8), device_class, 0, 0,
          0x40, static_cast<std::uint8_t>(vid), static_cast<std::uint8_t>(vid >> 8), static_cast<std::uint8_t>(pid),
          static_cast<std::uint8_t>(pid >> 8), 0x00, 0x01, 1, 2, 3, 1};
}

// A composite device: HID keyboard (0x81, its LEDs on 0x01), vendor interface with an
// interrupt (0x82) and bulk pair (0x03/0x83), CDC ACM with its union (data
// on 0x04/0x84), mass storage (0x05/0x85).
Bytes composite_configuration() {
  const Bytes body = cat({
      {0x09, 0x04, 0, 0, 2, 0x03, 0x01, 0x01, 0},  // HID boot keyboard
      {0x09, 0x21, 0x11, 0x01, 0, 1, 0x22, 0x3f, 0},
      {0x07, 0x05, 0x81, 0x03, 8, 0, 10},
      {0x07, 0x05, 0x01, 0x03, 8, 0, 10},
      {0x09, 0x04, 1, 0, 3, 0xFF, 0, 0, 0},  // vendor
      {0x07, 0x05, 0x82, 0x03, 8, 0, 10},
      {0x07, 0x05, 0x03, 0x02, 64, 0, 0},
      {0x07, 0x05, 0x83, 0x02, 64, 0, 0},
      {0x08, 0x0b, 2, 2, 0x02, 0x02, 0x01, 0},  // IAD: interfaces 2-3
      {0x09, 0x04, 2, 0, 0, 0x02, 0x02, 0x01, 0},  // CDC control
      {0x05, 0x24, 0x00, 0x10, 0x01},
      {0x05, 0x24, 0x06, 2, 3},
      {0x09, 0x04, 3, 0, 2, 0xFF, 0, 0, 0},  // the union's data interface, declared vendor
      {0x07, 0x05, 0x04, 0x02, 64, 0, 0},
      {0x07, 0x05, 0x84, 0x02, 64, 0, 0},
      {0x09, 0x04, 4, 0, 2, 0x08, 0x06, 0x50, 0},  // mass storage
      {0x07, 0x05, 0x05, 0x02, 64, 0, 0},
      {0x07, 0x05, 0x85, 0x02, 64, 0, 0},
  });
  const std::uint16_t total = static_cast<std::uint16_t>(9 + body.size());
  return cat({{0x09, 0x02, static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8), 5, 1, 0, 0x80, 50},
              body});
}

// "05 01" -> {0x05, 0x01}.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Four HID interfaces: a boot mouse (0x81), two that describe their reports
// only by their report descriptors, a mouse with report IDs and 16-bit axes
// (0x82) and a keyboard (0x83), and one that tells neither (0x84).
Bytes hid_configuration() {
  const Bytes body = cat({
      {0x09, 0x04, 0, 0, 1, 0x03, 0x01, 0x02, 0},
      {0x07, 0x05, 0x81, 0x03, 8, 0, 10},
      {0x09, 0x04, 1, 0, 1, 0x03, 0x00, 0x00, 0},
      {0x07, 0x05, 0x82, 0x03, 8, 0, 10},
      {0x09, 0x04, 2, 0, 1, 0x03, 0x00, 0x00, 0},
      {0x07, 0x05, 0x83, 0x03, 8, 0, 10},
      {0x09, 0x04, 3, 0, 1, 0x03, 0x00, 0x00, 0},
      {0x07, 0x05, 0x84, 0x03, 8, 0, 10},
  });
  const std::uint16_t total = static_cast<std::uint16_t>(9 + body.size());
  return cat({{0x09, 0x02, static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8), 4, 1, 0, 0x80, 50},
              body});
}

const Bytes kWideMouseReport = hex(
    "05 01 09 02 a1 01 85 02 09 01 a1 00 05 09 19 01 29 10 15 00 25 01 95 10 75 01 81 02"
    " 05 01 16 01 80 26 ff 7f 75 10 95 02 09 30 09 31 81 06 15 81 25 7f 75 08 95 01 09 38 81 06 c0 c0");
const Bytes kKeyboardReport = hex(
    "05 01 09 06 a1 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
    " 95 06 75 08 15 00 26 ff 00 05 07 19 00 2a ff 00 81 00 c0");

Bytes hub_configuration() {
  return {0x09, 0x02, 25, 0, 1, 1, 0, 0xE0, 0, 0x09, 0x04, 0, 0, 1, 0x09, 0, 0, 0, 0x07, 0x05, 0x81, 0x03, 1, 0, 12};
}

Bytes cbw(std::uint32_t tag, std::uint8_t opcode, std::uint32_t length, bool in) {
  Bytes b{'U', 'S', 'B', 'C'};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  b.push_back(in ? 0x80 : 0x00);
  b.push_back(0);   // LUN
  b.push_back(10);  // command length
  b.push_back(opcode);
  b.resize(31, 0);
  return b;
}

Bytes csw(std::uint32_t tag) {
  Bytes b{'U', 'S', 'B', 'S'};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
  b.resize(13, 0);
  return b;
}

// Writes usbmon records, every submission followed by its completion.
class Capture {
 public:
  // A control request to `address` answered with `answer` (or OUT with no
  // data), completing with `status`.
  // With `between`, the records it writes come between the two.
  void control(std::uint8_t address, std::array<std::uint8_t, 8> setup, const Bytes& answer = {},
               std::int32_t status = 0, const std::function<void()>& between = {}) {
    UsbmonHeader h = header(address, 2, (setup[0] & 0x80) ? 0x80 : 0x00);
    h.setup_flag = 0;
    h.setup = setup;
    h.length = static_cast<std::uint32_t>(setup[6] | (setup[7] << 8));
    put(h, {});
    if (between) between();
    h.event = 'C';
    h.status = status;
    h.setup_flag = '-';
    put(h, answer);
  }
  void get_descriptor(std::uint8_t address, std::uint8_t type, std::uint8_t index, const Bytes& answer,
                      std::uint16_t language = 0) {
    control(address, {0x80, 0x06, index, type, static_cast<std::uint8_t>(language), static_cast<std::uint8_t>(language >> 8),
                      static_cast<std::uint8_t>(answer.size()), 0},
            answer);
  }
  // The answer to a control request submitted before the capture began.
  void answer_only(std::uint8_t address, const Bytes& answer) {
    UsbmonHeader h = header(address, 2, 0x80);
    h.event = 'C';
    h.status = 0;
    h.length = static_cast<std::uint32_t>(answer.size());
    put(h, answer);
  }
  // One transfer on a non-control endpoint: IN data comes with the completion.
  void transfer(std::uint8_t address, std::uint8_t type, std::uint8_t endpoint, const Bytes& data,
                std::int32_t status = 0) {
    UsbmonHeader h = header(address, type, endpoint);
    h.length = static_cast<std::uint32_t>(std::max<std::size_t>(data.size(), 8));
    const bool in = (endpoint & 0x80) != 0;
    put(h, in ? Bytes{} : data);
    h.event = 'C';
    h.status = status;
    put(h, in ? data : Bytes{});
  }
  // One record under URB `urb`: a submission asking for `length` bytes, or
  // (`completion`) its completion bringing `data`; the other half may never
  // show, as when the kernel dropped it.
  void record(std::uint8_t address, std::uint8_t endpoint, std::uint64_t urb, bool completion, std::uint32_t length,
              const Bytes& data = {}, std::int32_t status = 0, std::uint8_t type = 3) {
    UsbmonHeader h = header(address, type, endpoint);
    h.urb_id = urb;
    h.length = length;
    if (completion) {
      h.event = 'C';
      h.status = status;
    }
    put(h, data);
  }
  // Nothing on the wire for `ms` milliseconds.
  void wait(std::uint64_t ms) { micros_ += ms * 1000; }
  Bytes bytes() const { return pcap_.bytes(); }

 private:
  UsbmonHeader header(std::uint8_t address, std::uint8_t type, std::uint8_t endpoint) {
    UsbmonHeader h;
    h.urb_id = 0xffff888000001000ull + 0x100 * (++urb_ % 8);
    h.bus = 1;
    h.device = address;
    h.transfer_type = type;
    h.endpoint = endpoint;
    h.event = 'S';
    h.status = -115;
    return h;
  }
  void put(const UsbmonHeader& h, const Bytes& data) {
    micros_ += 125;
    pcap_.record(static_cast<std::uint32_t>(1767225600 + micros_ / 1000000), static_cast<std::uint32_t>(micros_ % 1000000),
                 h.record(data));
  }
  PcapBuilder pcap_{220};
  std::uint64_t micros_ = 0;
  unsigned urb_ = 0;
};

const UsbDeviceSummary* device(const CaptureSession& s, std::string_view key) {
  auto it = std::find_if(s.snapshot.devices.begin(), s.snapshot.devices.end(),
                         [&](const UsbDeviceSummary& d) { return d.key == key; });
  return it == s.snapshot.devices.end() ? nullptr : &*it;
}

// The badges and summaries of the rows on one endpoint of one device.
std::vector<std::pair<std::string, std::string>> rows_on(const CaptureSession& s, std::string_view key,
                                                         std::uint8_t endpoint) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TransactionRow& row : s.rows) {
    if (row.deviceKey == key && row.endpoint == endpoint) out.emplace_back(row.badge, row.summary);
  }
  return out;
}

CaptureSession import_ok(const Bytes& bytes) {
  auto session = import_capture(bytes, "/captures/devices.pcap");
  EXPECT_TRUE(session) << (session ? "" : session.error());
  return session ? std::move(session.value()) : CaptureSession{};
}

TEST(CaptureImportDevices, AddressZeroGoesToTheDeviceAddressedNext) {
  Capture c;
  // The root hub is there from the start.
  c.get_descriptor(1, 1, 0, device_descriptor(0x1d6b, 0x0002, 0x09));
  // A device enumerated with SET_ADDRESS(5): its first descriptor read at 0 is its own.
  c.get_descriptor(0, 1, 0, device_descriptor(0x1209, 0x0001));
  c.control(0, {0x00, 0x05, 5, 0, 0, 0, 0, 0});
  c.get_descriptor(5, 1, 0, device_descriptor(0x1209, 0x0001));
  // Under xHCI no SET_ADDRESS appears: the next device simply shows up at 7.
  c.get_descriptor(0, 1, 0, device_descriptor(0x2fe3, 0x0100));
  c.transfer(1, 1, 0x81, {0x04});  // the hub reporting in between
  c.get_descriptor(7, 1, 0, device_descriptor(0x2fe3, 0x0100));
  // A re-enumeration at address 0 goes to the next device addressed.
  c.get_descriptor(0, 1, 0, device_descriptor(0x16c0, 0x0482));
  c.get_descriptor(8, 1, 0, device_descriptor(0x16c0, 0x0482));
  const CaptureSession s = import_ok(c.bytes());

  std::vector<std::string> keys;
  for (const UsbDeviceSummary& d : s.snapshot.devices) keys.push_back(d.key + "=" + d.vid.value_or("?") + ":" + d.pid.value_or("?"));
  EXPECT_EQ(keys, (std::vector<std::string>{"linux:1:1=1d6b:0002", "linux:1:5=1209:0001", "linux:1:7=2fe3:0100",
                                            "linux:1:8=16c0:0482"}));
  std::map<std::string, int> descriptors_per_device;
  for (const UsbDescriptorNode& node : s.snapshot.descriptors) ++descriptors_per_device[node.deviceKey];
  EXPECT_EQ(descriptors_per_device, (std::map<std::string, int>{{"linux:1:1", 1}, {"linux:1:5", 2}, {"linux:1:7", 2},
                                                               {"linux:1:8", 2}}));
  // The requests at address 0 are the device's rows too, SET_ADDRESS among them.
  const auto set_address = std::find_if(s.rows.begin(), s.rows.end(), [](const TransactionRow& r) {
    return r.setup && r.setup->bRequest == 0x05;
  });
  ASSERT_NE(set_address, s.rows.end());
  EXPECT_EQ(set_address->deviceKey, "linux:1:5");
  for (const TransactionRow& row : s.rows) EXPECT_NE(row.deviceKey, "linux:1:0");
}

// A device takes the address a SET_ADDRESS names only once the request
// succeeds (or traffic shows up at that address). A failed one moves nothing:
// the enumeration stays at address 0, where it was on the wire, and the
// addresses asked for never appear.
TEST(CaptureImportDevices, AFailedSetAddressMovesNothing) {
  for (const std::int32_t failure : {-71, -62, -32}) {
    SCOPED_TRACE(failure);
    Capture c;
    c.get_descriptor(1, 1, 0, device_descriptor(0x1d6b, 0x0002, 0x09));
    c.get_descriptor(0, 1, 0, device_descriptor(0x1209, 0x0002));
    c.control(0, {0x00, 0x05, 94, 0, 0, 0, 0, 0}, {}, failure);
    c.control(0, {0x00, 0x05, 95, 0, 0, 0, 0, 0}, {}, failure);
    c.transfer(1, 1, 0x81, {0x02});  // the hub reporting in between
    // A device that enumerates: its SET_ADDRESS completes with status 0.
    c.get_descriptor(0, 1, 0, device_descriptor(0x16c0, 0x0482));
    c.control(0, {0x00, 0x05, 9, 0, 0, 0, 0, 0});
    c.get_descriptor(9, 1, 0, device_descriptor(0x16c0, 0x0482));
    const CaptureSession s = import_ok(c.bytes());

    std::vector<std::string> keys;
    for (const UsbDeviceSummary& d : s.snapshot.devices) keys.push_back(d.key + "=" + d.vid.value_or("?"));
    EXPECT_EQ(keys, (std::vector<std::string>{"linux:1:0=1209", "linux:1:1=1d6b", "linux:1:9=16c0"}));
    std::vector<std::pair<std::string, int>> set_addresses;
    for (const TransactionRow& row : s.rows) {
      if (row.setup && row.setup->bRequest == 0x05) set_addresses.emplace_back(row.deviceKey.str(), row.status.value_or(1));
    }
    EXPECT_EQ(set_addresses, (std::vector<std::pair<std::string, int>>{
                                 {"linux:1:0", failure}, {"linux:1:0", failure}, {"linux:1:9", 0}}));
    std::map<std::string, int> descriptors_per_device;
    for (const UsbDescriptorNode& node : s.snapshot.descriptors) ++descriptors_per_device[node.deviceKey];
    EXPECT_EQ(descriptors_per_device,
              (std::map<std::string, int>{{"linux:1:0", 1}, {"linux:1:1", 1}, {"linux:1:9", 2}}));
  }
}

// Address 0 keeps a device entry only for what stays there; a descriptor
// that went to the device addressed next takes its ids with it.
TEST(CaptureImportDevices, NoDeviceAtAnAddressNothingAnsweredFrom) {
  Capture c;
  c.get_descriptor(0, 1, 0, device_descriptor(0x1209, 0x0003));
  c.control(0, {0x00, 0x05, 4, 0, 0, 0, 0, 0});
  c.get_descriptor(4, 1, 0, device_descriptor(0x1209, 0x0003));
  // A request at address 0 that nothing answers: the next one fails.
  c.control(0, {0x80, 0x06, 0, 1, 0, 0, 64, 0}, {}, -71);
  const CaptureSession s = import_ok(c.bytes());
  std::vector<std::string> keys;
  for (const UsbDeviceSummary& d : s.snapshot.devices) {
    keys.push_back(d.key + "=" + d.vid.value_or("?") + ":" + d.pid.value_or("?"));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"linux:1:0=?:?", "linux:1:4=1209:0003"}));
}

// A device its hub resets answers its descriptor at address 0 and then again
// at the address it held before (no SET_ADDRESS shows: the host controller
// gives addresses itself). What it said at address 0 is its own, not that of
// the next device new to the bus.
TEST(CaptureImportDevices, AResetDeviceKeepsWhatItSaidAtAddressZero) {
  const Bytes loader = device_descriptor(0x5328, 0x2009);
  const Bytes renumerated = device_descriptor(0x5328, 0x2030);
  // The read at address 0 answered whole, or only its first 8 bytes.
  for (const std::size_t answered : {std::size_t{18}, std::size_t{8}}) {
    SCOPED_TRACE(answered);
    Capture c;
    c.get_descriptor(1, 1, 0, device_descriptor(0x1d6b, 0x0002, 0x09));
    c.get_descriptor(0, 1, 0, loader);
    c.get_descriptor(116, 1, 0, loader);
    for (int reset = 0; reset < 2; ++reset) {
      c.control(1, {0x23, 0x03, 4, 0, 1, 0, 0, 0});  // SET_FEATURE(PORT_RESET), port 1
      c.control(1, {0xA3, 0x00, 0, 0, 1, 0, 4, 0}, {0x03, 0x01, 0x10, 0x00});  // GET_STATUS(port 1)
      c.control(0, {0x80, 0x06, 0, 1, 0, 0, 64, 0}, Bytes(loader.begin(), loader.begin() + answered));
      c.control(1, {0xA3, 0x00, 0, 0, 1, 0, 4, 0}, {0x03, 0x05, 0x00, 0x00});
      c.get_descriptor(116, 1, 0, loader);
    }
    // Its firmware loaded, it comes back as another product at a new address.
    c.get_descriptor(0, 1, 0, renumerated);
    c.get_descriptor(117, 1, 0, renumerated);
    const CaptureSession s = import_ok(c.bytes());

    std::vector<std::string> keys;
    for (const UsbDeviceSummary& d : s.snapshot.devices) {
      keys.push_back(d.key + "=" + d.vid.value_or("?") + ":" + d.pid.value_or("?"));
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"linux:1:1=1d6b:0002", "linux:1:116=5328:2009", "linux:1:117=5328:2030"}));
    std::map<std::string, int> descriptors_per_device;
    for (const UsbDescriptorNode& node : s.snapshot.descriptors) ++descriptors_per_device[node.deviceKey];
    // Eight bytes make no descriptor.
    const int at_zero = answered == 18 ? 2 : 0;
    EXPECT_EQ(descriptors_per_device,
              (std::map<std::string, int>{{"linux:1:1", 1}, {"linux:1:116", 4 + at_zero}, {"linux:1:117", 2}}));
    std::vector<std::string> descriptor_reads;
    for (const TransactionRow& row : s.rows) {
      if (row.setup && row.setup->bRequest == 0x06) descriptor_reads.push_back(row.deviceKey.str());
    }
    EXPECT_EQ(descriptor_reads, (std::vector<std::string>{"linux:1:1", "linux:1:116", "linux:1:116", "linux:1:116",
                                                          "linux:1:116", "linux:1:116", "linux:1:116", "linux:1:117",
                                                          "linux:1:117"}));
  }
}

// Whose reads at address 0 are whose: the next device on the bus that answers
// its own device descriptor read as the read at address 0 was answered, else
// (today's reading) the first device new to the bus after them. A hub is a
// device as any other here, but for the root hub (address 1 on usbmon) and a
// hub first met asking about its ports. Every step here reads a device
// descriptor unless noted: a hub's port status, a class request to the device
// (as a Bluetooth adapter takes its HCI commands), or an interrupt transfer.
TEST(CaptureImportDevices, AddressZeroGoesToTheDeviceThatAnswersAlike) {
  const Bytes x = device_descriptor(0x5328, 0x2009);
  const Bytes y = device_descriptor(0x16c0, 0x0482);
  const Bytes z = device_descriptor(0x1209, 0x0001);
  const Bytes hub = device_descriptor(0x1d6b, 0x0002, 0x09);
  const Bytes none;  // the read at address 0 failed
  const Bytes status{0x03, 0x01, 0x00, 0x00};
  enum class Kind { DeviceRead, PortStatus, ClassRequest, Interrupt };
  struct Step {
    std::uint8_t address;
    const Bytes& answer;
    Kind kind = Kind::DeviceRead;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> addresses;  // the address each row went to
  };
  const std::vector<Case> cases{
      {"a device back at its address answers alike", {{116, x}, {0, x}, {116, x}, {9, y}}, {116, 116, 116, 9}},
      {"nobody answers alike: the next device new to the bus", {{116, x}, {0, z}, {116, x}, {9, y}}, {116, 9, 116, 9}},
      {"the new device answers alike", {{116, x}, {0, y}, {9, y}, {116, x}}, {116, 9, 9, 116}},
      {"a device answering alike after the new one", {{116, x}, {0, x}, {9, y}, {116, x}}, {116, 116, 9, 116}},
      {"a device answering alike after a new one that read nothing",
       {{116, x}, {0, x}, {9, status, Kind::Interrupt}, {116, x}},
       {116, 116, 9, 116}},
      {"a new enumeration ends the wait", {{116, x}, {0, x}, {9, y}, {0, z}, {116, x}}, {116, 9, 9, 0, 116}},
      {"a read at address 0 that got no bytes", {{116, x}, {0, none}, {116, x}, {9, y}}, {116, 9, 116, 9}},
      {"a hub first met asking its port status", {{0, x}, {3, status, Kind::PortStatus}, {9, x}}, {9, 3, 9}},
      {"a hub answering alike", {{4, status, Kind::PortStatus}, {0, hub}, {4, hub}, {9, hub}}, {4, 4, 4, 9}},
      {"the root hub answering alike", {{1, status, Kind::PortStatus}, {0, hub}, {1, hub}, {9, hub}}, {1, 9, 1, 9}},
      {"the root hub first met after them", {{0, x}, {1, hub}, {9, y}}, {9, 1, 9}},
      {"a device sent class requests answering alike",
       {{116, x}, {116, none, Kind::ClassRequest}, {0, x}, {116, x}, {9, y}},
       {116, 116, 116, 116, 9}},
      {"a device first met through a class request", {{0, x}, {4, none, Kind::ClassRequest}, {9, y}}, {4, 4, 9}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Capture c;
    for (const Step& step : tc.steps) {
      if (step.kind == Kind::PortStatus) {
        c.control(step.address, {0xA3, 0x00, 0, 0, 1, 0, 4, 0}, step.answer);
      } else if (step.kind == Kind::ClassRequest) {
        c.control(step.address, {0x20, 0x00, 0, 0, 0, 0, 3, 0});
      } else if (step.kind == Kind::Interrupt) {
        c.transfer(step.address, 1, 0x81, step.answer);
      } else if (step.answer.empty()) {
        c.control(step.address, {0x80, 0x06, 0, 1, 0, 0, 64, 0}, {}, -71);
      } else {
        c.get_descriptor(step.address, 1, 0, step.answer);
      }
    }
    const CaptureSession s = import_ok(c.bytes());
    std::vector<std::string> keys;
    for (const TransactionRow& row : s.rows) keys.push_back(row.deviceKey.str());
    std::vector<std::string> expected;
    for (const int address : tc.addresses) expected.push_back("linux:1:" + std::to_string(address));
    EXPECT_EQ(keys, expected);
    // A device listed for each address the rows went to, and no other.
    std::set<std::string> listed;
    for (const UsbDeviceSummary& d : s.snapshot.devices) listed.insert(d.key);
    EXPECT_EQ(listed, std::set<std::string>(keys.begin(), keys.end()));
    // The descriptors go with their reads.
    for (const UsbDescriptorNode& node : s.snapshot.descriptors) {
      const auto row = std::find_if(s.rows.begin(), s.rows.end(), [&](const TransactionRow& r) {
        return r.completePacketId && node.packetId && r.completePacketId->str() == *node.packetId;
      });
      ASSERT_NE(row, s.rows.end());
      EXPECT_EQ(node.deviceKey, row->deviceKey);
    }
  }
}

// Requests of a hub to one of its ports.
std::array<std::uint8_t, 8> port_request(std::uint8_t type, std::uint8_t request, std::uint8_t value,
                                         std::uint8_t port) {
  return {type, request, value, 0, port, 0, static_cast<std::uint8_t>(type & 0x80 ? 4 : 0), 0};
}

// The hub at `hub` resets its port `port`; the device there answers its read
// at address 0 with `answer` and shows up again at `address`, as under xHCI:
// no SET_ADDRESS on the wire.
void reset_back_at(Capture& c, std::uint8_t hub, std::uint8_t port, const Bytes& answer, std::uint8_t address) {
  c.control(hub, port_request(0x23, 0x03, 4, port));                              // SET_FEATURE(PORT_RESET)
  c.control(hub, port_request(0xA3, 0x00, 0, port), {0x03, 0x01, 0x10, 0x00});  // GET_STATUS: reset done
  c.control(0, {0x80, 0x06, 0, 1, 0, 0, 64, 0}, answer);
  c.control(hub, port_request(0x23, 0x01, 20, port));  // CLEAR_FEATURE(C_PORT_RESET)
  c.get_descriptor(address, 1, 0, answer);
}

const Bytes kRootHub = device_descriptor(0x1d6b, 0x0002, 0x09);
const Bytes kAdapter = device_descriptor(0x0a12, 0x0001, 0xE0);
const Bytes kHub = device_descriptor(0x05e3, 0x0610, 0x09);
const Bytes kHubChild = device_descriptor(0x046d, 0xc52b);
// An HCI command, as a Bluetooth adapter is sent one: a class request to the device.
constexpr std::array<std::uint8_t, 8> kHciCommand{0x20, 0x00, 0, 0, 0, 0, 3, 0};

// An external hub at 2, asked about its ports, and a device at 4 on its port 1.
void hub_with_child(Capture& c) {
  c.get_descriptor(2, 1, 0, kHub);
  c.control(2, {0xA0, 0x06, 0, 0x29, 0, 0, 9, 0}, {9, 0x29, 4, 0xE0, 0, 50, 100, 0, 0xFF});
  c.control(2, port_request(0xA3, 0x00, 0, 1), {0x03, 0x01, 0x00, 0x00});
  c.get_descriptor(4, 1, 0, kHubChild);
}

// A Bluetooth adapter (sent its HCI commands as class requests to the device)
// and a hub, each reset back at its address, keep what they said at address
// 0, and so does the hub's child enumerated again after it: no device at
// address 0, and a device new to the bus afterwards takes none of it.
TEST(CaptureImportDevices, AResetAdapterOrHubKeepsWhatItSaidAtAddressZero) {
  const Bytes newcomer = device_descriptor(0x1209, 0x0001);
  struct Case {
    const char* name;
    std::function<void(Capture&)> write;
    std::vector<std::string> at_zero;  // the devices the reads at address 0 went to
    std::vector<std::string> devices;
  };
  const auto adapter_reset = [](Capture& c) {
    c.get_descriptor(3, 1, 0, kAdapter);
    c.control(3, kHciCommand);
    c.control(3, kHciCommand);
    reset_back_at(c, 1, 2, kAdapter, 3);
    c.control(3, kHciCommand);
  };
  const Case cases[] = {
      {"an adapter", adapter_reset, {"linux:1:3"}, {"linux:1:1=1d6b:0002", "linux:1:3=0a12:0001"}},
      {"an adapter, then a device new to the bus",
       [&](Capture& c) {
         adapter_reset(c);
         c.get_descriptor(5, 1, 0, newcomer);
       },
       {"linux:1:3"},
       {"linux:1:1=1d6b:0002", "linux:1:3=0a12:0001", "linux:1:5=1209:0001"}},
      {"a hub, then its child",
       [&](Capture& c) {
         hub_with_child(c);
         reset_back_at(c, 1, 1, kHub, 2);
         reset_back_at(c, 2, 1, kHubChild, 4);
         c.get_descriptor(5, 1, 0, newcomer);
       },
       {"linux:1:2", "linux:1:4"},
       {"linux:1:1=1d6b:0002", "linux:1:2=05e3:0610", "linux:1:4=046d:c52b", "linux:1:5=1209:0001"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    c.get_descriptor(1, 1, 0, kRootHub);
    k.write(c);
    const CaptureSession s = import_ok(c.bytes());

    std::vector<std::string> at_zero;
    for (const TransactionRow& row : s.rows) {
      if (row.setup && row.setup->bRequest == 0x06 && row.setup->wLength == 64) at_zero.push_back(row.deviceKey.str());
    }
    EXPECT_EQ(at_zero, k.at_zero);
    std::vector<std::string> keys;
    for (const UsbDeviceSummary& d : s.snapshot.devices) {
      keys.push_back(d.key + "=" + d.vid.value_or("?") + ":" + d.pid.value_or("?"));
    }
    EXPECT_EQ(keys, k.devices);
    // Each device descriptor is under the device that answered it.
    for (const UsbDescriptorNode& node : s.snapshot.descriptors) {
      if (node.kind != "device-descriptor") continue;
      const UsbDeviceSummary* d = device(s, node.deviceKey);
      ASSERT_TRUE(d) << node.deviceKey;
      std::string vid = node.fields.at("VID");
      std::transform(vid.begin(), vid.end(), vid.begin(), [](unsigned char ch) { return std::tolower(ch); });
      EXPECT_EQ(vid, "0x" + d->vid.value_or("?")) << node.deviceKey;
    }
  }
}

// The unplug rule finds a device's port through the same attribution: a
// device reset back at its address is on the port reset before it, whatever
// requests it takes, and a hub reset so is on its own port, its child on the
// hub's. That port read not connected is the device leaving, with what is on
// its ports: the protocol errors of their pending transfers are the unplug.
// A port read connected leaves them errors.
TEST(CaptureImportDevices, AResetDeviceLeavesFromItsOwnPort) {
  enum class Empty { Nothing, Adapter, Hub, Child };
  const struct Case {
    const char* name;
    bool hub;          // the hub and its child, else the adapter
    bool hci;          // the adapter is sent HCI commands
    Empty empty;       // whose port reads not connected
    std::uint64_t errors;
  } cases[] = {
      {"the adapter's port reads empty", false, true, Empty::Adapter, 0},
      {"the same without HCI commands", false, false, Empty::Adapter, 0},
      {"the adapter's port reads connected", false, true, Empty::Nothing, 2},
      {"the hub's port reads empty", true, false, Empty::Hub, 0},
      {"the child's port reads empty", true, false, Empty::Child, 0},
      {"the hub's port reads connected", true, false, Empty::Nothing, 3},
  };
  constexpr std::uint64_t kHubStatus = 0xffff888000200000ull;
  constexpr std::uint64_t kEvents = 0xffff888000300000ull;
  constexpr std::uint64_t kData = 0xffff888000400000ull;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    c.get_descriptor(1, 1, 0, kRootHub);
    // The device whose transfers are pending, and its port on the root hub.
    std::uint8_t device = 3;
    std::uint8_t root_port = 2;
    if (k.hub) {
      hub_with_child(c);
      reset_back_at(c, 1, 1, kHub, 2);
      reset_back_at(c, 2, 1, kHubChild, 4);
      c.record(2, 0x81, kHubStatus, false, 1, {}, 0, 1);
      device = 4;
      root_port = 1;
    } else {
      c.get_descriptor(3, 1, 0, kAdapter);
      if (k.hci) c.control(3, kHciCommand);
      reset_back_at(c, 1, 2, kAdapter, 3);
      if (k.hci) c.control(3, kHciCommand);
    }
    c.record(device, 0x81, kEvents, false, 16, {}, 0, 1);
    c.record(device, 0x82, kData, false, 1024);
    c.wait(200);
    // Pulled out: its transfers fail either side of its port's reading.
    if (k.empty == Empty::Child) {
      c.record(2, 0x81, kHubStatus, true, 0, {0x02}, 0, 1);  // the hub's port 1 changed
    } else if (k.hub) {
      c.record(2, 0x81, kHubStatus, true, 0, {}, -71, 1);
    }
    c.record(device, 0x81, kEvents, true, 0, {}, -71, 1);
    const bool on_hub = k.empty == Empty::Child;
    const std::uint8_t hub = on_hub ? 2 : 1;
    const std::uint8_t port = on_hub ? 1 : root_port;
    // A port still connected tells no connection change either.
    const std::uint8_t connection = k.empty == Empty::Nothing ? 0x03 : 0x00;
    const std::uint8_t change = k.empty == Empty::Nothing ? 0x00 : 0x01;
    if (!on_hub) c.transfer(1, 1, 0x81, {static_cast<std::uint8_t>(1 << port)});  // the root hub's status change
    c.control(hub, port_request(0xA3, 0x00, 0, port), {connection, 0x01, change, 0x00});
    c.control(hub, port_request(0x23, 0x01, 16, port));  // CLEAR_FEATURE(C_PORT_CONNECTION)
    c.record(device, 0x82, kData, true, 0, {}, -71);
    c.wait(500);  // the capture stops half a second later
    c.transfer(1, 1, 0x81, {0x00});
    const CaptureSession s = import_ok(c.bytes());

    EXPECT_EQ(s.snapshot.statistics.errorCount, k.errors);
    std::uint64_t flagged = 0;
    for (const TransactionRow& row : s.rows) flagged += row.isError ? 1 : 0;
    EXPECT_EQ(flagged, k.errors);
  }
}

TEST(CaptureImportDevices, InventoryFromDescriptors) {
  Capture c;
  c.get_descriptor(3, 1, 0, device_descriptor(0x0d28, 0x0204, 0xEF, 0x0210));
  c.get_descriptor(3, 2, 0, composite_configuration());
  c.get_descriptor(3, 3, 0, {0x06, 0x03, 0x09, 0x04, 0x07, 0x04});
  // The same index in two languages: English is preferred, whatever comes last.
  c.get_descriptor(3, 3, 1, utf16_string("ACME"), 0x0409);
  c.get_descriptor(3, 3, 2, utf16_string("Gadget"), 0x0409);
  c.get_descriptor(3, 3, 2, utf16_string("Geraet"), 0x0407);
  c.get_descriptor(3, 3, 3, utf16_string("SN42"), 0x0409);
  // A SuperSpeed device says so by its USB version.
  c.get_descriptor(4, 1, 0, device_descriptor(0x0781, 0x5599, 0, 0x0310));
  const CaptureSession s = import_ok(c.bytes());

  const UsbDeviceSummary* d = device(s, "linux:1:3");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->vid, "0d28");
  EXPECT_EQ(d->pid, "0204");
  EXPECT_EQ(d->usbVersion, "2.10");
  EXPECT_EQ(d->deviceClass, "Miscellaneous");
  EXPECT_EQ(d->manufacturer, "ACME");
  EXPECT_EQ(d->product, "Gadget");
  EXPECT_EQ(d->serial, "SN42");
  EXPECT_EQ(d->speed, std::nullopt);  // nothing in the capture says it
  ASSERT_EQ(d->interfaces.size(), 5u);
  EXPECT_EQ(d->interfaces[0].className, "HID");
  EXPECT_EQ(d->interfaces[0].classCode, 0x03);
  EXPECT_EQ(d->interfaces[0].subclassCode, 0x01);
  EXPECT_EQ(d->interfaces[4].className, "Mass Storage");
  EXPECT_EQ(d->interfaces[4].protocolCode, 0x50);
  EXPECT_EQ(device(s, "linux:1:4")->speed, "5000");

  // String 0 lists the languages; the others carry their index and language.
  std::vector<std::string> strings;
  for (const UsbDescriptorNode& node : s.snapshot.descriptors) {
    if (node.kind != "string-descriptor") continue;
    const auto languages = node.fields.find("Languages");
    strings.push_back(node.title + ": " +
                      (languages != node.fields.end() ? languages->second
                                                      : node.fields.at("String") + " " + node.fields.at("Language ID")));
  }
  EXPECT_EQ(strings.front(), "String Descriptor 0 (Languages): 0x0409 English (United States), 0x0407 German (Germany)");
  EXPECT_EQ(strings.back(), "String Descriptor 3: SN42 0x0409 English (United States)");
}

// macOS records carry the device's speed in their header: it outranks what
// the descriptors imply, and where its code is unknown the USB version still
// tells a SuperSpeed device.
TEST(CaptureImportDevices, MacosHeaderSpeedReachesTheDevice) {
  struct Case {
    std::uint8_t address;
    std::uint8_t speed_code;
    std::uint16_t bcd_usb;
    std::optional<std::string> speed;
  };
  const Case cases[] = {
      {1, 0, 0x0110, "1.5"}, {2, 1, 0x0200, "12"},   {3, 2, 0x0200, "480"},
      {4, 3, 0x0320, "5000"}, {5, 4, 0x0320, "10000"},
      {6, 1, 0x0310, "12"},   // the header wins over bcdUSB 3.x
      {7, 9, 0x0310, "5000"}, // an unknown code: the USB version decides
      {8, 9, 0x0200, std::nullopt},
  };
  PcapBuilder pcap(266);
  std::uint32_t seconds = 1767225600;
  for (const Case& c : cases) {
    const Bytes answer = device_descriptor(0x04b4, 0x8613, 0, c.bcd_usb);
    testing::DarwinHeader h;
    h.io_id = 0x1000 + c.address;
    h.device = c.address;
    h.speed = c.speed_code;
    h.io_length = 8 + 18;
    pcap.record(seconds++, 0, h.record(Bytes{0x80, 0x06, 0, 1, 0, 0, 18, 0}));
    h.request_type = 1;
    h.io_length = 18;
    pcap.record(seconds++, 0, h.record(answer));
  }
  const CaptureSession s = import_ok(pcap.bytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.address));
    const UsbDeviceSummary* d = device(s, "macos:20:" + std::to_string(c.address));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pid, "8613");  // the descriptor was read
    EXPECT_EQ(d->speed, c.speed);
  }
}

// macOS records a control transfer's data with its completion, whichever way
// it went, and the completion carries no setup packet: its bytes are a
// descriptor only when its request asked for one. A firmware download (a
// vendor OUT request) whose bytes happen to begin like a device descriptor
// is none; an answer that runs on past its descriptor is read by bLength.
TEST(CaptureImportDevices, AnAnswerIsADescriptorOnlyWhenItsRequestAskedForOne) {
  PcapBuilder pcap(266);
  std::uint32_t seconds = 1767225600;
  std::uint64_t io = 0x2000;
  // A request (nullopt: not captured) and the completion's bytes.
  auto request = [&](std::optional<Bytes> setup_and_data, const Bytes& answer) {
    testing::DarwinHeader h;
    h.io_id = ++io;
    h.device = 5;
    h.endpoint = 0x00;  // macOS names EP0 so both ways
    if (setup_and_data) {
      h.io_length = static_cast<std::uint32_t>(setup_and_data->size());
      pcap.record(seconds++, 0, h.record(*setup_and_data));
    }
    h.request_type = 1;
    h.io_length = static_cast<std::uint32_t>(answer.size());
    pcap.record(seconds++, 0, h.record(answer));
  };
  Bytes firmware = device_descriptor(0x1234, 0x5678);
  firmware.resize(204, 0x90);
  const Bytes product = utf16_string("GQ-4x4 Programmer");
  // The answer to a request made before the capture began: read as today.
  request(std::nullopt, device_descriptor(0x04b4, 0x0000));
  request(Bytes{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 18, 0}, device_descriptor(0x04b4, 0x8613));
  // String 2 asked with a long buffer; the answer runs on past its bLength.
  request(Bytes{0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0xFF, 0}, cat({product, Bytes(8, 0x00)}));
  // Firmware written to the FX2's RAM (vendor 0xA0, OUT), and read back (IN).
  request(cat({Bytes{0x40, 0xA0, 0x00, 0x10, 0x00, 0x00, 204, 0}, firmware}), firmware);
  request(Bytes{0xC0, 0xA0, 0x00, 0x10, 0x00, 0x00, 204, 0}, firmware);
  // A host-to-device request that is no GET_DESCRIPTOR request by its direction.
  request(Bytes{0x00, 0x06, 0x00, 0x01, 0x00, 0x00, 18, 0}, device_descriptor(0x1234, 0x5678));
  const CaptureSession s = import_ok(pcap.bytes());

  std::vector<std::string> nodes;
  for (const UsbDescriptorNode& node : s.snapshot.descriptors) nodes.push_back(*node.packetId + " " + node.kind);
  EXPECT_EQ(nodes, (std::vector<std::string>{"packet-0 device-descriptor", "packet-2 device-descriptor",
                                             "packet-4 string-descriptor"}));
  const UsbDeviceSummary* d = device(s, "macos:20:5");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->vid, "04b4");
  EXPECT_EQ(d->pid, "8613");
  EXPECT_EQ(d->product, "GQ-4x4 Programmer");
}

// The descriptors a capture's records read as (kind and title, in capture
// order) and the ids of its devices ("vid:pid"), by key.
struct DescriptorReading {
  std::vector<std::string> nodes;
  std::map<std::string, std::string> ids;

  bool operator==(const DescriptorReading&) const = default;
};

void PrintTo(const DescriptorReading& reading, std::ostream* os) {
  *os << ::testing::PrintToString(reading.nodes) << " " << ::testing::PrintToString(reading.ids);
}

std::string ids_of(const UsbDeviceSummary& d) { return d.vid.value_or("?") + ":" + d.pid.value_or("?"); }

DescriptorReading imported_reading(const Bytes& file) {
  const CaptureSession s = import_ok(file);
  DescriptorReading out;
  for (const UsbDescriptorNode& node : s.snapshot.descriptors) out.nodes.push_back(node.kind + " " + node.title);
  for (const UsbDeviceSummary& d : s.snapshot.devices) out.ids[d.key] = ids_of(d);
  return out;
}

// The same records handed to a live capture one by one, as they come.
DescriptorReading live_reading(const Bytes& file) {
  LiveCaptureSink sink = new_live_capture_sink({}, {}, std::make_shared<std::atomic<bool>>(false));
  std::uint64_t index = 0;
  const Status walked = walk_capture_file(file, [&](const CaptureRecordView& record) {
    std::optional<ConvertedRecord> converted = convert_capture_record(record, index++);
    if (!converted) return;
    ingest_live_transfer(sink, std::move(converted->transfer), std::move(converted->payload), converted->header);
  });
  EXPECT_TRUE(walked) << walked.error();
  DescriptorReading out;
  for (const UsbDescriptorNode& node : sink.pendingDescriptors) out.nodes.push_back(node.kind + " " + node.title);
  for (const UsbDeviceSummary& d : sink.devices) out.ids[d.key] = ids_of(d);
  return out;
}

// A completion is read by its own request, found by its URB on its pipe
// however many records of other devices came between: a vendor or class IN
// request answered with bytes shaped like a device descriptor names no
// device, a GET_DESCRIPTOR's answer is read (a string by the index asked),
// and an answer whose request came before the capture is read as it reads.
// The live capture reads the same records alike.
TEST(CaptureImportDevices, AnAnswerFarFromItsRequestIsReadByThatRequest) {
  Capture c;
  // 70 records of another device, some under the same URB ids.
  const auto busy_bus = [&c] {
    for (int i = 0; i < 35; ++i) c.transfer(3, 3, 0x81, Bytes(64, 0x55));
  };
  const Bytes shaped = device_descriptor(0xdead, 0xbeef);
  c.control(5, {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0}, device_descriptor(0x04b4, 0x8613), 0, busy_bus);
  c.control(5, {0x80, 0x06, 0x00, 0x03, 0, 0, 0xFF, 0}, {0x04, 0x03, 0x09, 0x04}, 0, busy_bus);
  c.control(5, {0xC0, 0x01, 0, 0, 0, 0, 18, 0}, shaped, 0, busy_bus);  // vendor
  c.control(5, {0xA1, 0x01, 0, 0, 0, 0, 18, 0}, shaped, 0, busy_bus);  // class (HID GET_REPORT)
  c.answer_only(6, device_descriptor(0xcafe, 0xf00d));
  const Bytes file = c.bytes();

  const DescriptorReading imported = imported_reading(file);
  EXPECT_EQ(imported.nodes, (std::vector<std::string>{"device-descriptor Device Descriptor",
                                                      "string-descriptor String Descriptor 0 (Languages)",
                                                      "device-descriptor Device Descriptor"}));
  EXPECT_EQ(imported.ids, (std::map<std::string, std::string>{
                              {"linux:1:3", "?:?"}, {"linux:1:5", "04b4:8613"}, {"linux:1:6", "cafe:f00d"}}));
  EXPECT_EQ(live_reading(file), imported);
}

// Windows and macOS record the data a host sends with a control request in
// a completion without a setup packet: a firmware download or a
// SET_DESCRIPTOR on a busy bus is no descriptor, whatever its bytes.
TEST(CaptureImportDevices, DataTheHostSendsFarFromItsRequestIsNoDescriptor) {
  const Bytes shaped = device_descriptor(0xdead, 0xbeef);
  Bytes firmware = shaped;
  firmware.resize(64, 0x90);
  const struct {
    std::array<std::uint8_t, 8> setup;
    Bytes data;
  } requests[] = {
      {{0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0}, device_descriptor(0x04b4, 0x8613)},
      {{0x40, 0xA0, 0x00, 0x10, 0, 0, 64, 0}, firmware},  // vendor OUT
      {{0x00, 0x07, 0x00, 0x01, 0, 0, 18, 0}, shaped},    // SET_DESCRIPTOR
  };
  constexpr std::uint64_t kRequestId = 0xffffa50c1f2e8010ull;  // the busy device's too

  // USBPcap: the setup stage on submission; the data stage, either way, and
  // the status stage on completion.
  PcapBuilder usbpcap(249);
  std::uint32_t usec = 0;
  const auto usbpcap_put = [&](const UsbpcapHeader& h, const Bytes& data) {
    usbpcap.record(1767225600, usec += 125, h.record(data));
  };
  for (const auto& r : requests) {
    UsbpcapHeader h;
    h.header_length = 28;
    h.irp_id = kRequestId;
    h.function = 0x0008;
    h.device = 5;
    h.endpoint = r.setup[0] & 0x80;
    h.transfer_type = 2;
    usbpcap_put(h, Bytes(r.setup.begin(), r.setup.end()));
    UsbpcapHeader busy;
    busy.irp_id = kRequestId;
    busy.device = 7;
    for (int i = 0; i < 35; ++i) {
      busy.info = 0;
      usbpcap_put(busy, {});
      busy.info = 1;
      usbpcap_put(busy, Bytes(8, 0x01));
    }
    h.info = 1;
    h.stage = 1;
    usbpcap_put(h, r.data);
    h.stage = 2;
    usbpcap_put(h, {});
  }

  // macOS: the setup packet, with the data the host sends, on submission;
  // the data, either way, on completion.
  PcapBuilder darwin(266);
  std::uint32_t seconds = 1767225600;
  for (const auto& r : requests) {
    testing::DarwinHeader h;
    h.io_id = kRequestId;
    h.device = 5;
    h.endpoint = 0x00;
    Bytes submitted(r.setup.begin(), r.setup.end());
    if ((r.setup[0] & 0x80) == 0) submitted.insert(submitted.end(), r.data.begin(), r.data.end());
    h.io_length = static_cast<std::uint32_t>(submitted.size());
    darwin.record(seconds++, 0, h.record(submitted));
    testing::DarwinHeader busy;
    busy.io_id = kRequestId;
    busy.device = 7;
    busy.endpoint = 0x81;
    busy.endpoint_type = 3;
    busy.io_length = 8;
    for (int i = 0; i < 35; ++i) {
      busy.request_type = 0;
      darwin.record(seconds, 0, busy.record());
      busy.request_type = 1;
      darwin.record(seconds, 0, busy.record(Bytes(8, 0x01)));
    }
    h.request_type = 1;
    h.io_length = static_cast<std::uint32_t>(r.data.size());
    darwin.record(seconds++, 0, h.record(r.data));
  }

  const struct {
    const char* platform;
    Bytes file;
  } files[] = {{"windows", usbpcap.bytes()}, {"macos", darwin.bytes()}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.platform);
    const std::string bus = f.platform == std::string("macos") ? ":20:" : ":1:";
    const DescriptorReading imported = imported_reading(f.file);
    EXPECT_EQ(imported.nodes, std::vector<std::string>{"device-descriptor Device Descriptor"});
    EXPECT_EQ(imported.ids, (std::map<std::string, std::string>{{f.platform + bus + "5", "04b4:8613"},
                                                                {f.platform + bus + "7", "?:?"}}));
    EXPECT_EQ(live_reading(f.file), imported);
  }
}

TEST(CaptureImportDevices, EndpointClassDecidesBadgeAndDecoding) {
  Capture c;
  c.get_descriptor(3, 1, 0, device_descriptor(0x0d28, 0x0204));
  c.get_descriptor(3, 2, 0, composite_configuration());
  c.get_descriptor(9, 1, 0, device_descriptor(0x05e3, 0x0608, 0x09));
  c.get_descriptor(9, 2, 0, hub_configuration());
  const Bytes keys{0x02, 0, 0x04, 0, 0, 0, 0, 0};
  c.transfer(3, 1, 0x81, keys);                          // HID keyboard
  c.transfer(3, 1, 0x82, keys);                          // the same bytes on the vendor interface
  c.transfer(3, 3, 0x83, Bytes{'O', 'K', 0xff, '\r'});   // vendor bulk
  c.transfer(3, 3, 0x84, Bytes{'A', 'T', '\r', '\n'});   // the CDC union's data interface
  c.transfer(3, 1, 0x81, {}, -84);                      // a failed HID read
  c.transfer(3, 1, 0x01, {0x02});                       // an output report: Num Lock's LED
  c.transfer(9, 1, 0x81, {0x10});                       // hub: port 4 changed
  c.transfer(3, 3, 0x05, cbw(7, 0x28, 1024, true));     // READ(10) of 1024 bytes
  c.transfer(3, 3, 0x85, Bytes(512, 0xAA));
  c.transfer(3, 3, 0x85, Bytes(512, 0xBB));
  c.transfer(3, 3, 0x85, csw(7));
  c.transfer(3, 3, 0x05, cbw(8, 0x1E, 0, false));       // an unnamed command without data
  c.transfer(3, 3, 0x85, csw(8));
  const CaptureSession s = import_ok(c.bytes());

  using Rows = std::vector<std::pair<std::string, std::string>>;
  const Rows hid = rows_on(s, "linux:1:3", 0x81);
  ASSERT_EQ(hid.size(), 2u);
  EXPECT_EQ(hid[0], (Rows::value_type{"HID", "Left Shift + A"}));
  EXPECT_EQ(hid[1].first, "HID");  // no report, still the HID interface's
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x01), (Rows{{"HID", "1 bytes (report 0x02)"}}));
  ASSERT_EQ(rows_on(s, "linux:1:3", 0x82).size(), 1u);
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x82)[0].first, "INTR");
  ASSERT_EQ(rows_on(s, "linux:1:3", 0x83).size(), 1u);
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x83)[0].first, "BULK");
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x84), (Rows{{"CDC", "AT"}}));
  EXPECT_EQ(rows_on(s, "linux:1:9", 0x81), (Rows{{"HUB", "Hub port change: port 4"}}));
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x05), (Rows{{"MSC", "SCSI READ(10) (IN 1024 B, LUN 0)"},
                                                 {"MSC", "SCSI 0x1E (no data, LUN 0)"}}));
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x85), (Rows{{"MSC", "SCSI READ(10) data IN (512 B)"},
                                                 {"MSC", "SCSI READ(10) data IN (512 B)"},
                                                 {"MSC", "CSW status=passed"},
                                                 {"MSC", "CSW status=passed"}}));
  // Decoded events follow the same rules and are numbered afresh in order.
  for (std::size_t i = 0; i < s.snapshot.decodedEvents.size(); ++i) {
    EXPECT_EQ(s.snapshot.decodedEvents[i].id, "ev-" + std::to_string(i));
  }
}

// Every row of a mass-storage data or status transfer carries one decoded
// event at most, naming the bytes the row moved, or none where the row
// counts none.
void expect_one_phase_event_per_row(const CaptureSession& s) {
  std::map<std::string, std::vector<const DecodedEvent*>> by_packet;
  for (const DecodedEvent& e : s.snapshot.decodedEvents) {
    if (e.decoder.view() == "mass-storage") by_packet[e.packetId.str()].push_back(&e);
  }
  for (const TransactionRow& row : s.rows) {
    std::vector<const DecodedEvent*> events;
    for (const OptionalCompactId& id : {row.submitPacketId, row.completePacketId}) {
      if (!id) continue;
      const auto it = by_packet.find(id->str());
      if (it != by_packet.end()) events.insert(events.end(), it->second.begin(), it->second.end());
    }
    EXPECT_LE(events.size(), 1u) << row.seq << ": " << row.summary.view();
    for (const DecodedEvent* e : events) {
      if (e->event.view() != "Data In" && e->event.view() != "Data Out" && e->event.view() != "Status In") continue;
      const bool names_bytes = e->summary.view().ends_with(" B)");
      EXPECT_EQ(names_bytes, shows_actual_length(row)) << row.seq << ": " << e->summary.view();
      if (!names_bytes) continue;
      EXPECT_TRUE(e->summary.view().ends_with("(" + std::to_string(row.actualLength) + " B)"))
          << row.seq << ": " << e->summary.view();
    }
  }
}


// A mass-storage data read whose completion went missing (the kernel dropped
// it) leaves its command's phase open: its row, never answered, names no
// data. The read the host submits once it has asked for all the data the CBW
// announced is the CSW read, on its own URB or on the data read's: a
// completion of it that brings no CSW (a stall) is the status read's. A read
// while data is still to be asked for is data.
TEST(CaptureImportDevices, TheReadAfterAnUnansweredDataReadIsTheStatusRead) {
  constexpr std::uint64_t kData = 0xffff888000777000ull;
  constexpr std::uint64_t kData2 = 0xffff888000777100ull;
  constexpr std::uint64_t kStatus = 0xffff888000777200ull;
  const std::string unanswered = "Bulk IN (512 B requested)";
  const struct Case {
    const char* name;
    std::uint32_t announced;  // the CBW's data length
    std::function<void(Capture&)> reads;
    std::vector<std::string> summaries;  // of the rows on 0x85, the next command's left out
  } cases[] = {
      {"the CSW read stalls", 512,
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 512);
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 0, {}, -32);
       },
       {unanswered, "SCSI READ(10) status IN (0 B) \u00b7 STALL"}},
      {"the status read on the data read's URB", 512,
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 512);
         c.record(3, 0x85, kData, false, 13);
         c.record(3, 0x85, kData, true, 0, {}, -32);
       },
       {unanswered, "SCSI READ(10) status IN (0 B) \u00b7 STALL"}},
      {"the status read completes", 512,
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 512);
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 13, csw(1));
       },
       {unanswered, "CSW status=passed"}},
      {"data of 13-byte reads, all asked for at once", 26,
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 13);
         c.record(3, 0x85, kData2, false, 13);
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 0, {}, -32);
       },
       {"Bulk IN (13 B requested)", "Bulk IN (13 B requested)", "SCSI READ(10) status IN (0 B) \u00b7 STALL"}},
      {"data still to be asked for", 1024,
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 512);
         c.record(3, 0x85, kData2, false, 13);
         c.record(3, 0x85, kData2, true, 0, {}, -32);
       },
       {unanswered, "SCSI READ(10) data IN (0 B) \u00b7 STALL"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    c.get_descriptor(3, 1, 0, device_descriptor(0x0d28, 0x0204));
    c.get_descriptor(3, 2, 0, composite_configuration());
    c.transfer(3, 3, 0x05, cbw(1, 0x28, k.announced, true));
    k.reads(c);
    // The next command, whole, reads as ever.
    c.transfer(3, 3, 0x05, cbw(2, 0x28, 512, true));
    c.transfer(3, 3, 0x85, Bytes(512, 0xBB));
    c.transfer(3, 3, 0x85, csw(2));
    const CaptureSession s = import_ok(c.bytes());
    std::vector<std::string> summaries;
    for (const auto& [badge, summary] : rows_on(s, "linux:1:3", 0x85)) {
      EXPECT_EQ(badge, "MSC") << summary;
      summaries.push_back(summary);
    }
    std::vector<std::string> expected = k.summaries;
    expected.emplace_back("SCSI READ(10) data IN (512 B)");
    expected.emplace_back("CSW status=passed");
    EXPECT_EQ(summaries, expected);
    expect_one_phase_event_per_row(s);
  }
}

// A command's data phase is each transfer that moved its data, decoded once,
// on its completion, naming the bytes its row counts: a read's completion
// brings the data (its submission only tells which read is the CSW's), a
// write's counts what went. The read that brings the CSW is never data; when
// it brings no CSW (a stall) it is named the status read.
TEST(CaptureImportDevices, AMassStorageTransferIsDecodedAsWhatItCarried) {
  constexpr std::uint64_t kCommand = 0xffff888000888000ull;
  constexpr std::uint64_t kData = 0xffff888000888100ull;
  constexpr std::uint64_t kStatus = 0xffff888000888200ull;
  using Summaries = std::vector<std::string>;
  const struct Case {
    const char* name;
    Bytes command;  // the CBW
    std::function<void(Capture&)> transfers;  // what follows the CBW, the CSW's read included
    std::uint8_t endpoint;  // the endpoint whose rows are read
    Summaries summaries;    // of those rows, the CBW's left out
  } cases[] = {
      {"an IN read whose data came short, then the CSW read", cbw(1, 0x1A, 192, true),
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 192);
         c.record(3, 0x85, kData, true, 68, Bytes(68, 0x11));
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 13, csw(1));
       },
       0x85, {"SCSI MODE SENSE(6) data IN (68 B)", "CSW status=passed"}},
      {"a read in two URBs", cbw(1, 0x28, 1024, true),
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 512);
         c.record(3, 0x85, kData + 1, false, 512);
         c.record(3, 0x85, kData, true, 512, Bytes(512, 0x11));
         c.record(3, 0x85, kData + 1, true, 512, Bytes(512, 0x22));
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 13, csw(1));
       },
       0x85, {"SCSI READ(10) data IN (512 B)", "SCSI READ(10) data IN (512 B)", "CSW status=passed"}},
      {"an OUT write", cbw(1, 0x2A, 64, false),
       [](Capture& c) {
         c.record(3, 0x05, kData, false, 64, Bytes(64, 0x33));
         c.record(3, 0x05, kData, true, 64);
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 13, csw(1));
       },
       0x05, {"SCSI WRITE(10) data OUT (64 B)"}},
      {"a stalled OUT write", cbw(1, 0x2A, 64, false),
       [](Capture& c) {
         c.record(3, 0x05, kData, false, 64, Bytes(64, 0x33));
         c.record(3, 0x05, kData, true, 0, {}, -32);
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 13, csw(1));
       },
       0x05, {"SCSI WRITE(10) data OUT (0 B) \u00b7 STALL"}},
      {"a stalled data read, then the CSW read", cbw(1, 0x28, 512, true),
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 512);
         c.record(3, 0x85, kData, true, 0, {}, -32);
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 13, csw(1));
       },
       0x85, {"SCSI READ(10) data IN (0 B) \u00b7 STALL", "CSW status=passed"}},
      {"a stalled CSW read, read again", cbw(1, 0x12, 36, true),
       [](Capture& c) {
         c.record(3, 0x85, kData, false, 36);
         c.record(3, 0x85, kData, true, 36, Bytes(36, 0x44));
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 0, {}, -32);
         c.record(3, 0x85, kStatus + 1, false, 13);
         c.record(3, 0x85, kStatus + 1, true, 13, csw(1));
       },
       0x85,
       {"SCSI INQUIRY data IN (36 B)", "SCSI INQUIRY status IN (0 B) \u00b7 STALL", "CSW status=passed"}},
      {"a command that moves no data", cbw(1, 0x00, 0, false),
       [](Capture& c) {
         c.record(3, 0x85, kStatus, false, 13);
         c.record(3, 0x85, kStatus, true, 13, csw(1));
       },
       0x85, {"CSW status=passed"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    c.get_descriptor(3, 1, 0, device_descriptor(0x0d28, 0x0204));
    c.get_descriptor(3, 2, 0, composite_configuration());
    c.record(3, 0x05, kCommand, false, 31, k.command);
    c.record(3, 0x05, kCommand, true, 31);
    k.transfers(c);
    const CaptureSession s = import_ok(c.bytes());
    std::vector<std::string> summaries;
    for (const auto& [badge, summary] : rows_on(s, "linux:1:3", k.endpoint)) summaries.push_back(summary);
    if (k.endpoint == 0x05) summaries.erase(summaries.begin());  // the CBW's row
    EXPECT_EQ(summaries, k.summaries);
    expect_one_phase_event_per_row(s);
  }
}

// The same on Windows captures, whose read submissions carry no length (the
// completions alone tell data from the CSW's read) and whose write
// completions count nothing: a write that succeeded moved what its
// submission carried.
TEST(CaptureImportDevices, AWindowsMassStorageTransferIsDecodedAsWhatItCarried) {
  constexpr std::int32_t kStall = static_cast<std::int32_t>(0xC0000004u);
  struct Record {
    std::uint64_t irp;
    bool completion;
    std::uint8_t endpoint;
    Bytes data;
    std::int32_t status = 0;
  };
  const struct Case {
    const char* name;
    Bytes command;
    std::vector<Record> records;  // what follows the CBW
    std::uint8_t endpoint;
    std::vector<std::string> summaries;  // of the rows on `endpoint` after the CBW
  } cases[] = {
      {"an IN read, then the CSW read", cbw(1, 0x12, 36, true),
       {{0x20, false, 0x81, {}}, {0x20, true, 0x81, Bytes(36, 0x44)}, {0x30, false, 0x81, {}},
        {0x30, true, 0x81, csw(1)}},
       0x81, {"SCSI INQUIRY data IN (36 B)", "CSW status=passed"}},
      {"a stalled CSW read, read again", cbw(1, 0x12, 36, true),
       {{0x20, false, 0x81, {}}, {0x20, true, 0x81, Bytes(36, 0x44)}, {0x30, false, 0x81, {}},
        {0x30, true, 0x81, {}, kStall}, {0x40, false, 0x81, {}}, {0x40, true, 0x81, csw(1)}},
       0x81,
       {"SCSI INQUIRY data IN (36 B)", "SCSI INQUIRY status IN (0 B) \u00b7 STALL", "CSW status=passed"}},
      {"a stalled data read, then the CSW read", cbw(1, 0x28, 512, true),
       {{0x20, false, 0x81, {}}, {0x20, true, 0x81, {}, kStall}, {0x30, false, 0x81, {}}, {0x30, true, 0x81, csw(1)}},
       0x81, {"SCSI READ(10) data IN (0 B) \u00b7 STALL", "CSW status=passed"}},
      {"an OUT write", cbw(1, 0x2A, 64, false),
       {{0x20, false, 0x02, Bytes(64, 0x33)}, {0x20, true, 0x02, {}}, {0x30, false, 0x81, {}},
        {0x30, true, 0x81, csw(1)}},
       0x02, {"SCSI WRITE(10) data OUT (64 B)"}},
      // Nobody knows how much of it went: the row counts none and the event names none.
      {"a failed OUT write", cbw(1, 0x2A, 64, false),
       {{0x20, false, 0x02, Bytes(64, 0x33)}, {0x20, true, 0x02, {}, kStall}, {0x30, false, 0x81, {}},
        {0x30, true, 0x81, csw(1)}},
       0x02, {"SCSI WRITE(10) data OUT \u00b7 STALL"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PcapBuilder pcap(249);
    std::uint32_t usec = 0;
    const auto put = [&](const Record& r) {
      UsbpcapHeader h;
      h.irp_id = 0xffff80001f90c000ull + r.irp;
      h.info = r.completion ? 1 : 0;
      h.endpoint = r.endpoint;
      h.transfer_type = 3;
      h.status = r.status;
      pcap.record(1767225600, usec += 125, h.record(r.data));
    };
    put({0x10, false, 0x02, k.command});
    put({0x10, true, 0x02, {}});
    for (const Record& r : k.records) put(r);
    const CaptureSession s = import_ok(pcap.bytes());
    std::vector<std::string> summaries;
    for (const auto& [badge, summary] : rows_on(s, "windows:1:3", k.endpoint)) summaries.push_back(summary);
    if (k.endpoint == 0x02) summaries.erase(summaries.begin());  // the CBW's row
    EXPECT_EQ(summaries, k.summaries);
    expect_one_phase_event_per_row(s);
  }
}

TEST(CaptureImportDevices, HidReportsReadByTheirInterface) {
  Capture c;
  const Bytes looks_like_keys{0x00, 0, 0x04, 0, 0, 0, 0, 0};
  c.get_descriptor(4, 1, 0, device_descriptor(0x046d, 0xc52b));
  c.get_descriptor(4, 2, 0, hid_configuration());
  c.transfer(4, 1, 0x81, looks_like_keys);
  c.transfer(4, 1, 0x82, hex("02 01 00 0a 00 f6 ff 01"));  // before its report descriptor is read
  // GET_DESCRIPTOR (Report) of interfaces 1 and 2.
  c.control(4, {0x81, 0x06, 0x00, 0x22, 1, 0, static_cast<std::uint8_t>(kWideMouseReport.size()), 0}, kWideMouseReport);
  c.control(4, {0x81, 0x06, 0x00, 0x22, 2, 0, static_cast<std::uint8_t>(kKeyboardReport.size()), 0}, kKeyboardReport);
  c.transfer(4, 1, 0x82, hex("02 00 00 ff ff 01 00 ff"));
  c.transfer(4, 1, 0x82, hex("03 e9 00"));  // a report the descriptor does not hold
  c.transfer(4, 1, 0x83, hex("08 00 15 00 00 00 00 00"));
  c.transfer(4, 1, 0x84, looks_like_keys);
  c.transfer(5, 1, 0x81, looks_like_keys);  // a device without descriptors: no interface tells
  const CaptureSession s = import_ok(c.bytes());

  using Rows = std::vector<std::pair<std::string, std::string>>;
  // A boot mouse without its report descriptor: an 8-byte report is not a boot one.
  EXPECT_EQ(rows_on(s, "linux:1:4", 0x81), (Rows{{"HID", "8 bytes (report 0x00)"}}));
  EXPECT_EQ(rows_on(s, "linux:1:4", 0x82), (Rows{{"HID", "buttons=0x01 x=10 y=-10 wheel=1"},
                                                 {"HID", "buttons=0x00 x=-1 y=1 wheel=-1"},
                                                 {"HID", "3 bytes (report 0x03)"}}));
  EXPECT_EQ(rows_on(s, "linux:1:4", 0x83), (Rows{{"HID", "Left GUI + R"}}));
  EXPECT_EQ(rows_on(s, "linux:1:4", 0x84), (Rows{{"HID", "8 bytes (report 0x00)"}}));
  // Nothing says the endpoint of a device without descriptors is a HID one.
  EXPECT_EQ(rows_on(s, "linux:1:5", 0x81), (Rows{{"INTR", "8 bytes (report 0x00)"}}));
  for (std::size_t i = 0; i < s.snapshot.decodedEvents.size(); ++i) {
    EXPECT_EQ(s.snapshot.decodedEvents[i].id, "ev-" + std::to_string(i));
  }
}

// Without the interface owning an endpoint, an interrupt report is shown as
// it is (a mouse's report with a report ID would read as key presses), and
// badged by its transfer type: nothing says it is a HID one.
TEST(CaptureImportDevices, WithoutDescriptorsTheDecodersRulesStand) {
  Capture c;
  const Bytes keys{0x02, 0, 0x04, 0, 0, 0, 0, 0};
  c.transfer(3, 1, 0x82, keys);
  c.transfer(3, 1, 0x81, hex("1a 00 01 02 01 00 00 00"));
  c.transfer(3, 1, 0x81, hex("01 ff 02 00"));
  c.transfer(3, 3, 0x84, Bytes{'A', 'T', '\r', '\n'});
  // Mass storage is known by its wrappers: the data phase goes to the CSW's endpoint.
  c.transfer(3, 3, 0x02, cbw(1, 0x2A, 64, false));
  c.transfer(3, 3, 0x02, Bytes(64, 0x11));
  c.transfer(3, 3, 0x84, Bytes{'O', 'K', '\r', '\n'});  // another interface's traffic meanwhile
  c.transfer(3, 3, 0x81, csw(1));
  const CaptureSession s = import_ok(c.bytes());
  using Rows = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x82), (Rows{{"INTR", "8 bytes (report 0x02)"}}));
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x81), (Rows{{"INTR", "8 bytes (report 0x1a)"},
                                                 {"INTR", "4 bytes (report 0x01)"},
                                                 {"MSC", "CSW status=passed"}}));
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x84), (Rows{{"CDC", "AT"}, {"CDC", "OK"}}));
  EXPECT_EQ(rows_on(s, "linux:1:3", 0x02), (Rows{{"MSC", "SCSI WRITE(10) (OUT 64 B, LUN 0)"},
                                                 {"MSC", "SCSI WRITE(10) data OUT (64 B)"}}));
}

// A composite keyboard as USBPcap records it: every GET_DESCRIPTOR (Report)
// names interface 0, whichever interface it went to. Interface 0 is a boot
// keyboard (0x81), 1 a boot mouse with report IDs and 16-bit axes (0x82), 2 a
// consumer control (0x83); their HID descriptors announce the lengths of
// their report descriptors, or are left out. Whatever the order of the
// requests, each descriptor reads its own interface's reports, and the
// keyboard's keys are never a mouse's moves.
TEST(CaptureImportDevices, ReportDescriptorsGoToTheInterfaceTheyDescribe) {
  const Bytes& mouse = kWideMouseReport;
  const Bytes consumer = hex("05 0c 09 01 a1 01 15 00 26 ff 03 19 00 2a ff 03 75 10 95 01 81 00 c0");
  const Bytes& keyboard = kKeyboardReport;
  const auto configuration = [&](bool lengths) {
    Bytes body;
    const auto interface = [&](std::uint8_t number, std::uint8_t subclass, std::uint8_t protocol,
                               const Bytes& report, std::uint8_t endpoint) {
      body = cat({body, {0x09, 0x04, number, 0, 1, 0x03, subclass, protocol, 0}});
      const auto length = static_cast<std::uint8_t>(report.size());
      if (lengths) body = cat({body, {0x09, 0x21, 0x11, 0x01, 0, 1, 0x22, length, 0}});
      body = cat({body, {0x07, 0x05, endpoint, 0x03, 8, 0, 10}});
    };
    interface(0, 1, 1, keyboard, 0x81);
    interface(1, 1, 2, mouse, 0x82);
    interface(2, 0, 0, consumer, 0x83);
    const auto total = static_cast<std::uint8_t>(9 + body.size());
    return cat({{0x09, 0x02, total, 0, 3, 1, 0, 0xA0, 50}, body});
  };

  struct Read {
    std::uint8_t interface;  // as the request names it
    const Bytes* descriptor;
  };
  const struct {
    const char* name;
    bool lengths;
    std::vector<Read> reads;
  } cases[] = {
      {"lengths, in interface order", true, {{0, &keyboard}, {0, &mouse}, {0, &consumer}}},
      {"lengths, the mouse's last", true, {{0, &consumer}, {0, &keyboard}, {0, &mouse}}},
      {"no lengths, in interface order", false, {{0, &keyboard}, {0, &mouse}, {0, &consumer}}},
      {"no lengths, the keyboard's last", false, {{0, &mouse}, {0, &consumer}, {0, &keyboard}}},
      {"each request naming its interface", true, {{1, &mouse}, {0, &keyboard}, {2, &consumer}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PcapBuilder pcap(249);
    std::uint32_t usec = 0;
    std::uint64_t irp = 0xffff80001f90c000ull;
    const auto put = [&](const UsbpcapHeader& h, const Bytes& data) { pcap.record(1767225600, usec += 125, h.record(data)); };
    const auto control = [&](const Bytes& setup, const Bytes& answer) {
      UsbpcapHeader h;
      h.header_length = 28;
      h.irp_id = irp += 0x10;
      h.transfer_type = 2;
      h.endpoint = 0x80;
      h.function = 0x000B;
      put(h, setup);
      h.info = 1;
      h.stage = 3;
      put(h, answer);
    };
    const auto report = [&](std::uint8_t endpoint, const Bytes& data) {
      UsbpcapHeader h;
      h.irp_id = irp += 0x10;
      h.endpoint = endpoint;
      put(h, {});
      h.info = 1;
      put(h, data);
    };
    const Bytes config = configuration(c.lengths);
    control({0x80, 0x06, 0, 2, 0, 0, static_cast<std::uint8_t>(config.size()), 0}, config);
    for (const Read& read : c.reads) {
      // Windows asks for 64 bytes more than the HID descriptor announces.
      const auto asked = static_cast<std::uint8_t>(read.descriptor->size() + 64);
      control({0x81, 0x06, 0, 0x22, read.interface, 0, asked, 0}, *read.descriptor);
    }
    report(0x81, hex("00 00 08 00 00 00 00 00"));
    report(0x81, hex("01 00 0e 00 00 00 00 00"));
    report(0x82, hex("02 01 00 0a 00 f6 ff 01"));
    report(0x83, hex("e9 00"));
    const CaptureSession s = import_ok(pcap.bytes());

    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(rows_on(s, "windows:1:3", 0x81), (Rows{{"HID", "E"}, {"HID", "Left Ctrl + K"}}));
    EXPECT_EQ(rows_on(s, "windows:1:3", 0x82), (Rows{{"HID", "buttons=0x01 x=10 y=-10 wheel=1"}}));
    // The consumer control's descriptor declares no report IDs: its first
    // byte is its usage's low byte, not an ID.
    EXPECT_EQ(rows_on(s, "windows:1:3", 0x83), (Rows{{"HID", "2 bytes"}}));
  }
}

// One setting of a HID interface: its number, alternate setting, boot
// protocol (0 none), the report descriptor length its HID descriptor
// announces, and its interrupt IN endpoint.
Bytes hid_setting(std::uint8_t number, std::uint8_t alternate, std::uint8_t protocol, std::size_t report_length,
                  std::uint8_t endpoint) {
  return {0x09, 0x04, number, alternate, 1, 0x03, static_cast<std::uint8_t>(protocol != 0 ? 1 : 0), protocol, 0,
          0x09, 0x21, 0x11, 0x01, 0, 1, 0x22, static_cast<std::uint8_t>(report_length), 0,
          0x07, 0x05, endpoint, 0x03, 8, 0, 10};
}

Bytes configuration_of(std::uint8_t interfaces, std::initializer_list<Bytes> settings) {
  const Bytes body = cat(settings);
  const auto total = static_cast<std::uint16_t>(9 + body.size());
  return cat({{0x09, 0x02, static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8), interfaces, 1, 0,
               0x80, 50},
              body});
}

Bytes first_half(const Bytes& bytes) { return Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2); }

// Reports are read only with a layout the capture shows: a boot mouse's
// report without its report descriptor by the boot layout only at a boot
// report's size or once the host selected the boot protocol; a report
// descriptor the capture holds only in part as if it were absent; an
// interface as its alternate setting in use says, not as a later one.
TEST(CaptureImportDevices, ReportsReadOnlyWithALayoutTheCaptureShows) {
  // A three-button wheel mouse without report IDs: 4-byte reports.
  const Bytes boot_mouse = hex(
      "05 01 09 02 a1 01 09 01 a1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 75 05 81 01"
      " 05 01 09 30 09 31 09 38 15 81 25 7f 75 08 95 03 81 06 c0 c0");
  const Bytes& keyboard = kKeyboardReport;
  const Bytes& wide_mouse = kWideMouseReport;
  const std::uint8_t pointer_interface = 2;
  const std::uint8_t keyboard_interface = 1;
  const auto get_report_descriptor = [](Capture& c, std::size_t asked, const Bytes& answer) {
    c.control(4, {0x81, 0x06, 0, 0x22, 0, 0, static_cast<std::uint8_t>(asked), 0}, answer);
  };
  const auto set_protocol = [](Capture& c, std::uint8_t protocol) {
    c.control(4, {0x21, 0x0B, protocol, 0, 0, 0, 0, 0});
  };
  const auto configure = [](Capture& c, std::initializer_list<Bytes> settings) {
    c.get_descriptor(4, 2, 0, configuration_of(1, settings));
  };
  using Rows = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    std::function<void(Capture&)> script;
    std::vector<const char*> reports;
    Rows rows;
  } cases[] = {
      {"pointer without its report descriptor",
       [&](Capture& c) { configure(c, {hid_setting(0, 0, pointer_interface, boot_mouse.size(), 0x81)}); },
       {"02 01 00 00 00 00 00 00", "00 09 00 fb ff 00 00", "01 ff 02 00", "00 03 04"},
       {{"HID", "8 bytes (report 0x02)"},
        {"HID", "7 bytes (report 0x00)"},
        {"HID", "buttons=0x01 x=-1 y=2 wheel=0"},
        {"HID", "buttons=0x00 x=3 y=4 wheel=0"}}},
      {"pointer the host put in the boot protocol",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, pointer_interface, boot_mouse.size(), 0x81)});
         set_protocol(c, 0);
       },
       {"02 01 00 00 00 00 00 00"},
       {{"HID", "buttons=0x02 x=1 y=0 wheel=0"}}},
      {"pointer put back in the report protocol",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, pointer_interface, boot_mouse.size(), 0x81)});
         set_protocol(c, 0);
         set_protocol(c, 1);
       },
       {"02 01 00 00 00 00 00 00"},
       {{"HID", "8 bytes (report 0x02)"}}},
      {"pointer whose report descriptor the snapshot cut",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, pointer_interface, boot_mouse.size(), 0x81)});
         get_report_descriptor(c, boot_mouse.size(), first_half(boot_mouse));
       },
       {"01 ff 02 00"},
       {{"HID", "buttons=0x01 x=-1 y=2 wheel=0"}}},
      {"pointer with report IDs, its descriptor cut",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, pointer_interface, wide_mouse.size(), 0x81)});
         get_report_descriptor(c, wide_mouse.size(), first_half(wide_mouse));
       },
       {"02 01 00 0a 00 f6 ff 01"},
       {{"HID", "8 bytes (report 0x02)"}}},
      {"pointer with report IDs, its descriptor whole",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, pointer_interface, wide_mouse.size(), 0x81)});
         get_report_descriptor(c, wide_mouse.size(), wide_mouse);
       },
       {"02 01 00 0a 00 f6 ff 01"},
       {{"HID", "buttons=0x01 x=10 y=-10 wheel=1"}}},
      {"keyboard whose report descriptor the snapshot cut",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, keyboard_interface, keyboard.size(), 0x81)});
         get_report_descriptor(c, keyboard.size(), first_half(keyboard));
       },
       {"00 00 08 00 00 00 00 00", "00 00 0e 16 00 00 00 00"},
       {{"HID", "E"}, {"HID", "K + S"}}},
      {"keyboard answering less than its HID descriptor announces",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, keyboard_interface, keyboard.size(), 0x81)});
         get_report_descriptor(c, keyboard.size() / 2, first_half(keyboard));
       },
       {"00 00 08 00 00 00 00 00"},
       {{"HID", "E"}}},
      {"keyboard with a later setting naming a mouse",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, keyboard_interface, 0, 0x81), hid_setting(0, 1, pointer_interface, 0, 0x81)});
       },
       {"00 00 04 00 00 00 00 00", "01 02 03"},
       {{"HID", "A"}, {"HID", "3 bytes (report 0x01)"}}},
      {"the host selected the setting naming a mouse",
       [&](Capture& c) {
         configure(c, {hid_setting(0, 0, keyboard_interface, 0, 0x81), hid_setting(0, 1, pointer_interface, 0, 0x81)});
         c.control(4, {0x01, 0x0B, 1, 0, 0, 0, 0, 0});  // SET_INTERFACE(0, setting 1)
       },
       {"00 00 04 00 00 00 00 00", "01 02 03"},
       {{"HID", "8 bytes (report 0x00)"}, {"HID", "buttons=0x01 x=2 y=3 wheel=0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Capture capture;
    c.script(capture);
    for (const char* report : c.reports) capture.transfer(4, 1, 0x81, hex(report));
    EXPECT_EQ(rows_on(import_ok(capture.bytes()), "linux:1:4", 0x81), c.rows);
  }
}

// A HID device's traffic as usbmon or USBPcap records it: its configuration
// read, requests to its interface 0 that it accepts, STALLs or fails, and
// reports on its interrupt IN endpoint 0x81.
enum class Reply { Accepted, Stalled, Failed };

class HidTraffic {
 public:
  explicit HidTraffic(bool usbpcap) : usbpcap_(usbpcap) {}

  std::string device() const { return usbpcap_ ? "windows:1:3" : "linux:1:4"; }
  void configure(const Bytes& configuration) { get_descriptor(0x02, configuration); }
  void report_descriptor(const Bytes& descriptor) { get_descriptor(0x22, descriptor); }
  void set_protocol(std::uint8_t protocol, Reply reply) {
    request(0x001B, {0x21, 0x0B, protocol, 0, 0, 0, 0, 0}, reply);
  }
  // USBPcap writes the request it makes of a SELECT_INTERFACE as to the device.
  void set_interface(std::uint8_t alternate, Reply reply) {
    request(0x0001, {static_cast<std::uint8_t>(usbpcap_ ? 0x00 : 0x01), 0x0B, alternate, 0, 0, 0, 0, 0}, reply);
  }
  void report(const Bytes& data) {
    if (!usbpcap_) return usbmon_.transfer(4, 1, 0x81, data);
    UsbpcapHeader h;
    h.irp_id = irp_ += 0x10;
    put(h, {});
    h.info = 1;
    put(h, data);
  }
  Bytes bytes() const { return usbpcap_ ? pcap_.bytes() : usbmon_.bytes(); }

 private:
  void get_descriptor(std::uint8_t type, const Bytes& answer) {
    const std::uint8_t recipient = type == 0x22 ? 0x81 : 0x80;
    const std::array<std::uint8_t, 8> setup{recipient, 0x06, 0, type, 0, 0, static_cast<std::uint8_t>(answer.size()), 0};
    if (!usbpcap_) return usbmon_.control(4, setup, answer);
    control(0x000B, setup, answer, 0);
  }
  void request(std::uint16_t function, std::array<std::uint8_t, 8> setup, Reply reply) {
    if (!usbpcap_) {
      return usbmon_.control(4, setup, {}, reply == Reply::Accepted ? 0 : reply == Reply::Stalled ? -32 : -71);
    }
    const std::uint32_t status = reply == Reply::Accepted ? 0 : reply == Reply::Stalled ? 0xC0000004u : 0xC0000011u;
    control(function, setup, {}, static_cast<std::int32_t>(status));
  }
  void control(std::uint16_t function, std::array<std::uint8_t, 8> setup, const Bytes& answer, std::int32_t status) {
    UsbpcapHeader h;
    h.header_length = 28;
    h.irp_id = irp_ += 0x10;
    h.transfer_type = 2;
    h.endpoint = setup[0] & 0x80;
    h.function = function;
    put(h, Bytes(setup.begin(), setup.end()));
    h.info = 1;
    h.stage = 3;
    h.status = status;
    put(h, answer);
  }
  void put(const UsbpcapHeader& h, const Bytes& data) { pcap_.record(1767225600, usec_ += 125, h.record(data)); }

  bool usbpcap_;
  Capture usbmon_;
  PcapBuilder pcap_{249};
  std::uint32_t usec_ = 0;
  std::uint64_t irp_ = 0xffff80001f90c000ull;
};

// SET_PROTOCOL and SET_INTERFACE count from the completion with which the
// device accepted them, for the reports after it: a STALLed or failed one
// changes nothing, and a later one does not change how earlier reports
// read. In the report protocol only a report descriptor the capture holds
// whole reads a report. The same on usbmon and USBPcap.
TEST(CaptureImportDevices, InterfaceRequestsCountFromTheirAcceptance) {
  const Bytes mouse = configuration_of(1, {hid_setting(0, 0, kHidBootMouse, 52, 0x81)});
  const Bytes described_mouse = configuration_of(1, {hid_setting(0, 0, kHidBootMouse, kWideMouseReport.size(), 0x81)});
  // A keyboard whose alternate setting 1 is a mouse.
  const Bytes keyboard_or_mouse = configuration_of(
      1, {hid_setting(0, 0, kHidBootKeyboard, 0, 0x81), hid_setting(0, 1, kHidBootMouse, 0, 0x81)});
  using Rows = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    std::function<void(HidTraffic&)> script;
    Rows rows;
  } cases[] = {
      {"boot mouse STALLing SET_PROTOCOL(Boot), then failing it",
       [&](HidTraffic& t) {
         t.configure(mouse);
         t.set_protocol(0, Reply::Stalled);
         t.report(hex("01 00 05 fb 00 00 00 00"));
         t.set_protocol(0, Reply::Failed);
         t.report(hex("01 00 05 fb 00 00 00 00"));
       },
       {{"HID", "8 bytes (report 0x01)"}, {"HID", "8 bytes (report 0x01)"}}},
      {"report protocol before the reports, boot after them",
       [&](HidTraffic& t) {
         t.configure(mouse);
         t.set_protocol(1, Reply::Accepted);
         t.report(hex("01 00 05 fb 00 00 00 00"));
         t.report(hex("02 01 05 fb"));
         t.set_protocol(0, Reply::Accepted);
       },
       {{"HID", "8 bytes (report 0x01)"}, {"HID", "4 bytes (report 0x02)"}}},
      {"boot protocol from the middle",
       [&](HidTraffic& t) {
         t.configure(mouse);
         t.report(hex("01 00 05 fb 00 00 00 00"));
         t.report(hex("00 05 fb 01"));
         t.set_protocol(0, Reply::Accepted);
         t.report(hex("01 00 05 fb 00 00 00 00"));
         t.set_protocol(1, Reply::Accepted);
         t.report(hex("00 05 fb 01"));
       },
       {{"HID", "8 bytes (report 0x01)"},
        {"HID", "buttons=0x00 x=5 y=-5 wheel=1"},
        {"HID", "buttons=0x01 x=0 y=5 wheel=-5"},
        {"HID", "4 bytes (report 0x00)"}}},
      {"report protocol with the report descriptor whole",
       [&](HidTraffic& t) {
         t.configure(described_mouse);
         t.report_descriptor(kWideMouseReport);
         t.set_protocol(1, Reply::Accepted);
         t.report(hex("02 01 00 0a 00 f6 ff 01"));
       },
       {{"HID", "buttons=0x01 x=10 y=-10 wheel=1"}}},
      {"keyboard STALLing SET_INTERFACE to its mouse setting",
       [&](HidTraffic& t) {
         t.configure(keyboard_or_mouse);
         t.set_interface(1, Reply::Stalled);
         t.report(hex("00 00 04 00 00 00 00 00"));
         t.report(hex("01 02 03"));
       },
       {{"HID", "A"}, {"HID", "3 bytes (report 0x01)"}}},
      {"keyboard selecting its mouse setting after every report",
       [&](HidTraffic& t) {
         t.configure(keyboard_or_mouse);
         t.report(hex("00 00 04 00 00 00 00 00"));
         t.set_interface(1, Reply::Accepted);
       },
       {{"HID", "A"}}},
      {"keyboard selecting its mouse setting, then setting 0 again",
       [&](HidTraffic& t) {
         t.configure(keyboard_or_mouse);
         t.report(hex("00 00 04 00 00 00 00 00"));
         t.set_interface(1, Reply::Accepted);
         t.report(hex("01 02 03"));
         t.report(hex("00 00 05 00 00 00 00 00"));
         t.set_interface(0, Reply::Accepted);
         t.report(hex("00 00 06 00 00 00 00 00"));
       },
       {{"HID", "A"}, {"HID", "buttons=0x01 x=2 y=3 wheel=0"}, {"HID", "8 bytes (report 0x00)"}, {"HID", "C"}}},
  };
  for (const bool usbpcap : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(usbpcap ? "USBPcap: " : "usbmon: ") + c.name);
      HidTraffic traffic(usbpcap);
      c.script(traffic);
      EXPECT_EQ(rows_on(import_ok(traffic.bytes()), traffic.device(), 0x81), c.rows);
    }
  }
}

// Each capture interface follows its own requests, as pairing does: a file
// that records the bus twice, the second copy starting after the host put
// the mouse in the boot protocol, reads the second copy's reports as if no
// request had come.
TEST(CaptureImportDevices, InterfaceRequestsCountOnTheirOwnCaptureInterface) {
  testing::PcapngBuilder pcapng;
  pcapng.section().interface(220).interface(220);
  std::uint64_t ticks = 1767225600ull * 1000000;
  std::uint64_t urb = 0xffff888000002000ull;
  const auto put = [&](std::initializer_list<std::uint32_t> interfaces, UsbmonHeader h, const Bytes& data) {
    ticks += 125;
    for (const std::uint32_t interface : interfaces) pcapng.enhanced(interface, ticks, h.record(data));
  };
  const auto exchange = [&](std::initializer_list<std::uint32_t> interfaces, std::uint8_t type, std::uint8_t endpoint,
                            std::optional<std::array<std::uint8_t, 8>> setup, const Bytes& answer) {
    UsbmonHeader h;
    h.urb_id = urb += 0x100;
    h.bus = 1;
    h.device = 4;
    h.transfer_type = type;
    h.endpoint = endpoint;
    h.event = 'S';
    h.status = -115;
    h.length = setup ? (*setup)[6] : 8;
    if (setup) {
      h.setup_flag = 0;
      h.setup = *setup;
    }
    put(interfaces, h, {});
    h.event = 'C';
    h.status = 0;
    h.setup_flag = '-';
    put(interfaces, h, answer);
  };
  const Bytes mouse = configuration_of(1, {hid_setting(0, 0, kHidBootMouse, 52, 0x81)});
  exchange({0}, 2, 0x80, std::array<std::uint8_t, 8>{0x80, 0x06, 0, 2, 0, 0, static_cast<std::uint8_t>(mouse.size()), 0},
           mouse);
  exchange({0}, 2, 0x00, std::array<std::uint8_t, 8>{0x21, 0x0B, 0, 0, 0, 0, 0, 0}, {});
  exchange({0, 1}, 1, 0x81, std::nullopt, hex("01 00 05 fb 00 00 00 00"));
  const CaptureSession s = import_ok(pcapng.bytes());
  using Rows = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(rows_on(s, "linux:1:4", 0x81), (Rows{{"HID", "buttons=0x01 x=0 y=5 wheel=-5"}, {"HID", "8 bytes (report 0x01)"}}));
}

// A USBPcap record of the stack on an endpoint a class owns (abort pipe on
// the HID keyboard's endpoint) is no class traffic: it keeps the name of its
// URB function.
TEST(CaptureImportDevices, StackRecordsOnAClassEndpointKeepTheirUrbFunction) {
  PcapBuilder pcap(249);
  std::uint32_t usec = 0;
  const auto put = [&](const UsbpcapHeader& h, const Bytes& data) { pcap.record(1767225600, usec += 125, h.record(data)); };
  const auto get_descriptor = [&](std::uint8_t type, const Bytes& answer) {
    UsbpcapHeader h;
    h.header_length = 28;
    h.irp_id = 0xffff80001f90c000ull + type;
    h.transfer_type = 2;
    h.endpoint = 0x80;
    h.function = 0x000B;
    h.stage = 0;
    put(h, {0x80, 0x06, 0, type, 0, 0, static_cast<std::uint8_t>(answer.size()), 0});
    h.info = 1;
    h.stage = 3;
    put(h, answer);
  };
  get_descriptor(1, device_descriptor(0x0d28, 0x0204));
  get_descriptor(2, composite_configuration());
  UsbpcapHeader abort;
  abort.irp_id = 0xffff800028486a60ull;
  abort.function = 0x0002;  // ABORT_PIPE
  abort.transfer_type = 0xFE;
  abort.endpoint = 0x81;
  put(abort, {});
  abort.info = 1;
  abort.status = static_cast<std::int32_t>(0x80000300u);
  put(abort, {});
  const CaptureSession s = import_ok(pcap.bytes());
  const auto rows = rows_on(s, "windows:1:3", 0x81);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second.rfind("URB_FUNCTION_ABORT_PIPE (0x0002)", 0), 0u) << rows[0].second;
}

}  // namespace
}  // namespace quillon
