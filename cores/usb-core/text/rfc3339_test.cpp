/*
 * Checks the conversion between RFC 3339 text and Unix time in both directions, then elapsed
 * milliseconds and the wording of backend errors. Formatting takes whole seconds and a microsecond
 * part, while parsing gives a single count of microseconds or an empty optional, and the round
 * trip joins the two. Tests that depend on the present clock compare within a tolerance, the
 * others against fixed values. No state passes from one test to another.
 */
#include "usb-core/text/rfc3339.h"

#include <gtest/gtest.h>

#include "usb-core/text/backend_error.h"
#include "usb-core/text/elapsed.h"

namespace quillon {
namespace {

// The microsecond part counts forward from the second even before the epoch: -1 with 500000 is
// half a second before 1970, written 23:59:59.5, not one and a half.
TEST(Rfc3339Format, SixFractionDigits) {
  EXPECT_EQ(format_rfc3339_micros(0, 0), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(format_rfc3339_micros(1767225600, 123), "2026-01-01T00:00:00.000123Z");
  EXPECT_EQ(format_rfc3339_micros(1795860900, 36250), "2026-11-28T10:15:00.036250Z");
  EXPECT_EQ(format_rfc3339_micros(951782400, 0), "2000-02-29T00:00:00.000000Z");  // leap day
  EXPECT_EQ(format_rfc3339_micros(-1, 500000), "1969-12-31T23:59:59.500000Z");
}

// A microsecond part outside 0 to 999999 is pinned to the nearer limit and does not carry:
// 1'500'000 stays within second 0 as .999999.
TEST(Rfc3339Format, ClampsMicroseconds) {
  EXPECT_EQ(format_rfc3339_micros(0, -5), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(format_rfc3339_micros(0, 1'500'000), "1970-01-01T00:00:00.999999Z");
}

TEST(Rfc3339Format, RendersYearsOneToNineThousandNineHundredNinetyNine) {
  EXPECT_EQ(format_rfc3339_micros(-62135596800, 0), "0001-01-01T00:00:00.000000Z");
  EXPECT_EQ(format_rfc3339_micros(253402300799, 999999), "9999-12-31T23:59:59.999999Z");
}

TEST(Rfc3339Format, OutOfRangeFallsBackToNow) {
  // The first value is one second past the end of year 9999, which would need a fifth year digit;
  // the two extremes would overflow if multiplied into microseconds.
  for (std::int64_t secs : {std::int64_t{253402300800}, INT64_MAX, INT64_MIN}) {
    const std::string text = format_rfc3339_micros(secs, 0);
    const auto parsed = parse_rfc3339_micros(text);
    ASSERT_TRUE(parsed) << text;
    // One minute, in microseconds, leaves room for the clock moving on between the formatting and
    // this comparison.
    EXPECT_LT(std::llabs(*parsed - unix_now_micros()), 60'000'000) << text;
  }
}

TEST(Rfc3339Format, NowHasThreeFractionDigits) {
  const std::string now = format_now_rfc3339();
  // 19 characters up to the seconds, a point, three digits and the 'Z' make 24. Asserted first, so
  // that index 19 below exists.
  ASSERT_EQ(now.size(), 24u) << now;
  EXPECT_EQ(now[19], '.');
  EXPECT_EQ(now.back(), 'Z');
  ASSERT_TRUE(parse_rfc3339_micros(now));
}

TEST(Rfc3339Parse, AcceptedForms) {
  struct Case {
    const char* text;
    std::int64_t micros;
  };
  // An offset is subtracted to reach UTC: 01:00 at +01:00 is midnight, and 23:30 at -00:30 is
  // midnight of the next day. The leap second 23:59:60 gets the same value as the 00:00:00 after
  // it. The digit separators set the seconds apart from the microseconds.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01t00:00:00z", 0},
      {"1970-01-01 00:00:01.5Z", 1'500'000},
      {"1970-01-01T00:00:00.1234569Z", 123'456},  // below the microsecond dropped
      {"1970-01-01T01:00:00+01:00", 0},
      {"1969-12-31T23:30:00-00:30", 0},
      {"2026-11-28T10:15:00.036250Z", 1795860900'036'250},
      {"2024-02-29T00:00:00Z", 1709164800'000'000},
      {"1969-12-31T23:59:59.999999Z", -1},
      {"1998-12-31T23:59:60Z", 915148800'000'000},  // leap second
  };
  for (const Case& c : cases) {
    const auto parsed = parse_rfc3339_micros(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.micros) << c.text;
  }
}

TEST(Rfc3339Parse, RejectedForms) {
  // Besides plain non-dates, these lack a part (time, offset, seconds, fraction digits), leave a
  // field's range, or differ in shape: a trailing space, a wrong separator, an offset without its
  // colon, a short year or month.
  for (const char* text : {"", "not a time", "2026-01-01", "2026-01-01T00:00:00", "2026-01-01T00:00Z",
                           "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "2026-01-01T24:00:00Z",
                           "2026-01-01T00:00:00.Z", "2026-01-01T00:00:00Z ", "2026-01-01X00:00:00Z",
                           "2026-01-01T00:00:00+0100", "26-01-01T00:00:00Z", "2026-1-01T00:00:00Z"}) {
    EXPECT_FALSE(parse_rfc3339_micros(text)) << text;
  }
}

// The form written by every capture source, with each field at its limits:
// validated like any other form.
TEST(Rfc3339Parse, FixedWidthUtcForm) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> micros;
  };
  // '/' and ':' are the ASCII neighbours of '0' and '9', so a digit check off by one at either end
  // would let them through. The text ending in seven zeros has the full 27 characters, but a digit
  // where the 'Z' belongs.
  const Case cases[] = {
      {"1970-01-01T00:00:00.000000Z", 0},
      {"2026-01-01T00:00:00.000123Z", 1767225600'000'123},
      {"2024-02-29T23:59:59.999999Z", 1709251199'999'999},
      {"1998-12-31T23:59:60.500000Z", 915148800'500'000},  // leap second
      {"0000-03-01T00:00:00.000000Z", -62162035200'000'000},
      {"9999-12-31T23:59:59.999999Z", 253402300799'999'999},
      {"2026-02-29T00:00:00.000000Z", std::nullopt},
      {"2026-04-31T00:00:00.000000Z", std::nullopt},
      {"2026-00-01T00:00:00.000000Z", std::nullopt},
      {"2026-01-00T00:00:00.000000Z", std::nullopt},
      {"2026-01-01T24:00:00.000000Z", std::nullopt},
      {"2026-01-01T00:60:00.000000Z", std::nullopt},
      {"2026-01-01T00:00:61.000000Z", std::nullopt},
      {"2026-01-01T00:00:00.00000aZ", std::nullopt},
      {"2026-01-01T00:00:00.0000000", std::nullopt},
      {"2026-01-01T00:00:0/.000000Z", std::nullopt},
      {"2026-0:-01T00:00:00.000000Z", std::nullopt},
      {"2O26-01-01T00:00:00.000000Z", std::nullopt},
      {"2026-01-01T00:00:00.000000z", 1767225600'000'000},  // the general reading
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339_micros(c.text), c.micros) << c.text;
}

// A reader gives the same value as a single parse for every text of a run,
// whatever came before it.
TEST(Rfc3339Reader, SameAsParsingEachText) {
  // The order matters: rejected texts sit between good ones and an earlier minute returns after a
  // later one, so a value wrongly carried over would show in the next result.
  const char* run[] = {
      "2026-01-01T00:00:00.000001Z", "2026-01-01T00:00:59.999999Z", "2026-01-01T00:00:60.000000Z",
      "2026-01-01T00:00:61.000000Z", "2026-01-01T00:00:1x.000000Z", "2026-01-01T00:00:00.5Z",
      "2026-01-01T00:00:02.000002Z", "2026-01-01T00:01:00.000000Z", "2026-01-01T00:00:03.000000Z",
      "2026-02-29T00:00:00.000000Z", "2026-02-29T00:00:00.000001Z", "2024-02-29T00:00:00.000001Z",
      "2026-01-01t00:00:04.000000Z", "bad",                         "",
      "2026-01-01T00:00:05.000000+01:00", "2026-01-01T00:00:05.000000Z", "1969-12-31T23:59:59.999999Z",
  };
  Rfc3339Reader reader;
  for (const char* text : run) EXPECT_EQ(reader.parse(text), parse_rfc3339_micros(text)) << text;
  // The loop only compares two results with each other; this pins a fresh reader to a known
  // number.
  EXPECT_EQ(Rfc3339Reader().parse("2026-01-01T00:00:02.000002Z"), 1767225602'000'002);
}

TEST(Rfc3339, FormatParseRoundTrip) {
  // -86401 is 23:59:59 two days before the epoch, so a day count rounded toward zero would land on
  // the wrong date.
  for (std::int64_t secs : {std::int64_t{0}, std::int64_t{-86401}, std::int64_t{1767225600},
                            std::int64_t{4102444799}, std::int64_t{-62135596800}}) {
    for (std::int64_t micros : {0, 1, 999999}) {
      const auto parsed = parse_rfc3339_micros(format_rfc3339_micros(secs, micros));
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, secs * 1'000'000 + micros);
    }
  }
}

TEST(ElapsedMs, Cases) {
  const std::string start = "2026-01-01T00:00:01.000000Z";
  // 1.9999 seconds is cut to 1999 ms, not rounded up to 2000.
  EXPECT_EQ(measure_elapsed_ms(start, "2026-01-01T00:00:02.999900Z"), 1999u);
  EXPECT_EQ(measure_elapsed_ms(start, "2026-01-01T01:00:01+01:00"), 0u);
  EXPECT_EQ(measure_elapsed_ms(start, "2026-01-01T00:00:00.999600Z"), 0u);  // 0.4 ms before
  EXPECT_EQ(measure_elapsed_ms(start, "2026-01-01T00:00:00Z"), std::nullopt);  // a second before
  EXPECT_EQ(measure_elapsed_ms("garbage", "2026-01-01T00:00:02Z"), std::nullopt);
}

TEST(ElapsedMs, MissingOrBadEndMeansNow) {
  // Cut to a whole second, the start lies 10 to 11 seconds back; the bounds below allow for a slow
  // run.
  const std::string start = format_rfc3339_micros(unix_now_micros() / 1'000'000 - 10, 0);
  for (const std::optional<std::string_view> end :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{"bad"}}) {
    const auto ms = measure_elapsed_ms(start, end);
    ASSERT_TRUE(ms);
    EXPECT_GE(*ms, 9'000u);
    EXPECT_LT(*ms, 70'000u);
  }
  // With the present as the end, a start in the future gives no value rather than a huge unsigned
  // one.
  EXPECT_EQ(measure_elapsed_ms("9999-01-01T00:00:00Z", std::nullopt), std::nullopt);
}

TEST(BackendErrorText, Kinds) {
  EXPECT_EQ(format_backend_error(BackendError::message("No USB records found in capture file.")),
            "No USB records found in capture file.");
  EXPECT_EQ(format_backend_error(BackendError::io("No such file or directory (os error 2)")),
            "io error: No such file or directory (os error 2)");
  EXPECT_EQ(format_backend_error(BackendError::sqlite("database is locked")), "sqlite error: database is locked");
  EXPECT_EQ(format_backend_error(BackendError::json("trailing characters at line 1 column 3")),
            "json error: trailing characters at line 1 column 3");
}

}  // namespace
}  // namespace quillon
