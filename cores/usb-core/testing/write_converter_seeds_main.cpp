// Writes the small seed inputs of the link-type converter fuzz target. Not part
// of the build; run by hand when the seeds should change:
//   g++ -std=c++20 -Icores cores/usb-core/testing/write_converter_seeds_main.cpp -o /tmp/seeds
//   /tmp/seeds cores/usb-core/convert/fuzz/converters_fuzz
#include <cstdio>
#include <string>
#include <vector>

#include "usb-core/testing/link_header_builder.h"

using namespace quillon::testing;

// fopen creates files but no directories, so `dir` must exist beforehand; "wb" replaces a seed of
// the same name.
static void write(const std::string& dir, const char* name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const std::vector<std::uint8_t> data{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x09, 0x12};

  UsbmonHeader control;
  control.transfer_type = 2;
  control.endpoint = 0x80;
  control.setup_flag = 0;
  control.setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  // With no data appended the captured length defaults to 0, and the record is the 64-byte header
  // alone.
  write(dir, "usbmon-control-submit", control.record());
  UsbmonHeader iso;
  iso.event = 'C';
  iso.transfer_type = 0;
  iso.iso_descriptors = 1;
  // Sixteen zero bytes take the place of the single descriptor ahead of the payload; record()
  // counts both, so the captured length defaults to 26.
  std::vector<std::uint8_t> iso_data(16, 0);
  iso_data.insert(iso_data.end(), data.begin(), data.end());
  write(dir, "usbmon-iso-callback", iso.record(iso_data));
  // Passing false drops the last four header fields, so the data starts at byte 48 instead of 64.
  write(dir, "usbmon-legacy-callback", UsbmonHeader{}.record(data, false));

  UsbpcapHeader setup;
  // At 28 record() also writes the stage byte, which the default of 27 leaves out.
  setup.header_length = 28;
  setup.transfer_type = 2;
  std::vector<std::uint8_t> setup_data{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  write(dir, "usbpcap-control-setup", setup.record(setup_data));
  UsbpcapHeader interrupt;
  interrupt.info = 1;
  write(dir, "usbpcap-interrupt", interrupt.record(data));

  DarwinHeader darwin;
  darwin.io_length = 18;
  // The fields fill 32 bytes; record() pads with zeros to 40 before appending the eight data
  // bytes.
  write(dir, "darwin-control-submit", darwin.record(setup_data));
  return 0;
}
