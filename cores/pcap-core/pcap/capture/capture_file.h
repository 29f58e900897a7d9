#pragma once
// Entry point of the capture-file reader: classic pcap or pcapng, whole file in
// memory, every packet record or one error message.
#include <optional>
#include <string>
#include <vector>

#include "pcap-core/pcap/capture/record_visitor.h"
#include "usb-core/bytes/byte_reader.h"
#include "usb-core/convert/capture_record.h"
#include "usb-core/result.h"

namespace quillon {

// Where a file that ends part-way through a record stops: the records before
// it were whole and have been visited. A recording killed part-way leaves
// such a file; packet analysers read it up to there.
struct CutShort {
  std::uint64_t records_read = 0;  // complete packet records visited
  bool inside_record = true;       // false: the cut block was not a packet record
};

// "file ends inside record 48; 47 records read"
std::string describe_cut_short(const CutShort& cut);

// Where a pcapng file's interfaces counted packets dropped: an interface
// statistics block whose running count went up, after `records_before`
// packet records; `dropped_through` is the file's running count there, over
// its interfaces and sections.
struct CaptureDropPoint {
  std::uint64_t records_before = 0;
  std::uint64_t dropped_through = 0;

  bool operator==(const CaptureDropPoint&) const = default;
};

// The comments (opt_comment) a pcapng file's packets carry, each with its
// packet's index among the packet records the walk visits (from 0), and
// those of its section headers (`section`; `record` is then the number of
// packets before the section). Only blocks that carry options cost anything.
struct CapturePacketComment {
  std::uint64_t record = 0;
  std::string text;
  bool section = false;

  bool operator==(const CapturePacketComment&) const = default;
};

// Walks the whole file, visiting each packet record in file order as a view
// into `content`; nothing is copied. The first malformed structure ends the
// walk with its error, after the records before it have been visited. With
// `cut` given, a file that ends inside a record is no error: the walk stops
// there and says so in `cut` (left empty for a whole file). With `dropped`
// given, it receives the packets the capturing interfaces counted as
// dropped (see walk_pcapng), and `drop_points` where they were counted; a
// classic pcap file counts none. With `comments` given, it receives the
// packets' and the sections' comments; a classic pcap file has none.
Status walk_capture_file(ByteSpan content, CaptureRecordVisitor visit, std::optional<CutShort>* cut = nullptr,
                         std::optional<std::uint64_t>* dropped = nullptr,
                         std::vector<CaptureDropPoint>* drop_points = nullptr, std::vector<CapturePacketComment>* comments = nullptr);

// Checks the first bytes of a file (its first 24 or more; fewer pass) for a
// format the walk reads, with the walk's own error texts, so that a
// reader can refuse a file before reading it whole.
Status check_capture_file_start(ByteSpan head);

// Every record of the file, each owning a copy of its bytes.
Result<std::vector<CaptureRecord>> read_capture_file(ByteSpan content);

// Walks a pcapng file block by block; the interface table restarts in every
// section. `dropped` receives the sum over the interfaces of the last
// isb_ifdrop each one's statistics blocks carry (a running count: the last
// holds the total); it is left empty when no block carries one.
// `drop_points` receives each block that raised that sum, in file order.
Status walk_pcapng(ByteSpan content, CaptureRecordVisitor visit, std::optional<CutShort>* cut = nullptr,
                   std::optional<std::uint64_t>* dropped = nullptr,
                   std::vector<CaptureDropPoint>* drop_points = nullptr, std::vector<CapturePacketComment>* comments = nullptr);
Result<std::vector<CaptureRecord>> read_pcapng(ByteSpan content);

}  // namespace quillon
