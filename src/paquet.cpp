/*
 * Names, finds, reads, writes and repairs a folder of copies. The folder is known by the path of
 * its table, and the encrypted lists, the plain-text index and the marks are found beside that
 * table by swapping the file name. Each list goes from vectors to compact JSON, then is encrypted
 * under the trimmed phrase; reading runs the same path backwards and refuses a list it cannot
 * parse. Writers in one process share lock descriptors through a map guarded by a mutex. A batch
 * of pairs is first rebuilt from disk, then fed one document at a time, and asks for a new rebuild
 * when adding at the end would not give the same result.
 */
#include "paquet.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>

#include "pseudonymisation/src/fichiers.hpp"
#include "pseudonymisation/src/correspondance/conteneurs.hpp"
#include "pseudonymisation/src/json.hpp"
#include "pseudonymisation/src/sortie_locale.hpp"
#include "pseudonymisation/src/unicode.hpp"

namespace application::paquet {

namespace json = pseudonymisation::json;
namespace correspondance = pseudonymisation::correspondance;
namespace unicode = pseudonymisation::unicode;

namespace {

constexpr std::string_view kPhraseAbsente = "indiquez la clé de restitution.";
// Returned once decryption has succeeded but the JSON does not have the expected shape, so this
// text never stands for a refused key.
constexpr std::string_view kPairesIllisibles = "paires de retour illisibles (schéma incompatible — versions à vérifier)";
constexpr std::string_view kFichiersIllisibles =
    "correspondance des copies illisible (schéma incompatible — versions à vérifier)";

// The first test does not follow links, so a link whose target is gone still counts as present.
// table_si_presente relies on this: such a link goes on to trouver_table and is reported, instead
// of passing for a plain absence.
bool existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) || fs::exists(fs::status(p, ec));
}

// Follows links; an error, such as a missing path, reads as no.
bool est_dossier(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool est_fichier(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Swaps the last component only: with "/d/x_y/t" and "u" the result is "/d/x_y/u". The lists, the
// index and their marks all get their path here, so they stay in the table's own folder.
fs::path voisin(const fs::path& chemin_table, std::string_view nom) {
  fs::path p = chemin_table;
  p.replace_filename(fs::path(std::string(nom)));
  return p;
}

// Reading and writing both take their key from here, so a phrase typed with blanks around it opens
// what was encrypted without them. Skipping the trim on one side would make the files unreadable
// from the other.
Issue<std::string> phrase_rognee(std::string_view phrase) {
  if (correspondance::phrase_absente(phrase)) return std::unexpected(std::string(kPhraseAbsente));
  return std::string(unicode::rogner(phrase));
}

Issue<void> creer_dossier_de(const fs::path& fichier) {
  const fs::path dossier = fichier.parent_path();
  // A bare file name has no parent: it lands in the current directory, which needs no creation.
  if (dossier.empty()) return {};
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) {
    // Reported against the parent, since the folder itself may not exist after this failure.
    pseudonymisation::fichiers::signaler_refus_disque(dossier.parent_path(), ec.value(), true);
    return std::unexpected("création du dossier des copies « " + dossier.string() +
                           " » : " + pseudonymisation::fichiers::texte_errno(ec.value()));
  }
  return {};
}

// Égaux une fois canoniques ; à défaut, composant par composant tels que
// bâtis.
bool meme_chemin(const fs::path& a, const fs::path& b) {
  // canonical fails on a path that does not exist. One failure is enough to send both sides to the
  // textual comparison, where "a/./b" equals "a/b" but links are not resolved.
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

// Decodes and encodes again one scalar at a time, so the result is meant for display and may
// differ from the input when the bytes are not valid UTF-8. The loop ends because lire_scalaire
// moves pos forward.
std::string texte_affichable(std::string_view octets) {
  std::string texte;
  texte.reserve(octets.size());
  std::size_t pos = 0;
  while (pos < octets.size()) unicode::ajouter_utf8(texte, unicode::lire_scalaire(octets, pos));
  return texte;
}

namespace {

// Covers the control characters, the marks that change writing direction and the Unicode line and
// paragraph separators. Left as they are in a file name, they could break or reorder the message
// around it.
bool a_echapper(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

}  // namespace

// Shows the characters picked by a_echapper by their number and leaves the others as they are: a
// line feed in a file name comes out as "<U+000A>".
std::string texte_pour_message(std::string_view octets) {
  static constexpr char kChiffres[] = "0123456789ABCDEF";
  std::string texte;
  texte.reserve(octets.size());
  std::size_t pos = 0;
  while (pos < octets.size()) {
    const char32_t c = unicode::lire_scalaire(octets, pos);
    if (!a_echapper(c)) {
      unicode::ajouter_utf8(texte, c);
      continue;
    }
    texte += "<U+";
    // Four digits are enough because the highest character escaped is U+2069. For U+202E the
    // shifts 12, 8, 4 and 0 give 2, 0, 2 and E.
    for (int decalage = 12; decalage >= 0; decalage -= 4) texte += kChiffres[(c >> decalage) & 0xF];
    texte += '>';
  }
  return texte;
}

std::string texte_pour_message(const fs::path& chemin) { return texte_pour_message(chemin.native()); }

// Turns a file name into valid UTF-8 without losing bytes, since the result is stored in JSON and
// compared later. A valid name is unchanged; otherwise each unreadable byte becomes U+FFFD
// followed by its two hexadecimal digits, so the bytes "caf" and E9 give "caf", U+FFFD, "E9".
// octets_du_nom_de_source undoes it.
std::string nom_de_source(const fs::path& chemin) {
  // A path such as "/" has no file name, and the whole path is then used.
  const std::string octets = chemin.has_filename() ? chemin.filename().native() : chemin.native();
  if (unicode::est_utf8_valide(octets)) return octets;
  static constexpr char kChiffres[] = "0123456789ABCDEF";
  constexpr std::string_view kRemplacement = "\xEF\xBF\xBD";
  std::string nom;
  std::size_t pos = 0;
  while (pos < octets.size()) {
    const std::size_t debut = pos;
    const char32_t c = unicode::lire_scalaire(octets, pos);
    const std::string_view lu = std::string_view(octets).substr(debut, pos - debut);
    // U+FFFD comes back both for unreadable bytes and for a real U+FFFD in the name. The bytes
    // just read tell them apart: the real one is exactly the three bytes EF BF BD and is kept as
    // it is.
    if (c != U'\uFFFD' || lu == kRemplacement) {
      nom += lu;
      continue;
    }
    // One unreadable sequence may span several bytes; each gets its own mark and digits so that
    // decoding can restore them one by one.
    for (const char o : lu) {
      const auto b = static_cast<unsigned char>(o);
      nom += kRemplacement;
      nom += kChiffres[b >> 4];
      nom += kChiffres[b & 0xF];
    }
  }
  return nom;
}

// Reads back the coding of nom_de_source: U+FFFD followed by two uppercase hexadecimal digits
// becomes one byte again, and everything else is copied.
std::string octets_du_nom_de_source(std::string_view nom) {
  constexpr std::string_view kRemplacement = "\xEF\xBF\xBD";
  const auto chiffre = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string octets;
  bool decode = false;
  for (std::size_t i = 0; i < nom.size();) {
    // A mark takes five bytes, three for U+FFFD and two for the digits. The length test comes
    // before the digits are read, so a U+FFFD at the very end of the name is copied as ordinary
    // text.
    if (nom.substr(i).starts_with(kRemplacement) && i + 5 <= nom.size() && chiffre(nom[i + 3]) >= 0 &&
        chiffre(nom[i + 4]) >= 0) {
      octets += static_cast<char>(chiffre(nom[i + 3]) * 16 + chiffre(nom[i + 4]));
      decode = true;
      i += 5;
      continue;
    }
    octets += nom[i++];
  }
  // nom_de_source codes only names that are not valid UTF-8. If decoding yields valid text, the
  // name did not come from that coding and is returned untouched: U+FFFD followed by "41" would
  // decode to "A", so it stays as given.
  if (!decode || unicode::est_utf8_valide(octets)) return std::string(nom);
  return octets;
}

// --- Nom et place -------------------------------------------------------------

std::string nom_dossier_paquet(const fs::path& chemin) {
  std::string base;
  // A folder keeps its full name even with a dot in it: an existing folder "v1.2" gives the base
  // "v1.2", whereas a file "v1.2" gives "v1". A path without an extension is taken whole too.
  if (!chemin.has_extension() || est_dossier(chemin)) {
    const fs::path nom = chemin.filename();
    // A path ending in a slash has an empty file name, and "." or ".." would make no usable base,
    // hence the fixed word.
    base = (nom.empty() || nom == "." || nom == "..") ? std::string("dossier") : texte_de(nom);
  } else {
    const fs::path racine = chemin.stem();
    base = racine.empty() ? std::string("livrable") : texte_de(racine);
  }
  std::string rognee(unicode::rogner(base));
  // A name made only of blanks is empty once trimmed.
  if (rognee.empty()) rognee = "dossier";
  // Le nom entier tient en 255 octets : la base se coupe entre deux caractères.
  const std::size_t place = 255 - 1 - kSuffixe.size();
  if (rognee.size() > place) {
    // The byte at n is the first one to be dropped. While it is a UTF-8 continuation byte the cut
    // moves back: if n falls on the second byte of "é" (C3 A9), it steps to C3 and the whole
    // letter goes. Reading index n is valid because the size exceeds place.
    std::size_t n = place;
    while (n > 0 && (static_cast<unsigned char>(rognee[n]) & 0xC0) == 0x80) --n;
    rognee.resize(n);
  }
  return rognee + "_" + std::string(kSuffixe);
}

// The folder of copies sits beside a file but inside a folder. With S for kSuffixe, the file
// "/d/a.docx" gives "/d/a_S" and the folder "/d/a" gives "/d/a/a_S".
fs::path dossier_paquet(const fs::path& chemin) {
  const std::string nom = nom_dossier_paquet(chemin);
  // A path that does not exist yet is judged by its form: with an extension it is treated as a
  // file, without one as a folder.
  if (est_fichier(chemin) || (chemin.has_extension() && !est_dossier(chemin))) {
    const fs::path parent = chemin.parent_path();
    // A bare file name has an empty parent; "." keeps the result an explicit relative path.
    return (parent.empty() ? fs::path(".") : parent) / nom;
  }
  return chemin / nom;
}

// Looks only at the name of the immediate parent and does not touch the disk. A file one level
// deeper, in a subfolder of the copies, is therefore not recognised.
bool est_dans_paquet(const fs::path& chemin) {
  if (!chemin.has_parent_path()) return false;
  const fs::path parent = chemin.parent_path();
  const std::string nom = parent.filename().native();
  if (nom.empty() || !unicode::est_utf8_valide(nom)) return false;
  const std::string fin = "_" + std::string(kSuffixe);
  return nom.size() >= fin.size() && nom.ends_with(fin);
}

// --- Trouver la table -----------------------------------------------------------

std::expected<fs::path, EchecRecherche> trouver_table(const fs::path& designe) {
  // The path designated may be a source file, a source folder, the folder of copies itself or a
  // file inside it. Two places are tried, and exactly one distinct table must come out.
  auto absolu = pseudonymisation::sortie_locale::chemin_absolu(designe);
  if (!absolu) return std::unexpected(EchecRecherche{false, absolu.error()});
  const fs::path& chemin = *absolu;
  std::error_code ec;
  // Follows links, so a link whose target is gone is reported as not found.
  const fs::file_status etat = fs::status(chemin, ec);
  if (ec || !fs::exists(etat)) {
    return std::unexpected(EchecRecherche{false, "chemin introuvable : " + texte_de(chemin)});
  }
  const fs::path nom{std::string(kNomTable)};
  std::vector<fs::path> candidats;
  if (fs::is_regular_file(etat)) {
    // The first place serves a file already in the folder of copies, such as the table itself; the
    // second serves a source file whose copies lie beside it.
    candidats = {chemin.parent_path() / nom, dossier_paquet(chemin) / nom};
  } else {
    // Likewise for a folder: it is either the folder of copies, or the source folder that holds
    // one.
    candidats = {chemin / nom, dossier_paquet(chemin) / nom};
  }
  std::vector<fs::path> gardes;
  for (const fs::path& c : candidats) {
    if (!est_fichier(c)) continue;
    // The same table may be reached by two spellings or through a link. Counting it twice would
    // raise the ambiguity refusal below for a single table.
    if (std::ranges::any_of(gardes, [&](const fs::path& g) { return meme_chemin(g, c); })) continue;
    gardes.push_back(c);
  }
  // The only failure flagged true. table_si_presente reads this flag to tell a plain absence from
  // a refusal.
  if (gardes.empty()) return std::unexpected(EchecRecherche{true, std::string(kAucuneTable)});
  if (gardes.size() > 1) {
    return std::unexpected(EchecRecherche{
        false, "plusieurs dossiers de copies se présentent — désignez celui des copies, pas un parent ambigu."});
  }
  return gardes.front();
}

Issue<fs::path> trouver_table_paquet(const fs::path& designe) {
  auto trouvee = trouver_table(designe);
  if (!trouvee) return std::unexpected(std::move(trouvee.error().message));
  return std::move(*trouvee);
}

// Two cases give an empty optional: the path does not exist, or no table is found there. An
// ambiguous choice or a path that cannot be made absolute stays an error.
Issue<std::optional<fs::path>> table_si_presente(const fs::path& designe) {
  auto absolu = pseudonymisation::sortie_locale::chemin_absolu(designe);
  if (absolu && !existe(*absolu)) return std::optional<fs::path>();
  auto trouvee = trouver_table(designe);
  if (trouvee) return std::optional<fs::path>(std::move(*trouvee));
  if (trouvee.error().aucune_table) return std::optional<fs::path>();
  return std::unexpected(std::move(trouvee.error().message));
}

// --- Phrase et table ------------------------------------------------------------

Issue<void> phrases_concordent(std::string_view phrase, std::string_view confirmation) {
  if (correspondance::phrase_absente(phrase)) return std::unexpected(std::string(kPhraseAbsente));
  if (unicode::rogner(phrase) != unicode::rogner(confirmation)) {
    return std::unexpected(std::string("les deux saisies ne sont pas identiques. Retapez-les."));
  }
  return {};
}

// Counts Unicode scalars after trimming, not bytes, so an "é" counts for one and blanks around the
// phrase add nothing. lire_table_paquet does not apply this minimum, which concerns new keys only.
Issue<void> cle_neuve_assez_longue(std::string_view phrase) {
  if (unicode::nombre_scalaires(unicode::rogner(phrase)) < kLongueurMinCle) {
    return std::unexpected(std::string(kCleTropCourte));
  }
  return {};
}

std::expected<TableCorrespondance, vues::ErreurCommande> lire_table_paquet(const fs::path& chemin_table,
                                                                           std::string_view phrase) {
  auto p = phrase_rognee(phrase);
  if (!p) return std::unexpected(std::move(p.error()));
  auto table = correspondance::charger_table_avec_phrase(chemin_table, *p);
  if (!table) {
    // Only a refused decryption is reported as a refused key; other failures, such as an
    // unreadable file, keep the general kind so that the caller does not blame the phrase.
    const bool refusee = table.error().cause == pseudonymisation::Erreur::Cause::DechiffrementRefuse;
    return std::unexpected(vues::ErreurCommande(refusee ? vues::GenreErreur::CleRefusee : vues::GenreErreur::Autre,
                                                table.error().affichage()));
  }
  return std::move(*table);
}

Issue<void> ecrire_table_paquet(const fs::path& chemin_table, const TableCorrespondance& table,
                                std::string_view phrase) {
  auto p = phrase_rognee(phrase);
  if (!p) return std::unexpected(std::move(p.error()));
  // Comes after the phrase check, so a call without a phrase leaves no empty folder behind.
  if (auto dossier = creer_dossier_de(chemin_table); !dossier) return dossier;
  auto ecrit = correspondance::sauvegarder_table_avec_phrase(chemin_table, table, *p);
  if (!ecrit) return std::unexpected(ecrit.error().affichage());
  return {};
}

// --- Listes ---------------------------------------------------------------------

std::string paires_en_json(std::span<const Paire> paires) {
  // Each pair is an array of three texts in the fixed order substitut, reel, code.
  // paires_depuis_json reads them by position, so changing the order here would swap fields
  // without any error.
  json::Json tableau = json::Json::array();
  for (const Paire& p : paires) tableau.push_back(json::Json::array({p.substitut, p.reel, p.code}));
  return json::ecrire_compact(tableau);
}

// All or nothing: one entry that is not an array of exactly three texts rejects the whole list. An
// empty array is valid and gives an empty list, which is not the same as an empty optional.
std::optional<std::vector<Paire>> paires_depuis_json(std::string_view texte) {
  auto noeud = json::analyser(texte);
  if (!noeud || noeud->sorte != json::Noeud::Sorte::Tableau) return std::nullopt;
  std::vector<Paire> paires;
  paires.reserve(noeud->elements.size());
  for (const json::Noeud& e : noeud->elements) {
    if (e.sorte != json::Noeud::Sorte::Tableau || e.elements.size() != 3) return std::nullopt;
    for (const json::Noeud& t : e.elements) {
      if (t.sorte != json::Noeud::Sorte::Texte) return std::nullopt;
    }
    paires.push_back({e.elements[0].texte, e.elements[1].texte, e.elements[2].texte});
  }
  return paires;
}

std::string fichiers_en_json(std::span<const FichierNumerote> fichiers) {
  json::Json tableau = json::Json::array();
  for (const FichierNumerote& f : fichiers) {
    json::Json o = json::Json::object();
    o["indice"] = f.indice;
    o["source"] = f.source;
    // A file without a copy note has no "copie" key at all. The key names must match those asked
    // for in copie_depuis_json, where a missing one discards the note.
    if (f.copie) {
      const CopieFaite& c = *f.copie;
      json::Json copie = json::Json::object();
      copie["taille_source"] = c.taille_source;
      copie["empreinte_source"] = c.empreinte_source;
      copie["empreinte_liste"] = c.empreinte_liste;
      json::Json ecrits = json::Json::array();
      // Stored as a two-element array, name then fingerprint, and read back by position.
      for (const FichierEcrit& e : c.fichiers) ecrits.push_back(json::Json::array({e.nom, e.empreinte}));
      copie["fichiers"] = std::move(ecrits);
      copie["fuite_assumee"] = c.fuite_assumee;
      copie["passages_laisses"] = c.passages_laisses;
      copie["themes_laisses"] = c.themes_laisses;
      copie["mots_laisses"] = c.mots_laisses;
      copie["parties_non_reprises"] = c.parties_non_reprises;
      o["copie"] = std::move(copie);
    }
    tableau.push_back(std::move(o));
  }
  return json::ecrire_compact(tableau);
}

namespace {

// Une note de copie mal formée vaut une note absente : la copie sera
// refaite, la liste des numéros reste lisible.
std::optional<CopieFaite> copie_depuis_json(const json::Noeud& noeud) {
  using Sorte = json::Noeud::Sorte;
  if (noeud.sorte != Sorte::Objet) return std::nullopt;
  auto objet = json::Objet::ouvrir(noeud, "struct CopieFaite");
  if (!objet) return std::nullopt;
  const auto texte = [&](std::string_view cle) -> std::optional<std::string> {
    const json::Noeud* n = objet->champ(cle);
    if (!n || n->sorte != Sorte::Texte) return std::nullopt;
    return n->texte;
  };
  const auto naturel = [&](std::string_view cle) -> std::optional<std::uint64_t> {
    const json::Noeud* n = objet->champ(cle);
    if (!n || n->sorte != Sorte::Naturel) return std::nullopt;
    return n->naturel;
  };
  CopieFaite c;
  auto taille = naturel("taille_source");
  auto source = texte("empreinte_source");
  auto liste = texte("empreinte_liste");
  auto passages = naturel("passages_laisses");
  auto mots = naturel("mots_laisses");
  const json::Noeud* parties = objet->champ("parties_non_reprises");
  const json::Noeud* fichiers = objet->champ("fichiers");
  const json::Noeud* fuite = objet->champ("fuite_assumee");
  const json::Noeud* themes = objet->champ("themes_laisses");
  // The nine fields are all checked before any pointer is followed. One that is missing or of
  // another kind drops the note whole, so a partly filled CopieFaite never comes out.
  if (!taille || !source || !liste || !passages || !fichiers || fichiers->sorte != Sorte::Tableau || !fuite ||
      fuite->sorte != Sorte::Booleen || !themes || themes->sorte != Sorte::Tableau || !mots || !parties ||
      parties->sorte != Sorte::Tableau) {
    return std::nullopt;
  }
  c.taille_source = *taille;
  c.empreinte_source = std::move(*source);
  c.empreinte_liste = std::move(*liste);
  c.passages_laisses = *passages;
  c.mots_laisses = *mots;
  c.fuite_assumee = fuite->booleen;
  for (const json::Noeud& e : fichiers->elements) {
    if (e.sorte != Sorte::Tableau || e.elements.size() != 2 || e.elements[0].sorte != Sorte::Texte ||
        e.elements[1].sorte != Sorte::Texte) {
      return std::nullopt;
    }
    c.fichiers.push_back({e.elements[0].texte, e.elements[1].texte});
  }
  for (const json::Noeud& t : themes->elements) {
    if (t.sorte != Sorte::Texte) return std::nullopt;
    c.themes_laisses.push_back(t.texte);
  }
  for (const json::Noeud& t : parties->elements) {
    if (t.sorte != Sorte::Texte) return std::nullopt;
    c.parties_non_reprises.push_back(t.texte);
  }
  return c;
}

}  // namespace

// Accepts two forms for an entry, [3, "a.docx"] and {"indice": 3, "source": "a.docx"}. A bad
// number or source rejects the whole list, because a skipped entry would free its number for
// another copy.
std::optional<std::vector<FichierNumerote>> fichiers_depuis_json(std::string_view texte) {
  auto noeud = json::analyser(texte);
  if (!noeud || noeud->sorte != json::Noeud::Sorte::Tableau) return std::nullopt;
  constexpr std::string_view kOrdre[] = {"indice", "source"};
  std::vector<FichierNumerote> fichiers;
  for (const json::Noeud& e : noeud->elements) {
    // Un tableau n'a que la forme [indice, source].
    if (e.sorte == json::Noeud::Sorte::Tableau && e.elements.size() != 2) return std::nullopt;
    auto objet = json::Objet::ouvrir_ou_sequence(e, "struct FichierNumerote", kOrdre);
    if (!objet) return std::nullopt;
    auto indice = objet->requis("indice");
    auto source = objet->requis("source");
    if (!indice || !source) return std::nullopt;
    // The upper bound makes the narrowing to 32 bits below lossless.
    auto n = json::lire_naturel(**indice, std::numeric_limits<std::uint32_t>::max(), "u32");
    auto s = json::lire_texte(**source);
    if (!n || !s) return std::nullopt;
    std::optional<CopieFaite> copie;
    // Only the object form can carry a copy note; the array form has just the two fields. A
    // malformed note leaves copie empty and the entry is still kept.
    if (e.sorte == json::Noeud::Sorte::Objet) {
      if (const json::Noeud* c = objet->champ("copie")) copie = copie_depuis_json(*c);
    }
    fichiers.push_back({static_cast<std::uint32_t>(*n), std::move(*s), std::move(copie)});
  }
  return fichiers;
}

namespace {

// Lecture d'une liste : absente, vide ; sinon déchiffrée puis analysée.
template <typename T, typename Analyse>
Issue<std::vector<T>> lire_liste(const fs::path& chemin_table, std::string_view nom, std::string_view phrase,
                                 Analyse analyse, std::string_view illisible) {
  // The phrase is checked before the file is looked for, so a call without a phrase fails even in
  // a folder that has no list yet.
  auto p = phrase_rognee(phrase);
  if (!p) return std::unexpected(std::move(p.error()));
  const fs::path fichier = voisin(chemin_table, nom);
  std::error_code ec;
  (void)fs::status(fichier, ec);
  // Lets a new folder start from an empty list: nothing has to be created before the first read.
  if (ec) return std::vector<T>{};
  auto clair = correspondance::charger_octets_avec_phrase(fichier, *p);
  if (!clair) return std::unexpected(clair.error().affichage());
  auto liste = analyse(*clair);
  // The bytes were decrypted, so the key is right and only their structure is refused, with the
  // text chosen by the caller.
  if (!liste) return std::unexpected(std::string(illisible));
  return std::move(*liste);
}

// Un refus du disque se dit par son détail, qui nomme déjà ce qui s'écrivait
// (« de la liste des copies »), le fichier et la cause.
std::string echec_ecriture_secret(const pseudonymisation::Erreur& erreur) {
  if (erreur.cause == pseudonymisation::Erreur::Cause::EcritureImpossible) return erreur.detail;
  return erreur.affichage();
}

template <typename Serialise>
Issue<void> ecrire_liste(const fs::path& chemin_table, std::string_view nom, std::string_view quoi,
                         std::string_view phrase, Serialise serialise, std::string_view texte_serialisation) {
  auto p = phrase_rognee(phrase);
  if (!p) return std::unexpected(std::move(p.error()));
  const fs::path fichier = voisin(chemin_table, nom);
  if (auto dossier = creer_dossier_de(fichier); !dossier) return dossier;
  std::string clair;
  // The whole text is built in memory before the file is touched, so an exception here leaves the
  // previous list in place.
  try {
    clair = serialise();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(texte_serialisation) + e.what());
  }
  auto ecrit = correspondance::resauvegarder_octets_avec_phrase(fichier, clair, *p, quoi);
  if (!ecrit) return std::unexpected(echec_ecriture_secret(ecrit.error()));
  return {};
}

}  // namespace

Issue<std::vector<Paire>> lire_paires_paquet(const fs::path& chemin_table, std::string_view phrase) {
  return lire_liste<Paire>(chemin_table, kNomPaires, phrase, paires_depuis_json, kPairesIllisibles);
}

Issue<void> ecrire_paires_paquet(const fs::path& chemin_table, std::span<const Paire> paires,
                                 std::string_view phrase) {
  return ecrire_liste(
      chemin_table, kNomPaires, "des paires de restitution", phrase, [&] { return paires_en_json(paires); },
      "sérialisation des paires de retour : ");
}

namespace {

// Les paires déjà en JSON : le fichier écrit est le même, octet pour octet.
Issue<void> ecrire_paires_json(const fs::path& chemin_table, const std::string& clair, std::string_view phrase) {
  return ecrire_liste(
      chemin_table, kNomPaires, "des paires de restitution", phrase, [&] { return clair; },
      "sérialisation des paires de retour : ");
}

std::string paire_en_json(const Paire& p) {
  // Same field order and same compact form as paires_en_json. PairesDuLot joins these pieces with
  // commas and counts on getting the text that a full serialisation would give.
  return json::ecrire_compact(json::Json::array({p.substitut, p.reel, p.code}));
}

}  // namespace

Issue<std::vector<FichierNumerote>> lire_fichiers_paquet(const fs::path& chemin_table, std::string_view phrase) {
  return lire_liste<FichierNumerote>(chemin_table, kNomFichiers, phrase, fichiers_depuis_json, kFichiersIllisibles);
}

Issue<void> ecrire_fichiers_paquet(const fs::path& chemin_table, std::span<const FichierNumerote> fichiers,
                                   std::string_view phrase) {
  return ecrire_liste(
      chemin_table, kNomFichiers, "de la liste des copies", phrase, [&] { return fichiers_en_json(fichiers); },
      "sérialisation de la correspondance des copies : ");
}

namespace {

// Identifies one state of the file without reading it: device, inode, size and both times in
// nanoseconds. 2 s and 5 ns give 2000000005. The change time is kept beside the modification time
// because a program can set the latter back. lstat describes a link itself, not its target; a
// failure gives no mark.
std::optional<ListeDesCopies::Marque> marque_de(const fs::path& fichier) {
  struct stat etat {};
  if (::lstat(fichier.c_str(), &etat) != 0) return std::nullopt;
  return ListeDesCopies::Marque{
      .peripherique = static_cast<std::uint64_t>(etat.st_dev),
      .inoeud = static_cast<std::uint64_t>(etat.st_ino),
      .taille = static_cast<std::uint64_t>(etat.st_size),
      .modifie_ns = static_cast<std::int64_t>(etat.st_mtim.tv_sec) * 1'000'000'000 + etat.st_mtim.tv_nsec,
      .change_ns = static_cast<std::int64_t>(etat.st_ctim.tv_sec) * 1'000'000'000 + etat.st_ctim.tv_nsec};
}

}  // namespace

Issue<ListeDesCopies> lire_liste_des_copies(const fs::path& chemin_table, std::string_view phrase) {
  const fs::path fichier = voisin(chemin_table, kNomFichiers);
  // Relevée avant la lecture : un fichier remplacé entre les deux se relira.
  std::optional<ListeDesCopies::Marque> marque = marque_de(fichier);
  auto fichiers = lire_fichiers_paquet(chemin_table, phrase);
  if (!fichiers) return std::unexpected(std::move(fichiers.error()));
  // The phrase is kept as typed, not trimmed, and liste_encore_valable compares it the same way.
  return ListeDesCopies{chemin_table, std::string(phrase), std::move(*fichiers), marque};
}

// Compares the path as text, the phrase as typed and the current mark. Two absent marks are equal,
// so a list read while the file did not exist stays valid until the file appears.
bool liste_encore_valable(const ListeDesCopies& liste, const fs::path& chemin_table, std::string_view phrase) {
  return liste.chemin_table == chemin_table && liste.phrase == phrase &&
         marque_de(voisin(chemin_table, kNomFichiers)) == liste.marque;
}

// The list in memory stays as the caller changed it whatever the outcome; only its mark varies.
// After a failed write an absent mark would not do, since it also matches a missing file, hence
// the zeroed mark.
Issue<void> ecrire_liste_des_copies(ListeDesCopies& liste) {
  // Écrite ou non, la liste ne vaut plus pour le fichier d'avant.
  liste.marque.reset();
  if (auto ecrit = ecrire_fichiers_paquet(liste.chemin_table, liste.fichiers, liste.phrase); !ecrit) {
    // Une marque qu'aucun fichier ne porte : la liste se relira.
    liste.marque = ListeDesCopies::Marque{};
    return ecrit;
  }
  // Taken after the write, so the list's own update does not force a new read.
  liste.marque = marque_de(voisin(liste.chemin_table, kNomFichiers));
  return {};
}

// --- Fusion et numéros ----------------------------------------------------------

FusionPaires::FusionPaires(std::span<const Paire> gardees) : paires_(gardees.begin(), gardees.end()) {
  // Maps each substitut to its positions in paires_. Positions are stored rather than pointers
  // because the vector moves its elements as it grows. Duplicates already among the kept pairs
  // stay.
  for (std::size_t i = 0; i < paires_.size(); ++i) par_substitut_[paires_[i].substitut].push_back(i);
}

// Adds the pair unless an identical one is there, and says whether it was new. Only the pairs with
// the same substitut are compared, and on every field: "X" for "Jean" and "X" for "Paul" are both
// kept. Additions go at the end and nothing moves, which suivre_json depends on.
bool FusionPaires::fondre(const Paire& n) {
  // Creates an empty entry for a substitut not seen before, which the push below then fills.
  std::vector<std::size_t>& memes = par_substitut_[n.substitut];
  if (std::ranges::any_of(memes, [&](std::size_t i) { return paires_[i] == n; })) return false;
  memes.push_back(paires_.size());
  paires_.push_back(n);
  return true;
}

// Kept pairs come first in their own order, then those of the new ones that were not already
// present.
std::vector<Paire> fusionner_paires(std::span<const Paire> gardees, std::span<const Paire> nouvelles) {
  FusionPaires fusion(gardees);
  for (const Paire& n : nouvelles) fusion.fondre(n);
  return std::move(fusion).prendre();
}

// --- Verrou d'écrivain ------------------------------------------------------------

namespace {

// Les verrous que ce processus tient : un descripteur et un compte par
// fichier de verrou, sous un mutex du processus (flock se prend par
// description ouverte : un second open du même fichier se bloquerait
// lui-même).
struct VerrouTenu {
  // Stays open as long as the entry exists, since closing it releases the lock.
  int fd = -1;
  // Number of live VerrouPaquet objects sharing this descriptor; the file is closed when it falls
  // to zero.
  std::size_t prises = 0;
};
// Built on first call, so a lock taken during the start-up of another source file does not find it
// uninitialised. The map below works the same way.
std::mutex& mutex_des_verrous() {
  static std::mutex m;
  return m;
}
// Keyed by device and inode rather than by path, so two spellings of the same folder share one
// entry. Read or changed only while the mutex above is held.
std::map<std::pair<std::uint64_t, std::uint64_t>, VerrouTenu>& verrous_tenus() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, VerrouTenu> v;
  return v;
}

}  // namespace

// The source is left empty, so its destructor releases nothing and the count in the map stays
// right without being touched.
VerrouPaquet::VerrouPaquet(VerrouPaquet&& autre) noexcept : cle_(std::exchange(autre.cle_, std::nullopt)) {}

VerrouPaquet& VerrouPaquet::operator=(VerrouPaquet&& autre) noexcept {
  if (this != &autre) {
    // The lock held so far must be given up first, otherwise its count would never come down and
    // the file would stay locked until the process ends.
    lacher();
    cle_ = std::exchange(autre.cle_, std::nullopt);
  }
  return *this;
}

VerrouPaquet::~VerrouPaquet() { lacher(); }

// Gives back one hold. With two holders the count goes from 2 to 1 and the file stays locked; the
// second call closes the descriptor, which ends the flock. The lock file remains on disk: if it
// were deleted, another process could lock a new file of the same name while someone still held
// the old one.
void VerrouPaquet::lacher() {
  if (!cle_) return;
  std::lock_guard garde(mutex_des_verrous());
  auto& tenus = verrous_tenus();
  if (auto it = tenus.find(*cle_); it != tenus.end() && --it->second.prises == 0) {
    ::close(it->second.fd);
    tenus.erase(it);
  }
  cle_.reset();
}

// Three outcomes: a lock held, an empty lock when locking is not possible here, or an error when
// another process holds it. An empty lock is not a refusal, so a caller that needs exclusive
// access must ask tenu().
Issue<VerrouPaquet> verrouiller_paquet(const fs::path& dossier) {
  const fs::path fichier = dossier / std::string(kNomVerrou);
  // A link in place of the lock file is refused, and a child process does not inherit the
  // descriptor across exec, which would keep the lock alive after this process lets go.
  const int fd = ::open(fichier.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return VerrouPaquet{};
  struct stat etat {};
  // A directory or a device under that name is not used as a lock.
  if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode)) {
    ::close(fd);
    return VerrouPaquet{};
  }
  const std::pair<std::uint64_t, std::uint64_t> cle{static_cast<std::uint64_t>(etat.st_dev),
                                                    static_cast<std::uint64_t>(etat.st_ino)};
  // Held from the search to the insertion. Otherwise two threads could both miss the entry, and
  // the second would be refused by the lock of its own process.
  std::lock_guard garde(mutex_des_verrous());
  auto& tenus = verrous_tenus();
  VerrouPaquet verrou;
  // Already locked by this process, so only the count goes up. Closing the new descriptor does not
  // release anything, because a flock belongs to the open that took it.
  if (auto it = tenus.find(cle); it != tenus.end()) {
    ::close(fd);
    ++it->second.prises;
    verrou.cle_ = cle;
    return verrou;
  }
  int pris = 0;
  // Does not wait: a lock held elsewhere returns at once and becomes a message. Only an
  // interruption by a signal is tried again.
  do pris = ::flock(fd, LOCK_EX | LOCK_NB);
  while (pris != 0 && errno == EINTR);
  if (pris != 0) {
    // Saved before close, which may change errno.
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) {
      return std::unexpected("un autre programme écrit en ce moment dans le dossier des copies « " + texte_pour_message(dossier) +
                             " » (une autre session, ou un autre poste sur un dossier partagé) : rien n'a été "
                             "écrit. Attendez qu'il ait fini, puis réessayez.");
    }
    // Un système de fichiers sans verrous : rien à tenir.
    return VerrouPaquet{};
  }
  // From here the map owns the descriptor, and lacher closes it.
  tenus.emplace(cle, VerrouTenu{fd, 1});
  verrou.cle_ = cle;
  return verrou;
}

void retirer_temporaires_laisses(const fs::path& dossier) {
  auto verrou = verrouiller_paquet(dossier);
  // Without a lock really held, a temporary file could belong to a write in progress in another
  // program, so nothing is removed.
  if (!verrou || !verrou->tenu()) return;
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return;
  // Collected first and deleted after the walk, so that the directory does not change while it is
  // being read.
  std::vector<fs::path> laisses;
  for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
    if (ec) break;
    const std::string nom = it->path().filename().native();
    // Both signs are required: ".a.en-cours-1" is taken, "a.en-cours" is not because it lacks the
    // leading dot.
    if (!nom.starts_with('.') || nom.find(".en-cours") == std::string::npos) continue;
    std::error_code e;
    // Does not follow links: a link with such a name is removed itself and its target is
    // untouched. Folders are left alone.
    const fs::file_status etat = it->symlink_status(e);
    if (!e && (fs::is_regular_file(etat) || fs::is_symlink(etat))) laisses.push_back(it->path());
  }
  // Failures are ignored; a file that could not be removed is simply met again by the next call.
  for (const fs::path& p : laisses) fs::remove(p, ec);
}

// --- Listes abîmées ---------------------------------------------------------------

namespace {

// Le fichier est là, se lit, et ne se déchiffre pas avec la clé.
bool abime(const fs::path& fichier, const std::string& phrase) {
  std::error_code ec;
  // A missing file or a link is not treated as damaged, which keeps the repair away from both.
  if (!fs::is_regular_file(fs::symlink_status(fichier, ec))) return false;
  // A file that cannot be read, for lack of rights for instance, proves nothing about its content.
  // Calling it damaged would have it replaced by a new list.
  if (!pseudonymisation::fichiers::lire_tout(fichier)) return false;
  auto clair = correspondance::charger_octets_avec_phrase(fichier, phrase);
  return !clair && clair.error().espece == pseudonymisation::Erreur::Espece::Chiffrement;
}

// Local time in fifteen characters, eight for the day, a dash and six for the time, which fits the
// buffer. It is precise to the second only, so two calls may return the same text.
std::string horodatage_de_cote() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char texte[32];
  std::strftime(texte, sizeof texte, "%Y%m%d-%H%M%S", &tm);
  return texte;
}

// Une copie des octets sous « {racine}.abime-{date}[-k].chiffree », jamais
// sur un fichier déjà là. Le nom pris, ou la cause de l'échec.
Issue<std::string> garder_de_cote(const fs::path& fichier) {
  // Copies the bytes and leaves the original where it is, so a failure at this stage loses
  // nothing.
  auto octets = pseudonymisation::fichiers::lire_tout(fichier);
  if (!octets) return std::unexpected(pseudonymisation::fichiers::texte_errno(octets.error()));
  const std::string base = fichier.stem().string() + ".abime-" + horodatage_de_cote();
  pseudonymisation::fichiers::OptionsPose options;
  options.sans_remplacer = true;
  options.droits = 0600;
  // The first try has no number and the next ones end in "-2", "-3" and so on, for names already
  // taken within the same second.
  for (unsigned k = 1; k <= 100; ++k) {
    const std::string nom = base + (k == 1 ? std::string() : "-" + std::to_string(k)) + ".chiffree";
    auto pose = pseudonymisation::fichiers::poser(fichier.parent_path() / nom, *octets, options);
    if (pose) return nom;
    // Only a taken name is worth another try; any other failure, such as a full disk, is returned
    // at once.
    if (pose.error().etape != pseudonymisation::fichiers::EtapePose::occupee) {
      return std::unexpected(pseudonymisation::fichiers::texte_errno(pose.error().code));
    }
  }
  return std::unexpected(std::string("aucun nom libre pour le garder"));
}

std::string refus_abime(std::string_view nom, std::string_view cause) {
  return "« " + std::string(nom) + " » ne s'ouvre pas avec la clé qui ouvre la table : il est abîmé, et n'a pas pu "
         "être remplacé (" + std::string(cause) + "). Recopiez « " + std::string(nom) +
         " » depuis une sauvegarde du dossier des copies, ou libérez de la place sur ce disque, puis réessayez.";
}

// Un numéro sans source pour chaque copie numérotée (N.docx, N.md) du dossier.
std::vector<FichierNumerote> numeros_sur_le_disque(const fs::path& dossier) {
  // Sorted and without repeats: "3.docx" and "3.md" yield a single number 3.
  std::set<std::uint32_t> numeros;
  std::error_code ec;
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string stem = it->path().stem().native();
    const std::string ext = unicode::minuscules(it->path().extension().native());
    if (ext != ".docx" && ext != ".md") continue;
    std::uint32_t n = 0;
    const auto [fin_lue, erreur] = std::from_chars(stem.data(), stem.data() + stem.size(), n);
    // Accepts only a number written in its plain form. "12a" is not read to its end, "007" does
    // not match "7" when written back, 0 is excluded, and a value over 32 bits is an error of
    // from_chars.
    if (erreur != std::errc() || fin_lue != stem.data() + stem.size() || n == 0 || std::to_string(n) != stem) continue;
    numeros.insert(n);
  }
  std::vector<FichierNumerote> fichiers;
  // The empty source marks an entry whose origin is unknown. attribuer_indice still counts its
  // number as used, and documents_du_paquet then stops filtering by name.
  for (const std::uint32_t n : numeros) fichiers.push_back({n, std::string()});
  return fichiers;
}

}  // namespace

// The phrase must be one that has already opened the table: with another phrase, sound lists would
// look damaged and be replaced. The list of copies is handled first because the pairs are rebuilt
// from it. Returns one notice per list replaced, none when both were fine.
Issue<std::vector<std::string>> reparer_listes(const fs::path& chemin_table, std::string_view phrase,
                                               const depot::DepotFichiers& depot, const TableCorrespondance& table) {
  auto p = phrase_rognee(phrase);
  if (!p) return std::unexpected(std::move(p.error()));
  const fs::path dossier = chemin_table.parent_path();
  std::vector<std::string> avis;
  const auto mettre_de_cote = [&](std::string_view nom) -> Issue<std::string> {
    auto garde = garder_de_cote(voisin(chemin_table, nom));
    if (!garde) return std::unexpected(refus_abime(nom, garde.error()));
    return garde;
  };
  if (abime(voisin(chemin_table, kNomFichiers), *p)) {
    // The old bytes must be kept under another name before anything overwrites them; if that
    // fails, the damaged file stays in place and the call stops.
    auto garde = mettre_de_cote(kNomFichiers);
    if (!garde) return std::unexpected(std::move(garde.error()));
    const std::vector<FichierNumerote> fichiers = numeros_sur_le_disque(dossier);
    if (auto ecrit = ecrire_fichiers_paquet(chemin_table, fichiers, phrase); !ecrit) {
      return std::unexpected(refus_abime(kNomFichiers, ecrit.error()));
    }
    avis.push_back("« " + std::string(kNomFichiers) + " » ne s'ouvrait pas avec la clé qui ouvre la table : il est "
                   "abîmé. Il est gardé tel quel sous « " + *garde + " » et une liste neuve le remplace ; les " +
                   std::to_string(fichiers.size()) + " copie(s) déjà là gardent leur numéro et se rétablissent "
                   "sous ce numéro (« 1.docx » en « 1_retabli.docx »).");
  }
  if (abime(voisin(chemin_table, kNomPaires), *p)) {
    auto garde = mettre_de_cote(kNomPaires);
    if (!garde) return std::unexpected(std::move(garde.error()));
    // Read again from disk, so it is the list just rebuilt above when that one was damaged too.
    auto fichiers = lire_fichiers_paquet(chemin_table, phrase);
    if (!fichiers) return std::unexpected(std::move(fichiers.error()));
    // Counted only for the notice; paires_du_paquet selects the documents again by itself.
    const std::size_t documents = documents_du_paquet(depot.documents(), dossier, *fichiers).size();
    const std::vector<Paire> paires = paires_du_paquet(depot, table, dossier, *fichiers);
    if (auto ecrit = ecrire_paires_paquet(chemin_table, paires, phrase); !ecrit) {
      return std::unexpected(refus_abime(kNomPaires, ecrit.error()));
    }
    avis.push_back("« " + std::string(kNomPaires) + " » ne s'ouvrait pas avec la clé qui ouvre la table : il est "
                   "abîmé. Il est gardé tel quel sous « " + *garde + " » et refait depuis les " +
                   std::to_string(documents) + " document(s) de ce dossier que ce poste a gardés ; les noms de la "
                   "liste se rendent toujours, mais un identifiant direct (téléphone, courriel, IBAN…) d'une copie "
                   "dont ce poste n'a plus le document restera en substitut.");
  }
  return avis;
}

// A source already listed, compared as exact text, keeps its number and the list comes back
// unchanged. Otherwise it gets the highest number plus one: with 1, 2 and 5 the next is 6, and the
// gaps are not filled. An empty list starts at 1.
Issue<std::pair<std::uint32_t, std::vector<FichierNumerote>>> attribuer_indice(std::vector<FichierNumerote> fichiers,
                                                                              std::string_view source) {
  for (const FichierNumerote& f : fichiers) {
    if (f.source == source) return std::pair{f.indice, std::move(fichiers)};
  }
  std::uint32_t plus_grand = 0;
  for (const FichierNumerote& f : fichiers) plus_grand = std::max(plus_grand, f.indice);
  // Un numéro ne se redonne jamais : plutôt refuser que repartir de zéro.
  if (plus_grand == std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(std::string("plus aucun numéro de copie libre dans ce dossier des copies."));
  }
  // Cannot wrap to zero, since the highest value was refused just above.
  const std::uint32_t indice = plus_grand + 1;
  fichiers.push_back({indice, std::string(source)});
  return std::pair{indice, std::move(fichiers)};
}

// --- Indice ---------------------------------------------------------------------

std::optional<std::string> lire_indice(const fs::path& chemin_table) {
  // A missing, unreadable, badly encoded or blank index gives the same empty answer, with no error
  // to report.
  std::ifstream f(voisin(chemin_table, kNomIndice), std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream o;
  // With an empty file this sets the failure flag of o, not of f; the text is then empty and the
  // test after trimming handles it.
  o << f.rdbuf();
  if (f.bad()) return std::nullopt;
  const std::string texte = o.str();
  if (!unicode::est_utf8_valide(texte)) return std::nullopt;
  // A view into texte, hence the copy made on return.
  const std::string_view rogne = unicode::rogner(texte);
  if (rogne.empty()) return std::nullopt;
  return std::string(rogne);
}

// The index is written as plain text, so it can be read without the phrase. A blank value means no
// index and deletes the file.
Issue<void> ecrire_indice(const fs::path& chemin_table, std::string_view indice) {
  const fs::path fichier = voisin(chemin_table, kNomIndice);
  const std::string_view rogne = unicode::rogner(indice);
  if (rogne.empty()) {
    std::error_code ec;
    (void)fs::symlink_status(fichier, ec);
    if (ec) return {};
    // remove also returns false when the file has vanished since the check; only a real error is
    // reported.
    if (!fs::remove(fichier, ec) && ec) return std::unexpected("impossible d’effacer l’indice « " + fichier.string() + " » : " + pseudonymisation::fichiers::texte_errno(ec.value()));
    return {};
  }
  if (auto dossier = creer_dossier_de(fichier); !dossier) return dossier;
  if (auto pose = pseudonymisation::fichiers::poser(fichier, rogne); !pose) {
    return std::unexpected("écriture de l’indice « " + fichier.string() +
                           " » : " + pseudonymisation::fichiers::texte_errno(pose.error().code));
  }
  return {};
}

// --- Documents d'un dossier -----------------------------------------------------

std::vector<std::string> documents_du_paquet(std::span<const pseudonymisation::modele::DocumentIngere> documents,
                                             const fs::path& dossier, std::span<const FichierNumerote> fichiers) {
  std::vector<std::string> ids;
  // Both sides of the later comparison go through the same normalisation, so a link or a relative
  // path does not hide a match.
  const fs::path cible = pseudonymisation::sortie_locale::canonicaliser_au_mieux(dossier);
  // Une liste refaite après un fichier abîmé ne connaît plus les sources :
  // le dossier seul les désigne.
  const bool liste_refaite = std::ranges::any_of(fichiers, [](const FichierNumerote& f) { return f.source.empty(); });
  for (const auto& d : documents) {
    if (!d.chemin_original) continue;
    const fs::path source(*d.chemin_original);
    // Coded as in the list of copies, so names that are not valid UTF-8 compare equal as well.
    const std::string nom = nom_de_source(source);
    if (!liste_refaite &&
        std::ranges::none_of(fichiers, [&](const FichierNumerote& f) { return f.source == nom; })) {
      continue;
    }
    const auto du_dossier = [&](const fs::path& choisi) {
      return pseudonymisation::sortie_locale::canonicaliser_au_mieux(dossier_paquet(choisi)) == cible;
    };
    // The user may have picked the file or the folder that holds it. With S for kSuffixe,
    // "/d/a.docx" belongs to "/d/a_S" in the first case and to "/d/d_S" in the second.
    if (du_dossier(source) || (source.has_parent_path() && du_dossier(source.parent_path()))) ids.push_back(d.id);
  }
  return ids;
}

std::vector<Paire> paires_du_paquet(const depot::DepotFichiers& depot, const TableCorrespondance& table,
                                    const fs::path& dossier, std::span<const FichierNumerote> fichiers) {
  const std::vector<std::string> ids = documents_du_paquet(depot.documents(), dossier, fichiers);
  return depot.paires_reversibles(table, ids);
}

PairesDuLot::PairesDuLot(fs::path chemin_table, std::string phrase, std::vector<FichierNumerote> fichiers,
                         FusionPaires fusion, pseudonymisation::remplacement::RejeuPaires rejeu,
                         TableCorrespondance table)
    : chemin_table_(std::move(chemin_table)),
      phrase_(std::move(phrase)),
      fichiers_(std::move(fichiers)),
      fusion_(std::move(fusion)),
      rejeu_(std::move(rejeu)),
      table_(std::move(table)) {}

// Starts from the pairs already on disk, then replays the documents this machine holds for the
// folder. Pairs from documents no longer held are thus kept. The result is written at once, and
// the object returned can take further documents without reading the files again.
Issue<PairesDuLot> PairesDuLot::rebatir(const fs::path& chemin_table, std::string_view phrase,
                                        const depot::DepotFichiers& depot, const TableCorrespondance& table) {
  const fs::path dossier = chemin_table.parent_path();
  auto fichiers = lire_fichiers_paquet(chemin_table, phrase);
  if (!fichiers) return std::unexpected(std::move(fichiers.error()));
  auto gardees = lire_paires_paquet(chemin_table, phrase);
  if (!gardees) return std::unexpected(std::move(gardees.error()));
  PairesDuLot lot(chemin_table, std::string(phrase), std::move(*fichiers), FusionPaires(*gardees),
                  pseudonymisation::remplacement::RejeuPaires(table), table);
  const std::vector<std::string> ids = documents_du_paquet(depot.documents(), dossier, lot.fichiers_);
  for (depot::DepotFichiers::CarteARejouer& c : depot.cartes_a_rejouer(ids)) {
    lot.rejoues_.insert(c.document);
    // Stays true only while every replacement replayed so far carries its own substitut. An empty
    // one has to be worked out during the replay, which makes the order of documents matter. This
    // must be read before the card is moved away below.
    lot.sans_etat_ = lot.sans_etat_ && std::ranges::none_of(c.carte.remplacements,
                                                            [](const auto& r) { return r.substitut.empty(); });
    for (const Paire& p : lot.rejeu_.ajouter(std::move(c.carte))) lot.fusion_.fondre(p);
  }
  lot.suivre_json();
  if (auto ecrit = ecrire_paires_json(chemin_table, lot.en_json(), phrase); !ecrit) {
    return std::unexpected(std::move(ecrit.error()));
  }
  return lot;
}

// Serialises only what is new. en_json_ is the number of pairs already in json_: with three done
// and two added it starts at index 3 and appends two pieces, each preceded by a comma. This holds
// because the merge only ever adds at the end.
void PairesDuLot::suivre_json() {
  const std::vector<Paire>& paires = fusion_.paires();
  for (; en_json_ < paires.size(); ++en_json_) {
    if (en_json_ > 0) json_ += ',';
    json_ += paire_en_json(paires[en_json_]);
  }
}

// The table is compared by content, since the replay was built from it: a single changed entry
// means the batch must be rebuilt.
bool PairesDuLot::vaut_pour(const fs::path& chemin_table, std::string_view phrase,
                            const TableCorrespondance& table) const {
  return chemin_table == chemin_table_ && phrase == phrase_ && table == table_;
}

// Fait means nothing more is needed, even when nothing was written. ARebatir means the caller must
// go through rebatir; each of those returns comes before any member is changed, so the object is
// still intact.
Issue<PairesDuLot::Ajout> PairesDuLot::ajouter(const depot::DepotFichiers& depot, const std::string& document) {
  const auto documents = depot.documents();
  const auto it = std::ranges::find(documents, document, &pseudonymisation::modele::DocumentIngere::id);
  if (it == documents.end()) return Ajout::Fait;
  const fs::path dossier = chemin_table_.parent_path();
  // fichiers_ dates from rebatir and is not refreshed here. A document numbered since then is not
  // found in it, so a rebuild is asked for instead of ignoring the document.
  if (documents_du_paquet(std::span(&*it, 1), dossier, fichiers_).empty()) return Ajout::ARebatir;
  const std::string ids[] = {document};
  auto cartes = depot.cartes_a_rejouer(ids);
  if (cartes.empty()) return Ajout::Fait;
  pseudonymisation::remplacement::CarteDocument& carte = cartes.front().carte;
  // Worked out before the card is moved into the replay further down.
  const bool consignee = std::ranges::none_of(carte.remplacements, [](const auto& r) { return r.substitut.empty(); });
  // Un document déjà rejoué (copié de nouveau) passe, dans l'écriture
  // entière, après les autres : l'ordre ne compte pas tant que tout
  // substitut est consigné, sinon le rejeu doit repartir.
  if (rejoues_.contains(document) && !(sans_etat_ && consignee)) return Ajout::ARebatir;
  rejoues_.insert(document);
  sans_etat_ = sans_etat_ && consignee;
  bool nouvelle = false;
  // The call to fondre must run for each pair. Written with a short-circuiting "or", the merge
  // would stop after the first new pair and drop the others.
  for (const Paire& p : rejeu_.ajouter(std::move(carte))) nouvelle |= fusion_.fondre(p);
  // Rien de neuf : le fichier tient déjà toutes ces paires.
  if (!nouvelle) return Ajout::Fait;
  suivre_json();
  if (auto ecrit = ecrire_paires_json(chemin_table_, en_json(), phrase_); !ecrit) {
    return std::unexpected(std::move(ecrit.error()));
  }
  return Ajout::Fait;
}

Issue<pseudonymisation::remplacement::EtatSubstitutionDossier> etat_substitution_du_paquet(
    const fs::path& chemin_table, const TableCorrespondance& table, std::string_view phrase) {
  auto paires = lire_paires_paquet(chemin_table, phrase);
  if (!paires) return std::unexpected(std::move(paires.error()));
  // The state starts from the table and is then seeded with the stored pairs, in that order. With
  // no pairs file yet the list is empty and the state rests on the table alone.
  auto etat = pseudonymisation::remplacement::EtatSubstitutionDossier::nouveau(table);
  pseudonymisation::remplacement::semer_depuis_paires(etat, *paires, table);
  return etat;
}

}  // namespace application::paquet
