#pragma once
// Import of pcap and pcapng files holding USB traffic into a whole capture
// session: read, convert by link type, number, decode, pair and count.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/capture_session.h"
#include "usb-core/bytes/byte_reader.h"
#include "usb-core/convert/capture_record.h"
#include "usb-core/convert/converted_record.h"
#include "usb-core/result.h"

namespace quillon {

// What one import did and the milliseconds spent in each phase, for the
// measuring tool. Convert and decode overlap on several threads: the two
// together are the wall time from the first record to the last registered.
// The statistics are counted beside the pairing when a thread is to spare.
struct ImportProfile {
  std::uint64_t records = 0;  // packet records in the file, of any link type
  double read_ms = 0;        // opening and reading the file
  double parse_ms = 0;       // checking the pcap/pcapng framing and counting records
  double convert_ms = 0;     // link-type headers into URB events, decoders, diagnostics and previews
  double decode_ms = 0;      // numbering into the session in capture order: payloads, devices, ids
  double statistics_ms = 0;  // transfer statistics
  double pair_ms = 0;        // transaction rows
};

// How an import spreads its work. Records are converted and decoded a slice
// at a time on worker threads and registered into the session in capture
// order, so the session is the same for any thread count.
struct ImportOptions {
  unsigned threads = 0;            // 0: one per processor, at most 8; 1: all on the calling thread
  std::size_t slice_records = 0;   // records per slice; 0: the default
};

// One record by its link type (189, 220, 249, 266); nothing for other link
// types and for records too short or malformed for their header. The id is
// provisional.
std::optional<ConvertedRecord> convert_capture_record(const CaptureRecordView& record, std::uint64_t record_index);

// Imports records already read from a file; `source_path` names the file in the
// session's title and metadata.
Result<CaptureSession> import_capture_records(std::vector<CaptureRecord> records,
                                              const std::filesystem::path& source_path,
                                              ImportProfile* profile = nullptr, ImportOptions options = {});

// Imports the whole content of a capture file.
Result<CaptureSession> import_capture(ByteSpan content, const std::filesystem::path& source_path,
                                      ImportProfile* profile = nullptr, ImportOptions options = {});

inline constexpr char kImportOutOfMemory[] = "Not enough memory to import the capture file.";

// Metadata key of the warning an import leaves when the file ended inside a
// record ("file ends inside record 48; 47 records read") or records had a
// time out of range ("record 7 has a time out of range; ..."), both joined
// by "; " when both happened; absent otherwise.
inline constexpr std::string_view kImportWarningKey = "importWarning";

// Reads the file and imports it. Errors are the user-facing texts; only a
// regular file is read, and running out of memory is kImportOutOfMemory.
Result<CaptureSession> import_capture_file(const std::filesystem::path& path, ImportProfile* profile = nullptr,
                                           ImportOptions options = {});

}  // namespace quillon
