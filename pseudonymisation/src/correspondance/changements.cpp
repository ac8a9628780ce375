/*
 * Edits one card of a correspondence table in place, with names compared after
 * `normaliser_agressif` so that spellings which normalise alike count as one. Imposing a name
 * builds a candidate aside and puts it through the refusals first; it enters the table just for
 * the last one, `controler_tirage`, which judges the table as a whole, and is taken out again if
 * that fails. Redrawing works the other way round: the old name leaves the table before the
 * exclusions and the scan index are built from it. Deciding a contested form moves it from
 * `formes_contestees` to the winning card, where later checks find it among the real forms.
 */
#include "correspondance/changements.hpp"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "correspondance/controle.hpp"
#include "correspondance/noms_partages.hpp"
#include "correspondance/scan_du_tirage.hpp"
#include "correspondance/tirage.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "unicode.hpp"

namespace pseudonymisation::correspondance {

using modele::CategorieCorrespondance;
using modele::EntreeCorrespondance;
using modele::ModeSubstituts;
using modele::TableCorrespondance;
using modele::Zozudanyme;

namespace {

// Starts with its own space and dash, so it is appended directly to a finished sentence.
constexpr std::string_view kCopiesImpossibles = " — les copies ne pourraient pas s'écrire";

// Linear search, first match wins, null for an unknown code. The pointer aims into
// `table.entrees`: do not add or remove cards while holding it.
EntreeCorrespondance* entree_de_code(TableCorrespondance& table, std::string_view code) {
  for (auto& e : table.entrees) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

std::string entree_inconnue(std::string_view code) { return "entrée inconnue : " + std::string(code); }

// Cuts on Unicode blanks and copies the bytes of the other characters unchanged. "  Anne   Petit "
// gives {"Anne", "Petit"}; a text made of blanks gives an empty list.
std::vector<std::string> mots_tapes(std::string_view texte) {
  std::vector<std::string> mots;
  std::size_t pos = 0;
  std::string courant;
  while (pos < texte.size()) {
    const std::size_t debut = pos;
    const char32_t c = unicode::lire_scalaire(texte, pos);
    if (unicode::est_espace_blanc(c)) {
      if (!courant.empty()) mots.push_back(std::move(courant));
      // A moved-from string has unspecified content, so it must be cleared before the next word.
      // The test above makes a run of blanks count as one separator.
      courant.clear();
    } else {
      courant.append(texte.substr(debut, pos - debut));
    }
  }
  // The last word has no blank after it to push it.
  if (!courant.empty()) mots.push_back(std::move(courant));
  return mots;
}

// Joins the half-open range [debut, fin): words {"Jean", "Paul", "Petit"} with 0 and 2 give "Jean
// Paul". An empty range gives an empty string.
std::string joindre(const std::vector<std::string>& mots, std::size_t debut, std::size_t fin,
                    std::string_view separateur = " ") {
  std::string t;
  for (std::size_t i = debut; i < fin; ++i) {
    if (i > debut) t += separateur;
    t += mots[i];
  }
  return t;
}

// `normalise` must already be normalised, since just the table's side is normalised here. It
// compares whole forms; a real form buried in a longer name is left to the scan in
// `collision_comme_au_tirage`.
bool est_forme_reelle(const TableCorrespondance& table, const std::string& normalise) {
  for (const auto& e : table.entrees) {
    for (const auto& f : e.formes_reelles) {
      if (gazetteer::normaliser_agressif(f) == normalise) return true;
    }
  }
  for (const auto& c : table.formes_contestees) {
    if (gazetteer::normaliser_agressif(c.forme) == normalise) return true;
  }
  return false;
}

// Les parties dont un tirage refuse le son : prénom et nom d'une personne,
// racine d'une organisation ; une étiquette saisie est un texte libre.
std::vector<std::string> parties_sonores(const Zozudanyme& z) {
  if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) return {p->prenom, p->nom};
  if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur)) return {o->racine};
  return {std::get<Zozudanyme::Jeton>(z.valeur).etiquette};
}

// Tries the real form word by word, so one word that sounds alike is enough. Words of a single
// character are skipped: an initial would refuse far too many names. `cles` must hold no empty
// key, or a word without a key would match it.
bool sonne_comme_un_mot_de(const std::string& forme, const std::vector<std::string>& cles) {
  const std::string n = gazetteer::normaliser_agressif(forme);
  for (std::string_view mot : mots_normalises(n)) {
    if (unicode::nombre_scalaires(mot) < 2) continue;
    const std::string cle = gazetteer::code_phonetique(mot);
    for (const auto& c : cles) {
      if (c == cle) return true;
    }
  }
  return false;
}

// Un nom tapé doit passer les refus d'un nom tiré ; le message nomme la carte
// en cause sans répéter la forme réelle.
std::optional<std::string> collision_comme_au_tirage(const TableCorrespondance& table, const Zozudanyme& nouveau) {
  std::vector<std::string> cles;
  for (const auto& partie : parties_sonores(nouveau)) {
    const std::string n = gazetteer::normaliser_agressif(partie);
    for (std::string_view mot : mots_normalises(n)) {
      // Were a particle's key kept, sharing it with a real name would be enough to refuse the
      // typed one.
      if (est_particule(mot)) continue;
      // Une clé vide (mot sans lettre latine) ne dit rien du son.
      std::string cle = gazetteer::code_phonetique(mot);
      if (!cle.empty()) cles.push_back(std::move(cle));
    }
  }
  // Sound is tried before the scan, and cards before contested forms; the first match decides
  // which card the message names.
  for (const auto& e : table.entrees) {
    for (const auto& f : e.formes_reelles) {
      if (sonne_comme_un_mot_de(f, cles)) {
        return "ce faux nom se prononce comme un vrai nom de la carte " + e.code + std::string(kCopiesImpossibles);
      }
    }
  }
  for (const auto& c : table.formes_contestees) {
    if (sonne_comme_un_mot_de(c.forme, cles)) {
      return "ce faux nom se prononce comme une forme contestée entre " + joindre(c.codes, 0, c.codes.size(), ", ") +
             std::string(kCopiesImpossibles);
    }
  }

  // The index covers the table as it stands, without the candidate. The scan reads the complete
  // name, so it can find a real form that straddles two parts, which the word-by-word test above
  // cannot report as such.
  const IndexScan index = IndexScan::depuis_table(table);
  if (const auto constat = premier_constat(index, nouveau.complet())) {
    if (constat->identifiant) {
      return "ce faux nom contient un identifiant direct (" + *constat->identifiant + ")" +
             std::string(kCopiesImpossibles);
    }
    if (constat->codes.size() == 1) {
      return "ce faux nom contient encore une forme réelle de la carte " + constat->codes[0] +
             std::string(kCopiesImpossibles);
    }
    if (!constat->codes.empty()) {
      return "ce faux nom contient encore une forme réelle des cartes " +
             joindre(constat->codes, 0, constat->codes.size(), ", ") + std::string(kCopiesImpossibles);
    }
    // Reached with neither an identifier nor a card code, so the message can name no card.
    return "ce faux nom contient encore une forme réelle de la liste" + std::string(kCopiesImpossibles);
  }
  return std::nullopt;
}

}  // namespace

// The refusals up to the scan work on local values and simply return. `ancien` below is a
// reference to the card's own field, not a copy, so it must be read before that field is moved
// out.
Resultat<void> imposer_pseudonyme(TableCorrespondance& table, std::string_view code, std::string_view texte) {
  EntreeCorrespondance* entree = entree_de_code(table, code);
  if (!entree) return echec(Erreur::decision_invalide(entree_inconnue(code)));

  const std::vector<std::string> mots = mots_tapes(texte);
  if (mots.empty()) return echec(Erreur::decision_invalide("indiquez le faux nom à enregistrer"));
  const std::string t = joindre(mots, 0, mots.size());
  // Counts characters, not bytes: "é" takes two bytes in UTF-8 but is one character, and is
  // refused.
  if (unicode::nombre_scalaires(t) < 2) {
    return echec(Erreur::decision_invalide("le faux nom doit avoir au moins deux lettres"));
  }
  const std::string n = gazetteer::normaliser_agressif(t);
  const auto encore_reel = [] {
    return echec(Erreur::decision_invalide(
        "ce faux nom est encore un vrai nom de la liste" + std::string(kCopiesImpossibles)));
  };
  if (est_forme_reelle(table, n)) return encore_reel();

  const std::size_t w = mots.size();
  // With a single typed word, `k` decides whether the missing part is kept from the old name. If
  // the old name is Luc Morel and "Vasseur" is typed, k = 2 gives Luc Vasseur, while k = 1 gives
  // Vasseur with an empty first name.
  const std::size_t k = jetons_significatifs_canoniques(*entree).size();
  const std::optional<Zozudanyme>& ancien = entree->pseudonyme;
  Zozudanyme nouveau;
  if (table.mode == ModeSubstituts::Codes) {
    // The label takes the whole text, spaces included; there are no parts to split.
    nouveau.valeur = Zozudanyme::Jeton{t};
  } else if (entree->categorie == CategorieCorrespondance::Organisation) {
    if (w == 1) {
      // `get_if` gives null when the old value is of another kind, a label for instance; the
      // suffix is then left empty.
      const auto* o = ancien ? std::get_if<Zozudanyme::Organisation>(&ancien->valeur) : nullptr;
      nouveau.valeur = Zozudanyme::Organisation{mots[0], (k >= 2 && o) ? o->suffixe : std::string()};
    } else {
      // The last word becomes the suffix: "Atelier Nord SARL" gives root "Atelier Nord" and suffix
      // "SARL".
      nouveau.valeur = Zozudanyme::Organisation{joindre(mots, 0, w - 1), mots[w - 1]};
    }
  } else {
    if (w == 1) {
      const auto* p = ancien ? std::get_if<Zozudanyme::Personne>(&ancien->valeur) : nullptr;
      nouveau.valeur = Zozudanyme::Personne{(k >= 2 && p) ? p->prenom : std::string(), mots[0]};
    } else {
      // The last word is the family name and what precedes it the first name: "Jean Paul Petit"
      // gives "Jean Paul" and "Petit".
      nouveau.valeur = Zozudanyme::Personne{joindre(mots, 0, w - 1), mots[w - 1]};
    }
  }

  // A part kept from the old name can make the complete name differ from the typed text, so it is
  // tested again. When both normalise alike, the first test already answered.
  const std::string m = gazetteer::normaliser_agressif(nouveau.complet());
  if (m != n && est_forme_reelle(table, m)) return encore_reel();

  for (const auto& autre : table.entrees) {
    // The card itself is skipped, so typing its present name again is not a duplicate.
    if (&autre == entree || !autre.pseudonyme) continue;
    if (gazetteer::normaliser_agressif(autre.pseudonyme->complet()) == m) {
      return echec(Erreur::decision_invalide("ce faux nom est déjà attribué à une autre carte"));
    }
  }

  if (auto collision = collision_comme_au_tirage(table, nouveau)) {
    return echec(Erreur::decision_invalide(std::move(*collision)));
  }

  // Remembered so that the undo restores the exact state: a mark that was there before this call
  // must survive a refusal.
  const bool deja_saisi = table.substituts_saisis.contains(entree->code);
  std::optional<Zozudanyme> sauvegarde = std::move(entree->pseudonyme);
  entree->pseudonyme = std::move(nouveau);
  table.substituts_saisis.insert(entree->code);

  // This check takes nothing but the table, so the candidate and its mark have to be in place
  // before it runs.
  if (controler_tirage(table).pseudonymes_dupliques == 0) {
    table.invalider_validation();
    return {};
  }
  // The saved optional may be empty, in which case the card goes back to having no name. The
  // validation has not been touched on this path.
  entree->pseudonyme = std::move(sauvegarde);
  if (!deja_saisi) table.substituts_saisis.erase(entree->code);
  return echec(Erreur::decision_invalide(
      "ce nom de famille est déjà porté par une autre personne, qui n'est pas de la même famille"));
}

Resultat<void> retirer_entree(TableCorrespondance& table, std::string_view code,
                              std::shared_ptr<const MotsDuDossier> mots) {
  EntreeCorrespondance* entree = entree_de_code(table, code);
  if (!entree) return echec(Erreur::tirage_impossible(entree_inconnue(code)));

  // From here on the table changes whatever the outcome; an unknown code has already returned.
  table.invalider_validation();
  table.substituts_saisis.erase(entree->code);
  std::optional<Zozudanyme> ancien = std::move(entree->pseudonyme);
  // A moved-from optional still counts as holding a value; without the reset the card would seem
  // to have a name.
  entree->pseudonyme.reset();
  // Stops at the maximum instead of wrapping to 0, which would bring back the seeds of the first
  // draws.
  if (entree->tirages < std::numeric_limits<std::uint32_t>::max()) ++entree->tirages;

  if (table.mode == ModeSubstituts::Codes) {
    // Une étiquette n'est jamais retirée au sort.
    if (ancien && std::holds_alternative<Zozudanyme::Jeton>(ancien->valeur)) {
      entree->pseudonyme = std::move(ancien);
      return {};
    }
    // There was no label to put back, so the work goes to the draw for the whole table.
    return tirer_pseudonymes(table);
  }

  const Interdits interdits = Interdits::depuis_table(table, std::move(mots));
  const IndexScan index = IndexScan::depuis_table(table);
  // The starting state depends on the table's seed, the card's code and its draw count: raising
  // the count from 0 to 1 is what leads to another name, and the same three values give the same
  // state again.
  std::uint64_t etat = graine_d_entree(table.graine, entree->code, entree->tirages);
  auto p = tirer_entree(*entree, etat, interdits, index);
  if (!p) return echec(std::move(p.error()));
  entree->pseudonyme = std::move(*p);
  // Must follow the assignment above, since it works from the names held in the table.
  aligner_patronymes_partages(table);
  return {};
}

Resultat<void> trancher_forme(TableCorrespondance& table, std::string_view forme, std::string_view code) {
  table.invalider_validation();
  const std::string n = gazetteer::normaliser_agressif(forme);
  auto contestee = table.formes_contestees.begin();
  for (; contestee != table.formes_contestees.end(); ++contestee) {
    if (gazetteer::normaliser_agressif(contestee->forme) == n) break;
  }
  if (contestee == table.formes_contestees.end()) {
    // La forme tapée n'est jamais répétée dans le message.
    return echec(Erreur::decision_invalide("aucune forme contestée ne correspond à la forme saisie (" +
                                                 std::to_string(unicode::nombre_scalaires(forme)) + " caractère(s))"));
  }
  // The code must be one of the claimants; being a card of the table is not enough.
  if (std::ranges::find(contestee->codes, code) == contestee->codes.end()) {
    return echec(Erreur::decision_invalide(
        "la forme saisie ne se disputait pas entre " + std::string(code) + " (codes en litige : " +
        joindre(contestee->codes, 0, contestee->codes.size(), ", ") + ")"));
  }
  // The card is looked up before the form is moved, so if it is not found the form stays
  // contested.
  EntreeCorrespondance* entree = entree_de_code(table, code);
  if (!entree) return echec(Erreur::decision_invalide(entree_inconnue(code)));
  // Taken out before `erase` destroys the element. The card receives the spelling held in the
  // table, not the one typed.
  std::string gagnee = std::move(contestee->forme);
  table.formes_contestees.erase(contestee);
  entree->formes_reelles.push_back(std::move(gagnee));
  return {};
}

}  // namespace pseudonymisation::correspondance
