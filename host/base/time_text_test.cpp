/*
 * Checks the time texts against fixed moments, with the expected strings written out in full. The
 * local-zone cases set the zone through UseZone before asking for a text, so they do not depend on
 * the machine's own zone.
 */
#include "host/base/time_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "host/testing/zone_rule.h"

namespace {

constexpr double Winter = 1793534400.25;  // 2026-11-01 12:00:00.250 UTC
constexpr double Summer = 1782907200;     // 2026-07-01 12:00:00 UTC

TEST_F(ZoneTest, LocalTimeCarriesTheZonesOffsetAtThatMoment) {
  // POSIX zone strings count hours west of UTC as positive, so CET-1 is shown as +01:00 and EST5
  // as -05:00.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(ReadableTime(Winter, ShownZone::Local), "2026-11-01 13:00:00.250+01:00");
  EXPECT_EQ(ReadableTime(Summer, ShownZone::Local), "2026-07-01 14:00:00.000+02:00");
  EXPECT_EQ(ReadableTime(Winter, ShownZone::Utc), "2026-11-01 12:00:00.250+00:00");
  UseZone("EST5");
  EXPECT_EQ(ReadableTime(Winter, ShownZone::Local), "2026-11-01 07:00:00.250-05:00");
  UseZone("IST-5:30");
  EXPECT_EQ(ReadableTime(Winter, ShownZone::Local), "2026-11-01 17:30:00.250+05:30");
}

TEST_F(ZoneTest, MillisecondsAreRoundedAndMayCarryIntoTheNextSecond) {
  UseZone("UTC0");
  EXPECT_EQ(ReadableTime(0, ShownZone::Local), "1970-01-01 00:00:00.000+00:00");
  // The fraction .9996 rounds to 1000 ms, which must become .000 of the next second.
  EXPECT_EQ(ReadableTime(1793534400.9996, ShownZone::Utc), "2026-11-01 12:00:01.000+00:00");
#if defined(_WIN32)
  // The Windows C library has no calendar before 1970.
  EXPECT_EQ(ReadableTime(-0.5, ShownZone::Utc), "(no time)");
#else
  // Rounding down to the whole second gives -1, which leaves +500 ms.
  EXPECT_EQ(ReadableTime(-0.5, ShownZone::Utc), "1969-12-31 23:59:59.500+00:00");
#endif
}

TEST(TimeTextTest, CsvTimesAreIso8601InUtc) {
  EXPECT_EQ(IsoUtcTime(Winter), "2026-11-01T12:00:00.250Z");
  EXPECT_EQ(IsoUtcTime(1793534400.9996), "2026-11-01T12:00:01.000Z");
}

TEST(TimeTextTest, AValueThatIsNoTimeIsSaidSo) {
  // NaN and infinity fail the finiteness test; 1e300 is finite and is refused by the range limit.
  for (double none :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_EQ(ReadableTime(none, ShownZone::Utc), "(no time)");
    EXPECT_EQ(ReadableTime(none, ShownZone::Local), "(no time)");
    EXPECT_EQ(IsoUtcTime(none), "");
  }
}

}  // namespace
