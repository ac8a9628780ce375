# Écrit ENTREE (un fichier quelconque) dans SORTIE, source C++ qui définit
# pseudonymisation::lexique::kDonneesGz et kTailleDonneesGz.
file(READ ${ENTREE} octets HEX)
string(LENGTH "${octets}" longueur)
math(EXPR taille "${longueur} / 2")
# Seize octets par ligne.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" octets "${octets}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," octets "${octets}")
file(WRITE ${SORTIE}.tmp
  "// Fait par incorporer.cmake ; ne pas modifier.\n"
  "#include <cstddef>\n"
  "namespace pseudonymisation::lexique {\n"
  "extern const unsigned char kDonneesGz[];\n"
  "extern const std::size_t kTailleDonneesGz;\n"
  "alignas(16) const unsigned char kDonneesGz[] = {\n${octets}\n};\n"
  "const std::size_t kTailleDonneesGz = ${taille};\n"
  "}\n")
file(RENAME ${SORTIE}.tmp ${SORTIE})
