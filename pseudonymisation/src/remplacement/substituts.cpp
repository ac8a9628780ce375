/*
 * Produces the text that stands in for each direct identifier, unknown name or table entry, and
 * remembers it so that a repeated value gets the same answer within a dossier. substitut_motif
 * handles identifiers: in code mode it goes straight to numbered tags, otherwise it looks at
 * seeded values, then at names derived from the table, then at draws. substitut_force handles
 * names that belong to a table entry. What is remembered sits in EtatSubstitutionDossier,
 * including its PoolInconnus, and is valid for a single table, checked by fingerprint. When a
 * journal is present, additions are noted with the action that undoes them, so a failed call can
 * be rolled back.
 */
#include "remplacement/substituts.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <variant>
#include <vector>

#include "correspondance/noms_partages.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "gazetteer/similarite.hpp"
#include "hotes.hpp"
#include "remplacement/formes_ecrites.hpp"
#include "unicode.hpp"

namespace pseudonymisation::remplacement {

namespace {

using modele::ModeSubstituts;

// Ties one nature to the short code reserved for it and to the word printed inside its numbered
// tag.
struct Espece {
  NatureMotif nature;
  std::string_view code;
  std::string_view mot;
};

// Searched by nature and by code, so both columns must stay free of duplicates. A nature added to
// the enumeration needs a row here and a case in substitut_motif, otherwise both end in a
// programming error.
constexpr std::array<Espece, 7> kEspeces = {{
    {NatureMotif::Telephone, "tel", "TELEPHONE"},
    {NatureMotif::Courriel, "mail", "COURRIEL"},
    {NatureMotif::Hote, "site", "SITE"},
    {NatureMotif::Iban, "iban", "IBAN"},
    {NatureMotif::Siret, "siret", "SIRET"},
    {NatureMotif::Siren, "siren", "SIREN"},
    {NatureMotif::Nir, "nir", "NIR"},
}};

// The reference points into a constant with static storage, which is why code_reserve and
// mot_etiquette can hand out views without copying.
const Espece& espece(NatureMotif nature) {
  for (const auto& e : kEspeces) {
    if (e.nature == nature) return e;
  }
  faute_de_programmation("nature de motif sans code réservé");
}

std::string normalise_complet(const Zozudanyme& z) { return gazetteer::normaliser_agressif(z.complet()); }

}  // namespace

std::string_view code_reserve(NatureMotif nature) { return espece(nature).code; }
std::string_view mot_etiquette(NatureMotif nature) { return espece(nature).mot; }

// The match is exact and case-sensitive: « tel » gives Telephone, « Tel » gives nothing.
// valider_codes relies on this to detect entry codes that collide with the reserved ones.
std::optional<NatureMotif> nature_depuis_code(std::string_view code) {
  for (const auto& e : kEspeces) {
    if (e.code == code) return e.nature;
  }
  return std::nullopt;
}

// --- Pool des inconnus ------------------------------------------------------

PoolInconnus PoolInconnus::nouveau(const TableCorrespondance& table) {
  // Seed and mode are copied from the table so that tirer can work without it. The forbidden set
  // starts from the table and then grows with each pseudonym drawn.
  PoolInconnus pool;
  pool.interdits = correspondance::Interdits::depuis_table(table);
  pool.graine = table.graine;
  pool.mode = table.mode;
  return pool;
}

namespace {

// Une clé neuve d'un ensemble ou d'une table : le journal la retirera.
template <typename Conteneur>
void noter_retrait(JournalEtat* journal, Conteneur& conteneur, std::string cle) {
  // Call this only for a key that is really new: undoing erases it, and would otherwise remove an
  // entry that existed before. The container is captured by reference and must outlive the
  // journal; the key is owned by the closure.
  if (journal != nullptr) journal->noter([&conteneur, cle = std::move(cle)] { conteneur.erase(cle); });
}

// Le compteur d'un mot tel qu'il est avant d'avancer : absent, il sera
// retiré ; sinon remis à sa valeur.
void noter_compteur(JournalEtat* journal, std::map<std::string, std::uint64_t, std::less<>>& compteurs,
                    std::string_view mot) {
  // Must run before the counter is created or advanced, since the value saved is the one read
  // here. A counter at 4 goes back to 4; an absent one is erased, not left at 0.
  if (journal == nullptr) return;
  if (auto it = compteurs.find(mot); it != compteurs.end()) {
    journal->noter([&compteurs, mot = std::string(mot), valeur = it->second] { compteurs[mot] = valeur; });
  } else {
    noter_retrait(journal, compteurs, std::string(mot));
  }
}

}  // namespace

// The memo is keyed by the form alone: a form already drawn returns its first pseudonym even if
// another category is now requested. Callers therefore pass a canonical form, such as a lowercased
// address or a canonical host.
Resultat<Zozudanyme> PoolInconnus::tirer(const scan::IndexScan& index, std::string_view forme,
                                         CategorieCorrespondance categorie, JournalEtat* journal) {
  if (auto it = memo.find(forme); it != memo.end()) return it->second;
  Zozudanyme pseudonyme;
  if (mode == ModeSubstituts::Codes) {
    // Le compteur peut venir d'étiquettes déjà envoyées (semées) : aucune
    // n'est redonnée.
    noter_compteur(journal, compteurs, "INCONNU");
    std::uint64_t& dernier = compteurs["INCONNU"];
    // The larger of the two counts wins. With two forms in the memo and a seeded counter of 5, the
    // next tag is [INCONNU_6]; with both at zero it is [INCONNU_1].
    dernier = std::max<std::uint64_t>(dernier, memo.size()) + 1;
    pseudonyme = Zozudanyme{Zozudanyme::Jeton{"[INCONNU_" + std::to_string(dernier) + "]"}};
  } else {
    auto tire = correspondance::tirer_pseudonyme_inconnu_en_place(graine, index, interdits, forme, categorie, 0);
    // A failed draw leaves before the memo or the journal receives anything from this call.
    if (!tire) return tire;
    pseudonyme = std::move(*tire);
  }
  if (journal == nullptr) {
    interdits.ajouter_pseudonyme(pseudonyme);
  } else {
    // The variant used with a journal returns just the keys it really added. A full or phonetic
    // form that was already forbidden is not noted, so undoing leaves it forbidden.
    auto [complet, sonore] = interdits.ajouter_pseudonyme_neuf(pseudonyme);
    if (complet) noter_retrait(journal, interdits.pseudonymes, std::move(*complet));
    if (sonore) noter_retrait(journal, interdits.pseudonymes_phonetiques, std::move(*sonore));
  }
  // The lookup at the top has shown this form to be absent, so erasing it on undo restores the
  // memo exactly.
  memo.emplace(std::string(forme), pseudonyme);
  noter_retrait(journal, memo, std::string(forme));
  return pseudonyme;
}

// Each word has its own counter, and each word and value pair keeps its tag. Two different numbers
// give [TELEPHONE_1] and [TELEPHONE_2]; seeing the first again gives [TELEPHONE_1] without
// advancing anything.
std::string PoolInconnus::jeton_motif(std::string_view mot, std::string_view valeur, JournalEtat* journal) {
  std::string cle = std::string(mot) + ":" + std::string(valeur);
  if (auto it = jetons.find(cle); it != jetons.end()) return it->second;
  noter_compteur(journal, compteurs, mot);
  auto compteur = compteurs.find(mot);
  if (compteur == compteurs.end()) compteur = compteurs.emplace(std::string(mot), 0).first;
  ++compteur->second;
  std::string etiquette = "[" + std::string(mot) + "_" + std::to_string(compteur->second) + "]";
  // The journal takes its own copy of the key here, before the next line moves it away.
  noter_retrait(journal, jetons, cle);
  jetons.emplace(std::move(cle), etiquette);
  return etiquette;
}

// --- État d'un dossier ------------------------------------------------------

void EtatSubstitutionDossier::poser_mots_des_sources(std::shared_ptr<const correspondance::MotsDuDossier> mots) {
  pool.interdits.mots_du_dossier = std::move(mots);
}

// The fingerprint taken now is what later binds this state to its table: verifier_table and
// verifier_empreinte compare against it.
EtatSubstitutionDossier EtatSubstitutionDossier::nouveau(const TableCorrespondance& table) {
  EtatSubstitutionDossier etat;
  etat.pool = PoolInconnus::nouveau(table);
  etat.empreinte_table = table.empreinte_pour_validation();
  return etat;
}

// The caller must pass an already normalised name, because the key is only prefixed with « nom: ».
// The pointer refers to the string held in the map and is valid only as long as that entry
// remains; null means nothing was seeded.
const std::string* EtatSubstitutionDossier::seme_pour_nom(std::string_view normalise) const {
  auto it = semes.find("nom:" + std::string(normalise));
  return it == semes.end() ? nullptr : &it->second;
}

// Recomputes the fingerprint from the table; a caller that already holds it can call
// verifier_empreinte directly.
Resultat<void> EtatSubstitutionDossier::verifier_table(const TableCorrespondance& table) const {
  return verifier_empreinte(table.empreinte_pour_validation());
}

Resultat<void> EtatSubstitutionDossier::verifier_empreinte(std::string_view empreinte) const {
  if (empreinte == empreinte_table) return {};
  return echec(Erreur::donnee_invalide(
      "état de substitution du dossier établi pour une autre table — le recréer pour la table en cours"));
}

// --- Courriels des personnes -----------------------------------------------

namespace {

// Les mots normalisés d'un nom collés (« jean-pierre » : « jeanpierre »).
std::string colle(std::span<const std::string_view> mots) {
  std::string r;
  for (std::string_view m : mots) r += m;
  return r;
}

// Un nom en partie locale : normalisé, ses mots liés d'un trait d'union.
std::string en_partie_locale(std::string_view nom) {
  std::string r = gazetteer::normaliser_agressif(nom);
  std::replace(r.begin(), r.end(), ' ', '-');
  return r;
}

}  // namespace

// Each listed form of a person yields three keys. If « Jean-Pierre Durand » has the false name «
// Luc Martin », then jeanpierre.durand gives luc.martin, j.durand gives l.martin, and
// durand.jeanpierre gives martin.luc.
CourrielsDesPersonnes CourrielsDesPersonnes::depuis_table(const TableCorrespondance& table) {
  CourrielsDesPersonnes c;
  // Keys claimed by two different false names. They must be remembered, not just erased, or a
  // third claim would install the key again and tie it to one person arbitrarily.
  std::set<std::string, std::less<>> partagees;
  const auto poser = [&](std::string cle, std::string faux) {
    if (partagees.contains(cle)) return;
    auto [it, neuve] = c.par_cle.try_emplace(cle, faux);
    // The same key with the same false name is harmless and happens when two forms of one person
    // overlap. With « Jean Durand » and « Jacques Durand » under different false names, j.durand
    // is ambiguous, so neither gets it.
    if (!neuve && it->second != faux) {
      c.par_cle.erase(it);
      partagees.insert(std::move(cle));
    }
  };
  for (const auto& e : table.entrees) {
    if (e.categorie != CategorieCorrespondance::Personne || !e.pseudonyme) continue;
    const auto* p = std::get_if<Zozudanyme::Personne>(&e.pseudonyme->valeur);
    // A pseudonym that is a plain tag, or that lacks a first or last name, offers nothing to build
    // an address from.
    if (p == nullptr || p->prenom.empty() || p->nom.empty()) continue;
    const std::string faux_prenom = en_partie_locale(p->prenom);
    const std::string faux_nom = en_partie_locale(p->nom);
    if (faux_prenom.empty() || faux_nom.empty()) continue;
    for (const std::string& forme : e.formes_reelles) {
      const std::string normalise = gazetteer::normaliser_agressif(forme);
      const std::vector<std::string_view> mots = mots_significatifs(normalise);
      // One word alone cannot be split into a first name and a surname.
      if (mots.size() < 2) continue;
      // The last significant word is taken as the surname and everything before it is glued
      // together as the first name: « marie claire petit » gives « marieclaire » and « petit ».
      const std::string prenom = colle(std::span(mots).first(mots.size() - 1));
      const std::string nom(mots.back());
      poser(prenom + "." + nom, faux_prenom + "." + faux_nom);
      poser(prenom.substr(0, 1) + "." + nom, faux_prenom.substr(0, 1) + "." + faux_nom);
      poser(nom + "." + prenom, faux_nom + "." + faux_prenom);
    }
  }
  return c;
}

// Only the local part is compared with the keys; the source domain plays no role. An empty result
// sends substitut_motif back to the drawn name.
std::optional<std::string> CourrielsDesPersonnes::pour(std::string_view adresse) const {
  if (par_cle.empty()) return std::nullopt;
  const std::size_t arobase = adresse.rfind('@');
  if (arobase == std::string_view::npos) return std::nullopt;
  const std::string_view local = adresse.substr(0, arobase);
  const std::size_t point = local.find_first_of("._");
  // Exactly one separator is required. « durand@ » has none and « jean.pierre.durand@ » has two,
  // so both are declined because the split between first name and surname would be a guess.
  if (point == std::string_view::npos || local.find_first_of("._", point + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string gauche = gazetteer::normaliser_agressif(local.substr(0, point));
  std::string droite = gazetteer::normaliser_agressif(local.substr(point + 1));
  // Keys were built from glued words, so spaces left by normalisation must go: «
  // jean-pierre.durand » has to look up « jeanpierre.durand ».
  std::erase(gauche, ' ');
  std::erase(droite, ' ');
  if (gauche.empty() || droite.empty()) return std::nullopt;
  const auto it = par_cle.find(gauche + "." + droite);
  if (it == par_cle.end()) return std::nullopt;
  std::string faux = it->second;
  // Le séparateur de la source : « p_durand » donne « l_martin ».
  if (local[point] == '_') std::replace(faux.begin(), faux.end(), '.', '_');
  // The domain is replaced by the documentation domain, so the real one does not reach the output.
  return faux + "@" + std::string(regex_fr::DOMAINE_COURRIEL_DOCUMENTATION);
}

// --- Substituts des motifs --------------------------------------------------

std::optional<std::string> organisation_de_l_hote(std::string_view hote, const TableCorrespondance& table,
                                                  EtatSubstitutionDossier& etat) {
  // The host index is built on first need and kept in the state, hence tied to the table of that
  // first call. The undo action holds the state by reference, so the state must stay in place
  // while the journal is in use.
  if (!etat.index_des_hotes) {
    etat.index_des_hotes = std::make_shared<const gazetteer::Gazetteer>(hotes::index_des_hotes(table));
    if (etat.en_cours.journal != nullptr) {
      etat.en_cours.journal->noter([&etat] { etat.index_des_hotes.reset(); });
    }
  }
  return hotes::organisation_de_l_hote(hote, *etat.index_des_hotes, table);
}

namespace {

// L'hôte d'une organisation de la table, fait de son faux nom
// (« novalie-partenaires.example.net ») et noté pour tout le dossier ; rien
// quand l'hôte n'est celui d'aucune, ou quand un autre hôte réel a déjà reçu
// celui-là : le rendu ne saurait lequel redonner.
std::optional<std::string> hote_fait_du_faux_nom(std::string_view surface, const TableCorrespondance& table,
                                                 EtatSubstitutionDossier& etat) {
  const auto code = organisation_de_l_hote(surface, table, etat);
  if (!code) return std::nullopt;
  const auto entree = std::ranges::find(table.entrees, *code, &modele::EntreeCorrespondance::code);
  // An entry without a pseudonym, or whose pseudonym is not an organisation name, gives no false
  // name to build on; the caller then draws one.
  if (entree == table.entrees.end() || !entree->pseudonyme ||
      !std::holds_alternative<Zozudanyme::Organisation>(entree->pseudonyme->valeur)) {
    return std::nullopt;
  }
  std::string donne = regex_fr::hote_substitut(normalise_complet(*entree->pseudonyme), surface);
  // The canonical host is the key, so spellings with the same canonical form share one substitute.
  const std::string cle = "site:" + regex_fr::hote_canonique(surface);
  const std::string canonique = regex_fr::hote_canonique(donne);
  // The map is ordered, so the « site: » keys are contiguous and the walk stops at the first other
  // prefix. The host's own key is skipped: only a different real host holding the same substitute
  // is a conflict.
  for (auto it = etat.semes.lower_bound("site:"); it != etat.semes.end() && it->first.starts_with("site:"); ++it) {
    if (it->first != cle && regex_fr::hote_canonique(it->second) == canonique) return std::nullopt;
  }
  if (etat.semes.emplace(cle, donne).second) noter_retrait(etat.en_cours.journal, etat.semes, cle);
  return donne;
}

}  // namespace

// A seeded or remembered value wins over a new one, so the same identifier is rendered alike from
// one document to the next. The state must belong to the given table; this is not checked here.
Resultat<std::string> substitut_motif(NatureMotif nature, std::string_view surface, const TableCorrespondance& table,
                                      const scan::IndexScan& index, EtatSubstitutionDossier& etat) {
  JournalEtat* const journal = etat.en_cours.journal;
  // In code mode the canonical form is the key, so two spellings of one number share a tag. No
  // false value is drawn.
  if (table.mode == ModeSubstituts::Codes) {
    return etat.pool.jeton_motif(mot_etiquette(nature), regex_fr::forme_canonique(surface, nature), journal);
  }
  // Un tirage d'identifiant mémorisé : la valeur neuve et son substitut
  // compact sont notés au journal.
  const auto tirage_note = [&](regex_fr::TirageSubstituts& tirage, auto&& tirer) -> Resultat<std::string> {
    // Growth of the map is the sign that a new value was drawn. If the size is unchanged, the
    // value was already known and must not be noted, or undoing would erase an earlier document's
    // draw.
    const std::size_t avant = tirage.par_valeur.size();
    Resultat<std::string> r = tirer();
    if (r && journal != nullptr && tirage.par_valeur.size() > avant) {
      std::string cle = regex_fr::cle_de_tirage(surface, nature);
      const auto it = tirage.par_valeur.find(cle);
      if (it == tirage.par_valeur.end()) faute_de_programmation("substitut_motif : clé de tirage introuvable");
      // Both sides are removed together: leaving the compact form in the used set would block it
      // for later draws although no value holds it any more. It is captured by copy because the
      // map entry may be gone when the undo runs.
      journal->noter([&tirage, cle = std::move(cle), compact = it->second] {
        tirage.utilises.erase(compact);
        tirage.par_valeur.erase(cle);
      });
    }
    return r;
  };
  switch (nature) {
    case NatureMotif::Telephone:
      return tirage_note(etat.telephones,
                         [&] { return regex_fr::substituer_telephone(surface, table.graine, etat.telephones); });
    case NatureMotif::Courriel: {
      // Lowercasing comes first so that addresses differing only in case share one seed, one memo
      // entry and one result.
      const std::string adresse = unicode::minuscules(surface);
      if (auto it = etat.semes.find("mail:" + adresse); it != etat.semes.end()) return it->second;
      if (!etat.courriels_des_personnes) {
        etat.courriels_des_personnes =
            std::make_shared<const CourrielsDesPersonnes>(CourrielsDesPersonnes::depuis_table(table));
        if (journal != nullptr) journal->noter([&etat] { etat.courriels_des_personnes.reset(); });
      }
      // Le tirage se fait toujours, pour que les tirages suivants du dossier
      // restent ceux qu'ils seraient sans cette règle.
      auto p = etat.pool.tirer(index, adresse, CategorieCorrespondance::Personne, journal);
      if (!p) return echec(std::move(p.error()));
      // L'adresse d'une personne de la table suit son faux nom, sauf si le
      // balayage y lirait un reste de forme réelle (« …celin@ ») : elle
      // garde alors le faux nom tiré.
      auto faux = etat.courriels_des_personnes->pour(adresse);
      // Findings of a motif type are ignored since the candidate is itself an address; any other
      // finding rejects it.
      if (faux && std::ranges::any_of(index.scanner_avec_hotes(*faux),
                                      [](const scan::ConstatScan& c) { return !scan::est_motif(c.type_constat); })) {
        faux.reset();
      }
      if (faux) {
        std::string donne = *faux;
        const std::size_t arobase = faux->find('@');
        // Two real addresses can lead to the same false one, for instance two people's variants at
        // different domains. The second receives a 2 before the at sign, the next a 3, until the
        // address is unused.
        for (std::uint64_t n = 2; etat.courriels_donnes.contains(donne); ++n) {
          donne = faux->substr(0, arobase) + std::to_string(n) + faux->substr(arobase);
        }
        if (etat.courriels_donnes.insert(donne).second) noter_retrait(journal, etat.courriels_donnes, donne);
        // Without this seed, the next occurrence of the same address would find its own substitute
        // among those given and receive a numbered one instead.
        if (etat.semes.emplace("mail:" + adresse, donne).second) noter_retrait(journal, etat.semes, "mail:" + adresse);
        return donne;
      }
      // No seed is needed on this path: the pool's memo returns the same name for the same
      // address. The result is still recorded as given, so that a numbered candidate above avoids
      // it.
      std::string donne = regex_fr::courriel_substitut(normalise_complet(*p));
      if (etat.courriels_donnes.insert(donne).second) noter_retrait(journal, etat.courriels_donnes, donne);
      return donne;
    }
    case NatureMotif::Hote: {
      if (auto it = etat.semes.find("site:" + regex_fr::hote_canonique(surface)); it != etat.semes.end()) {
        return it->second;
      }
      // The organisation's false name is preferred over a draw. When it cannot be used, the pool
      // draws under the canonical host, then the result is shaped after the host as written.
      if (auto donne = hote_fait_du_faux_nom(surface, table, etat)) return std::move(*donne);
      auto p = etat.pool.tirer(index, regex_fr::hote_canonique(surface), CategorieCorrespondance::Organisation,
                               journal);
      if (!p) return echec(std::move(p.error()));
      return regex_fr::hote_substitut(normalise_complet(*p), surface);
    }
    case NatureMotif::Iban:
      return tirage_note(etat.ibans, [&] { return regex_fr::substituer_iban(surface, table.graine, etat.ibans); });
    // SIRET and SIREN share one set of draws, so both go through the same remembered values and
    // the same used set.
    case NatureMotif::Siret:
    case NatureMotif::Siren:
      return tirage_note(etat.siret_siren,
                         [&] { return regex_fr::substituer_siret_ou_siren(surface, table.graine, etat.siret_siren); });
    case NatureMotif::Nir:
      return tirage_note(etat.nirs, [&] { return regex_fr::substituer_nir(surface, table.graine, etat.nirs); });
  }
  faute_de_programmation("substitut_motif : nature de motif inconnue");
}

// A code that is not reserved is treated as an email address, so the caller should pass a code
// known to come from this stage.
Resultat<std::string> recomputer_substitut_motif(std::string_view code, std::string_view surface,
                                                 const TableCorrespondance& table, const scan::IndexScan& index,
                                                 EtatSubstitutionDossier& etat) {
  return substitut_motif(nature_depuis_code(code).value_or(NatureMotif::Courriel), surface, table, index, etat);
}

// --- Mise en forme ----------------------------------------------------------

std::string pour_hote(std::string_view substitut, std::string_view surface, std::string_view texte_suivant) {
  // Outside a host context the substitute is returned untouched. Inside one it must be a single
  // token, so « Novalie Partenaires » becomes « novaliepartenaires ».
  if (!regex_fr::est_contexte_hote(surface, texte_suivant)) return std::string(substitut);
  std::string colle = gazetteer::normaliser_agressif(substitut);
  std::erase(colle, ' ');
  return colle;
}

// Returns a view of the elision as written, or an empty view. « d'Orval » gives « d' », which
// substitut_force puts back in front of the substitute.
std::string_view prefixe_elision(std::string_view surface) {
  // No entry is the beginning of another, so their order does not affect the result.
  static constexpr std::string_view kElisions[] = {"jusqu'", "qu'", "d'", "l'", "j'", "m'", "n'", "s'", "t'", "c'"};
  // Les élisions comptent au plus six caractères ASCII : les sept premiers
  // caractères de la surface suffisent à trancher.
  char32_t tete[7];
  // Needed because characters and bytes differ: in « d’Orval » the typographic apostrophe takes
  // three bytes, so the two-character elision ends at byte 4.
  std::size_t fins[7];  // octet après chacun d'eux
  std::size_t lus = 0;
  std::size_t pos = 0;
  while (pos < surface.size() && lus < 7) {
    const char32_t c = unicode::lire_scalaire(surface, pos);
    if (lus == 0 && !unicode::est_minuscule(c)) return {};  // « L'Oréal » : l'article fait partie du nom
    const std::u32string m = unicode::minuscule_complete(c == U'\u2019' ? U'\'' : c);
    // A lowercase form of several characters would shift the positions, so the original character
    // is kept; it cannot match an elision anyway.
    tete[lus] = m.size() == 1 ? m[0] : c;
    fins[lus] = pos;
    ++lus;
  }
  for (std::string_view elision : kElisions) {
    if (elision.size() >= lus) continue;  // l'élision seule n'est pas un préfixe
    bool egal = true;
    for (std::size_t k = 0; k < elision.size() && egal; ++k) egal = tete[k] == static_cast<char32_t>(elision[k]);
    if (egal) return surface.substr(0, fins[elision.size() - 1]);
  }
  return {};
}

// Returns 0 for the whole name, 1 for the first name alone and 2 for the last name alone. With «
// Marie Lefort » as reference, « Marie » gives 1, « Lefort » gives 2 and « Marie Lefort » gives 0.
std::uint8_t sous_forme_personne(const EntreeCorrespondance& entree, std::string_view surface) {
  const std::vector<std::string> canoniques = correspondance::jetons_significatifs_canoniques(entree);
  if (canoniques.size() < 2) return 0;
  const std::string normalise = gazetteer::normaliser_agressif(surface);
  bool premier = false;
  bool dernier = false;
  for (std::string_view mot : mots_significatifs(normalise)) {
    premier = premier || mots_concordent(mot, canoniques.front());
    dernier = dernier || mots_concordent(mot, canoniques.back());
  }
  // Equal means both ends were found, which is the whole name, or neither was, in which case
  // nothing justifies a partial form.
  if (premier == dernier) return 0;
  // Le prénom avec le nom d'une autre forme de la liste (« Marie Martin »
  // quand la forme de référence est « Marie Lefort ») : le nom entier, pas
  // le prénom seul, que le rendu redonnerait au prénom écrit seul.
  if (const auto mots = mots_significatifs(normalise); premier && mots.size() >= 2) {
    for (const std::string& forme : entree.formes_reelles) {
      // The words are views into this string, so it must live as long as they are compared.
      const std::string f = gazetteer::normaliser_agressif(forme);
      const auto siens = mots_significatifs(f);
      if (siens.size() >= 2 && siens.back() != canoniques.back() && mots_concordent(mots.back(), siens.back())) return 0;
    }
  }
  return premier ? 1 : 2;
}

// Also true when there is no significant word at all.
bool un_seul_jeton_significatif(std::string_view normalise) { return mots_significatifs(normalise).size() <= 1; }

// The elision is set aside, the substitute chosen by the kind of pseudonym, and the elision put
// back. An entry without a pseudonym is an error, not an empty text.
Resultat<std::string> substitut_force(const EntreeCorrespondance& entree, std::string_view surface) {
  const std::string_view prefixe = prefixe_elision(surface);
  if (!entree.pseudonyme) return echec(Erreur::zozudanyme_manquant(entree.code));
  std::string substitut;
  const auto& valeur = entree.pseudonyme->valeur;
  const std::string_view ecrite = surface.substr(prefixe.size());
  if (const auto* p = std::get_if<Zozudanyme::Personne>(&valeur)) {
    substitut = substitut_de_personne(entree, *p, sous_forme_personne(entree, surface), ecrite);
  } else if (const auto* o = std::get_if<Zozudanyme::Organisation>(&valeur)) {
    const std::string normalise = gazetteer::normaliser_agressif(surface);
    const bool entiere = std::ranges::any_of(
        entree.formes_reelles, [&](const std::string& f) { return gazetteer::normaliser_agressif(f) == normalise; });
    // The full false name is used only when the surface equals a listed form after normalisation
    // and is not a nested form; otherwise the shorter root is used.
    const bool complet = entiere && !est_forme_emboitee(entree, ecrite);
    substitut = substitut_d_organisation(entree, *entree.pseudonyme, complet ? entree.pseudonyme->complet() : o->racine,
                                         ecrite);
  } else {
    // A tag has no partial forms, so the surface does not influence it.
    substitut = std::get<Zozudanyme::Jeton>(valeur).etiquette;
  }
  return std::string(prefixe) + substitut;
}

// Stops at the first invalid entry and names its code in the error.
Resultat<void> valider_codes(const TableCorrespondance& table) {
  for (const auto& e : table.entrees) {
    // An entry coded « tel » would be indistinguishable from a telephone substitution when
    // recomputer_substitut_motif turns the code back into a nature.
    if (nature_depuis_code(e.code)) {
      return echec(Erreur::donnee_invalide(
          "code d'entrée invalide : " + e.code +
          " (« tel », « mail », « site », « iban », « siret », « siren » et « nir » sont réservés aux "
          "substitutions de l'étage regex)"));
    }
    if (e.code.starts_with("??") || e.code.find('|') != std::string::npos) {
      return echec(Erreur::donnee_invalide("code d'entrée invalide : " + e.code +
                                           " (le préfixe « ?? » et le caractère « | » sont réservés)"));
    }
  }
  return {};
}

}  // namespace pseudonymisation::remplacement
