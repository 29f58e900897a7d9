#pragma once
// A job for the background worker, as the GUI thread hands it over. Every
// request carries the request id it was given and the model's load generation
// at the time, both copied into the worker's answer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "backend/export/export_kind.h"
#include "domain/capture_session.h"
#include "domain/view/trace_view.h"

namespace quillon {

struct WorkerRequest {
  struct LinuxSetupStatus { bool operator==(const LinuxSetupStatus&) const = default; };
  struct RepairLinuxCapture { bool operator==(const RepairLinuxCapture&) const = default; };
  struct RepairUsbPcap { bool operator==(const RepairUsbPcap&) const = default; };
  struct OpenCapture {
    std::filesystem::path path;
    TraceQuery query;  // the trace lists of the loaded session are built for it
    bool operator==(const OpenCapture&) const = default;
  };
  struct SaveSession {
    std::filesystem::path path;
    SessionToWrite session;
    std::uint64_t revision = 0;  // the model's revision when the copy was taken
    bool operator==(const SaveSession&) const = default;
  };
  struct Export {
    std::filesystem::path path;
    std::vector<std::uint8_t> raw_bytes;  // what kind 7 writes: the Markdown brief
    SessionToWrite session;
    ExportKind kind = ExportKind::SessionFile;
    bool operator==(const Export&) const = default;
  };
  using Job = std::variant<LinuxSetupStatus, RepairLinuxCapture, RepairUsbPcap, OpenCapture, SaveSession, Export>;

  Job job;
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;

  bool operator==(const WorkerRequest&) const = default;
};

}  // namespace quillon
