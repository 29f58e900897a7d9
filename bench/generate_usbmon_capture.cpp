// Writes a synthetic usbmon capture for the import measurements:
//   generate_usbmon_capture OUTPUT.pcap [EVENTS]   (default 1000000 events)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform-core/process/tool_usage.h"
#include "usbmon_capture_generator.h"

namespace {

constexpr quillon::ToolUsage kUsage{
    "OUTPUT.pcap [EVENTS]",
    "Writes a synthetic usbmon capture of EVENTS URB events (default 1000000; an odd count loses its last\n"
    "event) to OUTPUT.pcap for the import measurements, and prints the file's name, events and size.\n"};

}  // namespace

int main(int argc, char** argv) {
  using quillon::usage_error;
  // Runs before the argument count is checked, so asking for help needs no output name.
  quillon::answer_help(argc, argv, kUsage);
  if (argc < 2) usage_error(argv[0], kUsage, "missing OUTPUT.pcap");
  if (quillon::is_option(argv[1])) usage_error(argv[0], kUsage, quillon::unexpected_argument(argv[1]));
  if (argc > 3) usage_error(argv[0], kUsage, quillon::unexpected_argument(argv[3]));
  std::uint64_t events = 1000000;
  if (argc == 3) {
    const auto number = quillon::whole_number(argv[2]);
    if (!number) usage_error(argv[0], kUsage, std::string("EVENTS is a whole number, not ") + argv[2]);
    // The dereference relies on usage_error not returning when the number did not parse.
    events = *number;
  }
  const auto bytes = quillon::bench::generate_usbmon_capture(events);
  std::FILE* out = std::fopen(argv[1], "wb");
  // The conditions run in order: nothing is written if the open failed, and fclose is checked
  // because buffered bytes may meet a full disk only when they are flushed there.
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  // Integer division rounds down to whole pairs, so a request for 7 events is reported as 6.
  std::printf("%s: %llu events, %zu bytes\n", argv[1], static_cast<unsigned long long>(events / 2 * 2), bytes.size());
  return 0;
}
