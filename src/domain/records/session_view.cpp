/*
 * Makes a session's first snapshot, copying both texts so that the caller's need not outlive the
 * call.
 */
#include "domain/records/session_view.h"

namespace quillon {

SessionView new_session_snapshot(std::string_view session_id, std::string_view started_at) {
  SessionView view;
  view.sessionId = std::string(session_id);
  view.state.status = CaptureStatus::Idle;
  view.state.startedAt = std::string(started_at);
  return view;
}

}  // namespace quillon
