// Substitution d'un texte quelconque avec la table fixe (table_fuzz.hpp),
// en mode réalistes ou codes, documents d'un même dossier enchaînés sur un
// seul état.
//
// Premier octet : bit 0 le mode codes, bit 1 les décisions d'hôtes, bits 2
// et 3 la découpe en segments (texte entier, une ligne par segment, aucun
// segment, tranches de longueur fixe), bit 4 une dernière tranche qui
// déborde sur la précédente, bits 5 à 7 la longueur des tranches. Le reste,
// coupé aux octets nuls, donne jusqu'à trois documents.
//
// Promesses : portées des remplacements dans le texte, triées, disjointes,
// et le texte rendu se recompose du source et des substituts, ce que la
// carte des positions retrouve ; sortie UTF-8 d'empreinte juste ; en mode
// codes, un identifiant devient une étiquette ; paires rebâties d'après les
// remplacements, et recalculées à l'identique quand la carte ne garde pas
// les substituts des identifiants ; un échec laisse l'état du dossier tel
// qu'il était ; aucune forme réelle trouvée par la recherche ne reste
// entière dans la sortie, sauf sous une mention qui ne tient qu'à des
// formes douteuses (elle attend la réponse de l'utilisateur) ; le substitut
// d'un nom garde la forme de sa mention : en capitales pour une mention en
// capitales, et coupé en fin de ligne au plus autant de fois qu'elle ; le
// substitut d'une identité (variante d'un mot mal écrit comprise) n'est
// jamais une forme réelle ni le faux nom d'une autre identité.
#include <algorithm>
#include <string>
#include <vector>

#include "gazetteer/index.hpp"
#include "hotes.hpp"
#include "ingestion/empreinte.hpp"
#include "regex_fr.hpp"
#include "remplacement.hpp"
#include "scan/index.hpp"
#include "table_fuzz.hpp"
#include "unicode.hpp"

namespace {

namespace r = pseudonymisation::remplacement;
namespace g = pseudonymisation::gazetteer;
namespace u = pseudonymisation::unicode;
using fuzz::exiger;
using fuzz::m::Portee;

struct Contexte {
  fuzz::m::TableCorrespondance table;
  pseudonymisation::scan::IndexScan index;
  g::Gazetteer noms;  // mêmes entrées que la substitution, formes contestées comprises
  std::vector<std::u32string> formes;  // formes réelles et contestées, repliées
  r::FormesPrises prises;
};

char32_t plier(char32_t c) {
  const std::u32string m = u::minuscule_complete(c);
  return m.size() == 1 ? m[0] : c;
}

std::u32string plier(std::u32string_view s) {
  std::u32string r(s);
  for (char32_t& c : r) c = plier(c);
  return r;
}

Contexte contexte(fuzz::m::TableCorrespondance table) {
  std::vector<g::EntreeGazetteer> entrees = g::gazetteer_depuis_table(table);
  for (std::size_t i = 0; i < table.formes_contestees.size(); ++i) {
    const auto& c = table.formes_contestees[i];
    entrees.push_back({"??" + std::to_string(i), {c.forme}, {}, fuzz::m::CategorieCorrespondance::Personne});
  }
  std::vector<std::u32string> formes;
  for (const auto& e : table.entrees)
    for (const auto& f : e.formes_reelles) formes.push_back(plier(u::decoder_valide(f)));
  for (const auto& c : table.formes_contestees) formes.push_back(plier(u::decoder_valide(c.forme)));
  auto index = pseudonymisation::scan::IndexScan::depuis_table(table);
  auto noms = g::Gazetteer::avec_seuils_et_brides(std::move(entrees), g::SeuilsGazetteer{}, {});
  r::FormesPrises prises = r::FormesPrises::depuis_table(table);
  return {std::move(table), std::move(index), std::move(noms), std::move(formes), std::move(prises)};
}

const Contexte& contexte_de(bool codes) {
  static const Contexte realistes = contexte(fuzz::table_fixe());
  static const Contexte en_codes = contexte(fuzz::table_fixe_en_codes());
  return codes ? en_codes : realistes;
}

bool memes_tirages(const pseudonymisation::regex_fr::TirageSubstituts& a,
                   const pseudonymisation::regex_fr::TirageSubstituts& b) {
  return a.par_valeur == b.par_valeur && a.utilises == b.utilises;
}

bool memes_etats(const r::EtatSubstitutionDossier& a, const r::EtatSubstitutionDossier& b) {
  const auto& p = a.pool;
  const auto& q = b.pool;
  return p.memo == q.memo && p.interdits.reels == q.interdits.reels &&
         p.interdits.reels_phonetiques == q.interdits.reels_phonetiques &&
         p.interdits.pseudonymes == q.interdits.pseudonymes &&
         p.interdits.pseudonymes_phonetiques == q.interdits.pseudonymes_phonetiques && p.jetons == q.jetons &&
         p.compteurs == q.compteurs && p.graine == q.graine && p.mode == q.mode &&
         memes_tirages(a.telephones, b.telephones) && memes_tirages(a.ibans, b.ibans) &&
         memes_tirages(a.siret_siren, b.siret_siren) && memes_tirages(a.nirs, b.nirs) &&
         a.empreinte_table == b.empreinte_table;
}

std::vector<Portee> segments(unsigned choix, const std::u32string& car) {
  const std::uint64_t n = car.size();
  std::vector<Portee> s;
  switch ((choix >> 2) & 3) {
    case 0: s.push_back({0, n}); break;
    case 1: {
      std::uint64_t debut = 0;
      for (std::uint64_t i = 0; i <= n; ++i) {
        if (i == n || car[i] == U'\n') {
          s.push_back({debut, i});  // une ligne vide donne un segment vide
          debut = i + 1;
        }
      }
      break;
    }
    case 2: break;
    default: {
      const std::uint64_t pas = 4u * ((choix >> 5) + 1);
      for (std::uint64_t d = 0; d < n; d += pas) s.push_back({d, std::min(n, d + pas)});
      std::reverse(s.begin(), s.end());  // l'ordre donné ne compte pas
    }
  }
  if ((choix & 16) != 0 && s.size() >= 2) {
    // Le dernier segment déborde d'un caractère sur son voisin.
    std::ranges::max_element(s, {}, &Portee::debut)->debut -= 1;
  }
  return s;
}

bool mot_entier(const std::u32string& texte, std::size_t debut, std::size_t fin) {
  return (debut == 0 || !u::est_alphanumerique(texte[debut - 1])) &&
         (fin == texte.size() || !u::est_alphanumerique(texte[fin]));
}

// Une forme réelle trouvée par la recherche d'un segment, et que rien n'a
// remplacée, même en partie, ni ne garde (nom d'un hôte gardé).
void verifier_formes_remplacees(const Contexte& c, const std::string& texte, const std::u32string& car,
                                const std::vector<Portee>& segs, const pseudonymisation::hotes::DecisionsHotes* hotes,
                                const std::vector<fuzz::m::Remplacement>& remplacements) {
  std::vector<Portee> gardes;
  if (hotes != nullptr) {
    for (const auto& d : pseudonymisation::regex_fr::detecter(texte).first) {
      if (d.nature != pseudonymisation::regex_fr::NatureMotif::Hote) continue;
      if (hotes->est_garde(u::encoder(std::u32string_view(car).substr(d.debut, d.fin - d.debut))))
        gardes.push_back({d.debut, d.fin});
    }
  }
  const auto touche = [](std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) { return a < d && c < b; };
  const std::u32string plie = plier(car);
  for (const Portee& seg : segs) {
    if (seg.fin <= seg.debut || seg.fin > car.size()) continue;
    const std::string morceau = u::encoder(std::u32string_view(car).substr(seg.debut, seg.fin - seg.debut));
    for (const g::Mention& m : c.noms.chercher_mentions_interne(morceau)) {
      const std::uint64_t md = seg.debut + m.debut;
      const std::uint64_t mf = seg.debut + m.fin;
      if (std::ranges::any_of(gardes, [&](const Portee& p) { return touche(md, mf, p.debut, p.fin); })) continue;
      // Une mention qui ne tient qu'à des formes douteuses attend la réponse
      // de l'utilisateur : elle reste en clair.
      if (m.douteuse) continue;
      for (const std::u32string& forme : c.formes) {
        if (forme.empty() || forme.size() > mf - md) continue;
        for (std::size_t a = plie.find(forme, md); a != std::u32string::npos && a + forme.size() <= mf;
             a = plie.find(forme, a + 1)) {
          const std::size_t b = a + forme.size();
          if (!mot_entier(plie, a, b)) continue;
          const bool remplacee = std::ranges::any_of(
              remplacements, [&](const auto& rr) { return touche(a, b, rr.debut_source, rr.fin_source); });
          if (!remplacee) fuzz::rompre("une forme réelle trouvée par la recherche reste entière dans la sortie");
        }
      }
    }
  }
}

// Deux lettres à casse au moins, aucune minuscule.
bool en_capitales(std::u32string_view s) {
  std::size_t capitales = 0;
  for (const char32_t c : s) {
    if (u::est_minuscule(c)) return false;
    capitales += u::est_majuscule(c) ? 1 : 0;
  }
  return capitales >= 2;
}

std::size_t fins_de_ligne(std::u32string_view s) { return static_cast<std::size_t>(std::ranges::count(s, U'\n')); }

void verifier_formes_ecrites(const std::u32string& car, const std::vector<fuzz::m::Remplacement>& remplacements) {
  for (const auto& rr : remplacements) {
    if (r::nature_depuis_code(rr.code)) continue;
    const std::string surface = u::encoder(std::u32string_view(car).substr(rr.debut_source, rr.fin_source - rr.debut_source));
    const std::string_view prefixe = r::prefixe_elision(surface);
    const std::u32string ecrite = u::decoder_valide(std::string_view(surface).substr(prefixe.size()));
    const std::u32string substitut = u::decoder_valide(std::string_view(rr.substitut).substr(
        rr.substitut.starts_with(prefixe) ? prefixe.size() : 0));
    // Un substitut écrit dans un nom d'hôte est en minuscules : hors de cause.
    if (en_capitales(ecrite) && std::ranges::any_of(substitut, [](char32_t c) { return u::est_majuscule(c); })) {
      exiger(std::ranges::none_of(substitut, [](char32_t c) { return u::est_minuscule(c); }),
             "le substitut d'une mention en capitales est en capitales");
    }
    exiger(fins_de_ligne(substitut) <= fins_de_ligne(ecrite),
           "le substitut d'un nom ne passe la ligne que là où sa mention la passait");
  }
}

// Un substitut d'une identité qui redonne une forme prise (forme réelle,
// contestée, ou écriture du faux nom d'une entrée) ne peut être qu'une
// écriture de son propre faux nom.
void verifier_formes_prises(const Contexte& c, const std::u32string& car,
                            const std::vector<fuzz::m::Remplacement>& remplacements) {
  for (const auto& rr : remplacements) {
    if (rr.ambigu || r::nature_depuis_code(rr.code)) continue;
    const auto e = std::ranges::find(c.table.entrees, rr.code, &fuzz::m::EntreeCorrespondance::code);
    if (e == c.table.entrees.end() || !e->pseudonyme) continue;
    const std::string surface = u::encoder(std::u32string_view(car).substr(rr.debut_source, rr.fin_source - rr.debut_source));
    const std::string_view prefixe = r::prefixe_elision(surface);
    const std::string normalise = g::normaliser_agressif(
        std::string_view(rr.substitut).substr(rr.substitut.starts_with(prefixe) ? prefixe.size() : 0));
    if (!c.prises.normalisees.contains(normalise)) continue;
    const auto propres = r::formes_ecrites_normalisees(*e);
    exiger(std::ranges::find(propres, normalise) != propres.end(),
           "le substitut d'une identité n'est ni une forme réelle ni le faux nom d'une autre");
  }
}

void verifier_resultat(bool codes, const std::u32string& car, const fuzz::m::TexteZozudanymise& t) {
  exiger(u::est_utf8_valide(t.texte), "le texte pseudonymisé est de l'UTF-8");
  exiger(t.empreinte == pseudonymisation::ingestion::empreinte_sha256(t.texte),
         "l'empreinte est celle du texte rendu");
  const std::u32string sortie = u::decoder_valide(t.texte);
  std::u32string recompose;
  std::uint64_t curseur = 0;
  std::uint64_t ambigus = 0;
  std::uint64_t non_resolus = 0;
  for (std::size_t i = 0; i < t.remplacements.size(); ++i) {
    const auto& rr = t.remplacements[i];
    exiger(rr.ordre == i, "les remplacements sont numérotés dans l'ordre");
    exiger(rr.debut_source < rr.fin_source && rr.fin_source <= car.size(),
           "un remplacement couvre une portée non vide du texte");
    exiger(rr.debut_source >= curseur, "les remplacements sont triés et disjoints");
    exiger(u::est_utf8_valide(rr.substitut), "un substitut est de l'UTF-8");
    recompose.append(car, curseur, rr.debut_source - curseur);
    exiger(rr.debut_zozuda == recompose.size(), "le début pseudonymisé suit le texte recomposé");
    recompose += u::decoder_valide(rr.substitut);
    exiger(rr.fin_zozuda == recompose.size(), "la fin pseudonymisée suit le substitut");
    exiger(!rr.non_resolu || rr.ambigu, "un remplacement non résolu est ambigu");
    if (codes && r::nature_depuis_code(rr.code)) {
      exiger(fuzz::m::Zozudanyme::premiere_etiquette_dans(rr.substitut) == rr.substitut,
             "en mode codes, un identifiant devient une étiquette");
    }
    curseur = rr.fin_source;
    ambigus += rr.ambigu;
    non_resolus += rr.non_resolu;
  }
  recompose.append(car, curseur);
  if (!codes) verifier_formes_ecrites(car, t.remplacements);
  exiger(recompose == sortie, "la sortie est le source où chaque portée est remplacée par son substitut");
  exiger(ambigus == t.nb_ambigus && non_resolus == t.nb_non_resolus, "les comptes suivent les remplacements");
  // La carte des positions redonne la portée pseudonymisée de chaque
  // remplacement et décale le texte entre deux remplacements.
  const auto carte = r::CarteOffsets::nouvelle(t.remplacements);
  std::uint64_t fin_source = 0;
  std::uint64_t fin_zozuda = 0;
  for (const auto& rr : t.remplacements) {
    exiger(carte.vers_zozuda(rr.debut_source, rr.fin_source) == std::pair(rr.debut_zozuda, rr.fin_zozuda),
           "la carte des positions mène un remplacement à son substitut");
    if (fin_source < rr.debut_source) {
      exiger(carte.vers_zozuda(fin_source, rr.debut_source) == std::pair(fin_zozuda, rr.debut_zozuda),
             "la carte des positions décale le texte laissé");
    }
    fin_source = rr.fin_source;
    fin_zozuda = rr.fin_zozuda;
  }
  for (const auto& p : t.motifs_a_cheval) exiger(p.debut < p.fin && p.fin <= car.size(), "un motif à cheval est dans le texte");
  for (const auto& p : t.candidats_tronques)
    exiger(p.debut < p.fin && p.fin <= car.size(), "un candidat tronqué est dans le texte");
}

// Paires attendues : chaque remplacement dont le substitut est non vide et
// diffère du texte réel, dans l'ordre.
std::vector<r::PaireReversible> paires_attendues(const std::vector<r::CarteDocument>& docs) {
  std::vector<r::PaireReversible> attendues;
  for (const auto& d : docs) {
    const std::u32string car = u::decoder_valide(d.texte);
    for (const auto& rr : d.remplacements) {
      std::string reel = u::encoder(std::u32string_view(car).substr(rr.debut_source, rr.fin_source - rr.debut_source));
      if (rr.substitut.empty() || rr.substitut == reel) continue;
      attendues.push_back({rr.substitut, std::move(reel), rr.code});
    }
  }
  return attendues;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille == 0) return 0;
  const unsigned choix = donnees[0];
  const Contexte& c = contexte_de((choix & 1) != 0);
  static const auto decisions = pseudonymisation::hotes::DecisionsHotes::depuis({"intranet.acme.com"}, {"www.exemple.fr"});
  const pseudonymisation::hotes::DecisionsHotes* hotes = (choix & 2) != 0 ? &decisions : nullptr;

  std::string_view reste = fuzz::vue(donnees + 1, taille - 1);
  r::EtatSubstitutionDossier etat = r::EtatSubstitutionDossier::nouveau(c.table);
  std::vector<r::CarteDocument> reussis;
  for (int n = 0; n < 3 && (n == 0 || !reste.empty()); ++n) {
    const std::size_t nul = std::min(reste.find('\0'), reste.size());
    const std::string texte = fuzz::en_utf8(reste.substr(0, nul));
    reste.remove_prefix(std::min(nul + 1, reste.size()));

    const std::u32string car = u::decoder_valide(texte);
    const std::vector<Portee> segs = segments(choix, car);
    const r::EtatSubstitutionDossier avant = etat;
    auto t = r::pseudonymiser_avec_frontieres_arbitrees(texte, segs, c.table, g::SeuilsGazetteer{}, c.index, {},
                                                        nullptr, hotes, etat);
    if (!t) {
      fuzz::verifier_erreur(t.error());
      exiger(memes_etats(avant, etat), "un échec laisse l'état du dossier inchangé");
      continue;
    }
    fuzz::raconter("remplacements", std::to_string(t->remplacements.size()));
    verifier_resultat((choix & 1) != 0, car, *t);
    if ((choix & 1) == 0) verifier_formes_prises(c, car, t->remplacements);
    if (segs.empty()) exiger(t->texte == texte, "sans segment, rien n'est remplacé");
    // Une recherche de plus par document coûte cher : le premier suffit.
    if (n == 0) verifier_formes_remplacees(c, texte, car, segs, hotes, t->remplacements);
    reussis.push_back({texte, std::move(t->remplacements)});
  }

  const std::vector<r::PaireReversible> attendues = paires_attendues(reussis);
  exiger(r::paires_reversibles_depuis_cartes(reussis, c.table) == attendues,
         "les paires rebâties suivent les remplacements consignés");
  // Sans les substituts consignés des identifiants, le calcul les retrouve.
  for (auto& d : reussis)
    for (auto& rr : d.remplacements)
      if (r::nature_depuis_code(rr.code)) rr.substitut.clear();
  exiger(r::paires_reversibles_depuis_cartes(std::move(reussis), c.table) == attendues,
         "les substituts des identifiants se recalculent à l'identique");
  return 0;
}
