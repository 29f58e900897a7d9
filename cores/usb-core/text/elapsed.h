#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon {

// Whole milliseconds from `start` to `end` (both RFC 3339, any offset). An end
// that is absent or does not parse means now. Absent when the start does not
// parse or the duration is negative.
std::optional<std::uint64_t> measure_elapsed_ms(std::string_view start, std::optional<std::string_view> end);

}  // namespace quillon
