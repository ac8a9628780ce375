/*
 * Checks that instants are written as RFC 3339 text in UTC, with the fraction left out when zero
 * and otherwise given in three, six or nine digits.
 */
#include <gtest/gtest.h>

#include "horodatage.hpp"

using namespace pseudonymisation;
using namespace std::chrono;

namespace {

horodatage::Instant instant(sys_days jour, nanoseconds dans_le_jour) {
  // The cast goes to the system clock's own tick, so the 1ns case needs a clock that counts
  // nanoseconds.
  return horodatage::Instant(duration_cast<system_clock::duration>(jour.time_since_epoch() + dans_le_jour));
}

}  // namespace

TEST(Horodatage, FractionLaPlusCourteQuiRendLaValeurExacte) {
  const sys_days jour = 2024y / May / 6d;
  const nanoseconds base = 7h + 8min + 9s;
  // Digits come in groups of three: 120us gives ".000120", not ".00012".
  struct Cas {
    nanoseconds fraction;
    const char* attendu;
  } cas[] = {
      {0ns, "2024-05-06T07:08:09+00:00"},
      {500ms, "2024-05-06T07:08:09.500+00:00"},
      {120us, "2024-05-06T07:08:09.000120+00:00"},
      {123456us, "2024-05-06T07:08:09.123456+00:00"},
      {1ns, "2024-05-06T07:08:09.000000001+00:00"},
      {999999999ns, "2024-05-06T07:08:09.999999999+00:00"},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(horodatage::rfc3339_utc(instant(jour, base + c.fraction)), c.attendu);
  }
  EXPECT_EQ(horodatage::rfc3339_utc(instant(1970y / January / 1d, 0ns)), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(horodatage::rfc3339_utc(instant(2000y / February / 29d, 23h + 59min + 59s)),
            "2000-02-29T23:59:59+00:00");
}

