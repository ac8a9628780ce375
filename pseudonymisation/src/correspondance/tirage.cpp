/*
 * Draws a fake name for each entry that has none, from a 64-bit state seeded by the table seed,
 * the entry code and its draw count. The same inputs give the same names only while the number and
 * order of generator steps stay unchanged, so moving a check across a draw changes results. Each
 * candidate is tested against `Interdits` and the residual scan, and an accepted name joins the
 * prohibitions before the next entry is drawn. Shared surnames are aligned once all entries have a
 * name. Codes mode skips all this and numbers labels. Forms outside the table use the same draw
 * with a provisional entry and their own seed.
 */
#include "correspondance/tirage.hpp"

#include <algorithm>
#include <optional>

#include "correspondance/noms_partages.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/index.hpp"
#include "gazetteer/phonetique.hpp"
#include "unicode.hpp"

namespace pseudonymisation::correspondance {

using modele::CategorieCorrespondance;
using modele::EntreeCorrespondance;
using modele::Genre;
using modele::ModeSubstituts;
using modele::TableCorrespondance;
using modele::Zozudanyme;

namespace {

// Serves twice: as the step of the generator and as the multiplier that spreads the draw count
// over the seed.
constexpr std::uint64_t kPhi64 = 0x9e3779b97f4a7c15ULL;
constexpr unsigned kEssaisParPasse = 256;
// Out of the 256 tries of a pass, the first 96 (0 to 95) look in the embedded list and the other
// 160 go straight to the syllables.
constexpr unsigned kEssaisDansLeVivier = 96;
// La troisième passe, plus large : elle ne sert qu'une fois les deux
// premières épuisées, et un grand tableau peut en demander beaucoup.
constexpr unsigned kEssaisTroisiemePasse = 1024;

// Un nom fait de deux assemblages préfixe + suffixe (« Keravel » et
// « malonnet » : « Keravelmalonnet »), tiré de l'état : quatre pas, toutes
// classes. Un espace de quelques centaines de noms devient un espace de
// dizaines de milliers.
Candidat candidat_compose(std::uint64_t& etat, const Syllabes& syllabes) {
  const auto& tous = syllabes.eligibles[kClasseLibre];
  // One statement per step fixes the order in which the state advances; as arguments of a single
  // call, the order would be left to the compiler.
  const std::size_t p1 = tous[pas_splitmix64(etat) % tous.size()];
  const std::size_t s1 = pas_splitmix64(etat) % syllabes.suffixes.size();
  const std::size_t p2 = tous[pas_splitmix64(etat) % tous.size()];
  const std::size_t s2 = pas_splitmix64(etat) % syllabes.suffixes.size();
  std::string second = syllabes.prefixes[p2].texte;
  // Les préfixes embarqués commencent par une capitale ASCII.
  if (!second.empty() && second.front() >= 'A' && second.front() <= 'Z') second.front() = static_cast<char>(second.front() - 'A' + 'a');
  Candidat c;
  c.texte = syllabes.combinaison(p1, s1).texte + second + syllabes.suffixes[s2].texte;
  // Both keys are computed on the assembled text, since `combinaisons` only holds names of one
  // prefix and one suffix.
  c.normalise = gazetteer::normaliser_agressif(c.texte);
  c.phonetique = gazetteer::code_phonetique(c.normalise);
  return c;
}

// Texte dont la clé sonore entre dans `pseudonymes_phonetiques`.
const std::string& partie_sonore(const Zozudanyme& z) {
  // Only the surname counts for a person, so two persons may share a fake first name but not be
  // drawn surnames that sound alike. The result refers into `z`, which must outlive it.
  if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) return p->nom;
  if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur)) return o->racine;
  return std::get<Zozudanyme::Jeton>(z.valeur).etiquette;
}

// Mot de secteur propre à l'entrée : le premier de la liste dont la forme
// normale commence par celle du secteur saisi, ou en est le début.
const Membre* secteur_propre(const EntreeCorrespondance& entree) {
  if (!entree.secteur) return nullptr;
  const std::string s = gazetteer::normaliser_agressif(*entree.secteur);
  // Under 4 characters a sector is ignored, since a short beginning could match by chance. With «
  // indus » the result is « Industries », and « conseils » gives « Conseil ». Null means that the
  // sector will be drawn.
  if (unicode::nombre_scalaires(s) < 4) return nullptr;
  for (const Membre& mot : pools().secteurs) {
    if (mot.normalise.starts_with(s) || s.starts_with(mot.normalise)) return &mot;
  }
  return nullptr;
}

// Tries up to 256 roots with the initial class of the real name, 256 with any class, then 1024
// compound roots, all through `retenir`. Fails with the entry's code if the 1536 tries are
// refused.
Resultat<Zozudanyme> tirer_organisation(const EntreeCorrespondance& entree, std::uint64_t& etat,
                                        const Interdits& interdits, const IndexScan& index) {
  const Pools& p = pools();
  const Membre* propre = secteur_propre(entree);
  // Sans mots des sources, rien à comparer : le tirage reste celui d'avant.
  const std::vector<std::size_t> longueurs_sigles =
      interdits.mots_du_dossier ? longueurs_des_sigles(entree) : std::vector<std::size_t>{};
  const std::vector<std::string> reels = sigles_reels(entree);
  // Les mêmes interdits pour chaque passe ; le secteur n'est tiré (et l'état
  // avancé) qu'une fois la racine admise.
  auto retenir = [&](const Candidat& r) -> std::optional<Zozudanyme> {
    if (interdits.reels_phonetiques.contains(r.phonetique)) return std::nullopt;
    if (interdits.pseudonymes_phonetiques.contains(r.phonetique)) return std::nullopt;
    if (interdits.est_mot_du_dossier(r.normalise)) return std::nullopt;
    // A sector of the entry's own costs no generator step; otherwise one is spent here, only for
    // roots that passed the three checks above. Moving those checks below this line would shift
    // all later draws.
    const Membre& secteur = propre ? *propre : p.secteurs[pas_splitmix64(etat) % p.secteurs.size()];
    if (interdits.est_mot_du_dossier(cle_du_sigle(r.normalise, secteur.normalise))) return std::nullopt;
    // Le sigle du faux nom a autant de lettres que chaque sigle réel.
    for (std::size_t lettres : longueurs_sigles) {
      if (interdits.est_mot_du_dossier(cle_du_sigle(r.normalise, secteur.normalise, lettres))) return std::nullopt;
    }
    // Ni un mélange des lettres du sigle réel (« LMP » pour « MLP ») : il
    // se lirait comme une faute de frappe, et le vrai sigle se devinerait.
    for (const std::string& reel : reels) {
      // Unlike the length checks above, this one also applies when there are no source words. The
      // fake acronym is built with as many letters as the real one, otherwise the two could not be
      // anagrams.
      if (anagrammes(cle_du_sigle(r.normalise, secteur.normalise, unicode::nombre_scalaires(reel)), reel)) {
        return std::nullopt;
      }
    }
    // Same shape as the stored keys: normalised words separated by one space.
    const std::string complet = r.normalise + " " + secteur.normalise;
    if (interdits.reels.contains(complet)) return std::nullopt;
    if (interdits.pseudonymes.contains(complet)) return std::nullopt;
    // Le scan, le test le plus coûteux, vient en dernier.
    if (scan_signale(index, r.texte + " " + secteur.texte)) return std::nullopt;
    return Zozudanyme{Zozudanyme::Organisation{r.texte, secteur.texte}};
  };
  // When the real name has no significant word, both passes use the free class, but the second
  // still tries other roots because the state goes on.
  const std::uint8_t classes[] = {initiales_reelles(entree).first, kClasseLibre};
  for (std::uint8_t classe : classes) {
    for (unsigned essai = 0; essai < kEssaisParPasse; ++essai) {
      // `essai` restarts at 0 in each pass, so each one looks in the embedded list again before
      // turning to syllables.
      auto z = retenir(candidat_identifiant(etat, p.organisations, p.syllabes_organisation, classe, essai));
      if (z) return std::move(*z);
    }
  }
  // Les deux passes épuisées : des racines composées, mêmes interdits,
  // l'état continuant d'où les passes l'ont laissé.
  for (unsigned essai = 0; essai < kEssaisTroisiemePasse; ++essai) {
    auto z = retenir(candidat_compose(etat, p.syllabes_organisation));
    if (z) return std::move(*z);
  }
  return echec(Erreur::tirage_impossible(entree.code));
}

// Un prénom qui se lirait comme un mot, du français ou des sources du lot.
bool prenom_ecarte(const Interdits& interdits, const Membre& f) {
  return prenom_a_lire_comme_un_mot(f.normalise) || interdits.est_mot_du_dossier(f.normalise);
}

// Draws a first name, checks it, and only then draws a surname. A refused first name therefore
// costs one generator step and no scan. The first pass keeps the initial classes of the real first
// and last words, the second frees both, and the last resort takes compound surnames.
Resultat<Zozudanyme> tirer_personne(const EntreeCorrespondance& entree, std::uint64_t& etat,
                                    const Interdits& interdits, const IndexScan& index) {
  const Pools& p = pools();
  const std::vector<Membre>& prenoms = entree.genre == Genre::Feminin    ? p.prenoms_feminins
                                       : entree.genre == Genre::Masculin ? p.prenoms_masculins
                                                                         : p.prenoms_tous;
  const auto [kp, kn] = initiales_reelles(entree);
  const std::pair<std::uint8_t, std::uint8_t> passes[] = {{kp, kn}, {kClasseLibre, kClasseLibre}};
  // Les mêmes interdits pour chaque passe, le prénom déjà admis ; le nom
  // n'est tiré qu'après lui, dans l'ordre où l'état avance.
  auto retenir = [&](const Membre& f, const Candidat& r) -> std::optional<Zozudanyme> {
    if (interdits.reels_phonetiques.contains(r.phonetique)) return std::nullopt;
    // Applies to surnames only. People who really share a surname are thus drawn different ones
    // here, and `aligner_patronymes_partages` brings them together afterwards.
    if (interdits.pseudonymes_phonetiques.contains(r.phonetique)) return std::nullopt;
    if (interdits.est_mot_du_dossier(r.normalise)) return std::nullopt;
    const std::string complet = f.normalise + " " + r.normalise;
    if (interdits.reels.contains(complet)) return std::nullopt;
    if (interdits.pseudonymes.contains(complet)) return std::nullopt;
    if (scan_signale(index, f.texte + " " + r.texte)) return std::nullopt;
    return Zozudanyme{Zozudanyme::Personne{f.texte, r.texte}};
  };
  std::vector<const Membre*> eligibles;
  for (const auto& [classe_prenom, classe_nom] : passes) {
    eligibles.clear();
    for (const Membre& m : prenoms) {
      if (classe_prenom == kClasseLibre || m.classe_initiale == classe_prenom) eligibles.push_back(&m);
    }
    // A pass without a matching first name is skipped; the modulo below would otherwise divide by
    // zero.
    if (eligibles.empty()) continue;
    for (unsigned essai = 0; essai < kEssaisParPasse; ++essai) {
      const Membre& f = *eligibles[pas_splitmix64(etat) % eligibles.size()];
      // The sound is compared with the real words but not with earlier pseudonyms: a fake first
      // name may serve several persons.
      if (interdits.reels_phonetiques.contains(f.phonetique)) continue;
      if (prenom_ecarte(interdits, f)) continue;
      auto z = retenir(f, candidat_identifiant(etat, p.patronymes, p.syllabes_personne, classe_nom, essai));
      if (z) return std::move(*z);
    }
  }
  // Les deux passes épuisées : des noms de famille composés, tout prénom de
  // la liste, mêmes interdits, l'état continuant d'où les passes l'ont laissé.
  for (unsigned essai = 0; essai < kEssaisTroisiemePasse; ++essai) {
    // No class filter remains here: the draw covers the whole list chosen by gender.
    const Membre& f = prenoms[pas_splitmix64(etat) % prenoms.size()];
    if (interdits.reels_phonetiques.contains(f.phonetique)) continue;
    if (prenom_ecarte(interdits, f)) continue;
    auto z = retenir(f, candidat_compose(etat, p.syllabes_personne));
    if (z) return std::move(*z);
  }
  return echec(Erreur::tirage_impossible(entree.code));
}

// Works in two passes: the first finds the highest rank already used in each category, the second
// numbers the entries without a pseudonym after it. With [PERSONNE_2] and [PERSONNE_5] present,
// the next person gets [PERSONNE_6]; gaps are not filled, so no existing label is given twice.
void tirer_en_codes(TableCorrespondance& table) {
  std::uint64_t rang_personne = 0;
  std::uint64_t rang_organisation = 0;
  for (const auto& e : table.entrees) {
    if (!e.pseudonyme) continue;
    const auto* jeton = std::get_if<Zozudanyme::Jeton>(&e.pseudonyme->valeur);
    if (!jeton) continue;
    const bool personne = e.categorie == CategorieCorrespondance::Personne;
    const auto rang =
        Zozudanyme::rang_d_etiquette(personne ? "PERSONNE" : "ORGANISATION", jeton->etiquette);
    // A label from which no rank can be read does not affect the numbering.
    if (!rang) continue;
    std::uint64_t& plus_haut = personne ? rang_personne : rang_organisation;
    if (*rang > plus_haut) plus_haut = *rang;
  }
  for (auto& e : table.entrees) {
    if (e.pseudonyme) continue;
    const bool personne = e.categorie == CategorieCorrespondance::Personne;
    std::uint64_t& rang = personne ? rang_personne : rang_organisation;
    // Incremented before use: the first label of a category without ranks is number 1.
    ++rang;
    e.pseudonyme = Zozudanyme{Zozudanyme::Jeton{std::string("[") + (personne ? "PERSONNE" : "ORGANISATION") + "_" + std::to_string(rang) + "]"}};
  }
}

}  // namespace

// The state only moves by a constant addition, and the returned value is a mix of it that is not
// fed back. Overflow wraps, as unsigned arithmetic guarantees. Each call advances the caller's
// state by exactly one step.
std::uint64_t pas_splitmix64(std::uint64_t& etat) {
  etat += kPhi64;
  std::uint64_t z = etat;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t fnv1a_64(std::string_view octets) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : octets) {
    // Without the cast to unsigned, a byte above 127, as in an accented letter, would be
    // sign-extended where `char` is signed, and the seed would vary between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Raising `tirages` gives the same entry another sequence; at 0 that term vanishes. The position
// in the table plays no part in the seed, though names accepted earlier can still cause a
// candidate to be refused.
std::uint64_t graine_d_entree(std::uint64_t graine_table, std::string_view code, std::uint32_t tirages) {
  return (static_cast<std::uint64_t>(tirages) * kPhi64) ^ graine_table ^ fnv1a_64(code);
}

void ajouter_mots_du_texte(MotsDuDossier& mots, std::string_view texte) {
  // Kept in a named variable because `mots_normalises` returns views into it; they must stay valid
  // throughout the loop.
  const std::string cle = gazetteer::normaliser_agressif(texte);
  for (std::string_view mot : mots_normalises(cle)) {
    mots.emplace(mot);
  }
}

// Without a word set nothing is refused on this ground, and an empty key is not looked up. The key
// must already be normalised, like the words stored by `ajouter_mots_du_texte`.
bool Interdits::est_mot_du_dossier(std::string_view cle) const {
  return mots_du_dossier && !cle.empty() && mots_du_dossier->contains(std::string(cle));
}

bool prenom_a_lire_comme_un_mot(std::string_view normalise) {
  // Les prénoms des viviers qui, écrits avec leur capitale, nomment aussi un
  // lieu ou une fête dans le dictionnaire français de Debian
  // (hunspell-fr-classical 7.0) : « Côme » (po:npr, un lieu), « Noël » (la
  // fête, « noël » po:nom). Les autres n'y sont que prénoms (po:prn).
  static constexpr std::string_view kLieuxEtFetes[] = {"come", "noel"};
  return std::ranges::find(kLieuxEtFetes, normalise) != std::end(kLieuxEtFetes);
}

namespace {

// Here « y » counts as a vowel and « h » does not, the reverse of `classe_initiale_normalisee`,
// which looks at the initial of a name. Accented letters are not listed, hence the need for
// normalised words.
bool est_voyelle_de_sigle(char32_t c) { return std::u32string_view(U"aeiouy").find(c) != std::u32string_view::npos; }

// Les lettres d'un mot qu'un sigle plus long que ses mots lui prend après
// son initiale : ses débuts de syllabe (une consonne après une voyelle),
// puis ses autres lettres, dans l'ordre.
std::u32string lettres_d_appoint(std::u32string_view mot) {
  std::u32string debuts;
  std::u32string autres;
  // Starts at 1: the caller has already taken the initial, and `k - 1` must exist. For « galvea »,
  // « l » follows a vowel and comes first, then the remaining letters: « lavea ».
  for (std::size_t k = 1; k < mot.size(); ++k) {
    if (!unicode::est_lettre(mot[k])) continue;
    if (!est_voyelle_de_sigle(mot[k]) && est_voyelle_de_sigle(mot[k - 1])) {
      debuts += mot[k];
    } else {
      autres += mot[k];
    }
  }
  return debuts + autres;
}

}  // namespace

// Builds an acronym of `lettres` letters, or one letter per word when it is 0. With fewer letters
// than words, only the first words count; with more, the first words supply the extra ones. «
// galvea conseil » gives « gc » for 0, « g » for 1 and « glc » for 3. If the words run out of
// letters, the result is shorter than requested.
std::string sigle_de_mots(const std::vector<std::string_view>& mots, std::size_t lettres) {
  std::vector<std::u32string> decodes;
  for (std::string_view m : mots) {
    // Empty words are dropped because `front()` below needs at least one character.
    if (!m.empty()) decodes.push_back(unicode::decoder_valide(m));
  }
  if (lettres == 0) lettres = decodes.size();
  std::vector<std::u32string> parties;
  for (std::size_t k = 0; k < decodes.size() && k < lettres; ++k) parties.emplace_back(1, decodes[k].front());
  std::size_t manque = lettres > parties.size() ? lettres - parties.size() : 0;
  for (std::size_t k = 0; k < parties.size() && manque > 0; ++k) {
    const std::u32string appoint = lettres_d_appoint(decodes[k]);
    const std::size_t pris = std::min(manque, appoint.size());
    // Extra letters are attached to their own word, not to the end of the acronym: « glc », not «
    // gcl ».
    parties[k] += appoint.substr(0, pris);
    manque -= pris;
  }
  std::u32string sigle;
  for (const std::u32string& p : parties) sigle += p;
  return unicode::encoder(sigle);
}

// Puts the words of root and sector in one list, particles removed, so that the acronym is formed
// as a reader would form it from the full name. Both arguments must be normalised and stay alive
// during the call, as `mots` holds views into them.
std::string cle_du_sigle(std::string_view racine_normalisee, std::string_view secteur_normalise,
                         std::size_t lettres) {
  std::vector<std::string_view> mots;
  for (std::string_view partie : {racine_normalisee, secteur_normalise}) {
    for (std::string_view mot : mots_normalises(partie)) {
      if (!gazetteer::est_particule_nominale(mot)) mots.push_back(mot);
    }
  }
  return sigle_de_mots(mots, lettres);
}

// Lists the normalised acronyms by which the real name could be known. A single word in capitals
// is itself the acronym: « MLP » gives « mlp ». Any other form gives its initials, without
// particles: « Atelier Bois du Nord » gives « abn ». Duplicates are kept once, in order of
// appearance.
std::vector<std::string> sigles_reels(const EntreeCorrespondance& entree) {
  std::vector<std::string> sigles;
  for (const std::string& forme : entree.formes_reelles) {
    const std::string_view f = unicode::rogner(forme);
    const std::string normalise = gazetteer::normaliser_agressif(f);
    // Decided on the trimmed original text, because capitals are to be judged there and
    // normalisation may alter the word breaks.
    const bool un_seul_mot = !f.empty() && std::ranges::none_of(unicode::decoder_valide(f), unicode::est_espace_blanc);
    std::string cle;
    if (un_seul_mot && unicode::en_capitales(f)) {
      cle = normalise;
      std::erase(cle, ' ');
      // One letter is too little to be an acronym, and beyond 10 a word in capitals is taken as an
      // ordinary name; such a form is skipped, without falling back to initials.
      if (unicode::nombre_scalaires(cle) < 2 || unicode::nombre_scalaires(cle) > 10) continue;
    } else {
      std::vector<std::string_view> mots;
      for (std::string_view mot : mots_normalises(normalise)) {
        if (!est_particule(mot)) mots.push_back(mot);
      }
      // Two significant words are not enough here, whereas `longueurs_des_sigles` accepts them:
      // the anagram test would otherwise apply to mere pairs of initials.
      if (mots.size() < 3) continue;
      cle = sigle_de_mots(mots, 0);
    }
    if (std::ranges::find(sigles, cle) == sigles.end()) sigles.push_back(std::move(cle));
  }
  return sigles;
}

// Compares sorted copies, so repeated letters count: « aab » and « abb » differ. Two equal strings
// also match, which makes the caller refuse the real acronym itself as well as its shuffles.
bool anagrammes(std::string_view a, std::string_view b) {
  std::u32string x = unicode::decoder_valide(a);
  std::u32string y = unicode::decoder_valide(b);
  std::ranges::sort(x);
  std::ranges::sort(y);
  return x == y;
}

// Gives the distinct acronym lengths, in increasing order, that the fake name must be tested at. «
// MLP » and « Atelier Bois du Nord » both give 3, so the result holds a single 3.
std::vector<std::size_t> longueurs_des_sigles(const EntreeCorrespondance& entree) {
  std::vector<std::size_t> longueurs;
  for (const std::string& forme : entree.formes_reelles) {
    const std::string_view f = unicode::rogner(forme);
    const std::string normalise = gazetteer::normaliser_agressif(f);
    std::size_t significatifs = 0;
    for (std::string_view mot : mots_normalises(normalise)) significatifs += est_particule(mot) ? 0 : 1;
    const bool un_seul_mot = !f.empty() && std::ranges::none_of(unicode::decoder_valide(f), unicode::est_espace_blanc);
    if (un_seul_mot && unicode::en_capitales(f)) {
      std::string cle = normalise;
      std::erase(cle, ' ');
      const std::size_t n = unicode::nombre_scalaires(cle);
      if (n >= 2 && n <= 10) longueurs.push_back(n);
    } else if (significatifs >= 2) {
      longueurs.push_back(significatifs);
    }
  }
  // Sorting must come first: `std::unique` only removes neighbouring duplicates.
  std::ranges::sort(longueurs);
  longueurs.erase(std::unique(longueurs.begin(), longueurs.end()), longueurs.end());
  return longueurs;
}

// Records a real form in two ways: whole, to refuse the same full name, and word by word as sound
// codes, to refuse a name that sounds like any of its words. A form that normalises to nothing
// adds nothing.
void Interdits::ajouter_reel(std::string_view forme) {
  std::string n = gazetteer::normaliser_agressif(forme);
  if (n.empty()) return;
  for (std::string_view mot : mots_normalises(n)) {
    // Lone letters are left out: the initial in « J. Martin » should not forbid names by its
    // sound.
    if (unicode::nombre_scalaires(mot) > 1) reels_phonetiques.insert(gazetteer::code_phonetique(mot));
  }
  // Moved only after the loop, whose words are views into `n`.
  reels.insert(std::move(n));
}

void Interdits::ajouter_pseudonyme(const Zozudanyme& pseudonyme) {
  pseudonymes.insert(gazetteer::normaliser_agressif(pseudonyme.complet()));
  pseudonymes_phonetiques.insert(gazetteer::code_phonetique(gazetteer::normaliser_agressif(partie_sonore(pseudonyme))));
}

// Adds the same two keys as `ajouter_pseudonyme`, but returns only those that were not there
// before. Erasing what is returned thus undoes this call without removing a key owed to another
// pseudonym.
std::pair<std::optional<std::string>, std::optional<std::string>> Interdits::ajouter_pseudonyme_neuf(
    const Zozudanyme& pseudonyme) {
  std::pair<std::optional<std::string>, std::optional<std::string>> neufs;
  if (auto [it, neuf] = pseudonymes.insert(gazetteer::normaliser_agressif(pseudonyme.complet())); neuf) {
    neufs.first = *it;
  }
  if (auto [it, neuf] = pseudonymes_phonetiques.insert(
          gazetteer::code_phonetique(gazetteer::normaliser_agressif(partie_sonore(pseudonyme))));
      neuf) {
    neufs.second = *it;
  }
  return neufs;
}

// Gathers the prohibitions of the whole table before any draw, so that even the first entry avoids
// the real names and existing pseudonyms of the later ones. Contested forms count as real. A null
// `mots` turns off the comparisons with source words.
Interdits Interdits::depuis_table(const TableCorrespondance& table, std::shared_ptr<const MotsDuDossier> mots) {
  Interdits interdits;
  interdits.mots_du_dossier = std::move(mots);
  for (const auto& e : table.entrees) {
    for (const auto& forme : e.formes_reelles) interdits.ajouter_reel(forme);
    if (e.pseudonyme) interdits.ajouter_pseudonyme(*e.pseudonyme);
  }
  for (const auto& c : table.formes_contestees) interdits.ajouter_reel(c.forme);
  return interdits;
}

// Classes of the first and last significant words of the canonical form: « alice martin » gives
// vowel and consonant, (0, 1). With a single word both are equal; with none, both classes are
// free.
std::pair<std::uint8_t, std::uint8_t> initiales_reelles(const EntreeCorrespondance& entree) {
  const auto jetons = jetons_significatifs_canoniques(entree);
  if (jetons.empty()) return {kClasseLibre, kClasseLibre};
  return {classe_initiale_normalisee(jetons.front()), classe_initiale_normalisee(jetons.back())};
}

Candidat candidat_identifiant(std::uint64_t& etat, const std::vector<Membre>& liste, const Syllabes& syllabes,
                              std::uint8_t classe, unsigned essai) {
  // Checked before anything else because `classe` indexes the three lists of `eligibles`.
  if (classe > kClasseLibre) faute_de_programmation("classe initiale hors de 0..2");
  if (essai < kEssaisDansLeVivier) {
    // A member of the wrong class does not end the try; it falls through to the syllables. A try
    // therefore costs one step when the list suits, three when it does not, and two from try 96
    // on.
    const Membre& m = liste[pas_splitmix64(etat) % liste.size()];
    if (classe == kClasseLibre || m.classe_initiale == classe) return {m.texte, m.normalise, m.phonetique};
  }
  // Not empty as long as there are prefixes, since `syllabes` fills a class without any with all
  // of them; the modulo relies on it.
  const auto& eligibles = syllabes.eligibles[classe];
  const std::size_t prefixe = eligibles[pas_splitmix64(etat) % eligibles.size()];
  const std::size_t suffixe = pas_splitmix64(etat) % syllabes.suffixes.size();
  return syllabes.combinaison(prefixe, suffixe);
}

Resultat<Zozudanyme> tirer_entree(const EntreeCorrespondance& entree, std::uint64_t& etat,
                                  const Interdits& interdits, const IndexScan& index) {
  // Any category other than Organisation is drawn as a person.
  if (entree.categorie == CategorieCorrespondance::Organisation) return tirer_organisation(entree, etat, interdits, index);
  return tirer_personne(entree, etat, interdits, index);
}

// Completes the table in its own order and leaves existing pseudonyms to the final alignment. On
// failure it stops at the entry concerned: names already given to earlier entries stay in the
// table, and surnames are not aligned.
Resultat<void> tirer_pseudonymes(TableCorrespondance& table, std::shared_ptr<const MotsDuDossier> mots) {
  for (const auto& e : table.entrees) {
    if (!e.pseudonyme) {
      // Validation is dropped only if at least one name is about to be added, and before drawing,
      // so it stays dropped even if a draw fails.
      table.invalider_validation();
      break;
    }
  }
  if (table.mode == ModeSubstituts::Codes) {
    tirer_en_codes(table);
    return {};
  }
  Interdits interdits = Interdits::depuis_table(table, std::move(mots));
  // Built once for all entries: the loop changes pseudonyms, not real forms.
  const IndexScan index = IndexScan::depuis_table(table);
  for (auto& e : table.entrees) {
    if (e.pseudonyme) continue;
    std::uint64_t etat = graine_d_entree(table.graine, e.code, e.tirages);
    auto p = tirer_entree(e, etat, interdits, index);
    if (!p) return echec(std::move(p.error()));
    // Recorded before the move on the next line empties `*p`, and before the next entry, which
    // must avoid this name.
    interdits.ajouter_pseudonyme(*p);
    e.pseudonyme = std::move(*p);
  }
  // Must come last, as it compares and rewrites the surnames of entries that all need to have one.
  aligner_patronymes_partages(table);
  return {};
}

namespace {

// L'entrée que tire une forme hors de la table, et sa graine.
EntreeCorrespondance entree_inconnue(std::string_view forme, CategorieCorrespondance categorie, std::uint32_t tirages) {
  EntreeCorrespondance provisoire;
  // This code is not part of the seed, which uses the form instead; here it only names the entry
  // in a failure. The unknown gender opens both lists of first names.
  provisoire.code = "INC";
  provisoire.categorie = categorie;
  provisoire.genre = Genre::Inconnu;
  provisoire.formes_reelles.emplace_back(forme);
  provisoire.tirages = tirages;
  return provisoire;
}

// Same recipe as `graine_d_entree`, with the form in place of the code and one more constant to
// set the two families of seeds apart. The raw bytes are hashed, so two spellings of a name can
// give different pseudonyms.
std::uint64_t graine_d_inconnu(std::uint64_t graine, std::string_view forme, std::uint32_t tirages) {
  return (static_cast<std::uint64_t>(tirages) * kPhi64) ^ graine ^ kGraineInconnus ^ fnv1a_64(forme);
}

}  // namespace

// Works on a copy, so the caller's prohibitions stay intact at the cost of duplicating the sets.
// The drawn name is not recorded: a caller that wants distinct names must add it before the next
// call.
Resultat<Zozudanyme> tirer_pseudonyme_inconnu(std::uint64_t graine, const IndexScan& index,
                                              const Interdits& interdits, std::string_view forme,
                                              CategorieCorrespondance categorie, std::uint32_t tirages) {

  Interdits copie = interdits;
  copie.ajouter_reel(forme);
  std::uint64_t etat = graine_d_inconnu(graine, forme, tirages);
  return tirer_entree(entree_inconnue(forme, categorie, tirages), etat, copie, index);
}

namespace {

// Ce qu'une forme ajoute aux réels interdits le temps d'un tirage, retiré
// ensuite, même sur une exception : les ensembles redeviennent ce qu'ils
// étaient, sans avoir été copiés.
class ReelProvisoire {
 public:
  ReelProvisoire(Interdits& interdits, std::string_view forme) : interdits_(interdits) {
    try {
      std::string n = gazetteer::normaliser_agressif(forme);
      if (n.empty()) return;
      for (std::string_view mot : mots_normalises(n)) {
        if (unicode::nombre_scalaires(mot) <= 1) continue;
        const std::string cle = gazetteer::code_phonetique(mot);
        // A key already present belongs to another form; noting it would make `retirer` erase a
        // prohibition that must remain. This also handles a word repeated within the form.
        if (interdits_.reels_phonetiques.contains(cle)) continue;
        // Noted before being inserted: if the insertion throws, erasing an absent key does
        // nothing, whereas the reverse order could leave a key behind.
        phonetiques_.push_back(cle);
        interdits_.reels_phonetiques.insert(cle);
      }
      if (!interdits_.reels.contains(n)) {
        reel_ = n;
        interdits_.reels.insert(std::move(n));
      }
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the keys already
      // added are removed here.
      retirer();
      throw;
    }
  }
  ~ReelProvisoire() { retirer(); }
  ReelProvisoire(const ReelProvisoire&) = delete;
  ReelProvisoire& operator=(const ReelProvisoire&) = delete;

 private:
  void retirer() noexcept {
    for (const std::string& p : phonetiques_) interdits_.reels_phonetiques.erase(p);
    if (reel_) interdits_.reels.erase(*reel_);
  }

  // The set must outlive this object, and it is modified during the draw: it cannot be shared with
  // another thread in the meantime.
  Interdits& interdits_;
  std::vector<std::string> phonetiques_;
  std::optional<std::string> reel_;
};

}  // namespace

Resultat<Zozudanyme> tirer_pseudonyme_inconnu_en_place(std::uint64_t graine, const IndexScan& index,
                                                       Interdits& interdits, std::string_view forme,
                                                       CategorieCorrespondance categorie, std::uint32_t tirages) {

  // The object needs a name: an unnamed temporary would withdraw the form at once. It is destroyed
  // after the result has been computed, so the form is prohibited throughout the draw.
  const ReelProvisoire reel(interdits, forme);
  std::uint64_t etat = graine_d_inconnu(graine, forme, tirages);
  return tirer_entree(entree_inconnue(forme, categorie, tirages), etat, interdits, index);
}

}  // namespace pseudonymisation::correspondance
