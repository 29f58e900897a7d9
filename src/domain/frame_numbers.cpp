#include "domain/frame_numbers.h"

#include <charconv>

#include "domain/devices/device_attribution.h"

namespace quillon {

std::optional<std::uint64_t> capture_frame_number(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records,
                                                  std::string_view packet_id) {
  // An imported file's ids carry the frame's place in the file.
  if (metadata.count("sourcePath") != 0) {
    constexpr std::string_view kPrefix = "packet-";
    if (!packet_id.starts_with(kPrefix)) return std::nullopt;
    std::uint64_t index = 0;
    const std::string_view digits = packet_id.substr(kPrefix.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return index + 1;
  }
  const std::optional<std::size_t> position = find_record_position(records, packet_id);
  if (!position) return std::nullopt;
  return *position + 1;
}

std::string frame_label(const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records, std::string_view packet_id,
                        std::string_view pattern) {
  const std::optional<std::uint64_t> frame = capture_frame_number(metadata, records, packet_id);
  if (!frame) return std::string(packet_id);
  std::string label(pattern);
  const std::size_t slot = label.find("{}");
  if (slot == std::string::npos) return label;
  return label.replace(slot, 2, std::to_string(*frame));
}

}  // namespace quillon
