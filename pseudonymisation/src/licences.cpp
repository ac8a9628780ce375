/*
 * Assembles a fixed licence text in one string: title line, introduction, table of labelled lines,
 * original notice and closing rule. The helpers append to the string that texte() owns, so the
 * order of calls is the order on the page. Widths are counted in characters, not bytes, because
 * both the labels and the rules contain multibyte UTF-8.
 */
#include "licences.hpp"

#include <string_view>
#include <vector>

#include "unicode.hpp"

namespace pseudonymisation::licences {

namespace {

// The longest label below, "Fichier embarqué", has 16 characters, so at least one space stays
// before the colon.
constexpr std::size_t kLargeurEtiquette = 17;
// 2 + 17 + 2: change it together with kLargeurEtiquette, or continuation lines no longer line up
// with the first.
constexpr std::size_t kRetraitSuite = 21;  // deux espaces, l'étiquette, ": "
constexpr std::size_t kLargeurFilet = 76;

// La notice livrée avec le dictionnaire, telle quelle : l'en-tête de son
// fichier d'affixes (sans les « # » de commentaire), puis le fichier de
// droits du paquet Debian hunspell-fr-classical 1:7.0-1.
constexpr std::string_view kNoticeDOrigine =
    "This Source Code Form is subject to the terms of the Mozilla Public\n"
    "License, v. 2.0. If a copy of the MPL was not distributed with this\n"
    "file, You can obtain one at http://mozilla.org/MPL/2.0/.\n"
    "\n"
    "AFFIXES DU DICTIONNAIRE ORTHOGRAPHIQUE FRANÇAIS “CLASSIQUE” v7.0\n"
    "par Olivier R. -- licence MPL 2.0\n"
    "Pour améliorer le dictionnaire, allez sur https://grammalecte.net/\n"
    "\n"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Dictionnaires Français Dicollecte\n"
    "Upstream-Contact: https://grammalecte.net/forum.php?prj=fr\n"
    "Source: https://grammalecte.net/home.php?prj=fr\n"
    "\n"
    "Files: *\n"
    "Copyright: 2007-2018 Dicollecte contributors\n"
    " (full list at https://grammalecte.net/members.php?prj=fr)\n"
    "License: MPL-2.0\n"
    "\n"
    "Files: debian/*\n"
    "Copyright: 2013-2018 Sébastien Villemot <sebastien@debian.org>\n"
    "License: MPL-2.0\n"
    "\n"
    "License: MPL-2.0\n"
    " This Source Code Form is subject to the terms of the Mozilla Public\n"
    " License, v. 2.0. If a copy of the MPL was not distributed with this\n"
    " file, You can obtain one at http://mozilla.org/MPL/2.0/.\n"
    " .\n"
    " On Debian systems, the complete text of the Mozilla Public\n"
    " License, v. 2.0, can be found in the file\n"
    " `/usr/share/common-licenses/MPL-2.0'.\n";

// Holds views only, so the text must outlive it; here it is all string literals.
struct LigneEtiquetee {
  std::string_view etiquette;
  std::vector<std::string_view> valeur;  // une entrée par ligne écrite
};

// largeur counts characters. Each "─" takes three bytes in UTF-8, so a width of 76 adds 228 bytes.
void ajouter_filet(std::string& sortie, std::size_t largeur) {
  for (std::size_t i = 0; i < largeur; ++i) sortie += "─";
}

// The first value line follows the label; the others start after 21 spaces. "Rôle" has 4
// characters and gets 13 spaces of padding, where a count of its 5 bytes would give 12. A label
// longer than the column gets none. The newline comes with each value line, so valeur needs at
// least one entry for the line to be closed.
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
  // The title takes 51 characters, so 25 more bring it to 76, the width of the closing rule.
  ajouter_filet(sortie, 25);
  sortie += "\n\n";

  sortie +=
      "Le produit lui-même est propriétaire. Les données listées ci-dessous sont\n"
      "l'œuvre d'autres auteurs et sont incluses dans l'exécutable ; leurs propres\n"
      "licences s'appliquent à elles, et à elles seules.\n"
      "\n";

  sortie += "═══ 1. Dictionnaire orthographique français ═══\n\n";

  // Nothing wraps these values: each string is one output line, so longer wording has to be split
  // by hand.
  const LigneEtiquetee lignes[] = {
      {"Fichier embarqué", {"lexique-fr-formes.txt.gz"}},
      {"Rôle",
       {"lexique de DÉCISION : ses formes fléchies, mises en",
        "clés de comparaison, font les mots ordinaires. Un",
        "rapprochement approché fait de ces seuls mots, ou un",
        "tel mot seul écrit sans capitale, n'est pas un nom ;",
        "un tel mot qui en contient un de la table n'est pas",
        "un reste au scan résiduel"}},
      {"Licence", {"MPL-2.0 (Mozilla Public License 2.0)"}},
      {"Texte complet", {"https://mozilla.org/MPL/2.0/"}},
      {"Forme SOURCE",
       {"https://grammalecte.net/home.php?prj=fr",
        "(dictionnaire « Classique » v7.0, paquet Debian",
        "hunspell-fr-classical 1:7.0-1 ; le fichier embarqué",
        "en est la liste des formes, une clé par ligne)"}},
      {"Vos droits",
       {"le MPL-2.0 vous donne sur CE FICHIER le droit de", "l'obtenir, de le modifier et de le redistribuer",
        "sous MPL-2.0. Ce droit porte sur le FICHIER, pas", "sur le reste du produit (MPL § 3.3)."}},
  };
  for (const LigneEtiquetee& ligne : lignes) ajouter_ligne_etiquetee(sortie, ligne);
  sortie += '\n';

  sortie += "  ── Notice d'origine, reproduite intégralement ──\n\n";
  // The notice must end with a newline: otherwise fin would be npos, fin + 1 would wrap to 0 and
  // the copy would start again without end. An empty line gives an empty substr and comes out as
  // two spaces.
  for (std::size_t debut = 0; debut < kNoticeDOrigine.size();) {
    const std::size_t fin = kNoticeDOrigine.find('\n', debut);
    sortie += "  ";
    sortie += kNoticeDOrigine.substr(debut, fin - debut);
    sortie += '\n';
    debut = fin + 1;
  }

  sortie += '\n';
  ajouter_filet(sortie, kLargeurFilet);
  sortie += '\n';
  return sortie;
}

}  // namespace pseudonymisation::licences
