#include "app/backend_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "app/notices.h"
#include "backend/capture/import/capture_import.h"
#include "app/overloaded.h"
#include "app/settings_file.h"
#include "domain/scope/scope_buckets.h"
#include "domain/session/trace_refresh.h"
#include "usb-core/trigger/capture_trigger.h"

namespace quillon {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool adapter_available(const CaptureAdapter& adapter) { return adapter.status == AdapterStatus::Available; }

// Keeps the chosen adapter while it is there and available; else the first
// available one; else the first one; else none.
std::string choose_adapter(const std::vector<CaptureAdapter>& adapters, const std::string& selected) {
  for (const CaptureAdapter& a : adapters) {
    if (a.id == selected && adapter_available(a)) return selected;
  }
  for (const CaptureAdapter& a : adapters) {
    if (adapter_available(a)) return a.id;
  }
  return adapters.empty() ? std::string() : adapters.front().id;
}

constexpr const char* kClosingAfterWrites = "Finishing the file being written; Quillon closes when it is done\u2026";
constexpr const char* kSaveFailedTitle = "Save session failed";
constexpr const char* kExportFailedTitle = "Export failed";

std::string display_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  return name.empty() ? path.string() : name.string();
}

}  // namespace

std::uint64_t BackgroundHost::now_epoch_seconds() const {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string describe_live_start_failure() { return "Could not start live USB capture."; }

bool Background::request_close(BackgroundHost& host) {
  if (!writes_in_flight()) return true;
  close_pending_ = true;
  close_revision_ = host.model().revision;
  host.model().busy_text = kClosingAfterWrites;
  return false;
}

void Background::finish_close(BackgroundHost& host) {
  close_pending_ = false;
  const SessionModel& model = host.model();
  // Work done while the files were written was not there when the close was
  // let go: it is asked about, as any unsaved work is.
  if (model.unsaved_changes && model.revision != close_revision_) {
    host.ask_before_closing();
  } else {
    host.close_window();
  }
}

Background::Background(std::function<void()> request_repaint, Options options, std::unique_ptr<WorkerLink> worker)
    : request_repaint_(std::move(request_repaint)),
      backends_(std::move(options.backends)),
      start_thread_(options.start_thread),
      spawn_worker_(options.spawn_worker),
      worker_(std::move(worker)),
      live_(options.usbmon ? *options.usbmon : system_usbmon(), std::move(options.start_thread)) {}

Result<std::unique_ptr<Background>> Background::start(std::function<void()> request_repaint, Options options) {
  Result<std::unique_ptr<WorkerLink>> worker =
      options.spawn_worker(request_repaint, options.backends, options.start_thread);
  if (!worker) return make_error(worker.error());
  return std::unique_ptr<Background>(
      new Background(std::move(request_repaint), std::move(options), std::move(*worker)));
}

Result<std::unique_ptr<Background>> Background::start(std::function<void()> request_repaint) {
  return start(std::move(request_repaint), Options{});
}

void Background::respawn_worker() {
  Result<std::unique_ptr<WorkerLink>> fresh = spawn_worker_(request_repaint_, backends_, start_thread_);
  if (fresh) worker_ = std::move(*fresh);  // the old link goes; a failed spawn keeps it
}

void Background::submit_worker_request(BackgroundHost& host, WorkerRequest request) {
  SessionModel& model = host.model();
  switch (worker_->try_send_worker_request(std::move(request))) {
    case WorkerLink::SendResult::Sent: return;
    case WorkerLink::SendResult::Full:
      model.busy_text.reset();
      model.notice = make_warning_notice("Background queue busy", "Wait for the active file or adapter task to finish.");
      return;
    case WorkerLink::SendResult::Disconnected:
      model.busy_text.reset();
      model.notice =
          make_error_notice("Worker restarted", "The background worker stopped unexpectedly and is restarting.");
      respawn_worker();
      return;
  }
}

void Background::submit(BackgroundHost& host, WorkerRequest::Job job) {
  const std::uint64_t request_id = host.take_request_id();
  submit_worker_request(host, WorkerRequest{std::move(job), request_id, host.model().load_generation});
}

void Background::apply_worker_events(BackgroundHost& host) {
  while (true) {
    bool gone = false;
    std::optional<BackendEvent> event = worker_->try_receive(gone);
    if (event) {
      apply_backend_event(host, std::move(*event));
      continue;
    }
    if (gone) {
      host.model().busy_text.reset();  // its answer will never come
      respawn_worker();
    }
    return;
  }
}

void Background::apply_live_events(BackgroundHost& host) {
  for (BackendEvent& event : live_.drain_live_events()) apply_backend_event(host, std::move(event));
}

void Background::apply_backend_event(BackgroundHost& host, BackendEvent event) {
  SessionModel& model = host.model();
  const bool stale = event.generation < model.load_generation;
  std::visit(
      Overloaded{
          [&](BackendEvent::LinuxSetupStatus& e) {
            model.busy_text.reset();
            model.selected_adapter = choose_adapter(e.adapters, model.selected_adapter);
            model.adapters = std::move(e.adapters);
            model.environment_devices = std::move(e.devices);
            model.readiness = std::move(e.readiness);
            rebuild_device_entries(model);
            host.setup_status_applied();
            if (!host.live_start_pending()) return;
            if (model.readiness.anyReadable ||
                std::any_of(model.adapters.begin(), model.adapters.end(), adapter_available)) {
              host.set_live_start_pending(false);
              host.close_linux_access_dialog();
              start_live_capture(host, true);
            }
          },
          [&](BackendEvent::LinuxRepairResult& e) {
            model.busy_text.reset();
            model.repair_result = e.outcome;
            if (e.outcome.success) {
              model.notice = make_success_notice_with_text("USB capture ready", e.outcome.message);
              submit(host, WorkerRequest::LinuxSetupStatus{});
            } else {
              host.set_live_start_pending(false);
              model.notice = make_warning_notice_with_text("USB capture setup", e.outcome.message);
            }
          },
          [&](BackendEvent::UsbPcapStatus& e) {
            model.busy_text.reset();
            model.usbpcap_status = e.status;
            if (e.status.success) {
              model.notice = make_success_notice_with_text("USBPcap ready", e.status.message);
              submit(host, WorkerRequest::LinuxSetupStatus{});
            } else {
              host.set_live_start_pending(false);
              model.notice = make_warning_notice_with_text("USBPcap setup", e.status.message);
            }
          },
          [&](BackendEvent::SessionLoaded& e) {
            model.busy_text.reset();  // also for a stale load
            if (stale && e.session) discard_content(model, std::move(*e.session));  // not freed here
            if (stale || !e.session) return;
            const std::string path_text = e.path.string();
            if (e.views) {
              load_capture_session(model, std::move(*e.session), SessionSource::from_file(path_text),
                                   std::move(*e.views));
            } else {
              load_capture_session(model, std::move(*e.session), SessionSource::from_file(path_text));
            }
            host.clear_filter_fields();  // the filter bar shows what the load reset
            host.set_show_start_screen(false);
            // Listed by file name: a capture and the session saved from it stay apart.
            remember_recent_session(model.settings, display_name(e.path), path_text, host.now_epoch_seconds());
            host.persist_settings();
            const auto warning = model.snapshot.metadata.find(std::string(kImportWarningKey));
            if (warning != model.snapshot.metadata.end()) {
              // A capture cut short opens with what it holds and says where it ends.
              model.notice = make_warning_notice_with_text(
                  "Capture cut short",
                  fmt::format("{} ({} transactions): {}", model.title, model.rows.size(), warning->second));
            } else if (const std::uint64_t dropped = model.snapshot.statistics.droppedEvents; dropped > 0) {
              // As when the capture ended: the file is missing what the kernel dropped.
              model.notice = make_warning_notice_with_text(kKernelDroppedTitle, describe_kernel_drops(dropped, model.rows));
            } else {
              model.notice = make_success_notice_with_text(
                  "Capture loaded", fmt::format("{} ({} transactions)", model.title, model.rows.size()));
            }
          },
          [&](BackendEvent::LiveCaptureState& e) {
            if (stale) return;
            model.dropped_batch_total = saturating_add(model.dropped_batch_total, e.dropped_batches);
            model.snapshot.state = std::move(e.state);
            const CaptureStatus status = model.snapshot.state.status;
            if (status == CaptureStatus::Failed) {
              const std::optional<std::string>& error = model.snapshot.state.error;
              model.notice = make_error_notice_with_text("Live capture failed",
                                                         error ? *error : describe_live_start_failure());
            } else if (status == CaptureStatus::Stopped || status == CaptureStatus::Finished) {
              reset_scope_buckets(model.scope_accumulator, kScopeBucketCount);
              refresh_analysis(model);
              // A capture the trigger stopped says why, with the matching row selected.
              if (std::optional<TriggerStop> stop = describe_trigger_stop(model)) {
                select_transaction(model, stop->seq);
                model.notice = make_warning_notice_with_text(kStoppedByTriggerTitle, std::move(stop->text));
              } else if (const std::uint64_t dropped = model.snapshot.statistics.droppedEvents; dropped > 0) {
                model.notice = make_warning_notice_with_text(kKernelDroppedTitle, describe_kernel_drops(dropped, model.rows));
              }
            }
          },
          [&](BackendEvent::LiveCaptureBatch& e) {
            if (stale || !e.batch) return;
            ingest_live_batch(model, std::move(*e.batch));
          },
          [&](BackendEvent::SaveOrExportDone& e) {
            const bool closing = close_pending_ && !writes_in_flight();
            model.busy_text.reset();
            if (e.kind == ExportKind::SessionFile) {
              // A save of a session opened, cleared or captured over since
              // leaves the one shown as it is.
              if (!stale) {
                // What changed after the save took its copy is not in the file.
                if (e.revision == model.revision) model.unsaved_changes = false;
                // The session follows the save asked for last of those that
                // wrote their file: one asked for earlier that ends after it
                // keeps its file but leaves the name.
                if (event.request_id >= model.named_by_save) {
                  model.named_by_save = event.request_id;
                  model.session_file_path = e.path.string();
                  // The session is named after its file from now on (the file was
                  // written with that name), as a capture is after its own.
                  model.title = display_name(e.path);
                  model.snapshot.metadata["title"] = model.title;
                  // A saved example is that session file from now on: the status
                  // line names it as it names any opened session.
                  if (model.source.kind == SessionSource::Kind::Lab)
                    model.source = SessionSource::from_file(e.path.string());
                }
              }
              remember_recent_session(model.settings, display_name(e.path), e.path.string(), host.now_epoch_seconds());
              host.persist_settings();
              model.notice = make_success_notice_with_text("Session saved", display_name(e.path));
              host.session_written(event.request_id, true);
            } else if (!e.warning.empty()) {
              model.notice =
                  make_warning_notice_with_text("Saved", fmt::format("Exported {}; {}", display_name(e.path), e.warning));
            } else {
              model.notice = make_success_notice_with_text("Saved", fmt::format("Exported {}", display_name(e.path)));
            }
            if (close_pending_ && !closing) model.busy_text = kClosingAfterWrites;  // more to write
            if (closing) finish_close(host);
          },
          [&](BackendEvent::ErrorNotice& e) {
            model.busy_text.reset();
            model.notice = make_error_notice_with_text(e.title, std::move(e.body));
            // A save's failure may also come under the worker's general title.
            host.session_written(event.request_id, false);
            if (!close_pending_) return;
            if (e.title == kSaveFailedTitle || e.title == kExportFailedTitle || !writes_in_flight()) {
              close_pending_ = false;  // stay open: a file the user asked for was not written
            } else {
              model.busy_text = kClosingAfterWrites;
            }
          },
      },
      event.payload);
}

void Background::start_live_capture(BackgroundHost& host) { start_live_capture(host, false); }

void Background::start_live_capture(BackgroundHost& host, bool answering_readiness) {
  SessionModel& model = host.model();
  host.set_show_start_screen(false);
  // A trigger kept from before that no longer reads would run the capture
  // without the stop the user asked for: say so, and leave the session be.
  if (std::optional<std::string> problem = capture_trigger_problem(model.stop_trigger)) {
    host.set_live_start_pending(false);
    model.notice = make_error_notice_with_text("Capture failed to start",
                                               fmt::format("The stop trigger cannot be armed: {}.", *problem));
    return;
  }
  if (!model.readiness.anyReadable) {
    host.set_live_start_pending(true);
    host.open_linux_access_dialog();
    // Started from a readiness answer that offered an available adapter but
    // no readable node: wait for the user rather than ask again in a loop.
    if (!answering_readiness) submit(host, WorkerRequest::LinuxSetupStatus{});
    return;
  }
  if (!model.adapters.empty() && std::none_of(model.adapters.begin(), model.adapters.end(), adapter_available)) {
    host.set_live_start_pending(true);
    host.open_linux_access_dialog();
    return;
  }

  host.set_live_start_pending(false);
  live_.stop_live_capture();
  // A new capture is a new session: the last one's presets and filters and
  // what its trigger said go with it. The chosen device stays, as the
  // capture's scope.
  show_every_row(model);
  host.clear_filter_fields();
  model.notice.reset();
  clear_session(model);
  // Nor does it keep where the last one came from or was saved to (its file
  // name as title, its path): it starts as the first capture does, and
  // saving it asks where rather than writing over the last session's file.
  model.snapshot.metadata.clear();
  model.session_file_path.reset();
  model.settings.followTail = true;  // in memory only
  model.snapshot.state.status = CaptureStatus::Starting;
  model.snapshot.state.error.reset();
  model.source = SessionSource::live();
  model.title = "Live USB Capture";
  // The run sends its own device list; until then the machine's is shown.
  model.snapshot.devices.clear();
  model.disconnected_devices.clear();
  rebuild_device_entries(model);
  CaptureRequest request = build_capture_request(model);
  const std::uint64_t request_id = host.take_request_id();
  const std::uint64_t generation = model.load_generation;  // after the clear

  const Status spawned = live_.spawn(std::move(request), request_id, generation, request_repaint_);
  if (!spawned) {
    model.notice = make_error_notice_with_text("Capture failed to start", spawned.error());
    model.snapshot.state.status = CaptureStatus::Failed;
    model.snapshot.state.error = spawned.error();
    return;
  }
  // A device filter kept from the previous capture hides rows of this one
  // from the start: say so, rather than leave a bare "1 / 42".
  if (std::string filters = describe_active_filters(model); !filters.empty()) {
    model.notice = make_info_notice(kFiltersStillSetTitle, filters);
  }
}

}  // namespace quillon
