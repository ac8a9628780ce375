/*
 * Lays out 16 bytes, time first and random bytes after, then prints them as hexadecimal with
 * dashes. uuid_v7 supplies the clock value and the libsodium randomness; uuid_v7_depuis only
 * formats, so the same arguments give the same text.
 */
#include "uuid.hpp"

#include <sodium.h>

#include "erreur.hpp"

namespace pseudonymisation::uuid {

namespace {

void sodium_pret() {
  // Une seule initialisation par processus, sûre entre fils.
  static const int etat = sodium_init();
  if (etat < 0) faute_de_programmation("initialisation de libsodium impossible");
}

}  // namespace

std::string uuid_v7_depuis(std::uint64_t millisecondes, const std::array<unsigned char, 10>& aleas) {
  std::array<unsigned char, 16> o{};
  const std::uint64_t ms = millisecondes & 0xFFFFFFFFFFFFULL;
  // Most significant byte first, so that text order follows time order across milliseconds: 0x0102
  // ends as o[4] = 0x01 and o[5] = 0x02.
  for (int i = 0; i < 6; ++i) o[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
  for (int i = 0; i < 10; ++i) o[6 + i] = aleas[i];
  // Only the high nibble is forced: a random 0xAB becomes 0x7B.
  o[6] = static_cast<unsigned char>(0x70 | (o[6] & 0x0F));
  o[8] = static_cast<unsigned char>(0x80 | (o[8] & 0x3F));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string texte;
  texte.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) texte.push_back('-');
    texte.push_back(kHex[o[i] >> 4]);
    texte.push_back(kHex[o[i] & 0x0F]);
  }
  return texte;
}

std::string uuid_v7(horodatage::Instant instant) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
  std::array<unsigned char, 10> aleas;
  sodium_pret();
  randombytes_buf(aleas.data(), aleas.size());
  const std::string texte = uuid_v7_depuis(ms < 0 ? 0 : static_cast<std::uint64_t>(ms), aleas);
  return texte;
}

}  // namespace pseudonymisation::uuid
