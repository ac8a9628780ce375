/*
 * Turns bytes into a hexadecimal SHA-256 text, and maps the characters of a UTF-8 text to the
 * bytes where they start.
 */
#include "ingestion/empreinte.hpp"

#include <sodium.h>

#include "erreur.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

std::string empreinte_sha256(std::string_view octets) {
  unsigned char condense[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(condense, reinterpret_cast<const unsigned char*>(octets.data()), octets.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string texte;
  texte.reserve(2 * crypto_hash_sha256_BYTES);
  for (unsigned char o : condense) {
    // High half first: byte 0xA7 gives "a7".
    texte.push_back(kHex[o >> 4]);
    texte.push_back(kHex[o & 0x0F]);
  }
  return texte;
}

std::vector<std::size_t> index_octets(std::string_view texte) {
  std::vector<std::size_t> table;
  table.reserve(texte.size());
  std::size_t pos = 0;
  while (pos < texte.size()) {
    // Stored before lire_scalaire moves pos past the character: "éa" gives 0 then 2.
    table.push_back(pos);
    unicode::lire_scalaire(texte, pos);
  }
  return table;
}

}  // namespace pseudonymisation::ingestion
