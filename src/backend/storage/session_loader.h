#pragma once
// Opening a ".qtrace" file: read-only, identity checked, every record read
// back in the order it was written, the transaction rows rebuilt and a title
// derived. One malformed row fails the whole load; no partial session is
// returned.
#include <string>
#include <string_view>

#include "domain/capture_session.h"
#include "usb-core/result.h"

namespace quillon {

// Running out of memory while reading is the load's error, kLoadOutOfMemory.
inline constexpr char kLoadOutOfMemory[] = "Not enough memory to open the session file.";

Result<CaptureSession> load_session_file(const std::string& path);
// The same operation, under the name the acceptance run uses.
Result<CaptureSession> load_session_file_roundtrip(const std::string& path);

// The metadata value "title"; else the file name without its extension
// (invalid UTF-8 replaced by U+FFFD); else the session id.
std::string session_title(const TextMap& metadata, const std::string& path, const std::string& session_id);

}  // namespace quillon
