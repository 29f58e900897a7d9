// Writes a synthetic usbmon capture for the import measurements:
//   generate_usbmon_capture OUTPUT.pcap [EVENTS]   (default 1000000 events)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "usbmon_capture_generator.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.pcap [EVENTS]\n", argv[0]);
    return 2;
  }
  const std::uint64_t events = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
  const auto bytes = quillon::bench::generate_usbmon_capture(events);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s: %llu events, %zu bytes\n", argv[1], static_cast<unsigned long long>(events / 2 * 2), bytes.size());
  return 0;
}
