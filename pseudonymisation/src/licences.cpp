#include "licences.hpp"

#include <string_view>
#include <vector>

#include "unicode.hpp"

namespace pseudonymisation::licences {

namespace {

constexpr std::size_t kLargeurEtiquette = 17;
constexpr std::size_t kRetraitSuite = 21;  // deux espaces, l'étiquette, ": "
constexpr std::size_t kLargeurFilet = 76;

struct LigneEtiquetee {
  std::string_view etiquette;
  std::vector<std::string_view> valeur;  // une entrée par ligne écrite
};

void ajouter_filet(std::string& sortie, std::size_t largeur) {
  for (std::size_t i = 0; i < largeur; ++i) sortie += "─";
}

void ajouter_ligne_etiquetee(std::string& sortie, const LigneEtiquetee& ligne) {
  sortie += "  ";
  sortie += ligne.etiquette;
  // Alignement en caractères, pas en octets : les étiquettes sont accentuées.
  for (std::size_t n = unicode::nombre_scalaires(ligne.etiquette); n < kLargeurEtiquette; ++n) sortie += ' ';
  sortie += ": ";
  bool premiere = true;
  for (std::string_view morceau : ligne.valeur) {
    if (!premiere) sortie.append(kRetraitSuite, ' ');
    sortie += morceau;
    sortie += '\n';
    premiere = false;
  }
}

}  // namespace

std::string texte() {
  std::string sortie = "\n── LICENCES DES DONNÉES EMBARQUÉES DANS CE BINAIRE ";
  ajouter_filet(sortie, 25);
  sortie += "\n\n";

  sortie +=
      "Le produit lui-même est propriétaire. Les données listées ci-dessous sont\n"
      "incluses dans l'exécutable ; elles ont été écrites pour ce programme.\n"
      "Aucune donnée d'un autre auteur n'y figure.\n"
      "\n";

  sortie += "═══ 1. Données propres au programme ═══\n\n";

  const LigneEtiquetee lignes[] = {
      {"Contenu",
       {"réserves de prénoms, de noms de famille et de noms",
        "d'organisations français (faux noms tirés) ;",
        "listes de mots courants du français et de mots outils",
        "de l'anglais, de l'allemand, de l'espagnol et de",
        "l'italien (recherche des noms, barrière de langue) ;",
        "lexiques de sensibilité (passages sensibles) ;",
        "listes de domaines de premier niveau (noms d'hôtes)"}},
      {"Forme", {"écrites dans le code source et compilées dans",
                 "l'exécutable ; aucun fichier de données séparé"}},
      {"Origine", {"écrites pour ce programme"}},
      {"Licence", {"celle du produit ; aucune licence tierce ne s'applique"}},
      {"Données de tiers", {"aucune"}},
  };
  for (const LigneEtiquetee& ligne : lignes) ajouter_ligne_etiquetee(sortie, ligne);

  sortie += '\n';
  ajouter_filet(sortie, kLargeurFilet);
  sortie += '\n';
  return sortie;
}

}  // namespace pseudonymisation::licences
