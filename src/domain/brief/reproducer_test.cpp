/*
 * Compares the text built by generate_reproducer with literal snippets, then hands Python snippets
 * and display filters to the real python3 and tshark. Rows come from make_row, and the table in
 * body_cases feeds both the literal comparison and the tool tests, so a row added there is checked
 * by all of them. The fixed header lines are compared in full for one request, and body cuts them
 * off for the table. A tool test first asks on_path and skips when its program is absent, then
 * writes into a ScratchDir and judges by the exit status from run_program. No USB device is
 * needed: the Python files are compiled, not run, and the filters are applied to a small capture
 * built in memory.
 */
#include "domain/brief/reproducer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It has to stay at global scope: inside the
// namespaces below it would name a different variable and fail to link. run_program passes it on
// so that a child sees the same environment.
extern char** environ;

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The device key is left at its default, so filters for these rows carry no bus or address term
// unless a test sets the key afterwards. A status of 0 adds no status term, and nullopt stands for
// a row that has no status at all.
TransactionRow make_row(std::uint8_t endpoint, UsbDirection dir, UsbTransferType type,
                        std::optional<UsbSetupPacket> setup = std::nullopt, std::uint64_t requested = 0,
                        std::optional<std::int32_t> status = 0) {
  TransactionRow r;
  r.seq = 1;
  r.endpoint = endpoint;
  r.direction = dir;
  r.transferType = type;
  r.setup = setup;
  r.requestedLength = requested;
  r.status = status;
  return r;
}

// Each byte is its index plus `first`, cut to eight bits, so a missing or misplaced byte shows in
// the expected text: counting(18, 0x10) runs from 0x10 to 0x21. Past 0xff the values wrap to 0.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// The setup fields are in the order bmRequestType, bRequest, wValue, wIndex, wLength. Both lengths
// are 18, but the control snippets print wLength, not the row's requested length. Tests that need
// another status change a copy.
const TransactionRow kGetDescriptor = make_row(0x80, UsbDirection::In, UsbTransferType::Control,
                                               UsbSetupPacket{0x80, 0x06, 0x0100, 0x0000, 18}, 18);

TEST(Reproducer, GetDescriptorInEveryLanguage) {
  // Eighteen bytes to match wLength. The request reads from the device, so of the four outputs
  // only the C snippet shows these bytes, as the initial contents of its buffer.
  const auto payload = counting(18, 0x10);
  EXPECT_EQ(generate_reproducer(kGetDescriptor, payload, nullptr, 0),
            "import usb.core\n\ndev = usb.core.find(idVendor=0x0000, idProduct=0x0000)  # placeholder ids: the capture holds no device descriptor, fill in the device's vendor and product id\nassert dev is not None, "
            "\"USB device not found\"\nresp = dev.ctrl_transfer(0x80, 0x06, 0x0100, 0x0000, 18)\nprint(resp)\n");
  EXPECT_EQ(generate_reproducer(kGetDescriptor, payload, nullptr, 1),
            "// Cargo.toml: nusb = \"0.1\"\n"
            "let info = nusb::list_devices()?.find(|d| d.vendor_id() == 0x0000 && d.product_id() == "
            "0x0000).expect(\"device\");  // placeholder ids: the capture holds no device descriptor, fill in the device's vendor and product id\n"
            "let dev = info.open()?;\n"
            "let iface = dev.claim_interface(0)?;\n"
            "let data = iface.control_in(nusb::transfer::ControlIn {\n"
            "    control_type: nusb::transfer::ControlType::Standard,\n"
            "    recipient: nusb::transfer::Recipient::Device,\n"
            "    request: 0x06, value: 0x0100, index: 0x0000, length: 18,\n"
            "}).await.into_result()?;\n");
  EXPECT_EQ(generate_reproducer(kGetDescriptor, payload, nullptr, 2),
            "// gcc repro.c -lusb-1.0 -o repro\n"
            "libusb_device_handle *h = libusb_open_device_with_vid_pid(NULL, 0x0000, 0x0000);  // placeholder ids: the capture holds no device descriptor, fill in the device's vendor and product id\n"
            "unsigned char buf[18] = { 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, "
            "0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x21 };\n"
            "int rc = libusb_control_transfer(h, 0x80, 0x06, 0x0100, 0x0000, buf, 18, 1000);\n");
  // The request type 0x80 has zero in bits 5 and 6, a standard request, so the code is looked for
  // in one field instead of the list used for class requests.
  EXPECT_EQ(generate_reproducer(kGetDescriptor, payload, nullptr, 3),
            "usb.endpoint_address == 0x80 && usb.bmRequestType == 0x80 && usb.setup.bRequest == 0x06");

  TransactionRow stalled = kGetDescriptor;
  // A negative status turns the request terms into one side of an alternative and the status into
  // the other. The endpoint term stays outside the parentheses and so applies to both sides.
  stalled.status = -32;
  EXPECT_EQ(generate_reproducer(stalled, payload, nullptr, 3),
            "usb.endpoint_address == 0x80 && ((usb.bmRequestType == 0x80 && usb.setup.bRequest == 0x06) || "
            "usb.urb_status == -32)");
}

// Without the device descriptor the ids are never made up: zeros that match
// no device, and a comment at that place saying they are to be filled in.
TEST(Reproducer, DeviceIds) {
  // Only the vendor id is set at first. One missing id is enough to make
  // reproducer_ids_are_placeholders true and to add the note, while the known id is still printed.
  UsbDeviceSummary device;
  device.vid = "0483";
  const std::string header_default = "find(idVendor=0x0000, idProduct=0x0000)";
  const std::string note = "placeholder ids: the capture holds no device descriptor";
  EXPECT_NE(generate_reproducer(kGetDescriptor, {}, nullptr, 0).find(header_default + "  # " + note), std::string::npos);
  EXPECT_NE(generate_reproducer(kGetDescriptor, {}, &device, 0).find("find(idVendor=0x0483, idProduct=0x0000)  # " + note),
            std::string::npos);
  EXPECT_TRUE(reproducer_ids_are_placeholders(nullptr));
  EXPECT_TRUE(reproducer_ids_are_placeholders(&device));
  device.pid = "5740";
  EXPECT_FALSE(reproducer_ids_are_placeholders(&device));
  // The display filter is left out because it holds no vendor or product id.
  for (std::uint8_t language : {0, 1, 2}) {
    EXPECT_EQ(generate_reproducer(kGetDescriptor, {}, &device, language).find("placeholder"), std::string::npos);
  }
  // The line must end straight after the ids. With the note present, two spaces and a comment
  // would stand between the semicolon and the line break.
  EXPECT_NE(generate_reproducer(kGetDescriptor, {}, &device, 2).find("with_vid_pid(NULL, 0x0483, 0x5740);\n"),
            std::string::npos);
  // An id that is not a short hex number never reaches the code.
  device.vid = "0483, idProduct=0x1); import os #";
  // One digit over the limit of four. The vendor text above is also longer than four characters,
  // so id_text turns both down by length and both ids fall back to 0000.
  device.pid = "12345";
  EXPECT_NE(generate_reproducer(kGetDescriptor, {}, &device, 0).find(header_default), std::string::npos);
  device.vid = "";
  EXPECT_NE(generate_reproducer(kGetDescriptor, {}, &device, 1).find("vendor_id() == 0x0000 && d.product_id() == 0x0000"),
            std::string::npos);
  EXPECT_TRUE(reproducer_ids_are_placeholders(&device));
}

// Everything after the language's fixed header lines.
std::string body(const std::string& snippet, std::uint8_t language) {
  // Indexed by language. Python has the import, an empty line, the find call and the assert; Rust
  // has its comment and three let lines; C has its comment and the open call; the filter has no
  // header. A header line added to or removed from a generator has to be counted here too.
  const std::size_t header_lines[] = {4, 4, 2, 0};
  std::size_t pos = 0;
  // Moves to the start of the next line. The snippet must hold at least as many line breaks as the
  // header count: a failed find gives npos, and adding 1 wraps that to 0, the start of the text.
  for (std::size_t i = 0; i < header_lines[language]; ++i) pos = snippet.find('\n', pos) + 1;
  return snippet.substr(pos);
}

// The lines that detach the kernel driver and claim the endpoint's interface.
std::string claim(const std::string& endpoint) {
  // The endpoint is passed as printed, with the direction bit, for example "0x81" for a row given
  // endpoint 0x01 and direction In. Only bulk and interrupt cases use these lines, since the
  // Python generator returns before them for a control transfer.
  return "import usb.util\n"
         "intf = usb.util.find_descriptor(dev.get_active_configuration(),\n"
         "                                custom_match=lambda i: any(e.bEndpointAddress == " + endpoint + " for e in i))\n"
         "assert intf is not None, \"endpoint " + endpoint + " is not in the active configuration\"\n"
         "if dev.is_kernel_driver_active(intf.bInterfaceNumber):\n"
         "    dev.detach_kernel_driver(intf.bInterfaceNumber)\n"
         "usb.util.claim_interface(dev, intf)\n";
}

// The Python, Rust and C texts are what remains after body has removed the header; the filter is
// the complete output. All four are expected for the same row and payload, without device ids.
struct BodyCase {
  const char* name;
  TransactionRow row;
  std::vector<std::uint8_t> payload;
  std::string python, rust, c, filter;
};

// Returns a fresh table on each call. The cases cover both directions, empty and filled payloads,
// and each branch of the generators by transfer type. Their device keys are unset, so the status
// field in a filter is chosen by how the code is formatted: -32 gives usb.urb_status, while
// 0xc0000004 gives usb.usbd_status.
std::vector<BodyCase> body_cases() {
  // Some values differ from the row on purpose. A bulk read of 10 bytes becomes 64 in Python and
  // Rust, while C sizes its buffer by the two captured bytes. An interrupt read of 4 becomes 64 in
  // Python and 8 in Rust, and stays 4 in C. An unknown direction is treated as OUT, so endpoint
  // 0x85 is masked to 0x05. An absent or positive status adds no filter term.
  return {
      {"bulk in, large request",
       make_row(0x81, UsbDirection::In, UsbTransferType::Bulk, std::nullopt, 512),
       {},
       claim("0x81") + "data = dev.read(0x81, 512, timeout=1000)\nprint(bytes(data).hex())\n",
       "let buf = iface.bulk_in(0x81, nusb::transfer::RequestBuffer::new(512)).await.into_result()?;\n",
       "unsigned char buf[512] = { 0 };\nint transferred = 0;\n"
       "int rc = libusb_bulk_transfer(h, 0x81, buf, 512, &transferred, 1000);\n",
       "usb.endpoint_address == 0x81"},
      {"bulk in, small request with data, stalled",
       make_row(0x01, UsbDirection::In, UsbTransferType::Bulk, std::nullopt, 10, -32),
       {0xAB, 0x01},
       claim("0x81") + "data = dev.read(0x81, 64, timeout=1000)\nprint(bytes(data).hex())\n",
       "let buf = iface.bulk_in(0x81, nusb::transfer::RequestBuffer::new(64)).await.into_result()?;\n",
       "unsigned char buf[2] = { 0xab, 0x01 };\nint transferred = 0;\n"
       "int rc = libusb_bulk_transfer(h, 0x81, buf, sizeof(buf), &transferred, 1000);\n",
       "usb.endpoint_address == 0x81 && usb.urb_status == -32"},
      {"bulk out, empty",
       make_row(0x02, UsbDirection::Out, UsbTransferType::Bulk, std::nullopt, 0, std::nullopt),
       {},
       claim("0x02") + "written = dev.write(0x02, b\"\", timeout=1000)\nprint(f\"wrote {written} bytes\")\n",
       "iface.bulk_out(0x02, vec![]).await.into_result()?;\n",
       "unsigned char buf[1] = { 0 };\nint transferred = 0;\n"
       "int rc = libusb_bulk_transfer(h, 0x02, buf, 0, &transferred, 1000);\n",
       "usb.endpoint_address == 0x02"},
      {"interrupt in, Windows stall",
       make_row(0x83, UsbDirection::In, UsbTransferType::Interrupt, std::nullopt, 4,
                static_cast<std::int32_t>(0xC0000004u)),
       {},
       claim("0x83") + "data = dev.read(0x83, 64, timeout=1000)\nprint(bytes(data).hex())\n",
       "let buf = iface.interrupt_in(0x83, nusb::transfer::RequestBuffer::new(8)).await.into_result()?;\n",
       "unsigned char buf[4] = { 0 };\nint transferred = 0;\n"
       "int rc = libusb_interrupt_transfer(h, 0x83, buf, 4, &transferred, 1000);\n",
       "usb.endpoint_address == 0x83 && usb.usbd_status == 0xc0000004"},
      {"interrupt out, unknown direction, positive status",
       make_row(0x85, UsbDirection::Unknown, UsbTransferType::Interrupt, std::nullopt, 3, 7),
       {0x00, 0x7f, 0xff},
       claim("0x05") + "written = dev.write(0x05, b\"\\x00\\x7f\\xff\", timeout=1000)\nprint(f\"wrote {written} bytes\")\n",
       "iface.interrupt_out(0x05, vec![0x00, 0x7f, 0xff]).await.into_result()?;\n",
       "unsigned char buf[3] = { 0x00, 0x7f, 0xff };\nint transferred = 0;\n"
       "int rc = libusb_interrupt_transfer(h, 0x05, buf, sizeof(buf), &transferred, 1000);\n",
       "usb.endpoint_address == 0x05"},
      {"class request to an interface",
       make_row(0x00, UsbDirection::Out, UsbTransferType::Control, UsbSetupPacket{0x21, 0x20, 0x0000, 0x0001, 7}, 7),
       {0x80, 0x25, 0x00, 0x00, 0x00, 0x00, 0x08},
       "resp = dev.ctrl_transfer(0x21, 0x20, 0x0000, 0x0001, b\"\\x80\\x25\\x00\\x00\\x00\\x00\\x08\")\n"
       "print(resp)\n",
       "iface.control_out(nusb::transfer::ControlOut {\n"
       "    control_type: nusb::transfer::ControlType::Class,\n"
       "    recipient: nusb::transfer::Recipient::Interface,\n"
       "    request: 0x20, value: 0x0000, index: 0x0001, data: &[0x80, 0x25, 0x00, 0x00, 0x00, 0x00, 0x08],\n"
       "}).await.into_result()?;\n",
       "unsigned char buf[7] = { 0x80, 0x25, 0x00, 0x00, 0x00, 0x00, 0x08 };\n"
       "int rc = libusb_control_transfer(h, 0x21, 0x20, 0x0000, 0x0001, buf, 7, 1000);\n",
       // A class dissector holds the request code in a field of its own.
       "usb.endpoint_address == 0x00 && usb.bmRequestType == 0x21 && (usb.setup.bRequest == 0x20 || "
       "usbcom.control.request_code == 0x20 || usbhid.setup.bRequest == 0x20 || usbhub.setup.bRequest == 0x20 || "
       "usbms.setup.bRequest == 0x20 || usbvideo.setup.bRequest == 0x20)"},
      {"control out without data",
       make_row(0x00, UsbDirection::Out, UsbTransferType::Control, UsbSetupPacket{0x00, 0x09, 0x0001, 0x0000, 0}, 0),
       {},
       "resp = dev.ctrl_transfer(0x00, 0x09, 0x0001, 0x0000, b\"\")\nprint(resp)\n",
       "iface.control_out(nusb::transfer::ControlOut {\n"
       "    control_type: nusb::transfer::ControlType::Standard,\n"
       "    recipient: nusb::transfer::Recipient::Device,\n"
       "    request: 0x09, value: 0x0001, index: 0x0000, data: &[],\n"
       "}).await.into_result()?;\n",
       "unsigned char buf[1] = { 0 };\n"
       "int rc = libusb_control_transfer(h, 0x00, 0x09, 0x0001, 0x0000, buf, 0, 1000);\n",
       "usb.endpoint_address == 0x00 && usb.bmRequestType == 0x00 && usb.setup.bRequest == 0x09"},
      {"vendor request to an endpoint, device to host",
       make_row(0x00, UsbDirection::In, UsbTransferType::Control, UsbSetupPacket{0xC2, 0x5A, 0xBEEF, 0x0081, 4}, 4,
                -71),
       {1, 2, 3, 4},
       "resp = dev.ctrl_transfer(0xc2, 0x5a, 0xbeef, 0x0081, 4)\nprint(resp)\n",
       "let data = iface.control_in(nusb::transfer::ControlIn {\n"
       "    control_type: nusb::transfer::ControlType::Vendor,\n"
       "    recipient: nusb::transfer::Recipient::Endpoint,\n"
       "    request: 0x5a, value: 0xbeef, index: 0x0081, length: 4,\n"
       "}).await.into_result()?;\n",
       "unsigned char buf[4] = { 0x01, 0x02, 0x03, 0x04 };\n"
       "int rc = libusb_control_transfer(h, 0xc2, 0x5a, 0xbeef, 0x0081, buf, 4, 1000);\n",
       // The submission holds the request, the completion the status.
       "usb.endpoint_address == 0x80 && ((usb.bmRequestType == 0xc2 && usb.setup.bRequest == 0x5a) || "
       "usb.urb_status == -71)"},
  };
}

TEST(Reproducer, RowsInEveryLanguage) {
  for (const BodyCase& c : body_cases()) {
    // Adds the case name to any failure in this pass of the loop, which would otherwise show only
    // the differing texts.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body(generate_reproducer(c.row, c.payload, nullptr, 0), 0), c.python);
    EXPECT_EQ(body(generate_reproducer(c.row, c.payload, nullptr, 1), 1), c.rust);
    EXPECT_EQ(body(generate_reproducer(c.row, c.payload, nullptr, 2), 2), c.c);
    // Compared whole, without body, because a filter has no header lines.
    EXPECT_EQ(generate_reproducer(c.row, c.payload, nullptr, 3), c.filter);
  }
}

// The filter matches the row's device alone, with the status field and
// form of the capture's platform.
TEST(Reproducer, DisplayFilterNamesTheDevice) {
  struct Case {
    const char* device_key;
    std::int32_t status;
    const char* filter;
  };
  // The text before the first colon picks the field names. A macOS key gives no bus term, so the
  // 20 in "macos:20:3" does not appear. "lab-device" has no colon, so no device term is written
  // and -32 is taken as an errno. The second Linux case has status 0 and therefore no status term.
  const Case cases[] = {
      {"linux:1:7", -62, "usb.bus_id == 1 && usb.device_address == 7 && usb.endpoint_address == 0x81 && usb.urb_status == -62"},
      {"windows:2:5", static_cast<std::int32_t>(0xC0010000u),
       "usb.bus_id == 2 && usb.device_address == 5 && usb.endpoint_address == 0x81 && usb.usbd_status == 0xc0010000"},
      {"macos:20:3", static_cast<std::int32_t>(0xE0005000u),
       "usb.darwin.device_address == 3 && usb.darwin.endpoint_address == 0x81 && usb.darwin.io_status == 0xe0005000"},
      {"linux:1:7", 0, "usb.bus_id == 1 && usb.device_address == 7 && usb.endpoint_address == 0x81"},
      {"lab-device", -32, "usb.endpoint_address == 0x81 && usb.urb_status == -32"},
  };
  for (const Case& c : cases) {
    TransactionRow row = make_row(0x81, UsbDirection::In, UsbTransferType::Bulk, std::nullopt, 64, c.status);
    // Set after make_row, which has no parameter for the key.
    row.deviceKey = c.device_key;
    EXPECT_EQ(generate_reproducer(row, {}, nullptr, 3), c.filter) << c.device_key;
  }
}

TEST(Reproducer, RecipientAndControlTypeBits) {
  struct Case {
    std::uint8_t request_type;
    const char* type;
    const char* recipient;
  };
  // Bits 5 and 6 give the type and the low five bits the recipient: 0x42 is type 2 and recipient
  // 2, so Vendor and Endpoint. The last two entries check the fallbacks: 0x64 has type 3 and
  // recipient 4, and 0x1F has recipient 31, values without a name of their own, which become
  // Standard and Device.
  const Case cases[] = {
      {0x00, "Standard", "Device"}, {0x21, "Class", "Interface"}, {0x42, "Vendor", "Endpoint"},
      {0x23, "Class", "Other"},     {0x64, "Standard", "Device"}, {0x1F, "Standard", "Device"},
  };
  for (const Case& c : cases) {
    TransactionRow row = make_row(0, UsbDirection::Out, UsbTransferType::Control,
                                  UsbSetupPacket{c.request_type, 1, 0, 0, 0});
    const std::string rust = generate_reproducer(row, {}, nullptr, 1);
    // The comma and line break after the name make the match cover the whole name. The request
    // type is streamed as int because a std::uint8_t would be printed as a character.
    EXPECT_NE(rust.find(std::string("ControlType::") + c.type + ",\n"), std::string::npos) << int(c.request_type);
    EXPECT_NE(rust.find(std::string("Recipient::") + c.recipient + ",\n"), std::string::npos) << int(c.request_type);
  }
}

TEST(Reproducer, OnlyTheFirst64PayloadBytesAreUsed) {
  const TransactionRow row = make_row(0x02, UsbDirection::Out, UsbTransferType::Bulk, std::nullopt, 100);
  // Each byte's value equals its position, so the last byte kept, number 63, is 0x3f and the first
  // one dropped is 0x40.
  const auto payload = counting(100);
  const std::string last_kept = "0x3f";  // byte 63
  const std::string first_dropped = "0x40";
  // The closing quote directly after the escape shows that byte 63 ends the literal, not merely
  // that it occurs in it.
  EXPECT_NE(generate_reproducer(row, payload, nullptr, 0).find("\\x3f\","), std::string::npos);
  EXPECT_EQ(generate_reproducer(row, payload, nullptr, 0).find("\\x40"), std::string::npos);
  for (std::uint8_t language : {1, 2}) {
    const std::string text = generate_reproducer(row, payload, nullptr, language);
    EXPECT_NE(text.find(last_kept), std::string::npos);
    EXPECT_EQ(text.find(first_dropped), std::string::npos);
  }
  // The C buffer takes its size from the shortened payload, not from the requested 100 bytes, so
  // size and initialiser agree.
  EXPECT_NE(generate_reproducer(row, payload, nullptr, 2).find("unsigned char buf[64]"), std::string::npos);
}

TEST(Reproducer, LanguageNamesAndOutOfRangeIndex) {
  EXPECT_EQ(snippet_language_name(0), "Python (pyusb)");
  EXPECT_EQ(snippet_language_name(1), "Rust (nusb)");
  EXPECT_EQ(snippet_language_name(2), "C (libusb)");
  EXPECT_EQ(snippet_language_name(3), "Wireshark Filter");
  EXPECT_EQ(snippet_fence_tag(0), "python");
  EXPECT_EQ(snippet_fence_tag(1), "rust");
  EXPECT_EQ(snippet_fence_tag(2), "c");
  EXPECT_EQ(snippet_fence_tag(3), "text");
  // language_of limits a larger index to the last entry, so 9 here and 200 below both act as index
  // 3.
  EXPECT_EQ(snippet_language_name(9), "Wireshark Filter");
  EXPECT_EQ(generate_reproducer(kGetDescriptor, {}, nullptr, 200), generate_reproducer(kGetDescriptor, {}, nullptr, 3));
}

TEST(Reproducer, HexCompact) {
  EXPECT_EQ(format_hex_compact({}), "");
  // Covers a leading zero digit, upper case input that comes out in lower case, and a zero byte in
  // the middle, which must not end the text.
  const std::vector<std::uint8_t> bytes{0x01, 0xAB, 0x00, 0xFF};
  EXPECT_EQ(format_hex_compact(bytes), "\\x01\\xab\\x00\\xff");
}

// --- Checks against the real tools -------------------------------------------

// Runs a program found on PATH with the given arguments, its output discarded;
// returns its exit status, or -1 when it could not be started.
int run_program(const std::vector<std::string>& args) {
  // The pointers refer to the strings in `args`, which therefore have to live until the spawn call
  // returns. The const_cast only fits the parameter type; the strings are not modified. `args`
  // must hold at least the program name.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // The argument array has to end with a null pointer, as that is how its length is found.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The redirection takes place in the child, so the test's own output is not touched.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // No shell is involved, so the &&, || and parentheses of a filter reach tshark as one argument
  // without quoting. The call returns an error number directly instead of setting errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // Done before the result is checked, so that a failed start releases the actions as well.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A child ended by a signal has no exit status and also gives -1, so callers that expect 0 see a
  // failure.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  std::size_t start = 0;
  // The comparison includes the end position so that an empty last entry is still tried. For
  // "/bin:/usr/bin", 13 characters long, the entries start at 0 and 5; then start becomes 14 and
  // the loop ends.
  while (start <= dirs.size()) {
    // For the last entry find returns npos, which min brings down to the length of the string.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Owns one temporary directory for the length of a test and deletes it with its contents on every
// way out, including an early return or a failed ASSERT. The path is empty when creation failed,
// so a test checks that before it writes.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the unique name over the six X characters in place, so it needs a modifiable
    // string, and the result is read back from the same string.
    std::string templ = (fs::temp_directory_path() / "quillon-reproducer-XXXXXX").string();
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~ScratchDir() {
    // The error_code form of remove_all reports a failed removal without an exception, which must
    // not leave a destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, const std::string& bytes) {
  // Binary mode and an explicit length keep zero bytes and line breaks as they are, which the
  // capture file needs. The stream closes on return, so the file is complete before a tool opens
  // it.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ReproducerTools, PythonSnippetsCompile) {
  if (!on_path("python3")) GTEST_SKIP() << "python3 not installed";
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The first part of each pair becomes the file name, so the names have to differ or one snippet
  // would overwrite another.
  std::vector<std::pair<std::string, std::string>> snippets{
      {"get_descriptor", generate_reproducer(kGetDescriptor, counting(18), nullptr, 0)}};
  int n = 0;
  for (const BodyCase& c : body_cases()) {
    // Uses 100 counted bytes in place of the case's own payload. The 64 that are kept include a
    // line break (0x0a) and both quote characters (0x22 and 0x27), which would break the Python
    // literal if they were not written as escapes.
    snippets.emplace_back("case" + std::to_string(n++), generate_reproducer(c.row, counting(100), nullptr, 0));
  }
  // One interpreter run for all files keeps the test quick; a failure is
  // narrowed down file by file.
  std::vector<std::string> command{"python3", "-m", "py_compile"};
  for (const auto& [name, text] : snippets) {
    const fs::path file = dir.path() / (name + ".py");
    write_file(file, text);
    command.push_back(file.string());
  }
  // py_compile only parses and compiles, so pyusb need not be installed. It exits with a nonzero
  // status when one of the files does not compile.
  if (run_program(command) == 0) return;
  for (const auto& [name, text] : snippets) {
    EXPECT_EQ(run_program({"python3", "-m", "py_compile", (dir.path() / (name + ".py")).string()}), 0) << text;
  }
  // Keeps the test failing even when every file compiles on its own in the second round.
  ADD_FAILURE() << "py_compile failed";
}

// A minimal pcapng file: section header, one usbmon (link type 220)
// interface and one packet holding a GET_DESCRIPTOR submission header.
std::string tiny_usbmon_pcapng() {
  std::string out;
  // These helpers append numbers in the host's byte order. The reader learns that order from the
  // 0x1A2B3C4D value in the section header, so the file is valid on either kind of host.
  const auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  const auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  const auto u64 = [&](std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); };

  // A block gives its total length after its type and again at its end, so both values must change
  // together. Here the fields add up to 4+4+4+2+2+8+4 = 28 bytes; the interface block below comes
  // to 20.
  u32(0x0A0D0D0A); u32(28); u32(0x1A2B3C4D); u16(1); u16(0); u64(~0ull); u32(28);  // section header
  u32(1); u32(20); u16(220); u16(0); u32(65535); u32(20);                           // interface
  // usbmon event header (64 bytes, host byte order) for a control submission.
  std::string event;
  // The event is collected in a string of its own because its size has to be known before the
  // packet block's header is written.
  const auto put = [&](const void* p, std::size_t n) { event.append(static_cast<const char*>(p), n); };
  const std::uint64_t urb = 0xffff8a0012345600ull;
  const std::uint8_t head[] = {'S', 2, 0x80, 3};  // type, control, endpoint 0x80, device 3
  const std::uint16_t bus = 1;
  const std::uint8_t flags[] = {0, '<'};  // setup present, no data
  const std::int64_t sec = 1767225600;
  const std::int32_t usec = 0, status = -115;
  const std::uint32_t length = 18, captured = 0;
  // USB sends the 16-bit setup fields low byte first, so 0x00, 0x01 is wValue 0x0100 and 0x12,
  // 0x00 is wLength 18. This is the same request as kGetDescriptor.
  const std::uint8_t setup[] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  const std::int32_t interval = 0, start_frame = 0;
  const std::uint32_t xfer_flags = 0x200, ndesc = 0;
  // Fields are written one at a time, in header order, so no struct padding can get in. The first
  // line of calls adds 32 bytes, the second 24 and the last 8, which makes the 64 of the event
  // header.
  put(&urb, 8); put(head, 4); put(&bus, 2); put(flags, 2); put(&sec, 8); put(&usec, 4); put(&status, 4);
  put(&length, 4); put(&captured, 4); put(setup, 8); put(&interval, 4); put(&start_frame, 4);
  put(&xfer_flags, 4); put(&ndesc, 4);
  // The 32 bytes are the eight 4-byte fields around the event, including the repeated length at
  // the end. With a 64-byte event the block is 96 bytes. Packet data must be padded to a multiple
  // of four, which 64 already is.
  const auto block_len = static_cast<std::uint32_t>(32 + event.size());
  u32(6); u32(block_len); u32(0); u32(0); u32(0);  // enhanced packet, interface 0, time 0
  u32(static_cast<std::uint32_t>(event.size())); u32(static_cast<std::uint32_t>(event.size()));
  out += event;
  u32(block_len);
  return out;
}

TEST(ReproducerTools, DisplayFiltersAreAcceptedByTheAnalyser) {
  if (!on_path("tshark")) GTEST_SKIP() << "tshark not installed";
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path capture = dir.path() / "one.pcapng";
  write_file(capture, tiny_usbmon_pcapng());
  // Proves that the capture can be read without a filter, so that a later nonzero status points to
  // the filter.
  ASSERT_EQ(run_program({"tshark", "-n", "-r", capture.string()}), 0) << "the sample capture must be readable";
  // A filter the analyser rejects must fail, or the check below proves nothing.
  ASSERT_NE(run_program({"tshark", "-n", "-r", capture.string(), "-Y", "usb.no_such_field == 1"}), 0);

  TransactionRow stalled = kGetDescriptor;
  stalled.status = -32;
  std::vector<std::string> filters{generate_reproducer(kGetDescriptor, {}, nullptr, 3),
                                   generate_reproducer(stalled, {}, nullptr, 3)};
  for (const BodyCase& c : body_cases()) filters.push_back(generate_reproducer(c.row, c.payload, nullptr, 3));
  // One key for each platform form, because each has its own field names. Whether the packet
  // matches does not matter: tshark also exits with 0 when a valid filter selects nothing.
  for (const char* key : {"linux:1:3", "windows:1:3", "macos:20:3"}) {
    TransactionRow row = stalled;
    row.deviceKey = key;
    // Both values are negative, so each filter gets its status term: an errno for Linux and a
    // hexadecimal code for the other two.
    row.status = key[0] == 'l' ? -62 : static_cast<std::int32_t>(0xC0010000u);
    filters.push_back(generate_reproducer(row, {}, nullptr, 3));
  }
  // The alternatives of one filter compile only when every one of them does.
  std::string all;
  // The parentheses keep each filter whole when they are joined, giving "(first) || (second)", and
  // one tshark run can then check them all.
  for (const std::string& filter : filters) all += (all.empty() ? "(" : " || (") + filter + ")";
  if (run_program({"tshark", "-n", "-r", capture.string(), "-Y", all}) == 0) return;
  for (const std::string& filter : filters) {
    // Reached only when the joined filter failed. Running the filters one at a time shows which of
    // them is rejected.
    EXPECT_EQ(run_program({"tshark", "-n", "-r", capture.string(), "-Y", filter}), 0) << filter;
  }
  ADD_FAILURE() << all;
}

}  // namespace
}  // namespace quillon
