#include "backend/storage/session_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "backend/storage/queries.h"
#include "backend/storage/schema.h"
#include "platform-core/files/temp_file.h"

namespace quillon {

namespace {

void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename has already succeeded
  ::close(fd);
}

template <class Record, class Writer>
Status write_all(SessionStore& store, const std::vector<Record>& records, Writer writer) {
  for (const Record& record : records) {
    if (Status st = writer(store, record); !st) return st;
  }
  return {};
}

// Steps 3 to 6 of a save, on the temporary file. Nobody else sees that file
// before the rename and it is deleted on any failure, so it is built as one
// bulk transaction (create_bulk_store): the same rows as the step-driven
// writer, the secondary indexes made once the rows are in. The records are
// streamed from the session; nothing is collected on the way.
Status build_session_file(const std::string& path, const CaptureSession& session) {
  auto store = create_bulk_store(path);
  if (!store) return make_error(store.error());
  if (Status st = write_session_tables(*store, session); !st) return st;
  RowScratch scratch;
  const bool any_payloads = !session.payloads.empty();
  for (const PreviewedTransfer& record : session.records) {
    std::optional<std::string_view> payload_id;
    std::span<const std::uint8_t> payload;
    if (record.transfer.dataRef && any_payloads) {
      auto found = session.payloads.find(record.transfer.id);
      if (found != session.payloads.end()) {
        payload_id = *record.transfer.dataRef;
        payload = found->second;
      }
    }
    if (Status st = write_transfer_rows(*store, record, payload_id, payload, scratch); !st) return st;
  }
  return finalize_bulk_store(std::move(store.value()));
}

}  // namespace

void remove_database_files(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

Status write_session_tables(SessionStore& store, const CaptureSession& session) {
  if (Status st = store.db.exec(kClearTablesSql); !st) return make_error(map_store_error(st.error()));
  const SessionView& view = session.snapshot;
  if (Status st = write_manifest_row(store, view); !st) return st;
  if (Status st = write_all(store, view.devices, write_device_row); !st) return st;
  if (Status st = write_all(store, view.descriptors, write_descriptor_row); !st) return st;
  if (Status st = write_all(store, view.decodedEvents, write_decoded_event_row); !st) return st;
  if (Status st = write_all(store, view.diagnostics, write_diagnostic_row); !st) return st;
  if (Status st = write_all(store, view.timeline, write_timeline_row); !st) return st;
  if (Status st = write_filters_row(store, view.filters); !st) return st;
  if (Status st = write_all(store, view.annotations, write_annotation_row); !st) return st;
  return write_statistics_row(store, view.statistics);
}

Status append_transfer(SessionStore& store, const PreviewedTransfer& record, std::optional<PayloadRef> payload) {
  if (!store.batch) {
    auto tx = Transaction::begin_immediate(store.db);
    if (!tx) return make_error(map_store_error(tx.error()));
    store.batch.emplace(std::move(tx.value()));
    store.batch_count = 0;
  }
  // The payload row first, so that the transfer row finds its previews.
  if (payload) {
    if (Status st = write_payload_row(store, payload->id, payload->bytes); !st) return st;
  }
  if (Status st = write_transfer_row(store, record); !st) return st;
  store.batch_count += 1;
  if (store.batch_count >= kTransferBatchSize && store.batch) {
    if (Status st = store.batch->commit(); !st) return make_error(map_store_error(st.error()));
    store.batch.reset();
    store.batch_count = 0;
  }
  return {};
}

Status save_session_file(const std::string& target, const CaptureSession& session) {
  const std::string dir = parent_dir_or_dot(target);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // mode 0777 before the umask
  if (ec) return make_error(ec.message());

  remove_stale_temp_files(dir);
  auto temp = create_named_temp_file(dir, kSessionTempPrefix, kSessionTempSuffix, target);
  if (!temp) return make_error(temp.error());
  // The descriptor stays open only for its lock, the mark of a save in
  // progress, and is closed after SQLite's own connection is gone (closing a
  // descriptor drops every POSIX lock the process holds on the file).
  struct LockHolder {
    int fd;
    ~LockHolder() { ::close(fd); }
  } lock{temp->fd};
  const std::string temp_path = temp->path;

  if (Status st = build_session_file(temp_path, session); !st) {
    remove_database_files(temp_path);
    return st;
  }
  // A new file gets 0666 less the umask, a replaced one keeps its mode; best
  // effort, as a file left at 0600 is only more private.
  (void)::fchmod(lock.fd, static_cast<mode_t>(output_file_mode(target)));
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    int err = errno;
    std::string text = wrap_store_error_text(temp_path, errno_text(err));
    remove_database_files(temp_path);
    return make_error(text);
  }
  sync_directory(dir);
  return {};
}

Status save_session_file_atomically(const std::string& target, const CaptureSession& session) {
  return save_session_file(target, session);
}

}  // namespace quillon
