#pragma once
// Entry point of the capture-file reader: classic pcap or pcapng, whole file in
// memory, every packet record or one error message.
#include <vector>

#include "pcap-core/pcap/capture/record_visitor.h"
#include "usb-core/bytes/byte_reader.h"
#include "usb-core/convert/capture_record.h"
#include "usb-core/result.h"

namespace quillon {

// Walks the whole file, visiting each packet record in file order as a view
// into `content`; nothing is copied. The first malformed structure ends the
// walk with its error, after the records before it have been visited.
Status walk_capture_file(ByteSpan content, CaptureRecordVisitor visit);

// Every record of the file, each owning a copy of its bytes.
Result<std::vector<CaptureRecord>> read_capture_file(ByteSpan content);

// Walks a pcapng file block by block; the interface table restarts in every section.
Status walk_pcapng(ByteSpan content, CaptureRecordVisitor visit);
Result<std::vector<CaptureRecord>> read_pcapng(ByteSpan content);

}  // namespace quillon
