#include "enveloppe/copie_retournee.hpp"

#include "enveloppe/livrable.hpp"
#include "ingestion/extraction.hpp"
#include "unicode.hpp"

namespace pseudonymisation::enveloppe {

namespace {

constexpr std::size_t kRelecturesParOctet = 16;
constexpr std::size_t kRelecturesMinimales = std::size_t{1} << 20;

bool commence_par(std::string_view octets, std::string_view signature) {
  return octets.substr(0, signature.size()) == signature;
}

bool se_termine_par(const std::string& s, std::string_view fin) {
  return s.size() >= fin.size() && std::string_view(s).substr(s.size() - fin.size()) == fin;
}

std::string sans_marques(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t debut = 0;
  for (;;) {
    // Les deux marques partagent leurs deux premiers octets (EE 80).
    const std::size_t p = texte.find("\xEE\x80", debut);
    if (p == std::string_view::npos) break;
    const std::string_view m = texte.substr(p, 3);
    if (m == kMarqueOuvrante || m == kMarqueFermante) {
      sortie += texte.substr(debut, p - debut);
      debut = p + 3;
    } else {
      sortie += texte.substr(debut, p + 2 - debut);
      debut = p + 2;
    }
  }
  sortie += texte.substr(debut);
  return sortie;
}

// Déballe les spans rouges comme si l'on reprenait chaque fois la recherche
// au début du texte : la première balise ouvrante, la première fermante
// après elle, remplacées par ce qu'elles entourent. Le texte lu passe dans
// `sortie` ; ce qui doit être relu (l'intérieur d'un span déballé, qui peut
// en contenir d'autres ou en former un avec ce qui le précède) retourne
// dans `a_relire`, pile inversée. Rien avant le début de la dernière
// ouvrante ne peut en contenir une : la relecture ne revient pas plus loin.
// Chaque déballage relit son intérieur : des spans emboîtés par milliers
// coûteraient le carré de leur profondeur. Passé un budget de relecture
// proportionnel au texte, le déballage s'arrête et le texte reste tel qu'il
// est à ce point, comme devant un span sans fermante.
std::string deballer_spans_rouges(std::string_view texte) {
  if (texte.find(kSpanRougeOuvrant) == std::string_view::npos) return std::string(texte);
  std::string sortie;
  sortie.reserve(texte.size());
  std::string a_relire;
  std::size_t pos = 0;
  std::size_t budget = kRelecturesParOctet * texte.size() + kRelecturesMinimales;
  const auto suivant = [&](char& o) {
    if (!a_relire.empty()) {
      o = a_relire.back();
      a_relire.pop_back();
      return true;
    }
    if (pos < texte.size()) {
      o = texte[pos++];
      return true;
    }
    return false;
  };
  char o;
  for (;;) {
    // Première ouvrante : la première dont la fin est atteinte.
    bool ouvrante = false;
    while (suivant(o)) {
      sortie += o;
      if (o == '>' && se_termine_par(sortie, kSpanRougeOuvrant)) {
        ouvrante = true;
        break;
      }
    }
    if (!ouvrante) break;
    const std::size_t debut = sortie.size() - kSpanRougeOuvrant.size();
    const std::size_t interieur = sortie.size();
    bool fermante = false;
    while (suivant(o)) {
      sortie += o;
      if (o == '>' && sortie.size() - interieur >= kSpanFermant.size() && se_termine_par(sortie, kSpanFermant)) {
        fermante = true;
        break;
      }
    }
    if (!fermante) break;  // span sans fermante : lui et la suite restent tels quels
    const std::size_t fin_interieur = sortie.size() - kSpanFermant.size();
    if (fin_interieur - interieur > budget) break;
    budget -= fin_interieur - interieur;
    a_relire.append(sortie.rbegin() + static_cast<std::ptrdiff_t>(sortie.size() - fin_interieur),
                    sortie.rbegin() + static_cast<std::ptrdiff_t>(sortie.size() - interieur));
    sortie.resize(debut);
  }
  // Ce qui reste à relire précède la suite du texte.
  sortie.append(a_relire.rbegin(), a_relire.rend());
  sortie += texte.substr(pos);
  return sortie;
}

}  // namespace

std::string retirer_coloration(std::string_view texte) { return deballer_spans_rouges(sans_marques(texte)); }

Resultat<std::string> texte_d_une_copie(std::string_view octets, modele::FormatSource format) {
  auto extrait = ingestion::extraire_octets(octets, format);
  if (extrait) return retirer_coloration(extrait->texte);
  if (commence_par(octets, "%PDF") || commence_par(octets, "PK") || commence_par(octets, "{\\rtf"))
    return echec(std::move(extrait.error()));
  if (!unicode::est_utf8_valide(octets)) return echec(std::move(extrait.error()));
  return retirer_coloration(octets);
}

}  // namespace pseudonymisation::enveloppe
