/*
 * Hands a save its session at once while the long lists are still being copied. A SessionCopyJob
 * and the SessionToWrite it gives out share one Shared block; the job fills it, then sets complete
 * under the mutex, and get() blocks until that happens.
 */
#include "domain/session/session_copy.h"

#include <new>
#include <system_error>
#include <utility>

namespace quillon {
namespace {

void copy_content(CaptureSession& into, const SessionContentRef& content) {
  into.snapshot.descriptors = content.snapshot.descriptors;
  into.snapshot.diagnostics = content.snapshot.diagnostics;
  into.snapshot.timeline = content.snapshot.timeline;
  into.payloads = content.payloads;
  into.usbmonIso = content.usbmon_iso;
}

}  // namespace

SessionView snapshot_head(const SessionView& snapshot) {
  SessionView head;
  head.sessionId = snapshot.sessionId;
  head.state = snapshot.state;
  head.request = snapshot.request;
  head.adapter = snapshot.adapter;
  head.devices = snapshot.devices;
  head.statistics = snapshot.statistics;
  head.filters = snapshot.filters;
  head.annotations = snapshot.annotations;
  head.metadata = snapshot.metadata;
  return head;
}

SessionToWrite::SessionToWrite() : SessionToWrite(CaptureSession{}) {}

SessionToWrite::SessionToWrite(CaptureSession session) : shared_(std::make_shared<Shared>()) {
  shared_->session = std::move(session);
  shared_->complete = true;
}

const CaptureSession& SessionToWrite::get() const {
  std::unique_lock lock(shared_->mutex);
  shared_->completed.wait(lock, [&] { return shared_->complete; });
  if (shared_->failed) throw std::bad_alloc();
  return shared_->session;
}

bool SessionToWrite::complete() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->complete;
}

SessionCopyJob::SessionCopyJob(CaptureSession session, const SessionContentRef& content, SessionToWrite& out,
                               std::function<void()> on_finished) {
  auto shared = std::make_shared<SessionToWrite::Shared>();
  shared->session = std::move(session);
  // Set before the thread starts, so the caller holds the shared block whatever the job's
  // progress.
  out = SessionToWrite(shared);
  // Capturing content copies only its references, so the lists behind them must outlive the copy.
  const auto body = [this, content, on_finished](std::shared_ptr<SessionToWrite::Shared> target) {
    // Filled outside the lock: nobody reads the session before it is complete.
    bool failed = false;
    try {
      copy_content(target->session, content);
    } catch (...) {
      failed = true;  // out of memory: the writer reports it, never writes a part
    }
    {
      std::lock_guard lock(target->mutex);
      target->failed = failed;
      target->complete = true;
    }
    target->completed.notify_all();
    target.reset();  // a copy nobody waits for any more is freed here
    // Set after the last read of content; an owner that sees true may change the lists again.
    finished_.store(true, std::memory_order_release);
    if (on_finished) on_finished();
  };
  try {
    thread_ = std::thread(body, std::move(shared));
  } catch (const std::system_error&) {
    // The failed thread start may already have moved `shared` away, so the block is taken from
    // `out`.
    body(out.shared_);
  }
}

SessionCopyJob::~SessionCopyJob() { join(); }

void SessionCopyJob::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace quillon
