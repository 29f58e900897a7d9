#pragma once
// The single entry point of every export: writes the session in the chosen
// format into an atomic output file, streamed in pieces of a few megabytes
// (the PDF report is laid out whole first), and commits it, so a failed
// export never leaves a partial file. The native session file has its own
// atomic writer.
#include <cstdint>
#include <span>
#include <string>

#include "backend/export/export_kind.h"
#include "domain/capture_session.h"
#include "usb-core/result.h"

namespace quillon {

// Writes `session` to `target` as `kind`. `raw` is written unchanged for
// ExportKind::RawBytes and ignored otherwise. Missing parent directories are
// created first. Errors are the texts the user sees, e.g.
// "Stage export file failed: is a directory".
Status export_session(const std::string& target, ExportKind kind, const CaptureSession& session,
                      std::span<const std::uint8_t> raw = {});
// What an export that ran out of memory says: "Not enough memory to export
// <target> as JSON" (CSV, HTML, ...).
std::string export_out_of_memory_text(const std::string& target, ExportKind kind);

}  // namespace quillon
