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

#include <algorithm>
#include <cstring>

namespace pseudonymisation::enveloppe {

namespace {

constexpr std::size_t kRelecturesParOctet = 16;
constexpr std::size_t kRelecturesMinimales = std::size_t{1} << 20;

bool commence_par(std::string_view octets, std::string_view signature) {
  return octets.substr(0, signature.size()) == signature;
}

// Sur place : ce qui reste ne dépasse jamais ce qui a été lu.
void sans_marques(std::string& texte) {
  std::size_t ecrit = 0;
  std::size_t debut = 0;
  const auto garder = [&](std::size_t fin) {
    if (ecrit != debut) std::memmove(texte.data() + ecrit, texte.data() + debut, fin - debut);
    ecrit += fin - debut;
  };
  for (;;) {
    // Les deux marques partagent leurs deux premiers octets (EE 80).
    const std::size_t p = texte.find("\xEE\x80", debut);
    if (p == std::string::npos) break;
    const std::string_view m = std::string_view(texte).substr(p, 3);
    if (m == kMarqueOuvrante || m == kMarqueFermante) {
      garder(p);
      debut = p + 3;
    } else {
      garder(p + 2);
      debut = p + 2;
    }
  }
  garder(texte.size());
  texte.resize(ecrit);
}

// Déballe les spans rouges comme si l'on reprenait chaque fois la recherche
// au début du texte : la première balise ouvrante, la première fermante
// après elle, remplacées par ce qu'elles entourent. Le texte lu passe dans
// la sortie, écrite dans le texte même derrière la lecture (elle et ce qui
// reste à relire ne tiennent jamais plus que ce qui a été lu) ; ce qui doit
// être relu (l'intérieur d'un span déballé, qui peut en contenir d'autres
// ou en former un avec ce qui le précède) retourne dans `a_relire`, pile
// inversée. Rien avant le début de la dernière
// ouvrante ne peut en contenir une : la relecture ne revient pas plus loin.
// Chaque déballage relit son intérieur : des spans emboîtés par milliers
// coûteraient le carré de leur profondeur. Passé un budget de relecture
// proportionnel au texte, le déballage s'arrête et le texte reste tel qu'il
// est à ce point, comme devant un span sans fermante.
void deballer_spans_rouges(std::string& texte) {
  if (texte.find(kSpanRougeOuvrant) == std::string::npos) return;
  const std::size_t n = texte.size();
  std::size_t ecrit = 0;  // longueur de la sortie, au début du texte
  std::string a_relire;
  std::size_t pos = 0;
  std::size_t budget = kRelecturesParOctet * n + kRelecturesMinimales;
  const auto suivant = [&](char& o) {
    if (!a_relire.empty()) {
      o = a_relire.back();
      a_relire.pop_back();
      return true;
    }
    if (pos < n) {
      o = texte[pos++];
      return true;
    }
    return false;
  };
  const auto sortie_finit_par = [&](std::string_view fin) {
    return ecrit >= fin.size() && std::string_view(texte).substr(ecrit - fin.size(), fin.size()) == fin;
  };
  char o;
  for (;;) {
    // Première ouvrante : la première dont la fin est atteinte.
    bool ouvrante = false;
    while (suivant(o)) {
      texte[ecrit++] = o;
      if (o == '>' && sortie_finit_par(kSpanRougeOuvrant)) {
        ouvrante = true;
        break;
      }
    }
    if (!ouvrante) break;
    const std::size_t debut = ecrit - kSpanRougeOuvrant.size();
    const std::size_t interieur = ecrit;
    bool fermante = false;
    while (suivant(o)) {
      texte[ecrit++] = o;
      if (o == '>' && ecrit - interieur >= kSpanFermant.size() && sortie_finit_par(kSpanFermant)) {
        fermante = true;
        break;
      }
    }
    if (!fermante) break;  // span sans fermante : lui et la suite restent tels quels
    const std::size_t fin_interieur = ecrit - kSpanFermant.size();
    if (fin_interieur - interieur > budget) break;
    budget -= fin_interieur - interieur;
    a_relire.append(texte.rbegin() + static_cast<std::ptrdiff_t>(n - fin_interieur),
                    texte.rbegin() + static_cast<std::ptrdiff_t>(n - interieur));
    ecrit = debut;
  }
  // Ce qui reste à relire précède la suite du texte.
  std::copy(a_relire.rbegin(), a_relire.rend(), texte.begin() + static_cast<std::ptrdiff_t>(ecrit));
  ecrit += a_relire.size();
  if (ecrit != pos) std::memmove(texte.data() + ecrit, texte.data() + pos, n - pos);
  texte.resize(ecrit + (n - pos));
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
  // Sur place, sans un exemplaire de plus du texte : chaque « \n\n » devient
  // « \n », et la fin du dernier paragraphe s'en va.
  std::string& t = *brut;
  std::size_t ecrit = 0;
  std::size_t debut = 0;
  bool finit_sur_une_fin = t.empty();
  for (std::size_t p = t.find("\n\n"); p != std::string::npos; p = t.find("\n\n", debut)) {
    std::memmove(t.data() + ecrit, t.data() + debut, p - debut);
    ecrit += p - debut;
    t[ecrit++] = '\n';
    debut = p + 2;
    finit_sur_une_fin = debut == t.size();
  }
  std::memmove(t.data() + ecrit, t.data() + debut, t.size() - debut);
  ecrit += t.size() - debut;
  if (finit_sur_une_fin && ecrit > 0) --ecrit;
  t.resize(ecrit);
  return ingestion::normaliser(t);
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

std::string retirer_coloration(std::string_view texte) {
  std::string t(texte);
  retirer_coloration_en_place(t);
  return t;
}

void retirer_coloration_en_place(std::string& texte) {
  sans_marques(texte);
  deballer_spans_rouges(texte);
}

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
  if (propre) {
    retirer_coloration_en_place(*propre);
    return std::move(*propre);
  }
  if (format == FormatSource::md || format == FormatSource::csv) format = FormatSource::txt;
  auto extrait = ingestion::extraire_octets(octets, format);
  if (extrait) {
    retirer_coloration_en_place(extrait->texte);
    return std::move(extrait->texte);
  }
  if (commence_par(octets, "%PDF") || commence_par(octets, "PK") || commence_par(octets, "{\\rtf"))
    return echec(std::move(extrait.error()));
  if (!unicode::est_utf8_valide(octets)) return echec(std::move(extrait.error()));
  return retirer_coloration(octets);
}

}  // namespace pseudonymisation::enveloppe
