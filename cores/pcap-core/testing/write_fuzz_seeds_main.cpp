// Writes the small seed inputs of the capture-reader fuzz target. Not part of
// the build; run by hand when the seeds should change:
//   g++ -std=c++20 -Icores cores/pcap-core/testing/write_fuzz_seeds_main.cpp -o /tmp/seeds
//   /tmp/seeds cores/pcap-core/fuzz/pcap_reader_fuzz
#include <cstdio>
#include <string>

#include "pcap-core/testing/capture_file_builder.h"

using namespace quillon;
using namespace quillon::testing;

static void write(const std::string& dir, const char* name, const Bytes& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const Bytes data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a};
  write(dir, "classic-le-usec.pcap", PcapBuilder(220).record(1, 2, data).record(3, 4, data).bytes());
  write(dir, "classic-be-nsec.pcap", PcapBuilder(249, ByteOrder::big, true).record(5, 999999999, data).bytes());
  PcapngBuilder two_sections;
  two_sections.section().interface(220, 0, 0x09).enhanced(0, 1700000000123456789ull, data);
  two_sections.block(4, Bytes{0, 0, 0, 0});
  two_sections.section(ByteOrder::big).interface(249, 8).interface(266, 0, 0x8A).simple(10, Bytes(8, 0xaa));
  two_sections.enhanced(1, 2048, data);
  write(dir, "pcapng-two-sections.pcapng", two_sections.bytes());
  PcapngBuilder options;
  options.section().interface(1, 65535, 0x06, {{2, {'e', 't', 'h', '0'}}}).enhanced(0, 1, data);
  write(dir, "pcapng-options.pcapng", options.bytes());
  return 0;
}
