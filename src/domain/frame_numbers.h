#pragma once
// The frame numbers the window names packets by, for every text a reader
// sees (the window, the brief and the reports): an internal packet id never
// reaches them. Pure functions over a session's metadata and records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "usb-core/records/text_map.h"

namespace quillon {

// The frame number (counting from 1, as other analysers do) of a packet in
// the capture it came from: a capture file's records are numbered by their
// place in the file ("packet-0" is its first frame), whether or not every
// frame was USB; a live or built-in session's by their place among its
// records, which is how an export writes them. None for an unknown packet.
std::optional<std::uint64_t> capture_frame_number(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records,
                                                  std::string_view packet_id);

// The packet named by its frame number through `pattern` (its "{}" takes the
// number, e.g. "frame {}"); the packet id itself when it has none.
std::string frame_label(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records, std::string_view packet_id,
                        std::string_view pattern = "frame {}");

}  // namespace quillon
