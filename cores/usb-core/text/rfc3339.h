#pragma once
// RFC 3339 timestamps in UTC, formatted and parsed by hand: these run once per
// URB event on import and pairing, so they avoid streams and the C library's
// locale-aware time functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Microseconds since the Unix epoch, from the system's real-time clock.
std::int64_t unix_now_micros();

// "2026-01-01T00:00:00.000123Z". Microseconds are clamped to 0..999999; an
// instant outside the years 0000..9999 is replaced by the current time.
std::string format_rfc3339_micros(std::int64_t seconds, std::int64_t micros);
// The same text written to `out`, for callers that keep it elsewhere than in a
// std::string; returns its length.
inline constexpr std::size_t kRfc3339MicrosSize = 32;
std::size_t format_rfc3339_micros(char (&out)[kRfc3339MicrosSize], std::int64_t seconds, std::int64_t micros);
// The instant format_rfc3339_micros(seconds, micros) writes, in microseconds
// since the epoch (after its clamping and replacement).
std::int64_t rfc3339_instant_micros(std::int64_t seconds, std::int64_t micros);
// That text for microseconds since the epoch within the years 0000..9999;
// returns its length.
std::size_t format_rfc3339_unix_micros(char* out, std::int64_t micros);
// Microseconds since the epoch of a text exactly as format_rfc3339_micros
// writes it; no value for any other text, even one that names an instant.
std::optional<std::int64_t> parse_formatted_rfc3339_micros(std::string_view text);

// The current UTC time with three fraction digits: "2026-01-01T00:00:00.000Z".
std::string format_now_rfc3339();

// Parses date, "T"/"t"/space, time with an optional fraction, and "Z"/"z" or a
// numeric offset into microseconds since the epoch in UTC. Digits below the
// microsecond are dropped. Anything else gives no value.
std::optional<std::int64_t> parse_rfc3339_micros(std::string_view text);

// parse_rfc3339_micros for a run of timestamps, as a capture holds them: when
// a text in the usual form "2026-01-01T00:00:00.000000Z" repeats the date, hour
// and minute of the previous one, only its seconds and fraction are read.
class Rfc3339Reader {
 public:
  std::optional<std::int64_t> parse(std::string_view text);

 private:
  char minute_[16] = {};      // "YYYY-MM-DDTHH:MM" of the last text in the usual form
  std::int64_t minuteMicros_ = 0;
  bool haveMinute_ = false;
};

}  // namespace quillon
