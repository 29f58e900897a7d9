#pragma once
// One packet record of a capture file, as the pcap/pcapng reader returns it and
// the link-type converters consume it. It lives beside the converters because
// both the reader and the converters need it and the reader builds on usb-core.
#include <cstdint>
#include <vector>

#include "usb-core/bytes/byte_reader.h"

namespace quillon {

struct CaptureRecord {
  std::vector<std::uint8_t> data;  // captured bytes: link-type header, then transfer data
  std::uint32_t ts_sec = 0;        // whole seconds since 1970-01-01T00:00:00Z
  std::uint32_t ts_usec = 0;       // microseconds within the second (not range-checked for classic pcap)
  std::uint32_t link_type = 0;     // DLT number of the file or of the packet's pcapng interface
  std::uint32_t interface_id = 0;  // the packet's pcapng interface within its section; 0 in a pcap file
};

// The same record borrowed from the file's bytes, as the reader's walk hands
// it out: nothing is copied until a converter keeps the payload.
struct CaptureRecordView {
  ByteSpan data;  // valid as long as the file content it points into
  std::uint32_t ts_sec = 0;
  std::uint32_t ts_usec = 0;
  std::uint32_t link_type = 0;
  std::uint32_t interface_id = 0;
  // The file's time for the record lies beyond what a record carries; the
  // time above is the latest one it can carry instead.
  bool time_out_of_range = false;
};

inline CaptureRecordView view_of(const CaptureRecord& record) {
  return {ByteSpan(record.data), record.ts_sec, record.ts_usec, record.link_type, record.interface_id, false};
}

inline CaptureRecord to_capture_record(const CaptureRecordView& view) {
  return {std::vector<std::uint8_t>(view.data.begin(), view.data.end()), view.ts_sec, view.ts_usec, view.link_type,
          view.interface_id};
}

}  // namespace quillon
