#include "ingestion/xml.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ingestion/decodage.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/xml_flux.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

// Les frontières de paragraphe d'un document XML sans ligne blanche : un
// élément qui porte du texte est un paragraphe à lui quand son parent n'a
// que des éléments pour contenu (pas de texte propre, à la différence d'un
// paragraphe où « <b>Jean</b> <i>Dupont</i> » se suivent), sauf si ce
// parent est une fiche : au moins deux enfants à texte, tous brefs (quatre
// mots au plus, sans fin de phrase), comme « <nom>Dupont</nom><prenom>Jean
// </prenom> », qui reste d'un tenant.
enum DrapeauXml : std::uint8_t { kATexte = 1, kMixte = 2, kFiche = 4 };

struct ElementOuvert {
  std::size_t indice = 0;
  std::uint8_t drapeaux = 0;
  std::uint8_t mots = 0;  // borné à 5
  bool fin_de_phrase = false;
  bool dans_un_mot = false;
  std::size_t enfants_a_texte = 0;
  bool enfants_brefs = true;
};

void compter_texte(ElementOuvert& e, std::string_view t) {
  for (const char c : t) {
    const bool blanc = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!blanc && !e.dans_un_mot && e.mots < 5) ++e.mots;
    e.dans_un_mot = !blanc;
    if (!blanc) {
      e.drapeaux |= kATexte | kMixte;
      e.fin_de_phrase = c == '.' || c == '!' || c == '?';
    }
  }
}

void fermer(std::vector<ElementOuvert>& pile, std::vector<std::uint8_t>& drapeaux) {
  ElementOuvert e = pile.back();
  pile.pop_back();
  if (!(e.drapeaux & kMixte) && e.enfants_a_texte >= 2 && e.enfants_brefs) e.drapeaux |= kFiche;
  drapeaux[e.indice] = e.drapeaux;
  if (pile.empty() || !(e.drapeaux & kATexte)) return;
  ElementOuvert& parent = pile.back();
  parent.drapeaux |= kATexte;
  parent.mots = static_cast<std::uint8_t>(std::min(5, parent.mots + e.mots));
  parent.fin_de_phrase = e.fin_de_phrase;
  parent.dans_un_mot = false;
  ++parent.enfants_a_texte;
  if (e.mots > 4 || e.fin_de_phrase || e.enfants_a_texte >= 2) parent.enfants_brefs = false;
}

// Premier passage : les drapeaux de chaque élément, dans l'ordre des balises
// ouvrantes. Une erreur de forme arrête le plan ; le second passage la dira.
std::vector<std::uint8_t> plan_des_elements(std::string_view source) {
  LecteurXml lecteur(source, false);
  std::vector<std::uint8_t> drapeaux;
  std::vector<ElementOuvert> pile;
  while (true) {
    auto e = lecteur.suivant();
    if (!e || e->genre == GenreXml::FinDocument) break;
    switch (e->genre) {
      case GenreXml::Debut:
      case GenreXml::Vide:
        if (!pile.empty()) pile.back().dans_un_mot = false;
        pile.push_back(ElementOuvert{.indice = drapeaux.size()});
        drapeaux.push_back(0);
        if (e->genre == GenreXml::Vide) fermer(pile, drapeaux);
        break;
      case GenreXml::Fin:
        if (!pile.empty()) fermer(pile, drapeaux);
        break;
      case GenreXml::Texte:
      case GenreXml::CData:
        if (!pile.empty()) compter_texte(pile.back(), e->texte);
        break;
      case GenreXml::Reference:
        if (!pile.empty()) compter_texte(pile.back(), "&");
        break;
      default:
        break;
    }
  }
  return drapeaux;
}

// Un élément à texte dont le parent n'a que des éléments et n'est pas une
// fiche est bordé de lignes blanches.
bool paragraphe_a_part(const std::vector<std::uint8_t>& drapeaux, std::size_t element,
                       const std::vector<std::size_t>& parents) {
  if (parents.empty() || element >= drapeaux.size() || parents.back() >= drapeaux.size()) return false;
  const std::uint8_t parent = drapeaux[parents.back()];
  return (drapeaux[element] & kATexte) && !(parent & (kMixte | kFiche));
}

Resultat<std::string> lire_xml(std::string_view octets) {
  auto decode = decoder_texte(octets);
  if (!decode) return decode;
  const std::string& source = *decode;
  const std::vector<std::uint8_t> drapeaux = plan_des_elements(source);
  std::vector<std::size_t> ouverts;
  std::size_t elements = 0;
  LecteurXml lecteur(source, false);
  // Chaque balise devient une espace, avec deux sauts de ligne pour une
  // frontière (trois octets au plus, pas plus que « <a> » ou « </a> »), et
  // chaque référence au plus quatre octets : le texte ne dépasse jamais la
  // source, déjà sous le plafond.
  std::string texte;
  texte.reserve(source.size());
  while (true) {
    auto e = lecteur.suivant();
    if (!e) return echec(Erreur::lecture_source("xml : " + e.error()));
    switch (e->genre) {
      case GenreXml::Debut:
      case GenreXml::Vide: {
        const std::size_t element = elements++;
        const bool a_part = paragraphe_a_part(drapeaux, element, ouverts);
        if (a_part) texte.append("\n\n");
        texte.push_back(' ');
        // Un élément vide n'a pas de texte : jamais à part.
        if (e->genre == GenreXml::Debut) ouverts.push_back(element);
        break;
      }
      case GenreXml::Fin: {
        texte.push_back(' ');
        if (ouverts.empty()) break;
        const std::size_t element = ouverts.back();
        ouverts.pop_back();
        if (paragraphe_a_part(drapeaux, element, ouverts)) texte.append("\n\n");
        break;
      }
      case GenreXml::Texte:
        ajouter_fins_de_ligne_xml(texte, e->texte);
        break;
      case GenreXml::CData:
        texte.append(e->texte);
        break;
      case GenreXml::Reference:
        if (e->nom.starts_with('#')) {
          const auto c = resoudre_reference_caractere(e->nom);
          if (!c)
            return echec(Erreur::lecture_source("xml : référence de caractère invalide « &" + std::string(e->nom) +
                                                "; »"));
          if (*c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r')
            return echec(Erreur::lecture_source("xml : caractère de contrôle interdit (&#" +
                                                std::to_string(static_cast<unsigned>(*c)) + ";)"));
          unicode::ajouter_utf8(texte, *c);
        } else if (const auto c = entite_predefinie(e->nom)) {
          texte.push_back(*c);
        } else {
          return echec(Erreur::lecture_source("xml : entité non résolue « &" + std::string(e->nom) + "; »"));
        }
        break;
      case GenreXml::Commentaire:
      case GenreXml::Declaration:
      case GenreXml::Instruction:
      case GenreXml::TypeDocument:
        break;
      case GenreXml::FinDocument:
        return texte;
    }
  }
}

}  // namespace

Resultat<std::string> texte_depuis_xml(std::string_view octets) {
  return sous_garde_memoire("xml", [&] { return lire_xml(octets); });
}

}  // namespace pseudonymisation::ingestion
