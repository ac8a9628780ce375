/*
 * Turns an error into text by looking its kind up in two constant tables: one holds the sentence
 * shown to the user, cut in two around the detail, the other the bare name of the kind. The
 * numeric value of Espece is the index into both, so their rows must follow the order in which the
 * enum is declared. The display form inserts the detail verbatim, while the debug form quotes and
 * escapes it. A programming fault takes a separate path that writes its text and aborts.
 */
#include "erreur.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace pseudonymisation {

namespace {

struct Modele {
  std::string_view avant;
  std::string_view apres;
};

// Chaque modèle est coupé à l'emplacement du détail : on concatène, on
// n'interprète jamais le détail comme un gabarit.
constexpr std::array<Modele, 11> kModeles = {{
    {"donnée invalide en base : ", ""},
    {"sensibilité verrouillée : le segment ",
     " a été classé par une validation humaine — seule une nouvelle validation peut le reclasser"},
    {"format de source non supporté : ", ""},
    {"lecture de la source impossible : ", ""},
    {"segment introuvable : ", ""},
    {"tirage de pseudonyme impossible pour l'entrée ", " (lexiques épuisés sous contraintes)"},
    {"entrée ", " sans pseudonyme : tirer les pseudonymes avant de remplacer"},
    {"chiffrement de la table de correspondance : ", ""},
    {"trousseau du système : ", ""},
    {"envoi bloqué : ", ""},
    {"décision de relecture invalide : ", ""},
}};

// A new kind needs its entry at the same position here and in kModeles. A list one entry short
// would still compile, leaving an empty view at the end.
constexpr std::array<std::string_view, 11> kNoms = {
    "DonneeInvalide", "SensibiliteVerrouillee", "FormatNonSupporte", "LectureSource",
    "SegmentIntrouvable", "TirageImpossible", "ZozudanymeManquant", "Chiffrement",
    "Trousseau", "EnvoiBloque", "DecisionInvalide"};

}  // namespace

std::string_view nom_espece(Erreur::Espece espece) { return kNoms[static_cast<std::size_t>(espece)]; }

std::string Erreur::affichage() const {
  const Modele& m = kModeles[static_cast<std::size_t>(espece)];
  std::string texte;
  texte.reserve(m.avant.size() + detail.size() + m.apres.size());
  texte.append(m.avant).append(detail).append(m.apres);
  return texte;
}

std::string Erreur::debogage() const {
  std::string texte(nom_espece(espece));
  texte += "(\"";
  // Read as unsigned so that UTF-8 bytes of accented letters (0x80 and up) stay above 0x20 and are
  // copied unchanged; as negative chars they would be escaped.
  for (unsigned char c : detail) {
    switch (c) {
      case '"': texte += "\\\""; break;
      case '\\': texte += "\\\\"; break;
      case '\n': texte += "\\n"; break;
      case '\r': texte += "\\r"; break;
      case '\t': texte += "\\t"; break;
      default:
        if (c < 0x20) {
          char tampon[8];
          std::snprintf(tampon, sizeof tampon, "\\u{%x}", c);
          texte += tampon;
        } else {
          texte.push_back(static_cast<char>(c));
        }
    }
  }
  texte += "\")";
  return texte;
}

void faute_de_programmation(std::string_view texte) {
  std::fwrite(texte.data(), 1, texte.size(), stderr);
  std::fputc('\n', stderr);
  // abort is not required to flush streams, so the text is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace pseudonymisation
