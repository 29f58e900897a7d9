/*
 * Pins the JSON form of devices and interfaces. One test compares the exact text of a nearly empty
 * device, another sends a fully filled one through a round trip, and a table checks which inputs
 * the reader takes and the message for those it refuses. Integer limits, missing and repeated
 * keys, and the positional array form are all covered by that table.
 */
#include <gtest/gtest.h>

#include "usb-core/records/device_json.h"
#include "usb-core/records/record_samples_test.h"

namespace quillon {
namespace {

// Gives "<ok>" or the error message without its position, so that the table can compare plain
// texts.
std::string device_error(std::string_view text) {
  auto r = read_device_json(text);
  return r.ok() ? std::string("<ok>") : r.error().substr(0, r.error().find(" at line"));
}

// Sets each optional device member, and mixes interfaces that are full, partly filled and almost
// empty.
UsbDeviceSummary full_device() {
  UsbDeviceSummary d;
  d.key = "linux:1:7";
  d.platform = HostPlatform::Linux;
  d.bus = 1;
  d.address = 7;
  d.vid = "0483";
  d.pid = "5740";
  d.manufacturer = "STMicroelectronics";
  d.product = "Virtual COM Port";
  d.serial = "00000000001A";
  d.usbVersion = "2.00";
  d.deviceClass = "Miscellaneous";
  d.speed = "12";
  // The first interface has number 0, which must stay distinct from the unset number of the third.
  // The third starts with an empty className, so the next line gives it a name.
  d.interfaces = {{0, "CDC Control", 2, 2, 1, "cdc_acm"}, {1, "CDC Data", 10, 0, 0, std::nullopt}, {}};
  d.interfaces[2].className = "Unknown";
  return d;
}

TEST(DeviceJson, MinimalDeviceWritesEveryKey) {
  UsbDeviceSummary d;
  d.key = "windows:1:2";
  d.platform = HostPlatform::Windows;
  std::string out;
  write_device_json(out, d);
  // Unset members are written as null rather than left out, and the keys follow the order of the
  // field table.
  EXPECT_EQ(out,
            R"({"key":"windows:1:2","platform":"windows","bus":null,"address":null,"vid":null,"pid":null,)"
            R"("manufacturer":null,"product":null,"serial":null,"usbVersion":null,"deviceClass":null,)"
            R"("speed":null,"interfaces":[]})");
  auto back = read_device_json(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, d);
}

TEST(DeviceJson, FullDeviceRoundTripsAndCompactHasNoWhitespace) {
  const UsbDeviceSummary d = full_device();
  test::expect_round_trip(d, read_device_json);
  const std::string compact = test::compact_text(d);
  std::string outside_strings;
  bool in_string = false;
  // Collects what lies outside string values, since names such as "CDC Control" rightly contain
  // spaces. The flag flips before the append, so a closing quote is kept and an opening one is
  // not, which makes no difference to a search for whitespace.
  for (std::size_t i = 0; i < compact.size(); ++i) {
    if (compact[i] == '"' && (i == 0 || compact[i - 1] != '\\')) in_string = !in_string;
    if (!in_string) outside_strings += compact[i];
  }
  EXPECT_EQ(outside_strings.find_first_of(" \n\t\r"), std::string::npos);
  std::string interface_text;
  write_interface_json(interface_text, d.interfaces[0]);
  EXPECT_EQ(interface_text,
            R"({"number":0,"className":"CDC Control","classCode":2,"subclassCode":2,"protocolCode":1,"driver":"cdc_acm"})");
}

// The integer cases sit on both sides of each limit: 65535 fits bus and 65536 does not, 255 fits
// an interface number and 256 does not, and -1 is refused for both widths. Platform names are
// exact about case, a number is not turned into text for vid, and a second vid is an error even
// when the first was null.
TEST(DeviceJson, ReaderRules) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"key":"k","platform":"linux","interfaces":[]})", "<ok>"},
      {R"({"key":"k","platform":"linux"})", "missing field `interfaces`"},
      {R"({"interfaces":[]})", "missing field `key`"},
      {R"({"key":"k","interfaces":[]})", "missing field `platform`"},
      {R"({"key":"k","platform":"linux","interfaces":[],"vid":null,"vid":"1"})", "duplicate field `vid`"},
      {R"({"key":"k","platform":"Linux","interfaces":[]})",
       "unknown variant `Linux`, expected one of `linux`, `windows`, `macos`, `unknown`"},
      {R"({"key":"k","platform":"linux","interfaces":[],"bus":65535})", "<ok>"},
      {R"({"key":"k","platform":"linux","interfaces":[],"bus":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"key":"k","platform":"linux","interfaces":[],"address":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"key":"k","platform":"linux","interfaces":[{"className":"HID","number":255}]})", "<ok>"},
      {R"({"key":"k","platform":"linux","interfaces":[{"className":"HID","number":256}]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"key":"k","platform":"linux","interfaces":[{"className":"HID","number":-1}]})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"key":"k","platform":"linux","interfaces":[{}]})", "missing field `className`"},
      {R"({"key":"k","platform":"linux","interfaces":[],"vid":1155})",
       "invalid type: integer `1155`, expected a string"},
      {R"({"key":"k","platform":"linux","interfaces":{}})", "invalid type: map, expected a sequence"},
      {R"({"key":"k","platform":"linux","interfaces":[5]})",
       "invalid type: integer `5`, expected struct UsbInterfaceSummary"},
      {R"("linux:1:2")", "invalid type: string \"linux:1:2\", expected struct UsbDeviceSummary"},
      {R"({"key":"k","later":{"x":[1]},"platform":"linux","interfaces":[],"speed":"480"})", "<ok>"},
      {R"(["k","linux",null,null,null,null,null,null,null,null,null,null,[]])", "<ok>"},
      {R"(["k","linux",null,null,null,null,null,null,null,null,null,null])",
       "invalid length 12, expected struct UsbDeviceSummary with 13 elements"},
      {R"({"key":"k","platform":"linux","interfaces":[[1,"HID",3,0,0]]})",
       "invalid length 5, expected struct UsbInterfaceSummary with 6 elements"},
  };
  // In the array form all 13 device elements or 6 interface elements must be there. Optional
  // members can be left out only of the object form; in an array they need a null to hold their
  // place.
  for (const auto& c : cases) EXPECT_EQ(device_error(c.text), c.error) << c.text;

  // A nested value under an unknown key must be skipped whole, so that speed, which follows it, is
  // still read.
  auto later = read_device_json(R"({"key":"k","later":{"x":[1]},"platform":"linux","interfaces":[],"speed":"480"})");
  EXPECT_EQ(later->speed, "480");
  auto interface_only_name = read_interface_json(R"({"className":"HID"})");
  ASSERT_TRUE(interface_only_name.ok());
  // Keys left out of the input become empty optionals, not zeros.
  EXPECT_EQ(*interface_only_name, (UsbInterfaceSummary{std::nullopt, "HID", std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace quillon
