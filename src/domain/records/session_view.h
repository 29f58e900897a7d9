#pragma once
// The snapshot of one capture session (everything but its URB events,
// payloads and paired rows) and the user's annotations.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/shared_vector.h"
#include "usb-core/records/capture.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/device.h"
#include "usb-core/records/diagnostic.h"
#include "usb-core/records/statistics.h"
#include "usb-core/records/text_map.h"
#include "usb-core/records/trigger_filter.h"

namespace quillon {

struct SessionAnnotation {
  std::string id;          // "note-N"
  std::string targetKind;  // "packet"
  std::string targetId;
  std::string text;
  std::string createdAt;  // RFC 3339

  bool operator==(const SessionAnnotation&) const = default;
};

// A live capture's session id is this prefix and a UUID, which its file
// keeps; an import's starts otherwise.
inline constexpr std::string_view kLiveSessionIdPrefix = "live-";
inline bool is_live_session_id(std::string_view session_id) { return session_id.starts_with(kLiveSessionIdPrefix); }

struct SessionView {
  std::string sessionId;
  CaptureState state;
  std::optional<CaptureRequest> request;
  std::optional<CaptureAdapter> adapter;
  std::vector<UsbDeviceSummary> devices;
  // The long lists are shared with the copies a save or an export takes.
  SharedVector<UsbDescriptorNode> descriptors;  // top-level nodes with their subtrees
  ChunkedList<DecodedEvent> decodedEvents;
  SharedVector<Diagnostic> diagnostics;
  SharedVector<TimelineEvent> timeline;
  TransferStatistics statistics;
  PacketFilter filters;
  std::vector<SessionAnnotation> annotations;
  TextMap metadata;  // e.g. "title", "origin", "sourcePath"

  bool operator==(const SessionView&) const = default;
};

// An idle snapshot with the given id and start time and everything else empty.
SessionView new_session_snapshot(std::string_view session_id, std::string_view started_at);

}  // namespace quillon
