/*
 * Keeps the places of kernel drops in a session's metadata as one text list of "AFTER:THROUGH"
 * entries, and reads them back. AFTER is the position of the last record before the gap, empty
 * when none came before it, and THROUGH is the running count of dropped events. Points are written
 * one at a time or as a whole list, and reading takes the list entire or not at all. A session
 * that still has points given by packet number has them turned into positions once its records are
 * at hand. Every writer also erases those older keys, so the two forms don't stand side by side.
 */
#include "domain/transaction/kernel_drop_points.h"

#include <charconv>
#include <string>

#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/record_order.h"

namespace quillon {
namespace {

// The whole text must be digits: "17x" stops short of the end, "-1" doesn't parse and a number
// beyond 64 bits gives an error, so each yields nothing.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One "AFTER:THROUGH" entry.
std::optional<KernelDropPoint> read_point(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view after = entry.substr(0, colon);
  const std::optional<std::uint64_t> through = whole_number(entry.substr(colon + 1));
  if (!through) return std::nullopt;
  // An empty AFTER is a valid gap before the first record, unlike one that isn't a number, which
  // refuses the entry.
  if (after.empty()) return KernelDropPoint{std::nullopt, *through};
  const std::optional<std::uint64_t> place = whole_number(after);
  if (!place) return std::nullopt;
  return KernelDropPoint{*place, *through};
}

// The list, when every entry reads and they run in order; a list altered so
// that it does not is not used.
std::optional<std::vector<KernelDropPoint>> read_points(std::string_view text) {
  std::vector<KernelDropPoint> points;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::optional<KernelDropPoint> point = read_point(text.substr(0, comma));
    if (!point) return std::nullopt;
    if (!points.empty()) {
      const KernelDropPoint& before = points.back();
      // Only the first entry may lack a place, and places must strictly rise: "3:1,3:2" is
      // refused. The count may stay level but not fall, so "3:9,17:4" is refused too.
      const bool later = point->after && (!before.after || *before.after < *point->after);
      if (!later || point->droppedThrough < before.droppedThrough) return std::nullopt;
    }
    points.push_back(*point);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return std::nullopt;  // a trailing comma
  }
  if (points.empty()) return std::nullopt;
  return points;
}

void append_point(std::string& out, const KernelDropPoint& point) {
  if (point.after) out += std::to_string(*point.after);
  out += ':';
  out += std::to_string(point.droppedThrough);
}

// The keys of the numbered points go once places are kept: they would
// tell of other records than the places.
void forget_numbered_points(TextMap& metadata) {
  metadata.erase(std::string(kKernelDropPointsKey));
  metadata.erase(std::string(kLastKernelDropKey));
}

}  // namespace

std::vector<KernelDropPoint> session_kernel_drop_points(const SessionView& snapshot) {
  // With no events dropped, a list left in the metadata counts for nothing.
  if (snapshot.statistics.droppedEvents == 0) return {};
  if (const auto list = snapshot.metadata.find(std::string(kKernelDropPlacesKey)); list != snapshot.metadata.end()) {
    if (std::optional<std::vector<KernelDropPoint>> points = read_points(list->second)) return std::move(*points);
  }
  return {};
}

void settle_numbered_kernel_drop_points(SessionView& snapshot, ChunkedSpan<PreviewedTransfer> records) {
  TextMap& metadata = snapshot.metadata;
  if (metadata.count(std::string(kKernelDropPlacesKey)) != 0) return forget_numbered_points(metadata);
  std::optional<std::vector<KernelDropPoint>> numbered;
  if (const auto list = metadata.find(std::string(kKernelDropPointsKey)); list != metadata.end()) {
    numbered = read_points(list->second);
  }
  // Reached with no list or an unreadable one. A last key of "17" with 12 events dropped becomes
  // the single point 17:12.
  if (!numbered) {
    if (const auto last = metadata.find(std::string(kLastKernelDropKey)); last != metadata.end()) {
      // Only the last gap, standing for every event dropped.
      if (const std::optional<std::uint64_t> after = whole_number(last->second)) {
        numbered = std::vector<KernelDropPoint>{KernelDropPoint{*after, snapshot.statistics.droppedEvents}};
      }
    }
  }
  forget_numbered_points(metadata);
  if (!numbered) return;
  RecordOrder order;
  order.extend(records);
  if (!order.numbered()) return;  // the numbers name no record of the session
  std::vector<KernelDropPoint> places;
  places.reserve(numbered->size());
  std::size_t read = 0;  // records numbered up to the point's
  // Points and records both ascend, so `read` only moves forward. With records numbered 1 to 10
  // and 12 to 21, point 17 passes 16 records and gets place 15. Points 10 and 11 both stop after
  // 10 records, so they share place 9 and become one gap with the later count.
  for (const KernelDropPoint& point : *numbered) {
    if (point.after) {
      while (read < records.size() && order.key_at(records, read) <= *point.after) ++read;
    }
    // With no record passed there is no place, and `read - 1` would wrap around.
    const std::optional<std::uint64_t> after = read == 0 ? std::nullopt : std::optional<std::uint64_t>(read - 1);
    if (!places.empty() && places.back().after == after) {
      places.back().droppedThrough = point.droppedThrough;  // one gap between the same two records
    } else {
      places.push_back(KernelDropPoint{after, point.droppedThrough});
    }
  }
  keep_kernel_drop_points(metadata, places);
}

// Points must come in capture order. That isn't checked here, but read_points turns down the whole
// list if one runs backwards.
void add_kernel_drop_point(TextMap& metadata, const KernelDropPoint& point) {
  forget_numbered_points(metadata);
  std::string& list = metadata[std::string(kKernelDropPlacesKey)];
  // A gap told again before any packet came between is the same gap.
  const std::size_t comma = list.rfind(',');
  const std::size_t last = comma == std::string::npos ? 0 : comma + 1;
  if (const std::optional<KernelDropPoint> kept = read_point(std::string_view(list).substr(last));
      kept && kept->after == point.after) {
    // Cuts the last entry with its comma: adding 9:7 to "4:2,9:5" leaves "4:2", then "4:2,9:7".
    list.erase(comma == std::string::npos ? 0 : comma);
  }
  if (!list.empty()) list += ',';
  append_point(list, point);
}

void keep_kernel_drop_points(TextMap& metadata, std::span<const KernelDropPoint> points) {
  forget_numbered_points(metadata);
  if (points.empty()) {
    // No points means no key, rather than an empty list.
    metadata.erase(std::string(kKernelDropPlacesKey));
    return;
  }
  std::string list;
  for (const KernelDropPoint& point : points) {
    if (!list.empty()) list += ',';
    append_point(list, point);
  }
  metadata[std::string(kKernelDropPlacesKey)] = std::move(list);
}

std::vector<std::uint64_t> drop_point_places(std::span<const KernelDropPoint> points) {
  std::vector<std::uint64_t> places;
  places.reserve(points.size());
  for (const KernelDropPoint& point : points) {
    // A gap before every record can't split a pair, so it is left out and the result may be
    // shorter than `points`.
    if (point.after) places.push_back(*point.after);
  }
  return places;
}

}  // namespace quillon
