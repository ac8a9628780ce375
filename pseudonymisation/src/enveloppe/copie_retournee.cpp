#include "enveloppe/copie_retournee.hpp"

#include "enveloppe/livrable.hpp"
#include "enveloppe/paquets.hpp"
#include "ingestion/archive.hpp"
#include "ingestion/docx.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/normalisation.hpp"
#include "ingestion/pptx.hpp"
#include "ingestion/xlsx.hpp"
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

// --- Nos propres livrables, relus tels qu'envoyés ---------------------------

// Un paquet qu'un livrable de ce programme a fait et que rien n'a réécrit :
// mêmes membres dans le même ordre, même [Content_Types].xml.
bool paquet_du_livrable(std::string_view octets, const std::vector<MembrePaquet>& modele) {
  auto archive = ingestion::ArchiveZip::ouvrir(octets);
  if (!archive || archive->nombre_membres() != modele.size()) return false;
  for (std::uint64_t i = 0; i < modele.size(); ++i) {
    if (archive->nom(i) != modele[i].nom) return false;
  }
  auto membre = archive->ouvrir_membre(0);
  if (!membre) return false;
  auto types = membre->lire(archive->nom(0), modele[0].octets.size() + 1);
  return types && *types == modele[0].octets;
}

std::vector<std::string_view> couper(std::string_view texte, std::string_view separateur) {
  std::vector<std::string_view> morceaux;
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = texte.find(separateur, debut);
    morceaux.push_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return morceaux;
    debut = fin + separateur.size();
  }
}

std::string joindre_lignes(const std::vector<std::string_view>& lignes) {
  std::string texte;
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    if (i > 0) texte += '\n';
    texte += lignes[i];
  }
  return ingestion::normaliser(texte);
}

// Le texte que `xml_escape` a écrit ; absent devant toute autre balise ou
// entité (ce n'est plus notre écriture).
std::optional<std::string> desechapper(std::string_view corps) {
  if (corps.find('<') != std::string_view::npos || !unicode::est_utf8_valide(corps)) return std::nullopt;
  std::string texte;
  for (std::size_t i = 0; i < corps.size();) {
    bool entite = false;
    for (const auto& [forme, caractere] : {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'},
                                           std::pair{"&quot;", '"'}}) {
      if (corps.substr(i).starts_with(forme)) {
        texte += caractere;
        i += std::string_view(forme).size();
        entite = true;
        break;
      }
    }
    if (entite) continue;
    if (corps[i] == '&') return std::nullopt;
    texte += corps[i++];
  }
  return texte;
}

// Le lecteur Word ferme chaque paragraphe d'une ligne blanche ; nos copies
// ont un paragraphe par ligne : chaque fin de paragraphe redevient une fin
// de ligne.
std::optional<std::string> lignes_d_une_copie_docx(std::string_view octets) {
  if (!paquet_du_livrable(octets, enveloppe_docx(""))) return std::nullopt;
  auto brut = ingestion::texte_depuis_docx(octets);
  if (!brut) return std::nullopt;
  std::vector<std::string_view> lignes = couper(*brut, "\n\n");
  if (!lignes.empty() && lignes.back().empty()) lignes.pop_back();
  return joindre_lignes(lignes);
}

// Vingt lignes par diapositive, un paragraphe par ligne ; la fin de chaque
// diapositive ajoute une ligne blanche, ôtée ici.
std::optional<std::string> lignes_d_une_copie_pptx(std::string_view octets) {
  auto archive = ingestion::ArchiveZip::ouvrir(octets);
  if (!archive || archive->nombre_membres() < 11 || (archive->nombre_membres() - 9) % 2 != 0) return std::nullopt;
  const std::size_t diapositives = static_cast<std::size_t>((archive->nombre_membres() - 9) / 2);
  if (!paquet_du_livrable(octets, enveloppe_pptx(std::string((diapositives - 1) * kLignesParDiapositive, '\n')))) {
    return std::nullopt;
  }
  // Chaque paragraphe de nos diapositives est « <a:p/> » (ligne vide) ou un
  // seul run ; le lecteur de diapositives ne distingue pas la ligne vide.
  std::vector<std::string> lignes;
  for (std::size_t d = 1; d <= diapositives; ++d) {
    const std::string nom = "ppt/slides/slide" + std::to_string(d) + ".xml";
    auto index = archive->chercher(nom);
    if (!index) return std::nullopt;
    auto membre = archive->ouvrir_membre(*index);
    if (!membre) return std::nullopt;
    auto xml = membre->lire(nom);
    if (!xml) return std::nullopt;
    for (std::size_t pos = xml->find("<a:p"); pos != std::string::npos; pos = xml->find("<a:p", pos)) {
      if (xml->compare(pos, 6, "<a:p/>") == 0) {
        lignes.emplace_back();
        pos += 6;
        continue;
      }
      if (xml->compare(pos, 5, "<a:p>") != 0) {
        pos += 4;
        continue;
      }
      const std::size_t t = xml->find("<a:t>", pos);
      const std::size_t fin = t == std::string::npos ? t : xml->find("</a:t>", t);
      if (fin == std::string::npos) return std::nullopt;
      auto ligne = desechapper(std::string_view(*xml).substr(t + 5, fin - t - 5));
      if (!ligne) return std::nullopt;
      lignes.push_back(std::move(*ligne));
      pos = fin;
    }
  }
  std::vector<std::string_view> vues(lignes.begin(), lignes.end());
  return joindre_lignes(vues);
}

// Une feuille, l'en-tête « texte » puis une ligne par rangée : les lignes
// reviennent sans l'étiquette « texte : » des sources tabulaires.
std::optional<std::string> lignes_d_une_copie_xlsx(std::string_view octets) {
  if (!paquet_du_livrable(octets, enveloppe_xlsx(""))) return std::nullopt;
  auto tables = ingestion::tables_depuis_xlsx(octets);
  if (!tables || tables->size() != 1 || (*tables)[0].entetes != std::vector<std::string>{"texte"}) return std::nullopt;
  std::vector<std::string_view> lignes;
  for (const auto& rangee : (*tables)[0].lignes) lignes.push_back(rangee.empty() ? std::string_view() : std::string_view(rangee[0]));
  return joindre_lignes(lignes);
}

// Notre XML : le texte échappé dans un seul élément `document`, relu sans
// l'espace que le lecteur XML met devant un élément.
std::optional<std::string> texte_d_une_copie_xml(std::string_view octets) {
  auto vide = octets_du_livrable_colore("", modele::FormatSource::xml, {});
  if (!vide) return std::nullopt;
  const std::size_t coupe = vide->find("</document>");
  const std::string_view avant = std::string_view(*vide).substr(0, coupe);
  const std::string_view apres = std::string_view(*vide).substr(coupe);
  if (!octets.starts_with(avant) || !octets.ends_with(apres) || octets.size() < avant.size() + apres.size()) {
    return std::nullopt;
  }
  auto texte = desechapper(octets.substr(avant.size(), octets.size() - avant.size() - apres.size()));
  if (!texte) return std::nullopt;
  return ingestion::normaliser(*texte);
}

}  // namespace

std::string retirer_coloration(std::string_view texte) { return deballer_spans_rouges(sans_marques(texte)); }

Resultat<std::string> texte_d_une_copie(std::string_view octets, modele::FormatSource format) {
  using modele::FormatSource;
  // Nos copies reviennent telles qu'envoyées : un Markdown ou un CSV de ce
  // programme est le texte même (ni marques de liste ôtées ni cellules
  // relues), un paquet de nos livrables se relit ligne à ligne.
  std::optional<std::string> propre;
  if (format == FormatSource::docx) propre = lignes_d_une_copie_docx(octets);
  if (format == FormatSource::pptx) propre = lignes_d_une_copie_pptx(octets);
  if (format == FormatSource::xlsx) propre = lignes_d_une_copie_xlsx(octets);
  if (format == FormatSource::xml) propre = texte_d_une_copie_xml(octets);
  if (propre) return retirer_coloration(*propre);
  if (format == FormatSource::md || format == FormatSource::csv) format = FormatSource::txt;
  auto extrait = ingestion::extraire_octets(octets, format);
  if (extrait) return retirer_coloration(extrait->texte);
  if (commence_par(octets, "%PDF") || commence_par(octets, "PK") || commence_par(octets, "{\\rtf"))
    return echec(std::move(extrait.error()));
  if (!unicode::est_utf8_valide(octets)) return echec(std::move(extrait.error()));
  return retirer_coloration(octets);
}

}  // namespace pseudonymisation::enveloppe
