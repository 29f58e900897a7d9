#pragma once
// A result of the background worker or an event of the live capture thread,
// applied on the GUI thread. Every event carries the request id and load
// generation of what it answers (for live events: of the capture run).
// Sessions and live batches travel boxed so every message stays small.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "backend/export/export_kind.h"
#include "domain/capture_session.h"
#include "domain/live_batch.h"
#include "domain/records/capture_readiness.h"
#include "domain/records/helper_output.h"
#include "domain/session/session_model.h"
#include "usb-core/records/capture.h"
#include "usb-core/records/device.h"

namespace quillon {

struct BackendEvent {
  struct LinuxSetupStatus {
    std::vector<CaptureAdapter> adapters;
    std::vector<UsbDeviceSummary> devices;
    LinuxCaptureReadiness readiness;
  };
  struct LinuxRepairResult {
    HelperOutput outcome;
  };
  struct UsbPcapStatus {
    UsbPcapRepairStatus status;
  };
  struct SessionLoaded {
    std::filesystem::path path;
    std::unique_ptr<CaptureSession> session;
    std::unique_ptr<LoadedViews> views;  // built by the worker; null: built when taken in
  };
  struct LiveCaptureState {
    CaptureState state;
    std::uint64_t dropped_batches = 0;  // batches the capture thread could not deliver since the last one
  };
  struct LiveCaptureBatch {
    std::unique_ptr<::quillon::LiveCaptureBatch> batch;
  };
  struct SaveOrExportDone {
    std::filesystem::path path;
    ExportKind kind = ExportKind::SessionFile;
    std::string warning;  // what the file could not hold; empty when it holds everything
    std::uint64_t revision = 0;  // a session file's: the revision of the session written
  };
  struct ErrorNotice {
    std::string title;
    std::string body;
  };
  using Payload = std::variant<LinuxSetupStatus, LinuxRepairResult, UsbPcapStatus, SessionLoaded, LiveCaptureState,
                               LiveCaptureBatch, SaveOrExportDone, ErrorNotice>;

  Payload payload;
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
};

}  // namespace quillon
