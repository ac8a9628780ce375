/*
 * Writes the correspondence table as compact JSON, reads it back, and derives from that JSON the
 * digest used for validation. Reading parses the bytes, opens the root and descends through nested
 * readers with one `Lecteur` per object; the first error abandons the whole table. The digest
 * hashes the output of `table_en_json` with the validation fields cleared, so changing a key, its
 * order or an omission rule in the writers also changes the digest of unchanged tables. The
 * remaining functions build the display text of a `Zozudanyme`, recognise bracketed labels in text
 * and decide whether a listed form is doubtful.
 */
#include "modele/table.hpp"

#include <exception>

#include "erreur.hpp"
#include "ingestion/empreinte.hpp"
#include "modele/lecture.hpp"
#include "unicode.hpp"

namespace pseudonymisation::modele {

using json::Json;
using json::Lu;
using json::Noeud;
using lecture::Lecteur;

namespace {

// This array and the next two are indexed by enum value, in `nom_json` and in
// `lecture::enumeration`. Their order must match the enums, or modes, genders and categories would
// be swapped without an error.
constexpr std::string_view kModes[] = {"realistes", "codes"};
constexpr std::string_view kGenres[] = {"feminin", "masculin", "inconnu"};
constexpr std::string_view kCategories[] = {"personne", "organisation"};
// Used for the unknown variant message alone. `en_json` and `lire_zozudanyme` spell the names
// themselves, so a new variant has to be added in all three places.
constexpr std::string_view kVariantes[] = {"Personne", "Organisation", "Jeton"};

// Plain ASCII ranges, independent of the locale: the bytes of an accented capital do not match, so
// such a letter ends a label prefix.
bool est_capitale(char c) { return c >= 'A' && c <= 'Z'; }
bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

Json liste_json(const std::vector<std::string>& textes) {
  Json j = Json::array();
  for (const auto& t : textes) j.push_back(t);
  return j;
}

// The variant name becomes the single key around its fields, as in {"Jeton": {"etiquette":
// "..."}}, which is the shape `lire_zozudanyme` requires.
Json en_json(const Zozudanyme& z) {
  Json corps = Json::object();
  std::string_view variante;
  if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) {
    variante = "Personne";
    corps["prenom"] = p->prenom;
    corps["nom"] = p->nom;
  } else if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur)) {
    variante = "Organisation";
    corps["racine"] = o->racine;
    corps["suffixe"] = o->suffixe;
  } else {
    // Reached by elimination: `std::get` would throw if the variant held something other than a
    // `Jeton`.
    variante = "Jeton";
    corps["etiquette"] = std::get<Zozudanyme::Jeton>(z.valeur).etiquette;
  }
  Json j = Json::object();
  j[std::string(variante)] = std::move(corps);
  return j;
}

// `genre` and `tirages` are written even at their default values, while absent optionals and an
// empty `formes_douteuses` leave no key. The reader restores the defaults for what is missing.
Json en_json(const EntreeCorrespondance& e) {
  Json j = Json::object();
  j["code"] = e.code;
  j["categorie"] = nom_json(e.categorie);
  j["genre"] = nom_json(e.genre);
  if (e.secteur) j["secteur"] = *e.secteur;
  j["formes_reelles"] = liste_json(e.formes_reelles);
  if (!e.formes_douteuses.empty()) j["formes_douteuses"] = liste_json(e.formes_douteuses);
  if (e.pseudonyme) j["pseudonyme"] = en_json(*e.pseudonyme);
  if (e.alias_de) j["alias_de"] = *e.alias_de;
  j["tirages"] = e.tirages;
  return j;
}

Json en_json(const FormeContestee& f) {
  Json j = Json::object();
  j["forme"] = f.forme;
  j["codes"] = liste_json(f.codes);
  return j;
}

// The order of these statements and the omission of empty lists are part of the bytes that get
// hashed for validation. Writing an empty list as [] instead of leaving it out would alter the
// digest of tables that have none.
Json table_en_arbre(const TableCorrespondance& t) {
  Json j = Json::object();
  j["version"] = t.version;
  j["dossier"] = t.dossier;
  j["graine"] = t.graine;
  j["mode"] = nom_json(t.mode);
  j["decalage_dates_jours"] = t.decalage_dates_jours;
  Json entrees = Json::array();
  for (const auto& e : t.entrees) entrees.push_back(en_json(e));
  j["entrees"] = std::move(entrees);
  if (!t.formes_contestees.empty()) {
    Json formes = Json::array();
    for (const auto& f : t.formes_contestees) formes.push_back(en_json(f));
    j["formes_contestees"] = std::move(formes);
  }
  if (!t.derogations.empty()) {
    Json derogations = Json::array();
    // `modele::` names the overload outside the anonymous namespace, the one shared with the send
    // log.
    for (const auto& d : t.derogations) derogations.push_back(modele::en_json(d));
    j["derogations"] = std::move(derogations);
  }
  if (!t.substituts_saisis.empty()) {
    Json codes = Json::array();
    // The set is walked in sorted order, so the order in which codes were added does not influence
    // the digest.
    for (const auto& c : t.substituts_saisis) codes.push_back(c);
    j["substituts_saisis"] = std::move(codes);
  }
  if (t.validee_le) j["validee_le"] = *t.validee_le;
  if (t.validee_empreinte) j["validee_empreinte"] = *t.validee_empreinte;
  return j;
}

// --- Lecture stricte de la table : objets seulement, jamais de séquence.

Lu<ModeSubstituts> lire_mode(const Noeud& n) { return lecture::enumeration<ModeSubstituts>(n, kModes, false); }
// `false` refuses the {"feminin": null} form, which the send log does accept for its status.
Lu<Genre> lire_genre(const Noeud& n) { return lecture::enumeration<Genre>(n, kGenres, false); }
Lu<CategorieCorrespondance> lire_categorie(const Noeud& n) {
  return lecture::enumeration<CategorieCorrespondance>(n, kCategories, false);
}

// The single key selects the variant and its value supplies the fields. An empty object, or one
// with two keys, is an error, so the choice is not ambiguous.
Lu<Zozudanyme> lire_zozudanyme(const Noeud& n) {
  if (n.sorte != Noeud::Sorte::Objet) return std::unexpected(json::type_invalide(n, "enum Zozudanyme"));
  if (n.membres.size() != 1) {
    return std::unexpected(json::a_la_position("invalid value: map, expected map with a single key", n.fin));
  }
  const auto& [variante, corps] = n.membres.front();
  Zozudanyme z;
  if (variante == "Personne") {
    auto o = json::Objet::ouvrir(corps, "struct variant Zozudanyme::Personne");
    if (!o) return std::unexpected(o.error());
    // Fields are read into a local struct that is moved into `z.valeur` once `finir` has
    // succeeded; the other branches follow the same steps.
    Zozudanyme::Personne p;
    Lecteur l(*o);
    l.requis("prenom", p.prenom, lecture::texte);
    l.requis("nom", p.nom, lecture::texte);
    auto lu = l.finir(std::move(p));
    if (!lu) return std::unexpected(lu.error());
    z.valeur = std::move(*lu);
  } else if (variante == "Organisation") {
    auto o = json::Objet::ouvrir(corps, "struct variant Zozudanyme::Organisation");
    if (!o) return std::unexpected(o.error());
    Zozudanyme::Organisation org;
    Lecteur l(*o);
    l.requis("racine", org.racine, lecture::texte);
    l.requis("suffixe", org.suffixe, lecture::texte);
    auto lu = l.finir(std::move(org));
    if (!lu) return std::unexpected(lu.error());
    z.valeur = std::move(*lu);
  } else if (variante == "Jeton") {
    auto o = json::Objet::ouvrir(corps, "struct variant Zozudanyme::Jeton");
    if (!o) return std::unexpected(o.error());
    Zozudanyme::Jeton jeton;
    Lecteur l(*o);
    l.requis("etiquette", jeton.etiquette, lecture::texte);
    auto lu = l.finir(std::move(jeton));
    if (!lu) return std::unexpected(lu.error());
    z.valeur = std::move(*lu);
  } else {
    return std::unexpected(json::variante_inconnue(n, variante, kVariantes));
  }
  return z;
}

// The reading mode matters for null: "secteur": null reads as absent, but "genre": null is an
// error, and a missing `genre` keeps the struct's default.
Lu<EntreeCorrespondance> lire_entree(const Noeud& n) {
  auto o = json::Objet::ouvrir(n, "struct EntreeCorrespondance");
  if (!o) return std::unexpected(o.error());
  EntreeCorrespondance e;
  Lecteur l(*o);
  l.requis("code", e.code, lecture::texte);
  l.requis("categorie", e.categorie, lire_categorie);
  l.facultatif("genre", e.genre, lire_genre);
  l.optionnel("secteur", e.secteur, lecture::texte);
  l.requis("formes_reelles", e.formes_reelles, lecture::liste_de_textes);
  l.facultatif("formes_douteuses", e.formes_douteuses, lecture::liste_de_textes);
  l.optionnel("pseudonyme", e.pseudonyme, lire_zozudanyme);
  l.optionnel("alias_de", e.alias_de, lecture::texte);
  l.facultatif("tirages", e.tirages, lecture::u32);
  return l.finir(std::move(e));
}

Lu<FormeContestee> lire_forme_contestee(const Noeud& n) {
  auto o = json::Objet::ouvrir(n, "struct FormeContestee");
  if (!o) return std::unexpected(o.error());
  FormeContestee f;
  Lecteur l(*o);
  l.requis("forme", f.forme, lecture::texte);
  l.requis("codes", f.codes, lecture::liste_de_textes);
  return l.finir(std::move(f));
}

// Same fields as `lire_derogation`, but opened with `ouvrir`: a two-element array accepted in the
// send log is refused in the table.
Lu<DerogationSegment> lire_derogation_stricte(const Noeud& n) {
  auto o = json::Objet::ouvrir(n, "struct DerogationSegment");
  if (!o) return std::unexpected(o.error());
  DerogationSegment d;
  Lecteur l(*o);
  l.requis("segment_id", d.segment_id, lecture::texte);
  l.requis("motif", d.motif, lecture::texte);
  return l.finir(std::move(d));
}

// Duplicates collapse and order is lost: ["B", "A", "B"] is kept as A, B and written back that
// way. The strings are moved out of the temporary list.
Lu<std::set<std::string>> lire_ensemble(const Noeud& n) {
  auto liste = lecture::liste_de_textes(n);
  if (!liste) return std::unexpected(liste.error());
  return std::set<std::string>(std::make_move_iterator(liste->begin()), std::make_move_iterator(liste->end()));
}

}  // namespace

std::string_view nom_json(ModeSubstituts mode) { return kModes[static_cast<std::size_t>(mode)]; }
std::string_view nom_json(Genre genre) { return kGenres[static_cast<std::size_t>(genre)]; }
std::string_view nom_json(CategorieCorrespondance categorie) { return kCategories[static_cast<std::size_t>(categorie)]; }

// Name parts are trimmed and blank ones skipped, so an empty `prenom` with `nom` "X" gives "X"
// without a leading space. A label is returned exactly as stored.
std::string Zozudanyme::complet() const {
  if (const auto* p = std::get_if<Personne>(&valeur)) {
    const std::string_view parties[] = {p->prenom, p->nom};
    return joindre_non_vides(parties);
  }
  if (const auto* o = std::get_if<Organisation>(&valeur)) {
    const std::string_view parties[] = {o->racine, o->suffixe};
    return joindre_non_vides(parties);
  }
  return std::get<Jeton>(valeur).etiquette;
}

// Extracts the number from a label opening the text: with prefix "AB", "[AB_12]" gives 12 and
// "[AB_007]" gives 7. A different prefix, missing digits, a missing bracket or a number too large
// for 64 bits gives no value.
std::optional<std::uint64_t> Zozudanyme::rang_d_etiquette(std::string_view prefixe, std::string_view texte) {
  if (!texte.starts_with('[')) return std::nullopt;
  texte.remove_prefix(1);
  if (!texte.starts_with(prefixe)) return std::nullopt;
  texte.remove_prefix(prefixe.size());
  if (!texte.starts_with('_')) return std::nullopt;
  texte.remove_prefix(1);
  std::size_t n = 0;
  while (n < texte.size() && est_chiffre(texte[n])) ++n;
  // `n` counts the digits. The bound is tested before `texte[n]` is read, for text that stops
  // right after them.
  if (n == 0 || n >= texte.size() || texte[n] != ']') return std::nullopt;
  std::uint64_t rang = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto chiffre = static_cast<std::uint64_t>(texte[i] - '0');
    // Tests for overflow before multiplying. With `rang` at 1844674407370955161, the digit 5 still
    // fits and gives UINT64_MAX; with 6 the limit falls to 1844674407370955160 and the number is
    // rejected.
    if (rang > (UINT64_MAX - chiffre) / 10) return std::nullopt;
    rang = rang * 10 + chiffre;
  }
  return rang;
}

// Finds the leftmost label made of "[", at least two capitals, "_", at least one digit and "]". In
// "[X_1] [AB_12]" the first candidate has one capital, so the result is "[AB_12]". The result is a
// view into `texte`, brackets included, and is valid as long as that text is.
std::optional<std::string_view> Zozudanyme::premiere_etiquette_dans(std::string_view texte) {
  std::size_t depart = 0;
  while ((depart = texte.find('[', depart)) != std::string_view::npos) {
    std::size_t i = depart + 1;
    const std::size_t debut_capitales = i;
    while (i < texte.size() && est_capitale(texte[i])) ++i;
    if (i - debut_capitales >= 2 && i < texte.size() && texte[i] == '_') {
      ++i;
      const std::size_t debut_chiffres = i;
      while (i < texte.size() && est_chiffre(texte[i])) ++i;
      if (i > debut_chiffres && i < texte.size() && texte[i] == ']') return texte.substr(depart, i + 1 - depart);
    }
    // Moves on by one character, not past the failed candidate, so a bracket inside it is still
    // tried: "[AB[CD_1]" yields "[CD_1]".
    ++depart;
  }
  return std::nullopt;
}

std::string joindre_non_vides(std::span<const std::string_view> parties) {
  std::string resultat;
  for (std::string_view partie : parties) {
    const std::string_view rognee = unicode::rogner(partie);
    if (rognee.empty()) continue;
    // Tests the result rather than the position, so a blank first part does not leave a leading
    // space.
    if (!resultat.empty()) resultat += ' ';
    resultat += rognee;
  }
  return resultat;
}

// Compares trimmed occurrences in both lists. The form is doubtful when it is among `douteuses`
// and is listed no more often in `formes`. With "X" doubtful once, one listing gives true; two
// listings give false, since one of them is not covered by a doubt.
bool forme_est_douteuse_parmi(std::span<const std::string> formes, std::span<const std::string> douteuses,
                              std::string_view forme) {
  const std::string_view f = unicode::rogner(forme);
  std::size_t d = 0;
  for (const auto& douteuse : douteuses) {
    if (unicode::rogner(douteuse) == f) ++d;
  }
  if (d == 0) return false;
  std::size_t r = 0;
  for (const auto& listee : formes) {
    if (unicode::rogner(listee) == f) ++r;
  }
  return r <= d;
}

// Works on a copy without the validation date and digest. The digest is itself a field of the
// table, so hashing it would make the result change as soon as it was stored.
std::string TableCorrespondance::empreinte_pour_validation() const {
  TableCorrespondance copie = *this;
  copie.validee_le.reset();
  copie.validee_empreinte.reset();
  std::string octets;
  try {
    octets = table_en_json(copie);
  } catch (const std::exception&) {
    faute_de_programmation("la table se sérialise : c'est ainsi qu'elle se persiste");
  }
  return ingestion::empreinte_sha256(octets);
}

// Clears both fields together, so that no date remains without its digest. They are the two fields
// left out of the hash, so this call does not alter `empreinte_pour_validation`.
void TableCorrespondance::invalider_validation() {
  validee_le.reset();
  validee_empreinte.reset();
}

std::string table_en_json(const TableCorrespondance& table) { return json::ecrire_compact(table_en_arbre(table)); }

// Returns either a complete table or the first error, whether it comes from the JSON syntax or
// from a field. `version` is stored as read, with no comparison here.
Lu<TableCorrespondance> table_depuis_json(std::string_view octets) {
  auto racine = json::analyser(octets);
  if (!racine) return std::unexpected(racine.error());
  auto o = json::Objet::ouvrir(*racine, "struct TableCorrespondance");
  if (!o) return std::unexpected(o.error());
  TableCorrespondance t;
  Lecteur l(*o);
  l.requis("version", t.version, lecture::u32);
  l.requis("dossier", t.dossier, lecture::texte);
  l.requis("graine", t.graine, lecture::u64);
  l.requis("mode", t.mode, lire_mode);
  l.requis("decalage_dates_jours", t.decalage_dates_jours, lecture::i64);
  l.requis("entrees", t.entrees, [](const Noeud& n) { return lecture::liste(n, lire_entree); });
  // This key and the next two are left out by the writer when empty; a missing key leaves the
  // default in place.
  l.facultatif("formes_contestees", t.formes_contestees,
               [](const Noeud& n) { return lecture::liste(n, lire_forme_contestee); });
  l.facultatif("derogations", t.derogations, [](const Noeud& n) { return lecture::liste(n, lire_derogation_stricte); });
  l.facultatif("substituts_saisis", t.substituts_saisis, lire_ensemble);
  // Both validation fields are loaded as written; the digest is not recomputed during reading.
  l.optionnel("validee_le", t.validee_le, lecture::texte);
  l.optionnel("validee_empreinte", t.validee_empreinte, lecture::texte);
  return l.finir(std::move(t));
}

// Used for the table and for the send log, so a change of key here affects both formats and the
// validation digest.
Json en_json(const DerogationSegment& derogation) {
  Json j = Json::object();
  j["segment_id"] = derogation.segment_id;
  j["motif"] = derogation.motif;
  return j;
}

// Lenient reader for the send log: `noms` gives the field order for a derogation written as a
// sequence, segment first, then reason.
Lu<DerogationSegment> lire_derogation(const Noeud& n) {
  static constexpr std::string_view noms[] = {"segment_id", "motif"};
  auto o = json::Objet::ouvrir_ou_sequence(n, "struct DerogationSegment", noms);
  if (!o) return std::unexpected(o.error());
  DerogationSegment d;
  Lecteur l(*o);
  l.requis("segment_id", d.segment_id, lecture::texte);
  l.requis("motif", d.motif, lecture::texte);
  return l.finir(std::move(d));
}

}  // namespace pseudonymisation::modele
