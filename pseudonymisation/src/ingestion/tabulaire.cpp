/*
 * Turns tables into one text where each kept, non-empty cell reads "label : value", with a segment
 * marking its span. Column labels are cut into plain lowercase tokens, and those tokens decide
 * whether a column looks identifying, whether its digits need their leading zeros back, and under
 * which key a caller can retain it. The writer must open a table before receiving its lines,
 * because the opening sets the columns, prefixes and lengths that each line uses. Position, rank
 * and size counters run on from one table to the next.
 */
#include "ingestion/tabulaire.hpp"

#include <algorithm>
#include <array>

#include "ingestion/normalisation.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

constexpr std::array<std::string_view, 31> kMotsIdentifiants = {
    "nom",       "noms",       "prenom",   "prenoms",   "patronyme", "signataire", "email",  "emails",
    "mail",      "mails",      "courriel", "courriels", "mel",       "adresse",    "adresses", "telephone",
    "telephones", "tel",       "portable", "mobile",    "gsm",       "fax",        "matricule", "nir",
    "secu",      "passeport",  "cni",      "iban",      "rib",       "bic",        "naissance"};

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

bool egal_sans_casse_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto bas = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return bas(x) == bas(y);
         });
}

// Une cellule ASCII sans saut de ligne ni blanc final est déjà sous forme
// normale : on s'épargne ICU sur le cas de loin le plus courant.
std::string normaliser_cellule(std::string_view cellule) {
  bool simple = true;
  for (const char c : cellule) {
    const auto o = static_cast<unsigned char>(c);
    if (o >= 0x80 || o == '\n' || o == '\r') {
      simple = false;
      break;
    }
  }
  if (simple) {
    // Only trailing blanks go; leading ones stay, so "  a " gives "  a".
    std::size_t fin = cellule.size();
    while (fin > 0 && (cellule[fin - 1] == ' ' || (cellule[fin - 1] >= '\t' && cellule[fin - 1] <= '\r'))) --fin;
    return std::string(cellule.substr(0, fin));
  }
  return normaliser(cellule);
}

std::string libelle_d_entete(std::string_view cellule) {
  std::string libelle = normaliser(cellule);
  // The label is copied before each cell of its column, so a line break inside it would split
  // every "label : value" line.
  std::replace(libelle.begin(), libelle.end(), '\n', ' ');
  return libelle;
}

}  // namespace

// Accepts a comma or a point as decimal mark, one sign and an exponent: "1,5", ".5" and "-3.2e+4"
// are numbers. "1.234.567" stops at its second point and "12e" has no exponent digits, so both are
// text.
bool se_lit_comme_nombre(std::string_view cellule) {
  std::string t(unicode::rogner(cellule));
  std::replace(t.begin(), t.end(), ',', '.');
  std::string_view s = t;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (egal_sans_casse_ascii(s, "inf") || egal_sans_casse_ascii(s, "infinity") || egal_sans_casse_ascii(s, "nan"))
    return true;
  std::size_t i = 0;
  std::size_t chiffres = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (est_chiffre(s[i])) {
      ++chiffres;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (chiffres == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!est_chiffre(s[i])) return false;
  return true;
}

// A single empty or numeric cell is enough to make the line data: "Nom", "2023" is not a header.
// The first test matters because all_of is true on an empty line.
bool est_ligne_d_entete(const LigneTableau& premiere) {
  return !premiere.empty() && std::all_of(premiere.begin(), premiere.end(), [](const std::string& c) {
    return !unicode::rogner(c).empty() && !se_lit_comme_nombre(c);
  });
}

std::vector<std::string> libelles_d_entete(const LigneTableau& premiere) {
  std::vector<std::string> libelles;
  libelles.reserve(premiere.size());
  for (const std::string& c : premiere) libelles.push_back(libelle_d_entete(c));
  return libelles;
}

// Without a header the first line stays among the data and entetes stays empty, which later gives
// the columns generated labels.
TableExtraite separer_entetes(std::vector<LigneTableau> lignes) {
  TableExtraite table;
  if (!lignes.empty() && est_ligne_d_entete(lignes.front())) {
    table.entetes = libelles_d_entete(lignes.front());
    lignes.erase(lignes.begin());
  }
  table.lignes = std::move(lignes);
  return table;
}

// Splits on anything that is not alphanumeric, then decomposes each piece so that accents become
// separate marks that can be dropped: "Prénom/E-mail" gives "prenom", "e", "mail". The word lists
// compared with these tokens must therefore be lowercase and unaccented.
std::vector<std::string> jetons_entete(std::string_view libelle) {
  std::vector<std::string> jetons;
  std::u32string morceau;
  const auto clore = [&] {
    if (morceau.empty()) return;
    std::string jeton;
    for (const char32_t c : unicode::nfd(morceau))
      if (!unicode::est_marque_combinante(c)) unicode::ajouter_minuscule_complete(jeton, c);
    if (!jeton.empty()) jetons.push_back(std::move(jeton));
    morceau.clear();
  };
  for (std::size_t pos = 0; pos < libelle.size();) {
    const char32_t c = unicode::lire_scalaire(libelle, pos);
    if (unicode::est_alphanumerique(c))
      morceau.push_back(c);
    else
      clore();
  }
  clore();
  return jetons;
}

// Whole tokens are compared, so "surnom" does not match "nom". "raison sociale" and "sécurité
// sociale" count only as neighbouring tokens, since "sociale" alone says too little.
bool est_quasi_identifiant(std::string_view libelle) {
  const std::vector<std::string> jetons = jetons_entete(libelle);
  for (const std::string& j : jetons)
    if (std::find(kMotsIdentifiants.begin(), kMotsIdentifiants.end(), j) != kMotsIdentifiants.end()) return true;
  for (std::size_t i = 0; i + 1 < jetons.size(); ++i)
    if ((jetons[i] == "raison" || jetons[i] == "securite") && jetons[i + 1] == "sociale") return true;
  return false;
}

NumeroDeColonne numero_de_colonne(std::string_view libelle) {
  static constexpr std::array<std::string_view, 8> kTelephone = {
      "telephone", "telephones", "tel", "portable", "mobile", "gsm", "fax", "telecopie"};
  // The first token that matches decides: "Tel SIRET" is read as a telephone column.
  for (const std::string& j : jetons_entete(libelle)) {
    if (std::find(kTelephone.begin(), kTelephone.end(), j) != kTelephone.end()) return NumeroDeColonne::telephone;
    if (j == "siren") return NumeroDeColonne::siren;
    if (j == "siret") return NumeroDeColonne::siret;
  }
  return NumeroDeColonne::aucun;
}

std::string lire_comme_numero(std::string valeur, NumeroDeColonne numero) {
  // A value holding anything but digits, even one space, is returned as it came.
  if (numero == NumeroDeColonne::aucun || valeur.empty() || !std::ranges::all_of(valeur, est_chiffre)) return valeur;
  switch (numero) {
    case NumeroDeColonne::telephone:
      // Neuf chiffres sans le zéro : un numéro français rangé en nombre.
      if (valeur.size() == 9 && valeur.front() != '0') valeur.insert(0, 1, '0');
      break;
    case NumeroDeColonne::siren:
      // The lower bound leaves short values alone, and the upper one keeps the subtraction from
      // wrapping: "1234567" becomes "001234567", "12345" does not change.
      if (valeur.size() >= 6 && valeur.size() < 9) valeur.insert(0, 9 - valeur.size(), '0');
      break;
    case NumeroDeColonne::siret:
      if (valeur.size() >= 11 && valeur.size() < 14) valeur.insert(0, 14 - valeur.size(), '0');
      break;
    case NumeroDeColonne::aucun: break;
  }
  return valeur;
}

// Case, accents and punctuation do not count: "Date_de Naissance" gives "date de naissance".
// Entries of colonnes_retenues must have this form to be found.
std::string cle_colonne(std::string_view libelle) {
  std::string cle;
  for (const std::string& j : jetons_entete(libelle)) {
    if (!cle.empty()) cle.push_back(' ');
    cle += j;
  }
  return cle;
}

std::vector<ColonneDecidee> decider_colonnes(const TableExtraite& table, std::size_t largeur,
                                             const OptionsExtraction& options, std::uint64_t index_table,
                                             std::vector<modele::ColonneInventoriee>& inventaire) {
  std::vector<ColonneDecidee> decisions;
  decisions.reserve(largeur);
  for (std::size_t i = 0; i < largeur; ++i) {
    ColonneDecidee d;
    if (i < table.entetes.size() && !table.entetes[i].empty())
      d.libelle = table.entetes[i];
    else
      d.libelle = "colonne_" + std::to_string(i + 1);
    const bool quasi = est_quasi_identifiant(d.libelle);
    // A column is left out only if the option asks for it, its label looks identifying and its key
    // is not retained.
    d.incluse = !(options.ecarter_identifiants && quasi) || options.colonnes_retenues.contains(cle_colonne(d.libelle));
    d.numero = numero_de_colonne(d.libelle);
    // Excluded columns enter the inventory too. This comes before the move below, which empties
    // d.libelle.
    inventaire.push_back({index_table, i, d.libelle, quasi, d.incluse});
    decisions.push_back(std::move(d));
  }
  return decisions;
}

void RedacteurTabulaire::ouvrir_table(const std::vector<std::string>& entetes, std::size_t largeur) {
  TableExtraite table;
  table.entetes = entetes;
  colonnes_ = decider_colonnes(table, largeur, options_, tables_++, r_.colonnes);
  prefixes_.assign(largeur, {});
  longueurs_.assign(largeur, 0);
  for (std::size_t i = 0; i < largeur; ++i) {
    prefixes_[i] = colonnes_[i].libelle + " : ";
    // Counted once per table in Unicode scalars, so that ajouter_ligne does not recount the label
    // for each cell.
    longueurs_[i] = unicode::nombre_scalaires(prefixes_[i]);
  }
}

void RedacteurTabulaire::reserver(std::size_t octets, std::size_t cellules) {
  r_.texte.reserve(std::min(octets, compteur_.plafond()));
  r_.segments.reserve(std::min(cellules, cellules_max_));
}

Resultat<void> RedacteurTabulaire::ajouter_ligne(std::span<const std::string> ligne) {
  bool ligne_ecrite = false;
  // Cells beyond the opened width are ignored; texte_tabulaire avoids this by opening each table
  // at its longest line.
  for (std::size_t i = 0; i < ligne.size() && i < colonnes_.size(); ++i) {
    if (!colonnes_[i].incluse) continue;
    const std::string valeur = lire_comme_numero(normaliser_cellule(ligne[i]), colonnes_[i].numero);
    if (valeur.empty()) continue;
    // One line break between cells of a line, two before a new line's first written cell, none at
    // the very start of the text.
    const std::size_t separateur = ligne_ecrite ? 1 : source_ecrite_ ? 2 : 0;
    // Compté avant d'écrire : le libellé se recopie devant chaque cellule.
    if (!compteur_.ajouter(separateur + prefixes_[i].size() + valeur.size()))
      return echec(texte_extrait_trop_grand());
    if (r_.segments.size() >= cellules_max_)
      return echec(Erreur::lecture_source("plus de " + std::to_string(cellules_max_) +
                                          " cellules écrites — fichier refusé (source piégée ou corrompue probable)"));
    r_.texte.append(separateur == 2 ? "\n\n" : "\n", separateur);
    caracteres_ += separateur;
    modele::SegmentPropose s;
    s.libelle = colonnes_[i].libelle;
    s.ordre = rang_++;
    s.type_segment = modele::TypeSegment::champ;
    // Positions count scalars, not bytes, and exclude the separator. "Nom : Zoé" spans 0 to 9
    // though it takes 10 bytes; "Age : 30" on the same line then spans 10 to 18.
    s.debut = caracteres_;
    s.fin = caracteres_ + longueurs_[i] + unicode::nombre_scalaires(valeur);
    r_.texte += prefixes_[i];
    r_.texte += valeur;
    caracteres_ = s.fin;
    r_.segments.push_back(std::move(s));
    ligne_ecrite = true;
    source_ecrite_ = true;
  }
  return {};
}

Resultat<TexteTabulaire> texte_tabulaire(const std::vector<TableExtraite>& tables, const OptionsExtraction& options) {
  RedacteurTabulaire redacteur(options);
  // Une passe de comptage évite de recopier un texte de plusieurs dizaines
  // de mégaoctets à chaque agrandissement.
  std::size_t cellules = 0;
  std::size_t octets = 0;
  for (const TableExtraite& table : tables)
    for (const LigneTableau& ligne : table.lignes)
      for (std::size_t i = 0; i < ligne.size(); ++i) {
        if (ligne[i].empty()) continue;
        ++cellules;
        // An estimate, not a limit: 4 covers " : " and one line break, 16 a generated label such
        // as "colonne_12". Excluded columns are counted as well.
        octets += ligne[i].size() + 4 + (i < table.entetes.size() ? table.entetes[i].size() : 16);
      }
  redacteur.reserver(octets, cellules);
  for (const TableExtraite& table : tables) {
    std::size_t largeur = table.entetes.size();
    for (const LigneTableau& ligne : table.lignes) largeur = std::max(largeur, ligne.size());
    redacteur.ouvrir_table(table.entetes, largeur);
    for (const LigneTableau& ligne : table.lignes)
      if (auto ecrite = redacteur.ajouter_ligne(ligne); !ecrite) return echec(std::move(ecrite.error()));
  }
  return std::move(redacteur).terminer();
}

}  // namespace pseudonymisation::ingestion
