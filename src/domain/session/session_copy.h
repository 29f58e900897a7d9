#pragma once
// The session as the user asked to save or export it. Taking it never holds
// up a frame: title and the snapshot's short fields (changed freely on the
// GUI thread: state, bookmarks, statistics) are copied when it is asked for,
// records and rows are taken as they are (their chunks are shared with the
// model's, which copies a chunk before changing it) and so are decoded
// events, while the payloads and the snapshot's other long lists are copied on a thread of their own; the GUI
// thread leaves those unchanged until that copy has finished (live batches
// are held meanwhile, see TraceRefreshState), and the worker that writes the
// file waits for it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "domain/capture_session.h"

namespace quillon {

// What a save or export writes: complete from the start, or completed by a
// SessionCopyJob. Copies share one session; whichever lets go last frees it,
// which for a copy made by a job is the job's thread or the writer, never the
// GUI thread while the job runs.
class SessionToWrite {
 public:
  SessionToWrite();                        // an empty session
  SessionToWrite(CaptureSession session);  // NOLINT(google-explicit-constructor): complete at once

  // Waits until the session is complete; throws std::bad_alloc when the
  // copy ran out of memory.
  const CaptureSession& get() const;
  bool complete() const;

  bool operator==(const SessionToWrite& other) const { return get() == other.get(); }

 private:
  friend class SessionCopyJob;
  struct Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable completed;
    bool complete = false;
    bool failed = false;
    CaptureSession session;
  };
  explicit SessionToWrite(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// The session content a copy reads: payloads and the snapshot's long lists
// (descriptors, diagnostics, timeline), which only a live
// batch or a new session changes. Its owner keeps it unchanged and alive
// until the job has finished.
struct SessionContentRef {
  const PayloadMap& payloads;
  const SessionView& snapshot;
  const UsbmonIsoMap& usbmon_iso;
};

// The snapshot without the long lists a SessionCopyJob copies.
SessionView snapshot_head(const SessionView& snapshot);

class SessionCopyJob {
 public:
  // Starts copying `content` into `session` (which already holds title,
  // records, rows, decoded events and the snapshot's short fields) and hands out the session
  // to write in `out`. `on_finished` is
  // called from the job's thread when the content is no longer read. With no
  // thread to be had, the content is copied before this returns.
  SessionCopyJob(CaptureSession session, const SessionContentRef& content, SessionToWrite& out,
                 std::function<void()> on_finished = {});
  SessionCopyJob(const SessionCopyJob&) = delete;
  SessionCopyJob& operator=(const SessionCopyJob&) = delete;
  // Joins.
  ~SessionCopyJob();

  // The content is no longer read.
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  void join();

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// The copies under way for one model. A copy of the model (tests and
// benchmarks copy models) has content of its own that no job reads, so it
// starts with none; assigning over a model first waits for its own.
class SessionCopies : public std::vector<std::unique_ptr<SessionCopyJob>> {
 public:
  SessionCopies() = default;
  SessionCopies(const SessionCopies&) : std::vector<std::unique_ptr<SessionCopyJob>>() {}
  SessionCopies(SessionCopies&&) = default;
  SessionCopies& operator=(const SessionCopies&) {
    clear();
    return *this;
  }
  SessionCopies& operator=(SessionCopies&&) = default;
  ~SessionCopies() = default;
};

}  // namespace quillon
