#pragma once
// One packet record of a capture file, as the pcap/pcapng reader returns it and
// the link-type converters consume it. It lives beside the converters because
// both the reader and the converters need it and the reader builds on usb-core.
#include <cstdint>
#include <vector>

namespace quillon {

struct CaptureRecord {
  std::vector<std::uint8_t> data;  // captured bytes: link-type header, then transfer data
  std::uint32_t ts_sec = 0;        // whole seconds since 1970-01-01T00:00:00Z
  std::uint32_t ts_usec = 0;       // microseconds within the second (not range-checked for classic pcap)
  std::uint32_t link_type = 0;     // DLT number of the file or of the packet's pcapng interface
};

}  // namespace quillon
