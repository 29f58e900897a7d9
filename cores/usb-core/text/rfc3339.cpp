/*
 * Converts between microseconds since the Unix epoch and RFC 3339 text. Formatting splits an
 * instant into a day number and the microseconds within that day, then writes digits at fixed
 * positions. Parsing first tries the 27-character form that formatting writes, checking its digits
 * eight bytes at a time, and falls back to a character-by-character reading for other forms.
 * Rfc3339Reader also remembers the last date, hour and minute it read, so a run of nearby
 * timestamps skips the calendar arithmetic.
 */
#include "usb-core/text/rfc3339.h"

#include <cstdint>
#include <cstring>
#include <ctime>

namespace quillon {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Days from 1970-01-01 to 0000-01-01 and to 10000-01-01 (proleptic Gregorian).
constexpr std::int64_t kFirstDay = -719'528;
// Exclusive bound: the last day accepted is 9999-12-31.
constexpr std::int64_t kEndDay = 2'932'897;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since the epoch to a proleptic Gregorian date (H. Hinnant's algorithm).
CivilDate civil_from_days(std::int64_t z) {
  // Moves day 0 to 0000-03-01. With years starting in March, the leap day comes last and month
  // lengths follow one formula.
  z += 719468;
  // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative day is
  // lowered first to get the floor and keep the day of era in 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. For 1970-01-01 the day of era is 135080, which
  // gives (135080 - 92 + 3 - 0) / 365 = 369, the March-based year 1969.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Day 306 of the year gives (5 * 306 + 2) / 153 = 10, which is
  // January, and the year is raised by one on return.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Inverse of civil_from_days. It checks nothing, so callers validate month and day first. January
// and February count as months 10 and 11 of the year before, hence the step back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table, so it must already be known to be 1..12.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && is_leap(y)) ? 29 : kDays[m - 1];
}

// Rounds down where plain division rounds toward zero. With -1 second over 86400 the result is -1,
// not 0, so the instant falls on 1969-12-31 and the remainder stays non-negative.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Fills from the right with leading zeros; digits beyond `width` are dropped without notice.
void put_digits(char* p, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Writes "YYYY-MM-DDTHH:MM:SS.<fraction_digits>Z" to `buf` (at least 28 bytes)
// and returns its length; `micros_of_day` in 0..86399999999.
std::size_t put_instant(char* buf, std::int64_t day, std::int64_t micros_of_day, int fraction_digits) {
  const CivilDate date = civil_from_days(day);
  const std::int64_t secs = micros_of_day / kMicrosPerSecond;
  std::uint64_t fraction = static_cast<std::uint64_t>(micros_of_day % kMicrosPerSecond);
  // Cuts rather than rounds: 123999 at three digits becomes 123. Rounding up could carry into the
  // seconds, which are already split off.
  for (int i = fraction_digits; i < 6; ++i) fraction /= 10;
  put_digits(buf, static_cast<std::uint64_t>(date.year), 4);
  buf[4] = '-';
  put_digits(buf + 5, date.month, 2);
  buf[7] = '-';
  put_digits(buf + 8, date.day, 2);
  buf[10] = 'T';
  put_digits(buf + 11, static_cast<std::uint64_t>(secs / 3600), 2);
  buf[13] = ':';
  put_digits(buf + 14, static_cast<std::uint64_t>(secs / 60 % 60), 2);
  buf[16] = ':';
  put_digits(buf + 17, static_cast<std::uint64_t>(secs % 60), 2);
  buf[19] = '.';
  put_digits(buf + 20, fraction, fraction_digits);
  buf[20 + fraction_digits] = 'Z';
  // No terminating null is written, so callers need this length: 27 for six digits, 24 for three.
  return static_cast<std::size_t>(21 + fraction_digits);
}

// One microsecond before the epoch is day -1 with 86399999999 left over, written as
// 1969-12-31T23:59:59.999999Z. The range is not checked here; a year outside 0000..9999 would not
// fit its four digits.
std::size_t put_unix_micros(char* buf, std::int64_t micros, int fraction_digits) {
  const std::int64_t day = floor_div(micros, kSecondsPerDay * kMicrosPerSecond);
  return put_instant(buf, day, micros - day * kSecondsPerDay * kMicrosPerSecond, fraction_digits);
}

std::string format_unix_micros(std::int64_t micros, int fraction_digits) {
  char buf[32];
  return std::string(buf, put_unix_micros(buf, micros, fraction_digits));
}

// Reading position in a text for the general parser. The position never passes the end, and a
// failed digits() or literal() leaves it where it was. At the end next() gives '\0', which matches
// no separator or zone letter, so a text cut short is refused by the ordinary comparisons.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool digits(int count, unsigned& out) {
    if (text_.size() - pos_ < static_cast<std::size_t>(count)) return false;
    unsigned v = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += static_cast<std::size_t>(count);
    out = v;
    return true;
  }
  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  char next() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::int64_t unix_now_micros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000;
}

std::size_t format_rfc3339_micros(char (&out)[kRfc3339MicrosSize], std::int64_t seconds, std::int64_t micros) {
  if (micros < 0) micros = 0;
  if (micros > 999'999) micros = 999'999;
  const std::int64_t day = floor_div(seconds, kSecondsPerDay);
  // The day is tested before anything is multiplied, so extreme `seconds` can't overflow on the
  // way.
  if (day < kFirstDay || day >= kEndDay) return put_unix_micros(out, unix_now_micros(), 6);
  const std::int64_t second_of_day = seconds - day * kSecondsPerDay;
  return put_instant(out, day, second_of_day * kMicrosPerSecond + micros, 6);
}

// Clamps and bounds its input as format_rfc3339_micros does; a change to either rule has to be
// made in both.
std::int64_t rfc3339_instant_micros(std::int64_t seconds, std::int64_t micros) {
  if (micros < 0) micros = 0;
  if (micros > 999'999) micros = 999'999;
  const std::int64_t day = floor_div(seconds, kSecondsPerDay);
  if (day < kFirstDay || day >= kEndDay) return unix_now_micros();
  return seconds * kMicrosPerSecond + micros;
}

// `out` must have room for 27 characters.
std::size_t format_rfc3339_unix_micros(char* out, std::int64_t micros) { return put_unix_micros(out, micros, 6); }

std::string format_rfc3339_micros(std::int64_t seconds, std::int64_t micros) {
  char buf[kRfc3339MicrosSize];
  return std::string(buf, format_rfc3339_micros(buf, seconds, micros));
}

std::string format_now_rfc3339() { return format_unix_micros(unix_now_micros(), 3); }

namespace {

// Whether every byte of `bytes` selected by `mask` (0xFF per byte) is an
// ASCII digit: high nibble 3 and low nibble at most 9.
bool digits_where(std::uint64_t bytes, std::uint64_t mask) {
  const std::uint64_t high = 0xF0F0F0F0F0F0F0F0ULL & mask;
  const std::uint64_t three = 0x3030303030303030ULL & mask;
  const std::uint64_t six = 0x0606060606060606ULL & mask;
  // Adding 6 pushes a low nibble of A to F into the high one: 0x39 becomes 0x3F and still passes,
  // 0x3A becomes 0x40 and fails. The first test limits selected bytes to 0x3F, so no sum carries
  // into the next byte.
  return (bytes & high) == three && ((bytes + six) & high) == three;
}

// The usual form "2026-01-01T00:00:00.000000Z": its length and separators.
bool has_usual_shape(const char* p, std::size_t size) {
  // The size comes first: it guards the indexing here and the fixed-position reads in the
  // functions that rely on this check.
  return size == 27 && p[4] == '-' && p[7] == '-' && p[10] == 'T' && p[13] == ':' && p[16] == ':' && p[19] == '.' &&
         p[26] == 'Z';
}

// Meaningful only once both characters are known to be digits.
unsigned two_digits(const char* p) {
  return static_cast<unsigned>(p[0] - '0') * 10 + static_cast<unsigned>(p[1] - '0');
}

// Seconds and fraction of a text of the usual shape ":SS.ffffffZ" from byte
// 16 on, in microseconds; no value when a digit is missing or the second is
// above 60.
std::optional<std::int64_t> read_second_and_fraction(const char* p) {
  // Bytes 16-23 ":SS.ffff" and 19-26 ".ffffffZ" as little-endian lanes.
  std::uint64_t w[2];
  std::memcpy(&w[0], p + 16, 8);
  std::memcpy(&w[1], p + 19, 8);
  // The lowest mask byte belongs to the first character, so the zero bytes skip ':' and '.' in the
  // first word, '.' and 'Z' in the second. The words overlap to cover 11 characters with two
  // loads.
  if (!digits_where(w[0], 0xFFFFFFFF00FFFF00ULL) || !digits_where(w[1], 0x00FFFFFFFFFFFF00ULL)) return std::nullopt;
  const unsigned second = two_digits(p + 17);
  if (second > 60) return std::nullopt;
  // For ".123456" this is 12 * 10000 + 34 * 100 + 56 = 123456.
  const std::int64_t fraction =
      static_cast<std::int64_t>(two_digits(p + 20)) * 10000 + two_digits(p + 22) * 100 + two_digits(p + 24);
  return static_cast<std::int64_t>(second) * kMicrosPerSecond + fraction;
}

// Microseconds of "YYYY-MM-DDTHH:MM" (bytes 0-15 of the usual shape); no
// value when a digit is missing or a field is out of range.
std::optional<std::int64_t> read_minute(const char* p) {
  std::uint64_t w[2];
  std::memcpy(&w[0], p, 8);
  std::memcpy(&w[1], p + 8, 8);
  // "YYYY-MM-" and "DDTHH:MM".
  if (!digits_where(w[0], 0x00FFFF00FFFFFFFFULL) || !digits_where(w[1], 0xFFFF00FFFF00FFFFULL)) return std::nullopt;
  const unsigned year = two_digits(p) * 100 + two_digits(p + 2);
  const unsigned month = two_digits(p + 5);
  const unsigned day = two_digits(p + 8);
  const unsigned hour = two_digits(p + 11);
  const unsigned minute = two_digits(p + 14);
  // Month is checked before days_in_month uses it as an index; the short-circuit order matters.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds = days_from_civil(year, month, day) * kSecondsPerDay +
                               static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60;
  return seconds * kMicrosPerSecond;
}

// The usual form read over fixed positions; false for any other form, which
// the general reading below handles.
bool parse_canonical_micros(std::string_view text, std::optional<std::int64_t>& out) {
  // The return value tells whether the shape fitted, `out` whether the text was valid. A text of
  // this shape with a bad field returns true with no value, which is final, since the general
  // reading would refuse it too.
  if (!has_usual_shape(text.data(), text.size())) return false;
  const std::optional<std::int64_t> minute = read_minute(text.data());
  const std::optional<std::int64_t> rest = read_second_and_fraction(text.data());
  if (!minute || !rest) {
    out.reset();
    return true;
  }
  out = *minute + *rest;
  return true;
}

}  // namespace

std::optional<std::int64_t> parse_formatted_rfc3339_micros(std::string_view text) {
  std::optional<std::int64_t> out;
  if (!parse_canonical_micros(text, out)) return std::nullopt;
  // A leap second reads as the next minute, which is written differently.
  if (out && text[17] == '6') return std::nullopt;
  return out;
}

std::optional<std::int64_t> parse_rfc3339_micros(std::string_view text) {
  if (std::optional<std::int64_t> canonical; parse_canonical_micros(text, canonical)) return canonical;
  Cursor in(text);
  unsigned year, month, day, hour, minute, second;
  if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') ||
      !in.digits(2, day)) {
    return std::nullopt;
  }
  const char sep = in.next();
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) || !in.literal(':') ||
      !in.digits(2, second)) {
    return std::nullopt;
  }
  // Second 60 is a leap second; it reads as the first instant of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::int64_t fraction = 0;
  if (in.literal('.')) {
    if (!in.at_digit()) return std::nullopt;
    int read = 0;
    while (in.at_digit()) {
      const int digit = in.next() - '0';
      // Digits past the sixth are consumed and counted but not added, so ".1234567" gives 123456.
      if (read < 6) fraction = fraction * 10 + digit;
      ++read;
    }
    // Scales a short fraction up to microseconds: ".5" becomes 500000.
    for (; read < 6; ++read) fraction *= 10;
  }
  std::int64_t offset_minutes = 0;
  const char zone = in.next();
  if (zone == '+' || zone == '-') {
    unsigned oh, om;
    if (!in.digits(2, oh) || !in.literal(':') || !in.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    offset_minutes = static_cast<std::int64_t>(oh) * 60 + om;
    if (zone == '-') offset_minutes = -offset_minutes;
  } else if (zone != 'Z' && zone != 'z') {
    return std::nullopt;
  }
  // Refuses text left over after the zone.
  if (!in.done()) return std::nullopt;
  const std::int64_t days = days_from_civil(year, month, day);
  // Local time is UTC plus the offset, so the offset is subtracted: 12:00+02:00 is 10:00 UTC.
  const std::int64_t seconds = days * kSecondsPerDay + static_cast<std::int64_t>(hour) * 3600 +
                               static_cast<std::int64_t>(minute) * 60 + second - offset_minutes * 60;
  return seconds * kMicrosPerSecond + fraction;
}

// Updates the remembered minute, so a reader shared between threads needs outside locking. Texts
// in other forms go to the general parser and leave that minute as it was.
std::optional<std::int64_t> Rfc3339Reader::parse(std::string_view text) {
  const char* p = text.data();
  if (!has_usual_shape(p, text.size())) return parse_rfc3339_micros(text);
  // The flag covers the first call, when nothing has been remembered yet. Equal bytes mean the
  // minute was already validated, so its digits and ranges need no second check.
  if (!haveMinute_ || std::memcmp(p, minute_, sizeof minute_) != 0) {
    const std::optional<std::int64_t> minute = read_minute(p);
    if (!minute) return std::nullopt;
    // Stored only after the minute has proved valid. If the seconds then fail, what is remembered
    // still holds for the next text.
    std::memcpy(minute_, p, sizeof minute_);
    minuteMicros_ = *minute;
    haveMinute_ = true;
  }
  const std::optional<std::int64_t> rest = read_second_and_fraction(p);
  if (!rest) return std::nullopt;
  return minuteMicros_ + *rest;
}

}  // namespace quillon
