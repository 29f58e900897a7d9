#include "backend/storage/session_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

// A URB record on its way to the file: which payload row goes with it and
// the texts of its rows.
struct PendingRecord {
  std::optional<std::string_view> payload_id;
  std::span<const std::uint8_t> payload;
  TransferRowTexts texts;
};

// The records of a save in runs of kRunRecords. Helper threads make the
// texts of the next runs while the saving thread writes the rows of the
// current one, in session order; at most kRunsAhead runs are made ahead, so
// the memory taken stays the same whatever the session's size. Each run's
// buffers are reused from run to run.
class RecordPipeline {
 public:
  static constexpr std::size_t kRunRecords = 256;
  static constexpr std::size_t kRunsAhead = 16;

  explicit RecordPipeline(const CaptureSession& session)
      : session_(session),
        runs_((session.records.size() + kRunRecords - 1) / kRunRecords),
        slots_(std::min(runs_, kRunsAhead)) {
    const unsigned cores = std::thread::hardware_concurrency();
    // Helpers only pay when there is more than a run or two to make, and
    // three keep ahead of the saving thread.
    const std::size_t helpers = cores > 1 && runs_ > 2 ? std::min<std::size_t>(cores - 1, 3) : 0;
    for (std::size_t i = 0; i < helpers; ++i) {
      try {
        helpers_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers, or none: the saving thread makes what is left
      }
    }
  }
  RecordPipeline(const RecordPipeline&) = delete;
  RecordPipeline& operator=(const RecordPipeline&) = delete;
  ~RecordPipeline() { stop(); }

  // Calls `write(record, pending)` for every record in session order; the
  // first failure ends the run and is returned.
  template <class Write>
  Status run(Write&& write) {
    const std::vector<PreviewedTransfer>& records = session_.records;
    for (std::size_t run = 0; run < runs_; ++run) {
      Slot& slot = slots_[run % slots_.size()];
      if (helpers_.empty()) {
        make(run, slot);
      } else {
        std::unique_lock lock(mutex_);
        made_.wait(lock, [&] { return slot.made == run + 1 || failure_; });
        if (failure_) break;
      }
      const std::size_t first = run * kRunRecords;
      const std::size_t count = std::min(kRunRecords, records.size() - first);
      for (std::size_t i = 0; i < count; ++i) {
        if (Status st = write(records[first + i], slot.records[i]); !st) return st;
      }
      if (!helpers_.empty()) {
        std::lock_guard lock(mutex_);
        written_ = run + 1;
        freed_.notify_all();
      }
    }
    stop();
    if (failure_) std::rethrow_exception(failure_);
    return {};
  }

 private:
  struct Slot {
    std::vector<PendingRecord> records;
    // One more than the number of the run whose texts the slot holds.
    std::size_t made = 0;
  };

  void make(std::size_t run, Slot& slot) {
    const std::vector<PreviewedTransfer>& records = session_.records;
    const std::size_t first = run * kRunRecords;
    const std::size_t count = std::min(kRunRecords, records.size() - first);
    if (slot.records.size() < count) slot.records.resize(count);
    const bool any_payloads = !session_.payloads.empty();
    for (std::size_t i = 0; i < count; ++i) {
      const PreviewedTransfer& record = records[first + i];
      PendingRecord& pending = slot.records[i];
      pending.payload_id.reset();
      pending.payload = {};
      if (record.transfer.dataRef && any_payloads) {
        auto found = session_.payloads.find(record.transfer.id);
        if (found != session_.payloads.end()) {
          pending.payload_id = *record.transfer.dataRef;
          pending.payload = found->second;
        }
      }
      make_transfer_row_texts(record.transfer, pending.payload_id ? &pending.payload : nullptr, pending.texts);
    }
  }

  // A helper thread: takes the next run not yet taken, waits for its slot to
  // be written, and makes it.
  void help() {
    try {
      for (;;) {
        const std::size_t run = next_.fetch_add(1);
        if (run >= runs_) return;
        Slot& slot = slots_[run % slots_.size()];
        {
          std::unique_lock lock(mutex_);
          freed_.wait(lock, [&] { return run < written_ + slots_.size() || stopping_; });
          if (stopping_) return;
        }
        make(run, slot);
        std::lock_guard lock(mutex_);
        slot.made = run + 1;
        made_.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      made_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      freed_.notify_all();
    }
    for (std::thread& helper : helpers_) {
      if (helper.joinable()) helper.join();
    }
    helpers_.clear();
  }

  const CaptureSession& session_;
  const std::size_t runs_;
  std::vector<Slot> slots_;
  std::vector<std::thread> helpers_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable made_, freed_;
  // Guarded by mutex_: runs written so far, the helpers' stop, and the first
  // exception a helper met (thrown again on the saving thread).
  std::size_t written_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

// Starts the write-back of the file's pages that are written already, so
// that the one sync before the rename finds little left to do. Best effort:
// the sync alone makes the file durable.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(int fd) : fd_(fd) {
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
      // No thread to spare: the sync before the rename does it all.
    }
  }
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;
  ~EarlyWriteback() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
      lock.unlock();
      (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
      lock.lock();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// Steps 3 to 6 of a save, on the temporary file (`fd` open on it). Nobody
// else sees that file before the rename and it is deleted on any failure, so
// it is built as one bulk transaction (create_bulk_store): the same rows as
// the step-driven writer, the secondary indexes made once the rows are in.
// The records are streamed from the session, their
// texts made ahead on helper threads; nothing is collected on the way.
Status build_session_file(const std::string& path, int fd, const CaptureSession& session) {
  auto store = create_bulk_store(path, session.records.size());
  if (!store) return make_error(store.error());
  if (Status st = write_session_tables(*store, session); !st) return st;
  {
    EarlyWriteback writeback(fd);
    BulkTransferWriter writer(*store);
    RecordPipeline pipeline(session);
    Status st = pipeline.run([&](const PreviewedTransfer& record, const PendingRecord& pending) {
      return writer.write(record, pending.payload_id, pending.payload, pending.texts);
    });
    if (!st) return st;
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

  if (Status st = build_session_file(temp_path, lock.fd, session); !st) {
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
