/*
 * Checks that a new snapshot takes over the id and start time it is given, begins idle and holds
 * nothing else yet.
 */
#include <gtest/gtest.h>

#include "domain/capture_session.h"
#include "domain/live_batch.h"
#include "domain/records/helper_output.h"
#include "domain/records/session_view.h"
#include "domain/records/settings.h"

namespace quillon {
namespace {

TEST(NewSessionSnapshot, IsIdleAndEmpty) {
  auto v = new_session_snapshot("ready", "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(v.sessionId, "ready");
  EXPECT_EQ(v.state.status, CaptureStatus::Idle);
  EXPECT_EQ(v.state.startedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_FALSE(v.state.endedAt);
  EXPECT_FALSE(v.state.error);
  EXPECT_FALSE(v.request);
  EXPECT_FALSE(v.adapter);
  EXPECT_TRUE(v.devices.empty() && v.descriptors.empty() && v.decodedEvents.empty() && v.diagnostics.empty() &&
              v.timeline.empty() && v.annotations.empty() && v.metadata.empty());
  // Comparing with whole default-constructed values checks the statistics and filters without
  // naming their fields one by one.
  EXPECT_EQ(v.statistics, TransferStatistics{});
  EXPECT_EQ(v.filters, PacketFilter{});
}

}  // namespace
}  // namespace quillon
