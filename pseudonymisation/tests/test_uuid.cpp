/*
 * Checks the version 7 identifiers in two ways: the pure formatter uuid_v7_depuis with chosen
 * random bytes, where the whole string is known, and uuid_v7 with real draws, where only the time
 * prefix, the shape and the absence of repeats can be checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "uuid.hpp"

using namespace pseudonymisation;
using namespace std::chrono;

namespace {

horodatage::Instant instant(sys_days jour, nanoseconds dans_le_jour) {
  // The sum is in nanoseconds, which may be finer than the system clock's own unit, hence the
  // cast.
  return horodatage::Instant(duration_cast<system_clock::duration>(jour.time_since_epoch() + dans_le_jour));
}

}  // namespace

TEST(Uuid, MiseEnFormeVersionVarianteEtMillisecondes) {
  std::array<unsigned char, 10> aleas;
  // With all random bits set, the third group still starts with 7 and the fourth with b (binary
  // 1011): version and variant overwrite six of the 80 bits. With zeros the same places read 7 and
  // 8.
  aleas.fill(0xFF);
  EXPECT_EQ(uuid::uuid_v7_depuis(0x017F22E279B0ULL, aleas), "017f22e2-79b0-7fff-bfff-ffffffffffff");
  aleas.fill(0x00);
  EXPECT_EQ(uuid::uuid_v7_depuis(0x017F22E279B0ULL, aleas), "017f22e2-79b0-7000-8000-000000000000");
  // Au-delà de 48 bits, seuls les 48 derniers restent.
  EXPECT_EQ(uuid::uuid_v7_depuis(0x1000000000001ULL, aleas), "00000000-0001-7000-8000-000000000000");
}

TEST(Uuid, TiragesDistinctsEtHorodatesALaMilliseconde) {
  const horodatage::Instant t = instant(2024y / May / 6d, 7h + 8min + 9s + 123ms + 456us);
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  char tete[16];
  // Twelve hex digits are the 48 bits of the timestamp, zero-padded on the left; the 456 µs were
  // dropped by the cast.
  std::snprintf(tete, sizeof tete, "%012llx", static_cast<unsigned long long>(ms));
  const std::string attendu = std::string(tete, 8) + "-" + std::string(tete + 8, 4) + "-7";
  std::set<std::string> vus;
  for (int i = 0; i < 200; ++i) {
    const std::string id = uuid::uuid_v7(t);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id.substr(0, 15), attendu);
    // Character 19 opens the fourth group. Its two top bits are 10, which leaves only 8, 9, a or
    // b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-');
      } else {
        EXPECT_NE(std::string("0123456789abcdef").find(id[k]), std::string::npos) << id;
      }
    }
    vus.insert(id);
  }
  // The instant is the same for all 200 draws, so the difference must come from the remaining
  // bits.
  EXPECT_EQ(vus.size(), 200u);
  // Avant l'époque : zéro milliseconde.
  EXPECT_EQ(uuid::uuid_v7(horodatage::Instant(-5s)).substr(0, 15), "00000000-0000-7");
}
