#include "usb-core/text/elapsed.h"

#include "usb-core/text/rfc3339.h"

namespace quillon {

std::optional<std::uint64_t> measure_elapsed_ms(std::string_view start, std::optional<std::string_view> end) {
  const auto start_us = parse_rfc3339_micros(start);
  if (!start_us) return std::nullopt;
  std::optional<std::int64_t> end_us;
  if (end) end_us = parse_rfc3339_micros(*end);
  if (!end_us) end_us = unix_now_micros();
  // Division truncates toward zero: 0.4 ms before the start still counts as 0.
  const std::int64_t ms = (*end_us - *start_us) / 1000;
  if (ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(ms);
}

}  // namespace quillon
