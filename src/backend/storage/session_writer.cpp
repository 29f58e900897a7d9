#include "backend/storage/session_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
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
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/storage/queries.h"
#include "backend/storage/schema.h"
#include "domain/verdict/session_verdicts.h"
#include "platform-core/files/atomic_output.h"
#include "platform-core/files/temp_file.h"
#include "usb-core/memory/thread_room.h"

namespace quillon {

namespace {

void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename has already succeeded
  ::close(fd);
}

template <class List, class Writer>
Status write_all(SessionStore& store, const List& records, Writer writer) {
  for (const auto& record : records) {
    if (Status st = writer(store, record); !st) return st;
  }
  return {};
}

// A URB record on its way to the file: which payload row goes with it and
// the texts of its rows.
struct PendingRecord {
  OptionalCompactId payload_id;
  std::span<const std::uint8_t> payload;
  TransferRowTexts texts;
};

// The records of a save in runs of kRunRecords. Helper threads make the
// texts of the next runs while the saving thread writes the rows of the
// current one, in session order; at most kRunsAhead runs are made ahead, so
// the memory taken stays the same whatever the session's size. Each run's
// buffers are reused from run to run. A second writer, on a thread of its
// own, can take every record too (the payload rows of a large save); a run's
// buffers are reused once both writers are past it.
class RecordPipeline {
 public:
  static constexpr std::size_t kRunRecords = 1024;
  static constexpr std::size_t kRunsAhead = 8;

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
        require_room_for_threads(static_cast<unsigned>(helpers_.size()) + 1);
        helpers_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers, or none: the saving thread makes what is left
      }
    }
  }
  RecordPipeline(const RecordPipeline&) = delete;
  RecordPipeline& operator=(const RecordPipeline&) = delete;
  ~RecordPipeline() { stop(); }

  // Calls `write(index, record, pending)` for every record in session
  // order; the first failure ends the run and is returned.
  template <class Write>
  Status run(Write&& write) {
    consume(0, write);
    return finish();
  }

  // The same with `second(index, record, pending)` called for every record
  // too, on a thread of its own (on this one, after `write`, when helpers or
  // that thread cannot be had). The first failure of either ends both.
  template <class Write, class Second>
  Status run(Write&& write, Second&& second) {
    std::thread other;
    if (!helpers_.empty()) {
      set_writers(2);
      try {
        require_room_for_threads();
        other = std::thread([&] { consume(1, second); });
      } catch (const std::system_error&) {
        set_writers(1);
      }
    }
    if (other.joinable()) {
      consume(0, write);
      other.join();
    } else {
      consume(0, [&](std::size_t index, const PreviewedTransfer& record, const PendingRecord& pending) {
        if (Status st = write(index, record, pending); !st) return st;
        return second(index, record, pending);
      });
    }
    return finish();
  }

 private:
  struct Slot {
    std::vector<PendingRecord> records;
    // One more than the number of the run whose texts the slot holds.
    std::size_t made = 0;
  };

  template <class Write>
  void consume(std::size_t writer, Write&& write) {
    const ChunkedList<PreviewedTransfer>& records = session_.records;
    for (std::size_t run = 0; run < runs_; ++run) {
      Slot& slot = slots_[run % slots_.size()];
      if (helpers_.empty()) {
        make(run, slot);
      } else {
        std::unique_lock lock(mutex_);
        made_.wait(lock, [&] { return slot.made == run + 1 || ended_; });
        if (ended_) return;
      }
      const std::size_t first = run * kRunRecords;
      const std::size_t count = std::min(kRunRecords, records.size() - first);
      for (std::size_t i = 0; i < count; ++i) {
        if (Status st = write(first + i, records[first + i], slot.records[i]); !st) {
          end(std::move(st));
          return;
        }
      }
      if (!helpers_.empty()) {
        std::lock_guard lock(mutex_);
        written_[writer] = run + 1;
        freed_.notify_all();
      }
    }
  }

  // Called before any run is written; the helpers read it under the lock.
  void set_writers(std::size_t writers) {
    std::lock_guard lock(mutex_);
    writers_ = writers;
    freed_.notify_all();
  }

  // Stops the helpers; the first failure, if any.
  Status finish() {
    stop();
    if (failure_) std::rethrow_exception(failure_);
    return status_;
  }

  // The runs every writer is past (the lock held).
  std::size_t written() const { return writers_ == 2 ? std::min(written_[0], written_[1]) : written_[0]; }

  void make(std::size_t run, Slot& slot) {
    const ChunkedList<PreviewedTransfer>& records = session_.records;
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
        if (const PayloadBytes* found = session_.payloads.get(record.transfer.id)) {
          pending.payload_id = *record.transfer.dataRef;
          pending.payload = *found;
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
          freed_.wait(lock, [&] { return run < written() + slots_.size() || ended_; });
          if (ended_) return;
        }
        make(run, slot);
        std::lock_guard lock(mutex_);
        slot.made = run + 1;
        made_.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      ended_ = true;
      made_.notify_all();
      freed_.notify_all();
    }
  }

  // A writer's failure: kept when it is the first, and every thread told to
  // stop.
  void end(Status st) {
    std::lock_guard lock(mutex_);
    if (status_ && !failure_) status_ = std::move(st);
    ended_ = true;
    made_.notify_all();
    freed_.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      freed_.notify_all();
      made_.notify_all();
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
  // Guarded by mutex_: how many writers take the records and the runs each
  // is past, whether every thread is to stop, the first failure of a
  // writer, and the first exception a helper met (thrown again on the
  // saving thread).
  std::size_t writers_ = 1;
  std::size_t written_[2] = {0, 0};
  bool ended_ = false;
  Status status_{};
  std::exception_ptr failure_;
};

// The previews of a transfer row whose dataRef names a payload row it did
// not bring itself: those of the last record before it that wrote a payload
// row under that id, as the payloads table held them when the row went in.
// Such records are rare; the index of payload rows is built on the first.
class EarlierPayloadPreviews {
 public:
  explicit EarlierPayloadPreviews(const CaptureSession& session) : session_(session) {}

  RowPreviews before(std::size_t index, const CompactId& data_ref) {
    if (!built_) build();
    auto found = writers_.find(data_ref);
    if (found == writers_.end()) return {};
    const std::vector<std::size_t>& writers = found->second;
    auto after = std::lower_bound(writers.begin(), writers.end(), index);
    if (after == writers.begin()) return {};
    const PreviewedTransfer& writer = session_.records[*(after - 1)];
    payload_ = *session_.payloads.get(writer.transfer.id);
    make_payload_preview_texts(payload_, texts_);
    return payload_row_previews(payload_, texts_);
  }

 private:
  void build() {
    built_ = true;
    if (session_.payloads.empty()) return;
    for (std::size_t i = 0; i < session_.records.size(); ++i) {
      const UsbTransfer& t = session_.records[i].transfer;
      if (t.dataRef && session_.payloads.get(t.id)) writers_[*t.dataRef].push_back(i);
    }
  }

  const CaptureSession& session_;
  bool built_ = false;
  // Payload id → the records that wrote a row under it, in session order.
  std::unordered_map<CompactId, std::vector<std::size_t>> writers_;
  std::span<const std::uint8_t> payload_;
  TransferRowTexts texts_;
};

// Starts the write-back of the file's pages that are written already, so
// that the one sync before the rename finds little left to do. Best effort:
// the sync alone makes the file durable.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(int fd) : fd_(fd) {
    try {
      require_room_for_threads();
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

// A temporary database file of a save, named and locked by
// create_named_temp_file (the lock marks a save in progress, so that only a
// killed save's files are removed by a later one). Removed with SQLite's
// companions when dropped, unless kept once renamed over the target. The
// descriptor stays open only for its lock and is closed after SQLite's own
// connections to the file are gone (closing a descriptor drops every POSIX
// lock the process holds on the file): declare it before them.
class SaveTempFile {
 public:
  static Result<SaveTempFile> create(const std::string& dir, const std::string& shown_path) {
    auto temp = create_named_temp_file(dir, kSessionTempPrefix, kSessionTempSuffix, shown_path);
    if (!temp) return make_error(temp.error());
    return SaveTempFile(temp->path, temp->fd);
  }
  SaveTempFile(SaveTempFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), kept_(other.kept_) {}
  SaveTempFile(const SaveTempFile&) = delete;
  SaveTempFile& operator=(const SaveTempFile&) = delete;
  SaveTempFile& operator=(SaveTempFile&&) = delete;
  ~SaveTempFile() {
    if (fd_ < 0) return;
    if (!kept_) remove_database_files(path_);
    ::close(fd_);
  }

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // The file has become the target: it stays.
  void keep() { kept_ = true; }

 private:
  SaveTempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_;
  bool kept_ = false;
};

// Writes every URB record on the store's own connection.
Status write_records(SessionStore& store, const CaptureSession& session) {
  BulkTransferWriter writer(store);
  RecordPipeline pipeline(session);
  return pipeline.run([&](std::size_t, const PreviewedTransfer& record, const PendingRecord& pending) {
    CompactId::Buffer buffer;
    return writer.write(record, view_of(pending.payload_id, buffer), pending.payload, pending.texts);
  });
}

// Writes the transfer rows on the store's connection and, at the same time,
// the payload rows on a second one into `scratch`, then copies those in.
Status write_records_beside(SessionStore& store, const CaptureSession& session, const SaveTempFile& scratch) {
  {
    auto payloads = create_payload_store(scratch.path(), session.records.size());
    if (!payloads) return make_error(payloads.error());
    BulkTransferWriter transfers(store);
    BulkTransferWriter payload_rows(*payloads);
    EarlierPayloadPreviews earlier(session);
    RecordPipeline pipeline(session);
    Status st = pipeline.run(
        [&](std::size_t index, const PreviewedTransfer& record, const PendingRecord& pending) {
          RowPreviews previews;
          if (pending.payload_id) {
            previews = payload_row_previews(pending.payload, pending.texts);
          } else if (record.transfer.dataRef) {
            previews = earlier.before(index, *record.transfer.dataRef);
          }
          return transfers.write_transfer(record, pending.texts.json, previews);
        },
        [&](std::size_t, const PreviewedTransfer&, const PendingRecord& pending) -> Status {
          if (!pending.payload_id) return {};
          CompactId::Buffer buffer;
          return payload_rows.write_payload(pending.payload_id->view(buffer), pending.payload, pending.texts);
        });
    if (!st) return st;
    if (Status closed = close_payload_store(std::move(payloads.value())); !closed) return closed;
  }
  return copy_payload_rows(store, scratch.path());
}

// Whether the file at `path` has grown to the process's file-size limit:
// the engine reports the refused write as a plain I/O error, and the errno
// it keeps may be a later call's. Within the largest page of the limit
// counts, since a page is written whole or not at all.
bool reached_file_size_limit(const std::string& path) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  constexpr std::uint64_t kLargestPage = 65536;
  return static_cast<std::uint64_t>(st.st_size) + kLargestPage >= limit.rlim_cur;
}

// In session order, after every payload row.
Status write_usbmon_iso_rows(SessionStore& store, const CaptureSession& session) {
  if (session.usbmonIso.empty()) return {};
  for (const PreviewedTransfer& record : session.records) {
    const std::vector<std::uint8_t>* found = session.usbmonIso.get(record.transfer.id);
    if (found == nullptr) continue;
    if (Status st = write_usbmon_iso_row(store, IdText(record.transfer.id), *found); !st) return st;
  }
  return {};
}

// One row for all records, when any record has an interface or usbmon
// header fields to keep.
Status write_usbmon_header_row(SessionStore& store, const CaptureSession& session) {
  const bool any = std::any_of(session.records.begin(), session.records.end(),
                               [](const PreviewedTransfer& r) { return r.usbmonHeader != UsbmonHeaderFields{}; });
  if (!any) return {};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(session.records.size() * kUsbmonHeaderRowStride);
  for (const PreviewedTransfer& record : session.records) {
    const UsbmonHeaderFields& h = record.usbmonHeader;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(h.transferFlags >> (8 * i)));
    bytes.push_back(static_cast<std::uint8_t>(h.interval));
    bytes.push_back(static_cast<std::uint8_t>(h.interval >> 8));
    bytes.push_back(h.dataFlag);
    bytes.push_back(h.source);
  }
  return write_usbmon_header_row(store, bytes);
}

// Steps 3 to 6 of a save, on the temporary file `temp`. Nobody
// else sees that file before the rename and it is deleted on any failure, so
// it is built as one bulk transaction (create_bulk_store): the same rows as
// the step-driven writer, the secondary indexes made once the rows are in.
// The records are streamed from the session, their texts made ahead on
// helper threads; nothing is collected on the way. A large session's payload
// rows are written beside the transfer rows, on a second connection into a
// scratch file, and copied in whole once both are done.
Status build_session_file(const std::string& target, const SaveTempFile& temp, const CaptureSession& session,
                          const SaveTuning& tuning) {
  // Declared first, so that it is removed after the connection that copies
  // from it is gone.
  std::optional<SaveTempFile> scratch;
  if (session.records.size() >= tuning.payload_connection_from && !session.payloads.empty()) {
    auto made = SaveTempFile::create(parent_dir_or_dot(temp.path()), target);
    if (!made) return make_error(made.error());
    scratch.emplace(std::move(made.value()));
  }
  auto store = create_bulk_store(temp.path(), session.records.size());
  if (!store) return make_error(store.error());
  if (Status st = write_session_tables(*store, session); !st) return st;
  {
    EarlyWriteback writeback(temp.fd());
    Status st = scratch ? write_records_beside(*store, session, *scratch) : write_records(*store, session);
    if (!st && scratch && reached_file_size_limit(scratch->path())) return make_error("file too large");
    if (!st) return st;
  }
  if (Status st = write_usbmon_iso_rows(*store, session); !st) return st;
  if (Status st = write_usbmon_header_row(*store, session); !st) return st;
  return finalize_bulk_store(std::move(store.value()));
}

// Removes the engine's journal, log and log index beside `target` when they
// are plain files (never a link, whose own target is not ours to remove).
void remove_stale_companions(const std::string& target) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string companion = target + suffix;
    struct stat st {};
    if (::lstat(companion.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(companion.c_str());
  }
}

}  // namespace

void remove_database_files(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

Status write_session_tables(SessionStore& store, const CaptureSession& session) {
  if (Status st = store.db.exec(kClearTablesSql); !st) return make_error(map_store_error(st.error()));
  const SessionView& view = session.snapshot;
  // A live session's verdicts go with it, as its records' marks hold them:
  // its file is read with them; so do those of a session opened from its
  // pcapng, which said they were the capture's. No other session's file
  // keeps any (an opened file's are in its records' marks, not its metadata).
  if (reads_live_verdicts(view)) {
    TextMap metadata = view.metadata;
    keep_live_verdicts(metadata, session.records);
    if (Status st = write_manifest_row(store, view, metadata); !st) return st;
  } else if (Status st = write_manifest_row(store, view); !st) {
    return st;
  }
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

std::string save_out_of_memory_text(const std::string& target) { return "Not enough memory to save " + target; }

Status save_session_file(const std::string& target, const CaptureSession& session) {
  // Running out of memory fails this save alone, in words; the temporary
  // file goes with the unwinding.
  const std::string out_of_memory = save_out_of_memory_text(target);
  Status saved = run_within_memory(out_of_memory.c_str(), [&] { return save_session_file(target, session, SaveTuning{}); });
  if (!saved && is_engine_out_of_memory(saved.error())) return make_error(out_of_memory);
  return saved;
}

Status save_session_file(const std::string& target, const CaptureSession& session, const SaveTuning& tuning) {
  // An existing file or its folder without a write bit is refused as the
  // exports refuse them (mode bits only, whoever owns them, root included),
  // before any work and again before the rename in case they changed
  // meanwhile.
  auto check_target = [&]() -> Status {
    if (Status plain = check_not_special_file(target); !plain) return plain;
    struct stat st {};
    const bool locked_file = ::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
    if (locked_file || !check_output_directory(target)) {
      return make_error("permission denied at path \"" + target + "\"");
    }
    return {};
  };
  if (Status st = check_target(); !st) return st;
  const std::string dir = parent_dir_or_dot(target);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // mode 0777 before the umask
  if (ec) return make_error(ec.message());

  remove_stale_temp_files(dir);
  auto temp = SaveTempFile::create(dir, target);
  if (!temp) return make_error(temp.error());
  if (Status st = build_session_file(target, *temp, session, tuning); !st) {
    if (reached_file_size_limit(temp->path())) return make_error("file too large");
    return st;
  }
  // A new file gets 0666 less the umask, a replaced one keeps its mode; best
  // effort, as a file left at 0600 is only more private.
  (void)::fchmod(temp->fd(), static_cast<mode_t>(output_file_mode(target)));
  if (Status st = check_target(); !st) return st;
  // A journal or log left beside the old file belongs to that file: the next
  // reader would roll it into the new one. Gone before the rename, and again
  // after it in case the old file's writer was still at work.
  remove_stale_companions(target);
  if (::rename(temp->path().c_str(), target.c_str()) != 0) {
    int err = errno;
    return make_error(wrap_store_error_text(temp->path(), errno_text(err)));
  }
  temp->keep();
  remove_stale_companions(target);
  sync_directory(dir);
  return {};
}

Status save_session_file_atomically(const std::string& target, const CaptureSession& session) {
  return save_session_file(target, session);
}

}  // namespace quillon
