/*
 * Checks that the last two fields of a key decide the result: the space in " linux:1:5" falls in
 * the ignored prefix, while the eleven digits in the last key exceed the nine allowed.
 */
#include "usb-core/records/device_address.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(DeviceAddress, ReadFromTheDeviceKey) {
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"linux:1:5", "1.5"},     {"windows:3:127", "3.127"}, {" linux:1:5", "1.5"},
      {"1:2", "1.2"},           {"linux:1", ""},            {"linux:a:5", ""},
      {"linux:1:", ""},         {"", ""},                   {"linux:1:99999999999", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(device_address_text(c.key), c.text) << c.key;
  EXPECT_EQ(parse_device_address("macos:20:4"), (DeviceAddress{20, 4}));
}

}  // namespace
}  // namespace quillon
