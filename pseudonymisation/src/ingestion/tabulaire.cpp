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
    std::size_t fin = cellule.size();
    while (fin > 0 && (cellule[fin - 1] == ' ' || (cellule[fin - 1] >= '\t' && cellule[fin - 1] <= '\r'))) --fin;
    return std::string(cellule.substr(0, fin));
  }
  return normaliser(cellule);
}

std::string libelle_d_entete(std::string_view cellule) {
  std::string libelle = normaliser(cellule);
  std::replace(libelle.begin(), libelle.end(), '\n', ' ');
  return libelle;
}

}  // namespace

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

TableExtraite separer_entetes(std::vector<LigneTableau> lignes) {
  TableExtraite table;
  const bool entete = !lignes.empty() && !lignes.front().empty() &&
                      std::all_of(lignes.front().begin(), lignes.front().end(), [](const std::string& c) {
                        return !unicode::rogner(c).empty() && !se_lit_comme_nombre(c);
                      });
  if (entete) {
    table.entetes.reserve(lignes.front().size());
    for (const std::string& c : lignes.front()) table.entetes.push_back(libelle_d_entete(c));
    lignes.erase(lignes.begin());
  }
  table.lignes = std::move(lignes);
  return table;
}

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

bool est_quasi_identifiant(std::string_view libelle) {
  const std::vector<std::string> jetons = jetons_entete(libelle);
  for (const std::string& j : jetons)
    if (std::find(kMotsIdentifiants.begin(), kMotsIdentifiants.end(), j) != kMotsIdentifiants.end()) return true;
  for (std::size_t i = 0; i + 1 < jetons.size(); ++i)
    if ((jetons[i] == "raison" || jetons[i] == "securite") && jetons[i + 1] == "sociale") return true;
  return false;
}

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
    d.incluse = !(options.ecarter_identifiants && quasi) || options.colonnes_retenues.contains(cle_colonne(d.libelle));
    inventaire.push_back({index_table, i, d.libelle, quasi, d.incluse});
    decisions.push_back(std::move(d));
  }
  return decisions;
}

TexteTabulaire texte_tabulaire(const std::vector<TableExtraite>& tables, const OptionsExtraction& options) {
  TexteTabulaire r;
  // Une passe de comptage évite de recopier un texte de plusieurs dizaines
  // de mégaoctets à chaque agrandissement.
  std::size_t cellules = 0;
  std::size_t octets = 0;
  for (const TableExtraite& table : tables)
    for (const LigneTableau& ligne : table.lignes)
      for (std::size_t i = 0; i < ligne.size(); ++i) {
        if (ligne[i].empty()) continue;
        ++cellules;
        octets += ligne[i].size() + 4 + (i < table.entetes.size() ? table.entetes[i].size() : 16);
      }
  r.texte.reserve(octets);
  r.segments.reserve(cellules);
  std::uint64_t caracteres = 0;
  std::uint64_t rang = 0;
  bool source_ecrite = false;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const TableExtraite& table = tables[t];
    std::size_t largeur = table.entetes.size();
    for (const LigneTableau& ligne : table.lignes) largeur = std::max(largeur, ligne.size());
    const std::vector<ColonneDecidee> colonnes = decider_colonnes(table, largeur, options, t, r.colonnes);
    // Préfixe « libellé : » et sa longueur en caractères, une fois par colonne.
    std::vector<std::string> prefixes(largeur);
    std::vector<std::uint64_t> longueurs(largeur);
    for (std::size_t i = 0; i < largeur; ++i) {
      prefixes[i] = colonnes[i].libelle + " : ";
      longueurs[i] = unicode::nombre_scalaires(prefixes[i]);
    }
    for (const LigneTableau& ligne : table.lignes) {
      bool ligne_ecrite = false;
      for (std::size_t i = 0; i < ligne.size(); ++i) {
        if (!colonnes[i].incluse) continue;
        const std::string valeur = normaliser_cellule(ligne[i]);
        if (valeur.empty()) continue;
        if (ligne_ecrite) {
          r.texte += '\n';
          caracteres += 1;
        } else if (source_ecrite) {
          r.texte += "\n\n";
          caracteres += 2;
        }
        modele::SegmentPropose s;
        s.libelle = colonnes[i].libelle;
        s.ordre = rang++;
        s.type_segment = modele::TypeSegment::champ;
        s.debut = caracteres;
        s.fin = caracteres + longueurs[i] + unicode::nombre_scalaires(valeur);
        r.texte += prefixes[i];
        r.texte += valeur;
        caracteres = s.fin;
        r.segments.push_back(std::move(s));
        ligne_ecrite = true;
        source_ecrite = true;
      }
    }
  }
  return r;
}

}  // namespace pseudonymisation::ingestion
