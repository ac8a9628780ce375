#include "ingestion/ooxml.hpp"

#include "ingestion/xml_flux.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

constexpr std::string_view kEspaceCompatibilite = "http://schemas.openxmlformats.org/markup-compatibility/2006";

}  // namespace

bool est_ns_word(std::string_view espace_noms) {
  return espace_noms == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
         espace_noms == "http://purl.oclc.org/ooxml/wordprocessingml/main";
}

bool est_ns_drawingml(std::string_view espace_noms) {
  return espace_noms == "http://schemas.openxmlformats.org/drawingml/2006/main" ||
         espace_noms == "http://purl.oclc.org/ooxml/drawingml/main";
}

Resultat<std::string> texte_depuis_ooxml(std::string_view xml, TestEspaceNoms test, std::string_view genre) {
  const std::string prefixe = "xml " + std::string(genre) + " : ";
  LecteurXml lecteur(xml, true);
  std::string texte;
  // Le texte ne dépasse jamais le XML : réservé d'un coup, il n'est pas
  // recopié en grandissant (ce qui n'est pas écrit ne prend pas de mémoire).
  texte.reserve(xml.size());
  bool dans_texte = false;
  const auto accepte = [&](const EvenementXml& e) { return !e.espace_noms.empty() && test(e.espace_noms); };
  while (true) {
    auto e = lecteur.suivant();
    if (!e) return echec(Erreur::lecture_source(prefixe + e.error()));
    switch (e->genre) {
      case GenreXml::Debut:
        if (e->espace_noms == kEspaceCompatibilite && nom_local(e->nom) == "Fallback") {
          // Le lecteur vérifie l'appariement des balises : la profondeur suffit.
          std::size_t profondeur = 1;
          while (profondeur > 0) {
            auto interieur = lecteur.suivant();
            if (!interieur) return echec(Erreur::lecture_source(prefixe + interieur.error()));
            if (interieur->genre == GenreXml::Debut) ++profondeur;
            else if (interieur->genre == GenreXml::Fin) --profondeur;
            else if (interieur->genre == GenreXml::FinDocument) break;
          }
        } else if (accepte(*e)) {
          // PowerPoint écrit toujours <a:br><a:rPr/></a:br> : un saut ou une
          // tabulation non vide compte comme la forme vide, sinon les mots de
          // part et d'autre se colleraient.
          const auto local = nom_local(e->nom);
          if (local == "t") dans_texte = true;
          else if (local == "tab") texte.push_back(' ');
          else if (local == "br") texte.push_back('\n');
        }
        break;
      case GenreXml::Fin:
        if (accepte(*e)) {
          const auto local = nom_local(e->nom);
          if (local == "p") texte += "\n\n";
          else if (local == "t") dans_texte = false;
        }
        break;
      case GenreXml::Vide:
        if (accepte(*e)) {
          const auto local = nom_local(e->nom);
          if (local == "tab") texte.push_back(' ');
          else if (local == "br") texte.push_back('\n');
        }
        break;
      case GenreXml::Texte:
        if (dans_texte) ajouter_fins_de_ligne_xml(texte, e->texte);
        break;
      case GenreXml::CData:
        if (dans_texte) texte.append(e->texte);
        break;
      case GenreXml::Reference:
        if (!dans_texte) break;
        if (e->nom.starts_with('#')) {
          const auto c = resoudre_reference_caractere(e->nom);
          if (!c)
            return echec(Erreur::lecture_source(prefixe + "référence de caractère invalide « &" +
                                                std::string(e->nom) + "; »"));
          if (*c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r')
            return echec(Erreur::lecture_source(prefixe + "caractère de contrôle interdit (&#" +
                                                std::to_string(static_cast<unsigned>(*c)) + ";)"));
          unicode::ajouter_utf8(texte, *c);
        } else if (const auto c = entite_predefinie(e->nom)) {
          texte.push_back(*c);
        } else {
          return echec(Erreur::lecture_source(prefixe + "entité non résolue « &" + std::string(e->nom) + "; »"));
        }
        break;
      case GenreXml::Commentaire:
      case GenreXml::Declaration:
      case GenreXml::Instruction:
      case GenreXml::TypeDocument:
        break;
      case GenreXml::FinDocument:
        // Un petit texte ne garde pas la réserve ; un grand, pris hors du
        // tas, n'en occupe que ce qui est écrit.
        if (texte.size() < (std::size_t{1} << 20)) texte.shrink_to_fit();
        return texte;
    }
  }
}

}  // namespace pseudonymisation::ingestion
