#include "remplacement/formes_ecrites.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "correspondance/noms_partages.hpp"
#include "correspondance/pools.hpp"
#include "correspondance/tirage.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "gazetteer/similarite.hpp"
#include "scan/index.hpp"
#include "unicode.hpp"

namespace pseudonymisation::remplacement {

namespace {

using modele::Zozudanyme;

// Les morceaux de la surface entre ses blancs, tels qu'écrits.
std::vector<std::string_view> jetons_de(std::string_view surface) {
  std::vector<std::string_view> jetons;
  std::size_t pos = 0;
  std::size_t debut = std::string_view::npos;
  while (pos < surface.size()) {
    const std::size_t ici = pos;
    const char32_t c = unicode::lire_scalaire(surface, pos);
    if (unicode::est_espace_blanc(c)) {
      if (debut != std::string_view::npos) jetons.push_back(surface.substr(debut, ici - debut));
      debut = std::string_view::npos;
    } else if (debut == std::string_view::npos) {
      debut = ici;
    }
  }
  if (debut != std::string_view::npos) jetons.push_back(surface.substr(debut));
  return jetons;
}

// L'octet où commence ce qui suit une civilité en tête de la surface, blancs
// compris ; 0 sans civilité, ou quand rien ne la suit.
std::size_t apres_civilite(std::string_view surface) {
  static constexpr std::string_view kCivilites[] = {"m",  "mr",       "mme",     "mlle", "monsieur",   "madame",
                                                    "mademoiselle", "me", "maitre", "dr", "docteur", "pr",
                                                    "professeur"};
  const std::vector<std::string_view> jetons = jetons_de(surface);
  if (jetons.size() < 2) return 0;
  if (std::ranges::find(kCivilites, gazetteer::normaliser_agressif(jetons[0])) == std::end(kCivilites)) return 0;
  return static_cast<std::size_t>(jetons[1].data() - surface.data());
}

bool civilite_dans_les_formes(const modele::EntreeCorrespondance& entree, std::string_view surface) {
  const std::string civilite = gazetteer::normaliser_agressif(jetons_de(surface).front());
  for (const std::string& forme : entree.formes_reelles) {
    const std::string normalise = gazetteer::normaliser_agressif(forme);
    const auto mots = correspondance::mots_normalises(normalise);
    if (std::ranges::find(mots, std::string_view(civilite)) != mots.end()) return true;
  }
  return false;
}

bool tout_ascii(std::string_view texte) {
  return std::ranges::all_of(texte, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// « J. », « J.-B. », « J.B. », « Ph. » : chaque partie, une capitale
// seule ou suivie d'une minuscule, finit par son point ; « J-B » : des
// capitales seules liées par des traits d'union, sans point.
bool est_initiales(std::string_view jeton) {
  std::size_t pos = 0;
  std::size_t parties = 0;
  std::size_t dans_la_partie = 0;
  bool pointees = true;
  bool abregee = false;
  while (pos < jeton.size()) {
    const char32_t c = unicode::lire_scalaire(jeton, pos);
    if (c == U'.' || c == U'-') {
      if (dans_la_partie == 0) {
        if (c == U'.') return false;
        continue;  // « .- » de « J.-B. »
      }
      if (c == U'-') pointees = false;
      dans_la_partie = 0;
      continue;
    }
    if (!unicode::est_lettre(c)) return false;
    ++dans_la_partie;
    if (dans_la_partie == 1) {
      if (!unicode::est_majuscule(c)) return false;
      ++parties;
    } else if (dans_la_partie == 2 && unicode::est_minuscule(c)) {
      abregee = true;
    } else {
      return false;
    }
  }
  if (parties == 0) return false;
  const bool finit_par_un_point = jeton.ends_with('.');
  if (finit_par_un_point && pointees) return true;
  // Sans point : au moins deux capitales seules liées (« J-B »).
  return !finit_par_un_point && !abregee && parties >= 2 && jeton.find('.') == std::string_view::npos;
}

// Les parties d'un prénom (« Jean-Marc » : « Jean », « Marc »).
std::vector<std::u32string> parties_du_prenom(std::string_view prenom) {
  std::vector<std::u32string> parties;
  bool debut_de_partie = true;
  for (char32_t c : unicode::decoder_valide(prenom)) {
    if (c == U'-' || unicode::est_espace_blanc(c)) {
      debut_de_partie = true;
      continue;
    }
    if (debut_de_partie) parties.emplace_back();
    debut_de_partie = false;
    parties.back() += c;
  }
  return parties;
}

bool est_voyelle(char32_t c) {
  const std::string base = gazetteer::normaliser_agressif(unicode::encoder(std::u32string(1, c)));
  return base.size() == 1 && std::string_view("aeiouy").find(base[0]) != std::string_view::npos;
}

// Les lettres qui tiennent lieu des initiales d'autres parties quand le
// faux prénom en a moins que la surface : chaque consonne qui suit une
// voyelle du prénom, le début de ses syllabes (« Bernard » : R, R ;
// « Amélie » : M, L).
std::u32string debuts_de_syllabes(std::u32string_view partie) {
  std::u32string debuts;
  for (std::size_t k = 1; k < partie.size(); ++k) {
    if (unicode::est_lettre(partie[k]) && !est_voyelle(partie[k]) && est_voyelle(partie[k - 1])) {
      debuts += partie[k];
    }
  }
  return debuts;
}

// Les initiales du faux prénom dans la forme de celles de la surface
// (« J.-B. », « J.B. », « J-B », « Ph. ») : autant de parties, chacune
// d'autant de lettres, liées et pointées de même. Une partie que le faux
// prénom n'a pas prend un début de syllabe de sa dernière partie (« J.-B. »
// pour Bernard : « B.-R. »), à défaut sa première lettre.
std::string initiales_de(std::string_view prenom, std::string_view modele_ecrit) {
  const std::vector<std::u32string> parties = parties_du_prenom(prenom);
  if (parties.empty()) return {};
  const std::u32string debuts = debuts_de_syllabes(parties.back());
  const std::u32string modele = unicode::decoder_valide(modele_ecrit);
  std::u32string sortie;
  std::size_t partie = 0;  // rang de la partie du modèle
  std::size_t dans_la_partie = 0;
  for (char32_t c : modele) {
    if (!unicode::est_lettre(c)) {
      if (dans_la_partie > 0) ++partie;
      dans_la_partie = 0;
      sortie += c;
      continue;
    }
    char32_t lettre = parties.front().front();
    if (partie < parties.size()) {
      const std::u32string& p = parties[partie];
      lettre = p[std::min(dans_la_partie, p.size() - 1)];
    } else if (dans_la_partie == 0 && partie - parties.size() < debuts.size()) {
      lettre = debuts[partie - parties.size()];
    }
    std::string ecrite = unicode::encoder(std::u32string(1, lettre));
    ecrite = dans_la_partie == 0 || unicode::est_majuscule(c) ? unicode::majuscules(ecrite) : unicode::minuscules(ecrite);
    sortie += unicode::decoder_valide(ecrite);
    ++dans_la_partie;
  }
  return unicode::encoder(sortie);
}

// Toutes les initiales d'un prénom, pointées et liées (« Jean-Marc » : « J.-M. »).
std::string initiales_completes(std::string_view prenom) {
  std::string sortie;
  for (const std::u32string& p : parties_du_prenom(prenom)) {
    if (!sortie.empty()) sortie += '-';
    sortie += unicode::majuscules(unicode::encoder(p.substr(0, 1)));
    sortie += '.';
  }
  return sortie;
}

// Le jeton, écrit sans accent, est un mot d'une forme réelle qui en porte.
bool accents_omis(const modele::EntreeCorrespondance& entree, std::string_view jeton) {
  if (!tout_ascii(jeton)) return false;
  std::optional<std::string> cle;
  for (const std::string& forme : entree.formes_reelles) {
    if (tout_ascii(forme)) continue;
    for (std::string_view mot : jetons_de(forme)) {
      if (tout_ascii(mot)) continue;
      if (!cle) cle = gazetteer::normaliser_agressif(jeton);
      if (gazetteer::normaliser_agressif(mot) == *cle) return true;
    }
  }
  return false;
}

// Aucun jeton de la surface n'a d'accent et l'un d'eux en a perdu.
bool surface_sans_ses_accents(const modele::EntreeCorrespondance& entree, std::string_view surface) {
  if (!tout_ascii(surface)) return false;
  for (std::string_view jeton : jetons_de(surface)) {
    if (accents_omis(entree, jeton)) return true;
  }
  return false;
}

std::string joindre(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + " " + std::string(b);
}

// La surface est un sigle de l'organisation : un seul jeton en capitales,
// forme réelle écrite ainsi ou initiales d'une forme réelle.
bool est_sigle_de(const modele::EntreeCorrespondance& entree, std::string_view surface) {
  const std::string_view jeton = unicode::rogner(surface);
  if (jeton.empty() || jetons_de(jeton).size() != 1 || !unicode::en_capitales(jeton)) return false;
  std::string cle = gazetteer::normaliser_agressif(jeton);
  std::erase(cle, ' ');
  if (cle.size() < 2 || cle.size() > 10) return false;
  for (const std::string& forme : entree.formes_reelles) {
    const std::string_view f = unicode::rogner(forme);
    if (jetons_de(f).size() == 1 && unicode::en_capitales(f)) {
      std::string cle_forme = gazetteer::normaliser_agressif(f);
      std::erase(cle_forme, ' ');
      if (cle_forme == cle) return true;
    }
    const std::string normalise = gazetteer::normaliser_agressif(f);
    const auto mots = mots_significatifs(normalise);
    if (mots.size() < 2) continue;
    std::string initiales;
    for (std::string_view m : mots) initiales += m.front();
    if (initiales == cle) return true;
  }
  return false;
}

// Une forme réelle écrit ce mot (normalisé) avec des accents.
bool accents_omis_du_mot(const modele::EntreeCorrespondance& entree, std::string_view normalise) {
  for (const std::string& forme : entree.formes_reelles) {
    for (std::string_view mot : jetons_de(forme)) {
      if (!tout_ascii(mot) && gazetteer::normaliser_agressif(mot) == normalise) return true;
    }
  }
  return false;
}

// Ce qui change d'un mot juste à sa faute : `retires` caractères, à
// `depuis_la_fin` caractères de la fin, remplacés par `inseres`.
struct Retouche {
  std::size_t depuis_la_fin = 0;
  std::size_t retires = 0;
  std::u32string inseres;
};

// Préfixe et suffixe communs ôtés, ce qui reste des deux mots.
std::optional<Retouche> retouche_de(std::u32string_view juste, std::u32string_view ecrit) {
  std::size_t p = 0;
  while (p < juste.size() && p < ecrit.size() && juste[p] == ecrit[p]) ++p;
  std::size_t q = 0;
  while (q < juste.size() - p && q < ecrit.size() - p && juste[juste.size() - 1 - q] == ecrit[ecrit.size() - 1 - q]) ++q;
  Retouche r{q, juste.size() - p - q, std::u32string(ecrit.substr(p, ecrit.size() - p - q))};
  if (r.retires == 0 && r.inseres.empty()) return std::nullopt;
  return r;
}

// Les lettres doublées d'un mot (« ll », « tt »), sans casse.
std::size_t lettres_doublees(std::u32string_view mot) {
  std::size_t n = 0;
  for (std::size_t k = 1; k < mot.size(); ++k) {
    if (unicode::est_lettre(mot[k]) && unicode::minuscule_complete(mot[k]) == unicode::minuscule_complete(mot[k - 1])) ++n;
  }
  return n;
}

// Les écritures possibles d'un mot du substitut qui porte la faute, la plus
// proche d'abord : la même retouche au même endroit depuis la fin (sans
// jamais toucher la première lettre), puis la retouche en fin de mot. Jamais
// une lettre doublée que la source n'a pas (« Lefortu » ne fait pas
// « Sarzeauu ») : elle se lirait comme une faute de plus.
std::vector<std::string> retouches_du_mot(std::string_view mot, const Retouche& r, std::u32string_view juste,
                                          std::u32string_view ecrit) {
  const std::u32string s = unicode::decoder_valide(mot);
  std::vector<std::string> ecritures;
  if (s.size() < 2) return ecritures;
  const bool source_double = lettres_doublees(ecrit) > lettres_doublees(juste);
  const auto admise = [&](const std::u32string& e) { return source_double || lettres_doublees(e) <= lettres_doublees(s); };
  std::u32string inseres = r.inseres;
  if (unicode::en_capitales(mot)) inseres = unicode::decoder_valide(unicode::majuscules(unicode::encoder(inseres)));
  const std::size_t n = s.size();
  const std::size_t e = std::min(r.depuis_la_fin, n - 1);
  const std::size_t d = std::min(r.retires, n - 1 - e);
  const std::size_t a = n - e - d;
  std::vector<std::u32string> possibles = {s.substr(0, a) + inseres + s.substr(a + d)};
  if (!inseres.empty()) {
    possibles.push_back(s + inseres);
  } else if (n >= 4) {
    possibles.push_back(s.substr(0, n - 1));
  }
  for (const std::u32string& e : possibles) {
    if (admise(e)) ecritures.push_back(unicode::encoder(e));
  }
  return ecritures;
}

// Un jeton du substitut qu'une retouche peut toucher : un mot écrit en
// lettres, ni particule, ni initiales.
struct JetonRetouchable {
  std::size_t octet = 0;  // dans le substitut
  std::string_view ecrit;
  std::vector<std::string> mots;  // normalisés
};

}  // namespace

std::vector<std::string_view> mots_significatifs(std::string_view normalise) {
  std::vector<std::string_view> mots;
  for (std::string_view mot : correspondance::mots_normalises(normalise)) {
    if (!correspondance::est_particule(mot)) mots.push_back(mot);
  }
  return mots;
}

bool mots_concordent(std::string_view mot, std::string_view canonique) {
  return gazetteer::code_phonetique(mot) == gazetteer::code_phonetique(canonique) ||
         gazetteer::jaro_winkler(mot, canonique) >= 0.8;
}

std::string substitut_de_personne(const modele::EntreeCorrespondance& entree, const Zozudanyme::Personne& p,
                                  std::uint8_t sous_forme, std::string_view surface) {
  // Une civilité en tête (« M. Durand », « Mme Dupré ») n'est pas un nom :
  // elle reste telle qu'écrite devant le substitut du reste, sauf quand la
  // liste l'écrit dans une forme de la personne (le balayage la tiendrait
  // alors pour un reste du nom).
  if (const std::size_t reste = apres_civilite(surface); reste > 0 && !civilite_dans_les_formes(entree, surface)) {
    return std::string(surface.substr(0, reste)) +
           substitut_de_personne(entree, p, sous_forme, surface.substr(reste));
  }
  const std::vector<std::string_view> jetons = jetons_de(surface);
  // Le cas courant d'abord, sans clés phonétiques : ni capitales, ni
  // initiales, ni accents à retirer ; seul l'ordre des mots peut compter.
  const bool accents_a_voir = !(tout_ascii(p.prenom) && tout_ascii(p.nom)) &&
                              std::ranges::any_of(jetons, [](std::string_view j) { return tout_ascii(j); }) &&
                              std::ranges::any_of(entree.formes_reelles, [](const std::string& f) { return !tout_ascii(f); });
  if (!accents_a_voir && std::ranges::none_of(jetons, [](std::string_view j) { return unicode::en_capitales(j) || est_initiales(j); })) {
    if (sous_forme == 1) return p.prenom;
    if (sous_forme == 2) return p.nom;
    const std::string premier = jetons.empty() ? std::string() : gazetteer::normaliser_agressif(jetons.front());
    const std::vector<std::string> canon = correspondance::jetons_significatifs_canoniques(entree);
    if (jetons.size() < 2 || canon.size() < 2 || premier == canon.front()) return joindre(p.prenom, p.nom);
  }
  const std::vector<std::string> canon = correspondance::jetons_significatifs_canoniques(entree);
  std::optional<std::size_t> pos_prenom;
  std::optional<std::size_t> pos_nom;
  std::optional<std::size_t> pos_initiales;
  std::size_t autres = 0;  // jetons significatifs hors initiales
  for (std::size_t k = 0; k < jetons.size(); ++k) {
    const std::string normalise = gazetteer::normaliser_agressif(jetons[k]);
    // Avant les particules : « D. » ou « L. » sont des initiales, pas « d' » ni « l' ».
    if (est_initiales(jetons[k])) {
      if (!pos_initiales && canon.size() >= 2 && normalise.front() == canon.front().front()) pos_initiales = k;
      continue;
    }
    const auto mots = mots_significatifs(normalise);
    if (mots.empty()) continue;
    ++autres;
    if (canon.size() < 2) continue;
    const bool premier = std::ranges::any_of(mots, [&](std::string_view m) { return mots_concordent(m, canon.front()); });
    const bool dernier = std::ranges::any_of(mots, [&](std::string_view m) { return mots_concordent(m, canon.back()); });
    if (premier && !dernier && !pos_prenom) pos_prenom = k;
    if (dernier && !premier && !pos_nom) pos_nom = k;
  }
  const bool tout_en_capitales = unicode::en_capitales(surface);
  const bool sans_accents_partout = surface_sans_ses_accents(entree, surface);
  const auto former = [&](std::string_view partie, std::optional<std::size_t> pos) {
    std::string ecrit(partie);
    if (tout_en_capitales || (pos && unicode::en_capitales(jetons[*pos]))) ecrit = unicode::majuscules(ecrit);
    if (pos ? accents_omis(entree, jetons[*pos]) : sans_accents_partout) ecrit = unicode::sans_accents(ecrit);
    return ecrit;
  };
  // Des initiales seules, ou devant le nom : celles du faux prénom.
  if (pos_initiales && (autres == 0 || (pos_nom && !pos_prenom))) {
    std::string initiales = initiales_de(p.prenom, jetons[*pos_initiales]);
    if (initiales.empty()) initiales = former(p.prenom, std::nullopt);
    if (autres == 0) return initiales;
    const std::string nom = former(p.nom, pos_nom);
    return *pos_nom < *pos_initiales ? joindre(nom, initiales) : joindre(initiales, nom);
  }
  if (sous_forme == 1) return former(p.prenom, pos_prenom);
  if (sous_forme == 2) return former(p.nom, pos_nom);
  const std::string prenom = former(p.prenom, pos_prenom);
  const std::string nom = former(p.nom, pos_nom);
  // « DURAND Paul » : le nom en tête, comme la source.
  if (pos_nom && pos_prenom && *pos_nom < *pos_prenom) return joindre(nom, prenom);
  return joindre(prenom, nom);
}

bool est_forme_emboitee(const modele::EntreeCorrespondance& entree, std::string_view surface) {
  if (entree.formes_reelles.size() < 2) return false;
  const std::string normalise = gazetteer::normaliser_agressif(surface);
  const auto mots = mots_significatifs(normalise);
  if (mots.empty()) return false;
  for (const std::string& forme : entree.formes_reelles) {
    const std::string f = gazetteer::normaliser_agressif(forme);
    const auto autres = mots_significatifs(f);
    if (autres.size() <= mots.size()) continue;
    if (std::ranges::all_of(mots, [&](std::string_view m) { return std::ranges::find(autres, m) != autres.end(); })) {
      return true;
    }
  }
  return false;
}

std::string substitut_d_organisation(const modele::EntreeCorrespondance& entree, const Zozudanyme& pseudonyme,
                                     std::string ecrit, std::string_view surface) {
  if (const auto lettres = lettres_du_sigle(entree, surface)) {
    std::string sigle = sigle_de(pseudonyme, *lettres);
    // « S.G.E. » : un point après chaque lettre du faux sigle.
    if (surface.find('.') != std::string_view::npos && sigle.size() > 1) {
      std::string pointe;
      for (std::size_t pos = 0; pos < sigle.size();) {
        const std::size_t ici = pos;
        unicode::lire_scalaire(sigle, pos);
        pointe.append(sigle, ici, pos - ici);
        pointe += '.';
      }
      sigle = std::move(pointe);
    }
    return sigle;
  }
  if (unicode::en_capitales(surface)) ecrit = unicode::majuscules(ecrit);
  if (surface_sans_ses_accents(entree, surface)) ecrit = unicode::sans_accents(ecrit);
  return ecrit;
}

std::string dans_la_casse_de(std::string substitut, std::string_view surface) {
  if (unicode::en_capitales(surface)) return unicode::majuscules(substitut);
  return substitut;
}

std::optional<std::size_t> lettres_du_sigle(const modele::EntreeCorrespondance& entree, std::string_view surface) {
  if (!est_sigle_de(entree, surface)) return std::nullopt;
  std::string cle = gazetteer::normaliser_agressif(unicode::rogner(surface));
  std::erase(cle, ' ');
  return unicode::nombre_scalaires(cle);
}

std::string sigle_de(const Zozudanyme& pseudonyme, std::size_t lettres) {
  const std::string normalise = gazetteer::normaliser_agressif(pseudonyme.complet());
  const auto mots = mots_significatifs(normalise);
  // Un sigle réel d'autant de lettres que le faux nom a de mots garde ses
  // initiales ; un autre reçoit des lettres de plus (ou de moins), pour ne
  // pas se lire plus court ou plus long que celui qu'il remplace.
  if (lettres != 0 && lettres != mots.size()) {
    std::string autre = correspondance::sigle_de_mots(std::vector<std::string_view>(mots.begin(), mots.end()), lettres);
    if (!autre.empty()) return unicode::majuscules(autre);
  }
  if (mots.size() < 2) {
    if (const auto* o = std::get_if<Zozudanyme::Organisation>(&pseudonyme.valeur)) {
      return unicode::majuscules(unicode::sans_accents(o->racine));
    }
    return unicode::majuscules(pseudonyme.complet());
  }
  std::string sigle;
  for (std::string_view m : mots) {
    std::size_t pos = 0;
    unicode::lire_scalaire(m, pos);
    sigle += m.substr(0, pos);
  }
  return unicode::majuscules(sigle);
}

std::vector<std::string> formes_ecrites_normalisees(const Zozudanyme& pseudonyme) {
  std::vector<std::string> formes{gazetteer::normaliser_agressif(pseudonyme.complet())};
  if (const auto* p = std::get_if<Zozudanyme::Personne>(&pseudonyme.valeur)) {
    const std::string prenom = gazetteer::normaliser_agressif(p->prenom);
    const std::string nom = gazetteer::normaliser_agressif(p->nom);
    // Initiales du faux prénom, seules ou avec le nom.
    const std::string initiales = gazetteer::normaliser_agressif(initiales_completes(p->prenom));
    formes.insert(formes.end(), {prenom, nom, joindre(nom, prenom), initiales, joindre(initiales, nom),
                                 joindre(nom, initiales)});
  } else if (const auto* o = std::get_if<Zozudanyme::Organisation>(&pseudonyme.valeur)) {
    formes.push_back(gazetteer::normaliser_agressif(o->racine));
    formes.push_back(gazetteer::normaliser_agressif(sigle_de(pseudonyme)));
  }
  std::erase(formes, std::string());
  return formes;
}

std::vector<std::string> formes_ecrites_normalisees(const modele::EntreeCorrespondance& entree) {
  if (!entree.pseudonyme) return {};
  std::vector<std::string> formes = formes_ecrites_normalisees(*entree.pseudonyme);
  if (std::holds_alternative<Zozudanyme::Organisation>(entree.pseudonyme->valeur)) {
    for (std::size_t lettres : correspondance::longueurs_des_sigles(entree)) {
      std::string sigle = gazetteer::normaliser_agressif(sigle_de(*entree.pseudonyme, lettres));
      if (!sigle.empty() && std::ranges::find(formes, sigle) == formes.end()) formes.push_back(std::move(sigle));
    }
  }
  return formes;
}

namespace {

// Le jeton de `texte` qui écrit la partie (normalisée) d'un faux nom.
std::optional<std::string_view> jeton_ecrivant(std::string_view texte, std::string_view partie) {
  if (partie.empty()) return std::nullopt;
  for (std::string_view j : jetons_de(texte)) {
    if (gazetteer::normaliser_agressif(j) == partie) return j;
  }
  return std::nullopt;
}

// Un mot ajouté écrit comme le jeton qu'il suit : capitales, minuscules,
// accents omis quand le jeton a perdu ceux de sa partie.
std::string ecrit_comme(std::string ajout, std::string_view jeton, std::string_view partie) {
  if (unicode::en_capitales(jeton)) {
    ajout = unicode::majuscules(ajout);
  } else if (unicode::minuscules(jeton) == jeton) {
    ajout = unicode::minuscules(ajout);
  }
  if (tout_ascii(jeton) && !tout_ascii(partie)) ajout = unicode::sans_accents(ajout);
  return ajout;
}

std::string remplacer_jeton(std::string_view texte, std::string_view jeton, std::string_view par) {
  const auto debut = static_cast<std::size_t>(jeton.data() - texte.data());
  return std::string(texte.substr(0, debut)) + std::string(par) + std::string(texte.substr(debut + jeton.size()));
}

// Un prénom ou un nom du vivier qu'une variante peut ajouter.
bool ajout_admis(const correspondance::Membre& m, const correspondance::Interdits& interdits) {
  return !correspondance::prenom_a_lire_comme_un_mot(m.normalise) && !interdits.est_mot_du_dossier(m.normalise) &&
         !interdits.reels_phonetiques.contains(m.phonetique);
}

// Jusqu'à `combien` membres admis de la liste, à partir d'un rang propre à
// l'entrée (deux personnes n'y prennent pas toutes le même), hors `exclus`.
std::vector<const correspondance::Membre*> membres_a_ajouter(const std::vector<correspondance::Membre>& liste,
                                                            std::string_view code, std::size_t combien,
                                                            const correspondance::Interdits& interdits,
                                                            const auto& exclus) {
  std::vector<const correspondance::Membre*> pris;
  if (liste.empty()) return pris;
  const std::size_t depart = correspondance::fnv1a_64(code) % liste.size();
  for (std::size_t k = 0; k < liste.size() && pris.size() < combien; ++k) {
    const correspondance::Membre& m = liste[(depart + k) % liste.size()];
    if (!exclus(m) && ajout_admis(m, interdits)) pris.push_back(&m);
  }
  return pris;
}

}  // namespace

std::vector<std::string> variantes_de_personne(const modele::EntreeCorrespondance& entree,
                                               const Zozudanyme::Personne& p, std::string_view texte,
                                               bool prenom_d_abord, const correspondance::Interdits& interdits) {
  const correspondance::Pools& viviers = correspondance::pools();
  const std::string prenom = gazetteer::normaliser_agressif(p.prenom);
  const std::string nom = gazetteer::normaliser_agressif(p.nom);
  const auto jeton_prenom = jeton_ecrivant(texte, prenom);
  const auto jeton_nom = jeton_ecrivant(texte, nom);
  std::vector<std::string> particule;
  std::vector<std::string> prenoms;
  std::vector<std::string> noms;
  if (jeton_nom) {
    // « de Delatour » : une particule, comme en portent tant de noms. Devant
    // une voyelle, « d' » s'effacerait de la clé (« d'Aubriot » s'y lit
    // « aubriot ») : pas de particule.
    if (correspondance::classe_initiale_normalisee(nom) != correspondance::kClasseVoyelle) {
      const std::string devant = unicode::en_capitales(*jeton_nom) ? "DE " : "de ";
      particule.push_back(remplacer_jeton(texte, *jeton_nom, devant + std::string(*jeton_nom)));
    }
    const std::string sonore = gazetteer::code_phonetique(nom);
    const auto autres = membres_a_ajouter(viviers.patronymes, entree.code, 2, interdits, [&](const auto& m) {
      return m.phonetique == sonore || interdits.pseudonymes_phonetiques.contains(m.phonetique);
    });
    for (const auto* m : autres) {
      noms.push_back(remplacer_jeton(texte, *jeton_nom, std::string(*jeton_nom) + "-" + ecrit_comme(m->texte, *jeton_nom, p.nom)));
    }
  }
  // Un prénom déjà composé ne s'allonge pas.
  if (jeton_prenom && p.prenom.find('-') == std::string::npos) {
    const auto dans = [&](const std::vector<correspondance::Membre>& liste) {
      return std::ranges::any_of(liste, [&](const auto& m) { return m.normalise == prenom; });
    };
    const std::vector<correspondance::Membre>& liste =
        entree.genre == modele::Genre::Feminin    ? viviers.prenoms_feminins
        : entree.genre == modele::Genre::Masculin ? viviers.prenoms_masculins
        : dans(viviers.prenoms_feminins)          ? viviers.prenoms_feminins
        : dans(viviers.prenoms_masculins)         ? viviers.prenoms_masculins
                                                  : viviers.prenoms_tous;
    const auto autres = membres_a_ajouter(liste, entree.code, 4, interdits, [&](const auto& m) { return m.normalise == prenom; });
    for (const auto* m : autres) {
      prenoms.push_back(remplacer_jeton(texte, *jeton_prenom, std::string(*jeton_prenom) + "-" + ecrit_comme(m->texte, *jeton_prenom, p.prenom)));
    }
  }
  std::vector<std::string> variantes;
  std::vector<std::string>* const ordre[] = {prenom_d_abord ? &prenoms : &particule,
                                              prenom_d_abord ? &particule : &prenoms, &noms};
  for (std::vector<std::string>* groupe : ordre) {
    for (std::string& v : *groupe) variantes.push_back(std::move(v));
  }
  return variantes;
}

std::vector<std::string> variantes_d_organisation(const Zozudanyme::Organisation& o) {
  std::vector<std::string> variantes;
  const std::string racine(unicode::rogner(o.racine));
  if (racine.empty()) return variantes;
  const std::string propre = gazetteer::normaliser_agressif(o.suffixe);
  for (const correspondance::Membre& secteur : correspondance::pools().secteurs) {
    if (secteur.normalise != propre) variantes.push_back(racine + " " + secteur.texte);
  }
  return variantes;
}

FormesPrises FormesPrises::depuis_table(const modele::TableCorrespondance& table) {
  FormesPrises prises;
  for (const auto& e : table.entrees) {
    for (std::string& f : formes_ecrites_normalisees(e)) prises.normalisees.insert(std::move(f));
    for (const std::string& f : e.formes_reelles) prises.normalisees.insert(gazetteer::normaliser_agressif(f));
    for (const std::string& f : e.formes_douteuses) prises.normalisees.insert(gazetteer::normaliser_agressif(f));
  }
  for (const auto& c : table.formes_contestees) prises.normalisees.insert(gazetteer::normaliser_agressif(c.forme));
  prises.normalisees.erase(std::string());
  return prises;
}

std::optional<std::string> variante_d_orthographe(const modele::EntreeCorrespondance& entree,
                                                  std::string_view surface, std::string_view substitut,
                                                  const FormesPrises& prises, const scan::IndexScan& index) {
  // Un sigle a son propre substitut, celui du faux nom.
  if (!entree.pseudonyme || est_sigle_de(entree, surface)) return std::nullopt;
  // Les mots que les formes de l'entrée écrivent, et chaque forme en mots.
  std::vector<std::vector<std::string>> formes;
  std::set<std::string, std::less<>> connus;
  for (const auto* liste : {&entree.formes_reelles, &entree.formes_douteuses}) {
    for (const std::string& f : *liste) {
      const std::string normalise = gazetteer::normaliser_agressif(f);
      std::vector<std::string> mots;
      for (std::string_view m : mots_significatifs(normalise)) mots.emplace_back(m);
      for (const std::string& m : mots) connus.insert(m);
      formes.push_back(std::move(mots));
    }
  }
  const std::size_t civilite = apres_civilite(surface);
  struct Faute {
    std::string juste;
    std::string ecrit;
    bool sans_accents = false;  // écrit sans les accents que la liste lui donne
  };
  std::vector<Faute> fautes;
  for (std::string_view jeton : jetons_de(surface.substr(civilite))) {
    if (est_initiales(jeton)) continue;
    const std::string normalise = gazetteer::normaliser_agressif(jeton);
    const auto mots = mots_significatifs(normalise);
    if (mots.size() != 1 || connus.contains(mots.front())) continue;
    // Le mot juste qu'il écrit mal : le plus proche de ceux qui concordent.
    const std::string* juste = nullptr;
    double meilleur = -1;
    for (const std::string& k : connus) {
      if (!mots_concordent(mots.front(), k)) continue;
      const double score = gazetteer::jaro_winkler(mots.front(), k);
      if (score > meilleur) {
        meilleur = score;
        juste = &k;
      }
    }
    if (juste == nullptr) continue;
    fautes.push_back({*juste, std::string(mots.front()), tout_ascii(jeton) && accents_omis_du_mot(entree, *juste)});
  }
  if (fautes.empty()) return std::nullopt;

  std::vector<JetonRetouchable> retouchables;
  const std::size_t civilite_substitut = apres_civilite(substitut);
  for (std::string_view jeton : jetons_de(substitut.substr(civilite_substitut))) {
    if (est_initiales(jeton)) continue;
    JetonRetouchable j{static_cast<std::size_t>(jeton.data() - substitut.data()), jeton, {}};
    const std::string normalise = gazetteer::normaliser_agressif(jeton);
    for (std::string_view m : correspondance::mots_normalises(normalise)) j.mots.emplace_back(m);
    if (j.mots.empty() || correspondance::est_particule(j.mots.front()) ||
        unicode::nombre_scalaires(jeton) < 2) {
      continue;
    }
    retouchables.push_back(std::move(j));
  }
  if (retouchables.empty()) return std::nullopt;

  // Le jeton du substitut qui tient lieu du mot juste.
  const std::vector<std::string> canon = correspondance::jetons_significatifs_canoniques(entree);
  const auto* personne = std::get_if<Zozudanyme::Personne>(&entree.pseudonyme->valeur);
  const auto cible_de = [&](const std::string& juste) -> std::optional<std::size_t> {
    if (personne != nullptr && canon.size() >= 2) {
      const bool prenom = juste == canon.front();
      const std::string partie = gazetteer::normaliser_agressif(prenom ? personne->prenom : personne->nom);
      const auto mots = mots_significatifs(partie);
      if (mots.empty()) return std::nullopt;
      for (std::size_t k = 0; k < retouchables.size(); ++k) {
        const auto& m = retouchables[k].mots;
        if (prenom ? m.front() == mots.front() : m.back() == mots.back()) return k;
      }
      return std::nullopt;
    }
    if (personne != nullptr) return retouchables.size() - 1;
    // Une organisation : la place du mot dans sa forme, rapportée aux mots
    // du substitut (le dernier au dernier, le premier au premier).
    std::size_t rang = 0;
    std::size_t compte = 0;
    bool trouve = false;
    for (const auto& forme : formes) {
      const auto it = std::ranges::find(forme, juste);
      if (it == forme.end()) continue;
      if (!trouve || forme.size() > compte) {
        rang = static_cast<std::size_t>(it - forme.begin());
        compte = forme.size();
        trouve = true;
      }
    }
    if (!trouve) return std::nullopt;
    const std::size_t m = retouchables.size();
    if (compte <= 1) return m - 1;
    return (2 * rang * (m - 1) + compte - 2) / (2 * (compte - 1));
  };

  // Chaque jeton du substitut reçoit au plus une retouche, la première.
  std::vector<std::pair<std::size_t, std::vector<std::string>>> retouches;
  for (const Faute& f : fautes) {
    const auto k = cible_de(f.juste);
    if (!k || std::ranges::any_of(retouches, [&](const auto& r) { return r.first == *k; })) continue;
    const auto r = retouche_de(unicode::decoder_valide(f.juste), unicode::decoder_valide(f.ecrit));
    if (!r) continue;
    std::string mot(retouchables[*k].ecrit);
    if (f.sans_accents) mot = unicode::sans_accents(mot);
    auto ecritures = retouches_du_mot(mot, *r, unicode::decoder_valide(f.juste), unicode::decoder_valide(f.ecrit));
    if (!ecritures.empty()) retouches.emplace_back(*k, std::move(ecritures));
  }
  if (retouches.empty()) return std::nullopt;
  std::ranges::sort(retouches, {}, [](const auto& r) { return r.first; });

  std::size_t essais = 0;
  for (const auto& r : retouches) essais = std::max(essais, r.second.size());
  const std::string repli_substitut = unicode::minuscules(substitut);
  for (std::size_t essai = 0; essai < essais; ++essai) {
    std::string variante;
    std::size_t curseur = 0;
    for (const auto& [k, ecritures] : retouches) {
      const JetonRetouchable& j = retouchables[k];
      variante.append(substitut.substr(curseur, j.octet - curseur));
      variante += ecritures[std::min(essai, ecritures.size() - 1)];
      curseur = j.octet + j.ecrit.size();
    }
    variante.append(substitut.substr(curseur));
    if (unicode::minuscules(variante) == repli_substitut) continue;
    if (prises.normalisees.contains(gazetteer::normaliser_agressif(variante))) continue;
    if (!index.scanner_avec_hotes(variante).empty()) continue;
    return variante;
  }
  return std::nullopt;
}

}  // namespace pseudonymisation::remplacement
