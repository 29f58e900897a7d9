#pragma once
// Saving a capture session as a ".qtrace" file. The whole save is one call;
// its steps are public too, for a caller that drives them itself in this
// order: create_store, write_session_tables, append_transfer per URB record,
// finalize_store.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backend/storage/store.h"
#include "domain/capture_session.h"
#include "usb-core/result.h"

namespace quillon {

// A payload handed to append_transfer: its id (the record's dataRef) and bytes.
struct PayloadRef {
  std::string_view id;
  std::span<const std::uint8_t> bytes;
};

// Builds the file in ".quillon-save-XXXXXX.qtrace" beside the target (the
// directory chain created first, stale temporary files of killed saves
// removed) and renames it over the target once it is finished, with the
// replaced file's mode or 0666 less the umask. On any failure the target is
// untouched and nothing of ours is left beside it; errors name the target.
// An existing target without a write bit is refused, as the exports refuse
// it: "permission denied at path \"<target>\"", and so is one that is not a
// regular file: "<target> is not a regular file". The old file's journal and
// log ("-journal", "-wal", "-shm") go with it. Running out of memory is
// save_out_of_memory_text.
Status save_session_file(const std::string& target, const CaptureSession& session);
// "Not enough memory to save <target>".
std::string save_out_of_memory_text(const std::string& target);
// How a save builds its file. A session of `payload_connection_from` URB
// records or more writes its payload rows on a second connection, beside
// the transfer rows, into a scratch file named and removed like the
// temporary file; the finished file is the same either way.
struct SaveTuning {
  std::size_t payload_connection_from = 65536;
};
Status save_session_file(const std::string& target, const CaptureSession& session, const SaveTuning& tuning);
// The same operation, under the name the fixture mode uses.
Status save_session_file_atomically(const std::string& target, const CaptureSession& session);

// Clears every table, then writes the snapshot's rows one statement at a time.
Status write_session_tables(SessionStore& store, const CaptureSession& session);

// Writes one URB record (and first its payload row, when given) inside the
// open batch, beginning one when none is open and committing every 512th.
Status append_transfer(SessionStore& store, const PreviewedTransfer& record, std::optional<PayloadRef> payload);

// Removes a temporary database file and the companions SQLite may have left
// beside it.
void remove_database_files(const std::string& path);

}  // namespace quillon
