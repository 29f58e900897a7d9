#pragma once
// The frame numbers the window names packets by, for every text a reader
// sees (the window, the brief and the reports): an internal packet id never
// reaches them. Pure functions over a session's metadata and records.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "usb-core/records/diagnostic.h"
#include "usb-core/records/text_map.h"

namespace quillon {

// The frame number (counting from 1, as other analysers do) of a packet in
// the capture it came from: a capture file's records are numbered by their
// place in the file ("packet-0" is its first frame), whether or not every
// frame was USB, where the session numbered its ids itself (every id
// "packet-N", N rising); a live or built-in session's, or one whose ids take
// any other form, by their place among its records, which is how an export
// writes them. Distinct records never share a number. None for an unknown
// packet.
// The position of the record with a packet id, as the session's index finds
// it; nothing for none.
using RecordLookup = std::function<std::optional<std::size_t>(std::string_view packet_id)>;

// Without `record_of`, the record is found as find_record_position finds it.
std::optional<std::uint64_t> capture_frame_number(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records,
                                                  std::string_view packet_id, const RecordLookup& record_of = {});

// The packet named by its frame number through `pattern` (its "{}" takes the
// number, e.g. "frame {}"); the packet id itself when it has none.
std::string frame_label(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records, std::string_view packet_id,
                        std::string_view pattern = "frame {}", const RecordLookup& record_of = {});

// The record of each of `ids` (of those `wanted` marks, when given): through
// `record_of` when given; else by number where the ids run in order, and for
// the rest by one pass over the records, so that findings naming many packets
// the session does not hold, or ids of any other form, cost one pass rather
// than one per packet.
std::vector<std::optional<std::size_t>> record_positions_of(ChunkedSpan<PreviewedTransfer> records,
                                                            const std::vector<std::string_view>& ids,
                                                            const std::vector<bool>& wanted = {},
                                                            const RecordLookup& record_of = {});

// The row that holds a packet (its primary, submitted or completing event),
// as the session's index finds it; null for none.
using PacketRowLookup = std::function<const TransactionRow*(std::string_view packet_id)>;

// Where each diagnostic points, as the window's # column numbers it: "Tx #N"
// for the first row holding the first packet it names, else "frame N" for a
// packet no row holds (the completion of a pair across a kernel drop
// included); empty when it names no packet of the session. The
// kernel reuses a URB address for many transfers, so findings that read alike
// are told apart only by this. Without `row_of`, one pass over `rows` finds
// the rows of all of them; at most one pass over `records` finds the packets
// no row holds.
std::vector<std::string> diagnostic_places(std::span<const Diagnostic> diagnostics, const TextMap& metadata,
                                           ChunkedSpan<TransactionRow> rows, ChunkedSpan<PreviewedTransfer> records,
                                           const PacketRowLookup& row_of = {});

}  // namespace quillon
