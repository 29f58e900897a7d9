#pragma once
// Where the kernel dropped events during a capture, as a session keeps them:
// every gap with the running count of events dropped through it, in the
// session's metadata, so that a live session, its saved file and its pcapng
// export (an interface statistics block at each gap) all hold the same
// places. Files written before every gap was kept hold only the last one.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"

namespace quillon {

// The snapshot's metadata key that keeps every drop point:
// "AFTER:THROUGH,AFTER:THROUGH", ascending, AFTER the position among the
// session's records of the last record read before the gap (empty when the
// gap came before every record), THROUGH the events dropped up to and
// including that gap. A place between records, so that it holds whatever
// the records' ids read.
inline constexpr std::string_view kKernelDropPlacesKey = "kernelDropPlaces";
// The keys of files written before: the same list and its last point with
// AFTER the number N of the id "packet-N" of that last record, which holds
// only where the session numbers its packets itself.
inline constexpr std::string_view kKernelDropPointsKey = "kernelDropPoints";

struct KernelDropPoint {
  std::optional<std::uint64_t> after;  // position of the last record read before the gap; none: before every record
  std::uint64_t droppedThrough = 0;    // events dropped up to and including this gap

  bool operator==(const KernelDropPoint&) const = default;
};

// The session's drop points: its list when that reads as one, else the last
// point that older files keep, standing for every event dropped; none when
// nothing was dropped or the session does not say where.
std::vector<KernelDropPoint> session_kernel_drop_points(const SessionView& snapshot);

// Adds a gap the capture told of after those kept (a live capture): one at
// the same place as the last takes its count.
void add_kernel_drop_point(TextMap& metadata, const KernelDropPoint& point);

// Keeps `points` (ascending) as the session's drop points, replacing any.
void keep_kernel_drop_points(TextMap& metadata, std::span<const KernelDropPoint> points);

// The places of the points that lie after some record, ascending.
std::vector<std::uint64_t> drop_point_places(std::span<const KernelDropPoint> points);

// A file written before drop points were places keeps them by packet
// number: they become places where its ids number its records (in rising
// order), and are forgotten otherwise (the drops then lie anywhere).
void settle_numbered_kernel_drop_points(SessionView& snapshot, ChunkedSpan<PreviewedTransfer> records);

}  // namespace quillon
