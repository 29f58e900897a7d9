#include "domain/transaction/kernel_drop_points.h"

#include <charconv>
#include <string>

#include "domain/transaction/kernel_drops.h"

namespace quillon {
namespace {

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

void keep_last_place(TextMap& metadata, const KernelDropPoint& last) {
  if (last.after) {
    metadata[std::string(kLastKernelDropKey)] = std::to_string(*last.after);
  } else {
    metadata.erase(std::string(kLastKernelDropKey));
  }
}

}  // namespace

std::vector<KernelDropPoint> session_kernel_drop_points(const SessionView& snapshot) {
  const std::uint64_t dropped = snapshot.statistics.droppedEvents;
  if (dropped == 0) return {};
  if (const auto list = snapshot.metadata.find(std::string(kKernelDropPointsKey)); list != snapshot.metadata.end()) {
    if (std::optional<std::vector<KernelDropPoint>> points = read_points(list->second)) return std::move(*points);
  }
  if (const auto last = snapshot.metadata.find(std::string(kLastKernelDropKey)); last != snapshot.metadata.end()) {
    if (const std::optional<std::uint64_t> after = whole_number(last->second)) return {KernelDropPoint{*after, dropped}};
  }
  return {};
}

void add_kernel_drop_point(TextMap& metadata, const KernelDropPoint& point) {
  std::string& list = metadata[std::string(kKernelDropPointsKey)];
  // A gap told again before any packet came between is the same gap.
  const std::size_t comma = list.rfind(',');
  const std::size_t last = comma == std::string::npos ? 0 : comma + 1;
  if (const std::optional<KernelDropPoint> kept = read_point(std::string_view(list).substr(last));
      kept && kept->after == point.after) {
    list.erase(comma == std::string::npos ? 0 : comma);
  }
  if (!list.empty()) list += ',';
  append_point(list, point);
  keep_last_place(metadata, point);
}

void keep_kernel_drop_points(TextMap& metadata, std::span<const KernelDropPoint> points) {
  if (points.empty()) {
    metadata.erase(std::string(kKernelDropPointsKey));
    metadata.erase(std::string(kLastKernelDropKey));
    return;
  }
  std::string list;
  for (const KernelDropPoint& point : points) {
    if (!list.empty()) list += ',';
    append_point(list, point);
  }
  metadata[std::string(kKernelDropPointsKey)] = std::move(list);
  keep_last_place(metadata, points.back());
}

std::vector<std::uint64_t> drop_point_places(std::span<const KernelDropPoint> points) {
  std::vector<std::uint64_t> places;
  places.reserve(points.size());
  for (const KernelDropPoint& point : points) {
    if (point.after) places.push_back(*point.after);
  }
  return places;
}

}  // namespace quillon
