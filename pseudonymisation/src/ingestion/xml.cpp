#include "ingestion/xml.hpp"


#include "ingestion/decodage.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/xml_flux.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

Resultat<std::string> lire_xml(std::string_view octets) {
  auto decode = decoder_texte(octets);
  if (!decode) return decode;
  const std::string& source = *decode;
  LecteurXml lecteur(source, false);
  // Chaque balise devient une espace et chaque référence au plus quatre
  // octets : le texte ne dépasse jamais la source, déjà sous le plafond.
  std::string texte;
  texte.reserve(source.size());
  while (true) {
    auto e = lecteur.suivant();
    if (!e) return echec(Erreur::lecture_source("xml : " + e.error()));
    switch (e->genre) {
      case GenreXml::Debut:
      case GenreXml::Fin:
      case GenreXml::Vide:
        texte.push_back(' ');
        break;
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
