#pragma once
// The native acceptance fixture: a small, fully deterministic session file
// (one device, one bulk IN transfer carrying a known text) that other tools
// and tests can open and check.
#include <cstdint>
#include <string>

#include "domain/capture_session.h"
#include "usb-core/result.h"

namespace quillon {

inline constexpr const char* kNativeFixtureSchema = "quillon.native-acceptance-fixture.v1";
inline constexpr const char* kNativeFixtureSessionId = "quillon-native-acceptance";
inline constexpr const char* kNativeFixtureTitle = "Deterministic Native Acceptance Fixture";
inline constexpr const char* kNativeFixturePayload = "MORVANE-QUILLON-NATIVE-QA";

struct NativeFixtureSummary {
  std::string schema;
  std::string sessionId;
  std::uint64_t packetCount = 0;
  std::string payloadAscii;

  bool operator==(const NativeFixtureSummary&) const = default;
};

// The fixture's session. Every value is fixed: no clock, no random id.
CaptureSession build_native_acceptance_session();

// Saves the fixture session at `path` (parent directories created, written
// beside the target and moved over it) and returns its summary, or the
// storage error's text.
Result<NativeFixtureSummary> write_native_acceptance_fixture(const std::string& path);

// The summary as one line of compact JSON, keys in a fixed order.
std::string write_fixture_summary_json(const NativeFixtureSummary& summary);

}  // namespace quillon
