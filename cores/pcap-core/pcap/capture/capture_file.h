#pragma once
// Entry point of the capture-file reader: classic pcap or pcapng, whole file in
// memory, every packet record or one error message.
#include <vector>

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/convert/capture_record.h"
#include "usb-core/result.h"

namespace quillon {

Result<std::vector<CaptureRecord>> read_capture_file(ByteSpan content);

// Reads a pcapng file block by block; the interface table restarts in every section.
Result<std::vector<CaptureRecord>> read_pcapng(ByteSpan content);

}  // namespace quillon
