#include "envoi.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_set>

#include "contexte.hpp"
#include "enveloppe/livrable.hpp"
#include "correspondance/noms_partages.hpp"
#include "facade.hpp"
#include "parallele.hpp"
#include "gazetteer/normalisation.hpp"
#include "ingestion/empreinte.hpp"
#include "regex_fr.hpp"
#include "remplacement/formes_ecrites.hpp"
#include "remplacement/positions.hpp"
#include "sensibilite.hpp"
#include "unicode.hpp"
#include "uuid.hpp"

namespace pseudonymisation::envoi {

using modele::DerogationSegment;
using modele::Remplacement;
using modele::SegmentSource;
using modele::TableCorrespondance;
using modele::TexteZozudanymise;

namespace {

constexpr std::size_t kEtapes = 4;

const std::string kRaisonNonArbitrable =
    "C'est un numéro, une adresse e-mail, un site, un IBAN, un SIRET/SIREN ou un numéro de sécu encore en clair. "
    "Les sites se tranchent avant d'écrire les copies (garder / remplacer), pas ici.";

std::string joindre(const std::vector<std::string>& codes, std::string_view separateur) {
  std::string k;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) k += separateur;
    k += codes[i];
  }
  return k;
}

bool se_chevauchent(std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1) {
  return a0 < b1 && b0 < a1;
}

// Les caractères [debut, fin) d'un texte, bornes ramenées à sa longueur.
std::u32string tranche(const std::u32string& caracteres, std::uint64_t debut, std::uint64_t fin) {
  const std::uint64_t n = caracteres.size();
  fin = std::min(fin, n);
  debut = std::min(debut, fin);
  return caracteres.substr(debut, fin - debut);
}

// --- Report sur la carte ----------------------------------------------------

// Remplacements triés par début source ; positions du texte pseudonymisé
// ramenées à la source.
std::uint64_t depuis_fin_precedente(std::uint64_t p, const Remplacement& r) {
  const std::int64_t v = static_cast<std::int64_t>(p) - static_cast<std::int64_t>(r.fin_zozuda) +
                         static_cast<std::int64_t>(r.fin_source);
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

std::uint64_t debut_vers_source(const std::vector<Remplacement>& carte, std::uint64_t p) {
  if (carte.empty()) return p;
  for (std::size_t i = 0; i < carte.size(); ++i) {
    if (carte[i].fin_zozuda > p) {
      if (p >= carte[i].debut_zozuda) return carte[i].debut_source;
      return i == 0 ? p : depuis_fin_precedente(p, carte[i - 1]);
    }
  }
  return depuis_fin_precedente(p, carte.back());
}

std::uint64_t fin_vers_source(const std::vector<Remplacement>& carte, std::uint64_t p) {
  if (carte.empty()) return p;
  for (std::size_t i = 0; i < carte.size(); ++i) {
    if (carte[i].fin_zozuda >= p) {
      if (p > carte[i].debut_zozuda) return carte[i].fin_source;
      return i == 0 ? p : depuis_fin_precedente(p, carte[i - 1]);
    }
  }
  return depuis_fin_precedente(p, carte.back());
}

// --- Dérogations ----------------------------------------------------------

// Les dérogations qui nomment un segment du document, dans l'ordre de la
// liste, et leur contrôle.
Resultat<std::vector<DerogationSegment>> derogations_du_document(std::span<const DerogationSegment> derogations,
                                                                 const std::vector<SegmentSource>& segments,
                                                                 const scan::IndexScan& index) {
  std::vector<DerogationSegment> retenues;
  for (const DerogationSegment& d : derogations) {
    const auto segment = std::ranges::find(segments, d.segment_id, &SegmentSource::id);
    if (segment == segments.end()) continue;
    const std::string& id = d.segment_id;
    if (segment->sensibilite != modele::Sensibilite::haute) {
      return echec(Erreur::envoi_bloque("dérogation sur un segment non `haute` : " + id +
                                        " (une dérogation ne vaut que pour un segment haute)"));
    }
    if (segment->origine_sensibilite != modele::OrigineSensibilite::validation) {
      return echec(Erreur::envoi_bloque(
          "dérogation refusée : la sensibilité du segment " + id +
          " n'a pas été confirmée par validation humaine (ADR-018 D4 — pas de dérogation sur une sensibilité que "
          "personne n'a relue)"));
    }
    if (unicode::rogner(d.motif).empty()) {
      return echec(Erreur::envoi_bloque("dérogation sans motif pour le segment " + id));
    }
    if (!index.scanner_avec_hotes(d.motif, nullptr).empty()) {
      return echec(Erreur::envoi_bloque(
          "le motif de dérogation du segment " + id +
          " contient une forme réelle de la table ou un motif e-mail/téléphone — le motif est persisté au journal, "
          "le reformuler sans nommer personne ni coordonnées"));
    }
    retenues.push_back(d);
  }
  return retenues;
}

// --- Balayage -------------------------------------------------------------

struct Passe {
  std::vector<ConstatScan> restants;
  BilanArbitrageConstats bilan_arbitrage;
};

// Portées déjà prises, fusionnées et triées : une dichotomie dit si une
// portée non vide en touche une.
class PorteesPrises {
 public:
  void ajouter(std::uint64_t debut, std::uint64_t fin) {
    if (debut < fin) portees_.emplace_back(debut, fin);
  }
  void figer() {
    std::ranges::sort(portees_);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fusion;
    for (const auto& p : portees_) {
      if (!fusion.empty() && p.first <= fusion.back().second) {
        fusion.back().second = std::max(fusion.back().second, p.second);
      } else {
        fusion.push_back(p);
      }
    }
    portees_ = std::move(fusion);
  }
  bool chevauche(std::uint64_t debut, std::uint64_t fin) const {
    const auto it = std::ranges::upper_bound(portees_, debut, {}, [](const auto& p) { return p.second; });
    return it != portees_.end() && se_chevauchent(debut, fin, it->first, it->second);
  }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> portees_;
};

ConstatScan constat_de_motif(std::uint64_t debut, std::uint64_t fin, regex_fr::NatureMotif nature) {
  ConstatScan c;
  c.codes = {std::string(scan::PSEUDO_CODES_MOTIF[static_cast<std::size_t>(nature)])};
  c.debut = debut;
  c.fin = fin;
  c.type_constat = scan::type_motif(nature);
  return c;
}

// Les identifiants directs qu'une fin de ligne coupe en deux (un IBAN ou un
// numéro repliés dans un PDF, un texte coupé à 72 colonnes) : la
// substitution, qui lit chaque ligne à part, ne les a pas vus. Hors hôtes
// (tranchés avant les copies), hors substituts, hors des portées prises —
// un identifiant dont un morceau se lit déjà sur sa ligne a été traité (un
// SIREN remplacé, suivi de son NIC à la ligne).
std::vector<ConstatScan> constats_a_cheval_des_lignes(std::string_view texte, const PorteesPrises& prises) {
  if (texte.find_first_of("\r\n") == std::string_view::npos) return {};
  // Chaque suite de blancs qui passe une ligne devient une espace ; `origine`
  // rend la position de chaque caractère de la version mise à plat.
  const std::u32string caracteres = unicode::decoder_valide(texte);
  std::u32string plat;
  std::vector<std::size_t> origine;
  std::vector<bool> pont;
  plat.reserve(caracteres.size());
  origine.reserve(caracteres.size());
  for (std::size_t i = 0; i < caracteres.size();) {
    if (!unicode::est_espace_blanc(caracteres[i])) {
      plat.push_back(caracteres[i]);
      origine.push_back(i);
      pont.push_back(false);
      ++i;
      continue;
    }
    std::size_t j = i;
    bool passe_la_ligne = false;
    while (j < caracteres.size() && unicode::est_espace_blanc(caracteres[j])) {
      if (caracteres[j] == U'\n' || caracteres[j] == U'\r') passe_la_ligne = true;
      ++j;
    }
    if (passe_la_ligne) {
      plat.push_back(U' ');
      origine.push_back(i);
      pont.push_back(true);
    } else {
      for (std::size_t k = i; k < j; ++k) {
        plat.push_back(caracteres[k]);
        origine.push_back(k);
        pont.push_back(false);
      }
    }
    i = j;
  }
  std::vector<ConstatScan> constats;
  for (const regex_fr::DetectionMotif& m : regex_fr::detecter(unicode::encoder(plat)).first) {
    if (m.nature == regex_fr::NatureMotif::Hote || m.fin <= m.debut) continue;
    if (std::none_of(pont.begin() + static_cast<std::ptrdiff_t>(m.debut),
                     pont.begin() + static_cast<std::ptrdiff_t>(m.fin), [](bool b) { return b; })) {
      continue;
    }
    const std::string surface = unicode::encoder(std::u32string_view(plat).substr(m.debut, m.fin - m.debut));
    if (regex_fr::est_substitut(surface, m.nature)) continue;
    const std::uint64_t debut = origine[m.debut];
    const std::uint64_t fin = origine[m.fin - 1] + 1;
    if (prises.chevauche(debut, fin)) continue;
    constats.push_back(constat_de_motif(debut, fin, m.nature));
  }
  return constats;
}

// Aux constats du balayage s'ajoutent les identifiants coupés par une fin
// de ligne, puis les numéros de téléphone coupés courts : rien ne dit que
// la suite du numéro n'est pas ailleurs, alors le texte ne part pas. Une
// seule détection du texte sert aux deux. Un hôte ou une adresse que la
// source ne porte pas a été écrit par la substitution : pas un résidu.
std::vector<ConstatScan> balayer(const scan::IndexScan& index, std::string_view texte,
                                 const hotes::DecisionsHotes* hotes, std::string_view source) {
  std::vector<ConstatScan> constats = index.scanner_avec_hotes(texte, hotes);
  scan::retirer_motifs_ecrits(constats, texte, source);
  const auto [par_ligne, tronques] = regex_fr::detecter(texte);
  PorteesPrises prises;
  for (const regex_fr::DetectionMotif& m : par_ligne) prises.ajouter(m.debut, m.fin);
  for (const ConstatScan& c : constats) prises.ajouter(c.debut, c.fin);
  prises.figer();
  std::vector<ConstatScan> ajouts = constats_a_cheval_des_lignes(texte, prises);
  for (const ConstatScan& a : ajouts) prises.ajouter(a.debut, a.fin);
  prises.figer();
  for (const regex_fr::CandidatTronque& t : tronques) {
    if (!prises.chevauche(t.debut, t.fin)) {
      ajouts.push_back(constat_de_motif(t.debut, t.fin, regex_fr::NatureMotif::Telephone));
    }
  }
  if (!ajouts.empty()) {
    constats.insert(constats.end(), std::make_move_iterator(ajouts.begin()), std::make_move_iterator(ajouts.end()));
    std::ranges::stable_sort(constats, [](const ConstatScan& a, const ConstatScan& b) {
      return std::pair(a.debut, a.fin) < std::pair(b.debut, b.fin);
    });
  }
  return constats;
}

void fusionner_bilans(BilanVerdictsManuels& premier, const BilanVerdictsManuels& second) {
  if (premier.appliques.size() < second.appliques.size()) premier.appliques.resize(second.appliques.size(), false);
  for (std::size_t i = 0; i < second.appliques.size(); ++i) {
    if (second.appliques[i]) premier.appliques[i] = true;
  }
  premier.bruit += second.bruit;
  premier.bruit_partout += second.bruit_partout;
  premier.fuite_assumee += second.fuite_assumee;
}

}  // namespace

// --- Cahier des résidus -----------------------------------------------------

std::vector<LigneCahier> ResiduBloquant::lignes() const {
  const std::u32string caracteres = unicode::decoder_valide(texte);
  std::vector<LigneCahier> lignes;
  lignes.reserve(constats.size());
  for (const ConstatScan& c : constats) {
    auto [surface, contexte] = scan::lire_occurrence(caracteres, c);
    LigneCahier l;
    l.variante = c.variante;
    l.code = joindre(c.codes, "+");
    l.empreinte_contexte = verdicts_manuels::empreinte_contexte(contexte);
    l.surface = std::move(surface);
    l.contexte = std::move(contexte);
    if (scan::est_motif(c.type_constat)) l.raison_non_arbitrable = kRaisonNonArbitrable;
    if (c.variante) l.origine = std::string(scan::libelle_origine(c.variante));
    l.type_constat = c.type_constat;
    lignes.push_back(std::move(l));
  }
  return lignes;
}

// --- Identités confirmées -------------------------------------------------

std::expected<TexteForce, EchecEnvoi> forcer_identites_confirmees(std::string texte,
                                                                  std::vector<ConstatScan> confirmees,
                                                                  const TableCorrespondance& table,
                                                                  BilanVerdictsManuels& bilan) {
  if (confirmees.empty()) return TexteForce{std::move(texte), {}};
  std::u32string caracteres = unicode::decoder_valide(texte);
  std::vector<SubstitutionForcee> candidats;
  candidats.reserve(confirmees.size());
  for (const ConstatScan& c : confirmees) {
    // Un verdict non validé peut régler un constat sans code : refusé, pas fatal.
    if (c.codes.empty()) {
      return std::unexpected(
          EchecEnvoi(Erreur::donnee_invalide("verdict « identite » sur un constat sans code d'entité")));
    }
    const std::string& code = c.codes.front();
    const auto entree = std::ranges::find(table.entrees, code, &modele::EntreeCorrespondance::code);
    if (entree == table.entrees.end()) {
      return std::unexpected(
          EchecEnvoi(Erreur::donnee_invalide("verdict « identite » sur un code absent de la table : " + code)));
    }
    // Le nom seul : ni la ponctuation, ni la ligne suivante, ni une marque
    // de citation qu'un constat aurait prises avec lui ne deviennent le réel
    // d'une paire.
    const auto [debut, fin] = gazetteer::bornes_du_nom(
        caracteres, static_cast<std::size_t>(std::min<std::uint64_t>(c.debut, caracteres.size())),
        static_cast<std::size_t>(std::min<std::uint64_t>(c.fin, caracteres.size())));
    if (debut == fin) continue;
    std::string surface = unicode::encoder(tranche(caracteres, debut, fin));
    std::optional<std::string> substitut;
    if (c.codes.size() >= 2) {
      substitut =
          correspondance::substitut_patronyme_partage(table, c.codes, gazetteer::normaliser_agressif(surface));
      if (substitut) substitut = remplacement::dans_la_casse_de(std::move(*substitut), surface);
    }
    if (!substitut) {
      auto force = remplacement::substitut_force(*entree, surface);
      if (!force) return std::unexpected(EchecEnvoi(std::move(force.error())));
      substitut = std::move(*force);
    }
    candidats.push_back({std::move(*substitut), std::move(surface), code, debut, fin});
  }
  std::ranges::stable_sort(candidats, [](const SubstitutionForcee& a, const SubstitutionForcee& b) {
    const std::uint64_t la = a.fin - a.debut;
    const std::uint64_t lb = b.fin - b.debut;
    if (la != lb) return la > lb;
    return a.debut > b.debut;
  });
  std::vector<SubstitutionForcee> gardees;
  for (SubstitutionForcee& s : candidats) {
    const bool chevauche = std::ranges::any_of(
        gardees, [&](const SubstitutionForcee& g) { return se_chevauchent(s.debut, s.fin, g.debut, g.fin); });
    if (!chevauche) gardees.push_back(std::move(s));
  }
  std::ranges::stable_sort(gardees, [](const SubstitutionForcee& a, const SubstitutionForcee& b) {
    return a.debut > b.debut;
  });
  for (const SubstitutionForcee& s : gardees) {
    caracteres.replace(s.debut, s.fin - s.debut, unicode::decoder_valide(s.substitut));
  }
  bilan.substitutions_forcees = gardees.size();
  return TexteForce{unicode::encoder(caracteres), std::move(gardees)};
}

void reporter_forces_sur_la_carte(TexteZozudanymise& zozudanymise, std::string_view source,
                                  std::span<const TrancheSortante> tranches,
                                  std::span<const SubstitutionForcee> forcees) {
  if (forcees.empty()) return;
  std::vector<Remplacement> carte = zozudanymise.remplacements;
  std::ranges::stable_sort(carte, {}, &Remplacement::debut_source);
  const std::u32string caracteres_source = unicode::decoder_valide(source);

  struct Recueilli {
    std::uint64_t debut_z;
    std::uint64_t fin_z;
    std::uint64_t debut_s;
    std::uint64_t fin_s;
    const SubstitutionForcee* substitution;
  };
  std::vector<Recueilli> recueillis;
  for (const SubstitutionForcee& f : forcees) {
    const auto t = std::ranges::find_if(tranches, [&](const TrancheSortante& t) {
      return t.debut_sortie <= f.debut && f.fin <= t.fin_sortie;
    });
    if (t == tranches.end()) continue;
    const std::uint64_t debut_z = f.debut - t->debut_sortie + t->debut_zozuda;
    const std::uint64_t fin_z = f.fin - t->debut_sortie + t->debut_zozuda;
    const std::uint64_t debut_s = debut_vers_source(carte, debut_z);
    const std::uint64_t fin_s = fin_vers_source(carte, fin_z);
    std::u32string lu;
    if (fin_s > debut_s && debut_s < caracteres_source.size()) {
      lu = caracteres_source.substr(debut_s, fin_s - debut_s);
    }
    if (unicode::encoder(lu) != f.surface) continue;
    const bool chevauche = std::ranges::any_of(
        recueillis, [&](const Recueilli& r) { return se_chevauchent(debut_z, fin_z, r.debut_z, r.fin_z); });
    if (chevauche) continue;
    recueillis.push_back({debut_z, fin_z, debut_s, fin_s, &f});
  }
  if (recueillis.empty()) return;
  std::ranges::stable_sort(recueillis, [](const Recueilli& a, const Recueilli& b) { return a.debut_z > b.debut_z; });

  std::uint64_t ordre = 1;
  if (!zozudanymise.remplacements.empty()) {
    ordre = std::ranges::max(zozudanymise.remplacements, {}, &Remplacement::ordre).ordre + 1;
  }
  std::u32string texte = unicode::decoder_valide(zozudanymise.texte);
  for (const Recueilli& r : recueillis) {
    const std::u32string substitut = unicode::decoder_valide(r.substitution->substitut);
    const std::uint64_t fin_z = std::min<std::uint64_t>(r.fin_z, texte.size());
    const std::uint64_t debut_z = std::min(r.debut_z, fin_z);
    texte.replace(debut_z, fin_z - debut_z, substitut);
    const std::int64_t ecart = static_cast<std::int64_t>(substitut.size()) - static_cast<std::int64_t>(r.fin_z - r.debut_z);
    for (Remplacement& rem : zozudanymise.remplacements) {
      if (rem.debut_zozuda >= r.fin_z) {
        rem.debut_zozuda = static_cast<std::uint64_t>(static_cast<std::int64_t>(rem.debut_zozuda) + ecart);
        rem.fin_zozuda = static_cast<std::uint64_t>(static_cast<std::int64_t>(rem.fin_zozuda) + ecart);
      }
    }
    Remplacement nouveau;
    nouveau.ordre = ordre++;
    nouveau.debut_source = r.debut_s;
    nouveau.fin_source = r.fin_s;
    nouveau.debut_zozuda = r.debut_z;
    nouveau.fin_zozuda = r.debut_z + substitut.size();
    nouveau.code = r.substitution->code;
    nouveau.substitut = r.substitution->substitut;
    nouveau.origine = modele::OrigineRemplacement::exacte();
    zozudanymise.remplacements.push_back(std::move(nouveau));
  }
  zozudanymise.texte = unicode::encoder(texte);
  zozudanymise.empreinte = ingestion::empreinte_sha256(zozudanymise.texte);
}

// --- Préparation ------------------------------------------------------------

ResultatEnvoi preparer_envoi_arbitre(DepotHote& depot, const facade::TableValidee& table,
                                     std::string_view document_id, std::string_view fournisseur,
                                     std::span<const DerogationSegment> derogations,
                                     const gazetteer::SeuilsGazetteer& seuils, const ContexteEnvoi& contexte,
                                     Progression& progression, const ReglagesTraitement& reglages) {
  return preparer_envoi_arbitre(depot, table, document_id, fournisseur, derogations, seuils, contexte, progression,
                                horodatage::horloge_systeme(), reglages);
}

namespace {

using Refus = std::unexpected<EchecEnvoi>;

const std::array<std::string, kEtapes>& noms_etapes() {
  static const std::array<std::string, kEtapes> kNoms = {"préparer", "substituer", "scanner", "consigner"};
  return kNoms;
}

// Ce qu'un fil libère reste dans son arène, et l'allocateur de la glibc n'en
// rend au système que le haut : sans cela, la mémoire de travail des fils
// resterait au processus après le traitement, et ce qu'il alloue ensuite sur
// un seul fil s'y ajouterait.
void rendre_memoire_liberee() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

// Le texte et les segments d'un document, lus au dépôt.
struct DocumentLu {
  std::string source;
  std::vector<SegmentSource> segments;
};

// Un document entre ses étapes : ce que la substitution a fait, puis ce que
// le balayage et les verdicts ont laissé.
struct EnCours {
  DocumentLu lu;
  std::vector<DerogationSegment> derogations;
  TexteZozudanymise zozudanymise;
  std::string sortie;
  std::vector<TrancheSortante> tranches;
  std::vector<LigneRevue> lignes;
  std::uint64_t inclus = 0;
  std::uint64_t exclus = 0;
  std::vector<std::string> themes_exclus;
  std::uint64_t mots_exclus = 0;
  std::uint64_t ambigus_envoyes = 0;
  std::uint64_t non_resolus_envoyes = 0;
  BilanVerdictsManuels bilan_verdicts;
  BilanArbitrageConstats bilan_arbitrage;
};

// Les raisons qui ont laissé les segments exclus hors du texte sortant,
// chacune une fois, dans l'ordre des lexiques : leurs thèmes, le passage
// « en off », ou kJugeSensible pour un segment que nulle règle ne marque
// (classé à la relecture).
std::vector<std::string> themes_des_exclus(std::string_view source, const std::vector<SegmentSource>& segments,
                                           const std::vector<std::size_t>& exclus) {
  if (exclus.empty()) return {};
  std::vector<sensibilite::Bornes> bornes;
  bornes.reserve(segments.size());
  for (const SegmentSource& s : segments) bornes.push_back({s.debut, s.fin});
  const auto libelles = sensibilite::libelles_des_segments(source, bornes);
  std::set<std::string_view> vus;
  for (std::size_t rang : exclus) {
    if (libelles[rang].empty()) vus.insert(kJugeSensible);
    vus.insert(libelles[rang].begin(), libelles[rang].end());
  }
  std::vector<std::string> themes;
  for (const auto& theme : sensibilite::lexiques().themes) {
    if (vus.contains(theme.libelle)) themes.push_back(theme.libelle);
  }
  for (std::string_view autre : {sensibilite::kLibelleHorsCadre, kJugeSensible}) {
    if (vus.contains(autre)) themes.emplace_back(autre);
  }
  return themes;
}

// Les mots des segments exclus, dans le texte source : ce que la copie
// laisse de côté, pour le dire. Un mot : une suite sans blanc qui porte une
// lettre ou un chiffre.
std::uint64_t mots_des_exclus(std::string_view source, const std::vector<SegmentSource>& segments,
                              const std::vector<std::size_t>& exclus) {
  if (exclus.empty()) return 0;
  const remplacement::PositionsOctets positions(source);
  std::uint64_t mots = 0;
  for (std::size_t rang : exclus) {
    const std::string_view texte = positions.tranche(segments[rang].debut, segments[rang].fin);
    bool dans_mot = false;
    bool compte = false;
    std::size_t pos = 0;
    while (pos < texte.size()) {
      const char32_t c = unicode::lire_scalaire(texte, pos);
      if (unicode::est_espace_blanc(c)) {
        dans_mot = false;
        continue;
      }
      if (!dans_mot) compte = false;
      dans_mot = true;
      if (!compte && unicode::est_alphanumerique(c)) {
        ++mots;
        compte = true;
      }
    }
  }
  return mots;
}

std::vector<remplacement::Frontiere> frontieres_de(const std::vector<SegmentSource>& segments) {
  std::vector<remplacement::Frontiere> frontieres;
  frontieres.reserve(segments.size());
  for (const SegmentSource& s : segments) frontieres.push_back({s.debut, s.fin});
  return frontieres;
}

// La recherche d'un document faite d'avance, sans juge des mentions : une
// tâche pour les identifiants directs du texte entier, la plus longue, puis
// une par zone (segment non vide). Chaque tâche écrit sa place : le résultat
// ne dépend ni du nombre de fils ni de leur ordre. Le texte lu doit survivre
// à la recherche.
struct RechercheDAvance {
  std::vector<remplacement::Frontiere> zones;
  remplacement::PositionsOctets positions;
  remplacement::RechercheDocument recherche;

  explicit RechercheDAvance(const DocumentLu& lu) : RechercheDAvance(lu.source, frontieres_de(lu.segments)) {}

  RechercheDAvance(std::string_view texte, const std::vector<remplacement::Frontiere>& frontieres)
      : zones(remplacement::zones_a_chercher(frontieres)), positions(texte) {
    recherche.zones.resize(zones.size());
  }

  std::size_t taches() const { return zones.size() + 1; }

  void chercher(std::size_t tache, std::string_view source, const gazetteer::Gazetteer& noms,
                gazetteer::MemoireMentions* memoire) {
    if (tache == 0) {
      recherche.entier = regex_fr::detecter(source).first;
      return;
    }
    const remplacement::Frontiere& z = zones[tache - 1];
    recherche.zones[tache - 1] = remplacement::chercher_zone(positions.tranche(z.debut, z.fin), z.debut, noms, memoire);
  }
};

// Les mémoires de recherche de plusieurs fils, défaites chacune sur un fil :
// ce sont des centaines de milliers de petits blocs.
void defaire_memoires(std::vector<gazetteer::MemoireMentions>& memoires) {
  if (memoires.size() <= 1) return;
  parallele::pour_chaque(memoires.size(), memoires.size(),
                         [&](std::size_t f, std::size_t) { memoires[f] = gazetteer::MemoireMentions(); });
}

// Refus qui ne dépendent pas du document.
Resultat<void> refus_prealables(std::string_view fournisseur, const ContexteEnvoi& contexte) {
  if (contexte.juge_mentions) {
    if (auto r = arbitre::refuser_destination_non_declaree("mentions", *contexte.juge_mentions); !r) return r;
  }
  if (contexte.juge_constats) {
    if (auto r = arbitre::refuser_destination_non_declaree("constats", *contexte.juge_constats); !r) return r;
  }
  if (unicode::rogner(fournisseur).empty()) {
    return echec(Erreur::envoi_bloque("fournisseur destinataire non renseigné (journal A7)"));
  }
  return {};
}

Resultat<DocumentLu> lire_document(const DepotHote& depot, std::string_view document_id) {
  auto source = depot.texte_du_document(document_id);
  if (!source) return echec(std::move(source.error()));
  auto lus = depot.segments_du_document(document_id);
  if (!lus) return echec(std::move(lus.error()));
  return DocumentLu{std::move(*source), std::move(*lus)};
}

// Substitution ; sur le fil de l'appelant (l'état du dossier avance d'un
// document à l'autre).
std::expected<EnCours, EchecEnvoi> substituer_document(DocumentLu lu, const TableCorrespondance& table,
                                                       std::span<const DerogationSegment> derogations,
                                                       const remplacement::DerivesDeTable& derives,
                                                       const ContexteEnvoi& contexte,
                                                       const remplacement::RechercheDocument* recherche,
                                                       Progression& progression, std::size_t fils = 1,
                                                       std::size_t octets_par_fil = 1) {
  const scan::IndexScan& index = derives.index;
  EnCours d;
  d.lu = std::move(lu);
  const std::string& source = d.lu.source;
  const std::vector<SegmentSource>& segments = d.lu.segments;
  if (!index.scanner_avec_hotes(table.dossier, nullptr).empty()) {
    return Refus(Erreur::envoi_bloque(
        "l'identifiant du dossier contient une forme réelle de la table ou un motif e-mail/téléphone — le renommer "
        "avant tout envoi"));
  }
  auto du_document = derogations_du_document(derogations, segments, index);
  if (!du_document) return Refus(std::move(du_document.error()));
  d.derogations = std::move(*du_document);

  progression.debut_etape(2, kEtapes, noms_etapes()[1], false);
  // Sans juge des mentions, la recherche de chaque zone ne dépend que de la
  // zone : sans recherche donnée, elle se fait d'avance sur `fils` fils,
  // avec le même index. Chaque fil y tient sa mémoire de recherche (jusqu'à
  // 14 Mio) : un fil par `octets_par_fil` de texte, pas plus, pour que la
  // mémoire suive la taille du texte.
  fils = std::min(fils, 1 + source.size() / std::max<std::size_t>(1, octets_par_fil));
  std::optional<RechercheDAvance> d_avance;
  if (recherche == nullptr && contexte.juge_mentions == nullptr && fils > 1) {
    d_avance.emplace(d.lu);
    std::vector<gazetteer::MemoireMentions> memoires(std::min(fils, d_avance->taches()));
    parallele::pour_chaque(d_avance->taches(), memoires.size(), [&](std::size_t t, std::size_t fil) {
      d_avance->chercher(t, source, derives.noms, &memoires[fil]);
    });
    defaire_memoires(memoires);
    recherche = &d_avance->recherche;
  }
  const std::vector<remplacement::Frontiere> frontieres = frontieres_de(segments);
  remplacement::EtatSubstitutionDossier seul;
  if (contexte.etat_dossier == nullptr) seul = remplacement::EtatSubstitutionDossier::nouveau(table);
  auto substitue = remplacement::pseudonymiser_avec_derives(
      source, frontieres, table, derives, contexte.juge_mentions, contexte.hotes,
      contexte.etat_dossier != nullptr ? *contexte.etat_dossier : seul, recherche);
  if (!substitue) return Refus(std::move(substitue.error()));
  d.zozudanymise = std::move(*substitue);
  const TexteZozudanymise& zozudanymise = d.zozudanymise;
  if (!zozudanymise.motifs_a_cheval.empty()) {
    return Refus(Erreur::envoi_bloque(std::to_string(zozudanymise.motifs_a_cheval.size()) +
                                      " motif(s) e-mail/téléphone à cheval sur une frontière de segments — corriger "
                                      "la segmentation ou la source avant tout envoi"));
  }
  return d;
}

// Le texte sortant d'un document substitué : ses segments envoyables mis
// bout à bout et ses lignes de revue. Ne dépend que du document : tout fil.
std::expected<void, EchecEnvoi> assembler_sortie(EnCours& d) {
  const std::string& source = d.lu.source;
  const std::vector<SegmentSource>& segments = d.lu.segments;
  const TexteZozudanymise& zozudanymise = d.zozudanymise;
  const remplacement::CarteOffsets carte = remplacement::CarteOffsets::nouvelle(zozudanymise.remplacements);
  const std::vector<Remplacement>& tries = carte.remplacements();

  // Le texte source n'est découpé en caractères que pour les lignes de revue.
  const bool avec_ambigus = std::ranges::any_of(tries, &Remplacement::ambigu);
  const std::u32string caracteres_source = avec_ambigus ? unicode::decoder_valide(source) : std::u32string();
  const auto ligne_revue = [&](const Remplacement& r, bool hors_envoi) {
    const std::uint64_t n = caracteres_source.size();
    const std::uint64_t fin = std::min(r.fin_source, n);
    const std::uint64_t debut = std::min(r.debut_source, fin);
    return LigneRevue{r.code, unicode::encoder(tranche(caracteres_source, debut, fin)),
                      pseudonymisation::contexte::phrase_autour(caracteres_source, debut, fin), r.ordre, hors_envoi};
  };

  // Jalons clairsemés plutôt qu'un octet par caractère : un texte de 128 Mio
  // en demanderait un gigaoctet.
  const remplacement::PositionsOctets positions(zozudanymise.texte);
  std::set<std::string_view> derogees;
  for (const DerogationSegment& g : d.derogations) derogees.insert(g.segment_id);

  std::string& sortie = d.sortie;
  // Grandi par ajouts, le texte garderait jusqu'au double de sa taille, et
  // les textes sortants d'un dossier restent tous en mémoire : réservé
  // d'avance à sa borne (les morceaux sont disjoints, deux octets entre
  // deux), puis ajusté si des segments exclus l'ont laissé bien plus court.
  sortie.reserve(zozudanymise.texte.size() + 2 * segments.size());
  std::uint64_t caracteres_sortie = 0;
  std::unordered_set<std::uint64_t> ordres_vus;
  std::vector<std::size_t> exclus;
  for (std::size_t rang = 0; rang < segments.size(); ++rang) {
    const SegmentSource& s = segments[rang];
    if (s.sensibilite == modele::Sensibilite::haute && !derogees.contains(s.id)) {
      ++d.exclus;
      exclus.push_back(rang);
      continue;
    }
    ++d.inclus;
    auto r = std::ranges::lower_bound(tries, s.debut, {}, &Remplacement::debut_source);
    for (; r != tries.end() && r->debut_source <= s.fin; ++r) {
      if (r->fin_source > s.fin) continue;
      if (r->ambigu) {
        d.lignes.push_back(ligne_revue(*r, false));
        ordres_vus.insert(r->ordre);
        ++d.ambigus_envoyes;
      }
      if (r->non_resolu) ++d.non_resolus_envoyes;
    }
    auto [debut_z, fin_z] = carte.vers_zozuda(s.debut, s.fin);
    const std::string_view morceau = positions.tranche(debut_z, fin_z);
    // Un segment vide n'ajoute rien, pas même la ligne blanche.
    if (!sortie.empty() && !morceau.empty()) {
      sortie += "\n\n";
      caracteres_sortie += 2;
    }
    TrancheSortante t;
    t.debut_sortie = caracteres_sortie;
    t.debut_zozuda = debut_z;
    t.fin_zozuda = fin_z;
    sortie += morceau;
    caracteres_sortie += unicode::nombre_scalaires(morceau);
    t.fin_sortie = caracteres_sortie;
    d.tranches.push_back(t);
  }
  if (d.inclus == 0) {
    Erreur rien = Erreur::envoi_bloque("aucun segment envoyable (tous exclus par la sensibilité D4)");
    rien.cause = Erreur::Cause::RienAEnvoyer;
    return Refus(std::move(rien));
  }
  d.themes_exclus = themes_des_exclus(d.lu.source, segments, exclus);
  d.mots_exclus = mots_des_exclus(d.lu.source, segments, exclus);
  if (sortie.capacity() - sortie.size() > sortie.size() / 8) sortie.shrink_to_fit();
  for (const Remplacement& r : zozudanymise.remplacements) {
    if (r.ambigu && !ordres_vus.contains(r.ordre)) d.lignes.push_back(ligne_revue(r, true));
  }
  std::ranges::stable_sort(d.lignes, {}, &LigneRevue::ordre);
  return {};
}

// Balayage du texte sortant, juge, verdicts de l'opérateur, identités
// confirmées et verdict final. Sans juge des constats, rien n'y touche que
// le document : tout fil.
std::expected<void, EchecEnvoi> balayer_document(EnCours& d, const TableCorrespondance& table,
                                                 const remplacement::DerivesDeTable& derives,
                                                 const ContexteEnvoi& contexte) {
  const scan::IndexScan& index = derives.index;
  std::string& sortie = d.sortie;
  auto [arbitres, bilan_arbitrage] =
      scan::arbitrer_constats(sortie, balayer(index, sortie, contexte.hotes, d.lu.source), contexte.juge_constats);
  verdicts_manuels::VerdictsAppliques appliques =
      verdicts_manuels::appliquer_verdicts_et_confirmees(sortie, std::move(arbitres), contexte.verdicts);
  std::vector<ConstatScan> restants = std::move(appliques.restants);
  BilanVerdictsManuels bilan_verdicts = std::move(appliques.bilan);

  if (!appliques.confirmees.empty()) {
    auto force = forcer_identites_confirmees(std::move(sortie), std::move(appliques.confirmees), table, bilan_verdicts);
    if (!force) return Refus(std::move(force.error()));
    sortie = std::move(force->texte);
    reporter_forces_sur_la_carte(d.zozudanymise, d.lu.source, d.tranches, force->forcees);
    auto [arbitres2, bilan2] =
        scan::arbitrer_constats(sortie, balayer(index, sortie, contexte.hotes, d.lu.source), contexte.juge_constats);
    auto [restants2, bilan_verdicts2] = verdicts_manuels::appliquer_verdicts(sortie, std::move(arbitres2), contexte.verdicts);
    restants = std::move(restants2);
    bilan_arbitrage = bilan2;
    fusionner_bilans(bilan_verdicts, bilan_verdicts2);
  }

  if (auto verdict = scan::verdict_envoi_arbitre(table, derives.empreinte, restants, bilan_arbitrage); !verdict) {
    std::optional<ResiduBloquant> residu;
    if (!restants.empty()) residu = ResiduBloquant{std::move(restants), std::move(sortie)};
    return Refus(EchecEnvoi(std::move(verdict.error()), std::move(bilan_verdicts), std::move(residu)));
  }
  d.bilan_verdicts = std::move(bilan_verdicts);
  d.bilan_arbitrage = bilan_arbitrage;
  return {};
}

// Consignation au dépôt, sur le fil de l'appelant.
ResultatEnvoi consigner_document(DepotHote& depot, EnCours d, const TableCorrespondance& table,
                                 std::string_view document_id, std::string_view fournisseur,
                                 Progression& progression, const horodatage::Horloge& horloge) {
  progression.debut_etape(4, kEtapes, noms_etapes()[3], false);
  if (auto enregistre = depot.enregistrer_pseudonymisation(document_id, d.zozudanymise); !enregistre) {
    return Refus(std::move(enregistre.error()));
  }
  const horodatage::Instant instant = horloge();
  BordereauEnvoi bordereau;
  modele::EntreeEnvoi& entree = bordereau.entree;
  entree.id = uuid::uuid_v7(instant);
  entree.document_id = std::string(document_id);
  entree.dossier = table.dossier;
  entree.fournisseur = std::string(fournisseur);
  entree.empreinte_texte = ingestion::empreinte_sha256(d.sortie);
  entree.date_preparation = horodatage::rfc3339_utc(instant);
  entree.statut = modele::StatutEnvoi::Prepare;
  entree.nb_segments_inclus = d.inclus;
  entree.nb_segments_exclus = d.exclus;
  entree.derogations = std::move(d.derogations);
  if (auto consigne = depot.consigner_envoi(entree); !consigne) return Refus(std::move(consigne.error()));

  bordereau.texte = std::move(d.sortie);
  bordereau.empreinte_zozuda = d.zozudanymise.empreinte;
  bordereau.lignes_revue = std::move(d.lignes);
  bordereau.bilan_verdicts = std::move(d.bilan_verdicts);
  bordereau.bilan_arbitrage = d.bilan_arbitrage;
  bordereau.nb_ambigus_envoyes = d.ambigus_envoyes;
  bordereau.nb_non_resolus_envoyes = d.non_resolus_envoyes;
  bordereau.themes_exclus = std::move(d.themes_exclus);
  bordereau.mots_exclus = d.mots_exclus;
  return bordereau;
}


// L'assemblage et le balayage d'un document substitué, sur tout fil : le
// refus de l'un ou de l'autre.
struct Balayage {
  std::optional<EchecEnvoi> assemblage;
  std::optional<EchecEnvoi> balayage;
};

Balayage assembler_et_balayer(EnCours& d, const TableCorrespondance& table,
                              const remplacement::DerivesDeTable& derives, const ContexteEnvoi& contexte) {
  Balayage fait;
  if (auto a = assembler_sortie(d); !a) {
    fait.assemblage = std::move(a.error());
  } else if (auto b = balayer_document(d, table, derives, contexte); !b) {
    fait.balayage = std::move(b.error());
  }
  return fait;
}

// La suite d'un document balayé, sur le fil de l'appelant : refusé à
// l'assemblage, il l'est avant l'étape du balayage, comme dans la
// préparation d'un seul ; sinon l'étape, puis le refus ou la consignation.
ResultatEnvoi conclure_document(DepotHote& depot, Balayage balayage, EnCours d, const TableCorrespondance& table,
                                std::string_view document_id, std::string_view fournisseur,
                                Progression& progression, const horodatage::Horloge& horloge) {
  if (balayage.assemblage) return Refus(std::move(*balayage.assemblage));
  progression.debut_etape(3, kEtapes, noms_etapes()[2], false);
  if (balayage.balayage) return Refus(std::move(*balayage.balayage));
  return consigner_document(depot, std::move(d), table, document_id, fournisseur, progression, horloge);
}

}  // namespace

ResultatEnvoi preparer_envoi_arbitre(DepotHote& depot, const facade::TableValidee& validee,
                                     std::string_view document_id, std::string_view fournisseur,
                                     std::span<const DerogationSegment> derogations,
                                     const gazetteer::SeuilsGazetteer& seuils, const ContexteEnvoi& contexte,
                                     Progression& progression, const horodatage::Horloge& horloge,
                                     const ReglagesTraitement& reglages) {
  const TableCorrespondance& table = validee.table();
  progression.etapes_prevues(noms_etapes());
  progression.debut_etape(1, kEtapes, noms_etapes()[0], false);
  if (auto r = refus_prealables(fournisseur, contexte); !r) return Refus(std::move(r.error()));
  auto lu = lire_document(depot, document_id);
  if (!lu) return Refus(std::move(lu.error()));
  // Les dérivés et la recherche qu'un lot a faits d'avance, s'ils valent
  // pour cette table et ce texte ; sinon faits ici.
  const bool gardees = contexte.recherches != nullptr && contexte.recherches->vaut_pour(table, seuils);
  std::optional<remplacement::DerivesDeTable> faits;
  if (!gardees) faits.emplace(remplacement::DerivesDeTable::depuis(table, seuils, {}));
  const remplacement::DerivesDeTable& derives = gardees ? contexte.recherches->derives() : *faits;
  std::optional<remplacement::RechercheDocument> prise;
  if (gardees && contexte.juge_mentions == nullptr) {
    prise = contexte.recherches->prendre(lu->source, frontieres_de(lu->segments));
  }
  auto d = substituer_document(std::move(*lu), table, derogations, derives, contexte, prise ? &*prise : nullptr,
                               progression,
                               parallele::fils_effectifs(reglages.fils), reglages.octets_par_fil);
  if (!d) return Refus(std::move(d.error()));
  if (auto a = assembler_sortie(*d); !a) return Refus(std::move(a.error()));
  progression.debut_etape(3, kEtapes, noms_etapes()[2], false);
  if (auto b = balayer_document(*d, table, derives, contexte); !b) return Refus(std::move(b.error()));
  return consigner_document(depot, std::move(*d), table, document_id, fournisseur, progression, horloge);
}

std::vector<ResultatEnvoi> preparer_envois_arbitres(DepotHote& depot, const facade::TableValidee& validee,
                                                    std::span<const std::string> documents,
                                                    std::string_view fournisseur,
                                                    std::span<const DerogationSegment> derogations,
                                                    const gazetteer::SeuilsGazetteer& seuils,
                                                    const ContexteEnvoi& contexte, Progression& progression,
                                                    const ReglagesTraitement& reglages,
                                                    const horodatage::Horloge& horloge) {
  const TableCorrespondance& table = validee.table();
  std::vector<ResultatEnvoi> resultats;
  resultats.reserve(documents.size());
  if (documents.empty()) return resultats;
  if (auto r = refus_prealables(fournisseur, contexte); !r) {
    for (std::size_t i = 0; i < documents.size(); ++i) resultats.emplace_back(Refus(r.error()));
    return resultats;
  }
  const std::size_t fils = parallele::fils_effectifs(reglages.fils);
  // Tout ce qui ne dépend que de la table, une fois pour le traitement.
  const remplacement::DerivesDeTable derives = remplacement::DerivesDeTable::depuis(table, seuils, {});
  // Sans juge, la recherche des noms de chaque zone ne dépend que de la zone :
  // elle se fait d'avance, sur tous les fils. Un juge est appelé depuis le
  // fil appelant : avec lui, la recherche reste à la substitution.
  const bool chercher_d_avance = contexte.juge_mentions == nullptr;
  const bool balayer_en_parallele = contexte.juge_constats == nullptr;
  std::vector<gazetteer::MemoireMentions> memoires(fils);

  // Par vagues d'environ kVague octets de texte : la mémoire reste bornée
  // quelle que soit la taille du dossier.
  constexpr std::size_t kVague = std::size_t{4} << 20;
  std::size_t premier = 0;
  while (premier < documents.size()) {
    // 1. Lecture au dépôt, sur ce fil ; un document illisible sera refusé
    //    à son tour, comme dans la préparation d'un seul.
    std::vector<std::optional<DocumentLu>> lus;
    std::size_t octets = 0;
    std::size_t dernier = premier;
    while (dernier < documents.size() && (dernier == premier || octets < kVague)) {
      auto lu = lire_document(depot, documents[dernier]);
      if (lu) {
        octets += lu->source.size();
        lus.emplace_back(std::move(*lu));
      } else {
        lus.emplace_back(std::nullopt);
      }
      ++dernier;
    }
    const std::size_t n = dernier - premier;

    // 2. Recherche d'avance : les tâches de chaque document à la suite.
    struct Tache {
      std::size_t document;
      std::size_t rang;  // dans les tâches du document
    };
    std::vector<std::optional<RechercheDAvance>> recherches(n);
    std::vector<Tache> taches;
    std::vector<std::size_t> document_de;
    if (chercher_d_avance) {
      for (std::size_t k = 0; k < n; ++k) {
        if (!lus[k]) continue;
        recherches[k].emplace(*lus[k]);
        for (std::size_t t = 0; t < recherches[k]->taches(); ++t) taches.push_back({k, t});
      }
      for (const Tache& t : taches) document_de.push_back(t.document);
    }
    const auto chercher = [&](std::size_t t, std::size_t fil) {
      const Tache& tache = taches[t];
      recherches[tache.document]->chercher(tache.rang, lus[tache.document]->source, derives.noms, &memoires[fil]);
    };

    // 3. Substitution, document après document, sur ce fil : chaque
    //    substitut est tiré comme dans un traitement sériel.
    std::vector<std::optional<ResultatEnvoi>> issues(n);
    std::vector<std::optional<EnCours>> en_cours(n);
    const auto substituer_un = [&](std::size_t k) {
      progression.etapes_prevues(noms_etapes());
      progression.debut_etape(1, kEtapes, noms_etapes()[0], false);
      if (!lus[k]) {
        auto relu = lire_document(depot, documents[premier + k]);
        if (!relu) {
          issues[k] = Refus(std::move(relu.error()));
          return;
        }
        lus[k] = std::move(*relu);
      }
      auto d = substituer_document(std::move(*lus[k]), table, derogations, derives, contexte,
                                   recherches[k] ? &recherches[k]->recherche : nullptr, progression);
      recherches[k].reset();
      lus[k].reset();
      if (!d) {
        issues[k] = Refus(std::move(d.error()));
        return;
      }
      en_cours[k] = std::move(*d);
    };

    // 4. Textes sortants assemblés et balayés, sur tous les fils sans juge
    //    des constats.
    std::vector<Balayage> balayages(n);
    const auto balayer_un = [&](std::size_t k, std::size_t) {
      if (!en_cours[k]) return;
      balayages[k] = assembler_et_balayer(*en_cours[k], table, derives, contexte);
      // La source n'est plus lue jusqu'à la consignation, en fin de vague.
      en_cours[k]->lu = DocumentLu{};
    };

    if (chercher_d_avance && balayer_en_parallele) {
      // En chaîne : un document est substitué dès que sa recherche est
      // faite, et balayé dès qu'il est substitué, pendant que les fils
      // cherchent dans les suivants.
      parallele::en_chaine(n, document_de, fils, chercher, substituer_un, balayer_un);
    } else {
      parallele::pour_chaque(taches.size(), fils, chercher);
      for (std::size_t k = 0; k < n; ++k) substituer_un(k);
      parallele::pour_chaque(n, balayer_en_parallele ? fils : 1, balayer_un);
    }

    // 5. Consignation au dépôt, dans l'ordre des documents.
    for (std::size_t k = 0; k < n; ++k) {
      if (!issues[k]) {
        issues[k] = conclure_document(depot, std::move(balayages[k]), std::move(*en_cours[k]), table,
                                      documents[premier + k], fournisseur, progression, horloge);
        en_cours[k].reset();
      }
      resultats.push_back(std::move(*issues[k]));
    }
    premier = dernier;
    // Une mémoire pleine pèse environ 14 Mio : gardées d'une vague à l'autre,
    // celles de huit fils pèseraient ensemble plus que le texte d'une vague.
    // Un seul fil garde la sienne, que chaque document enrichit. Chacune est
    // défaite sur un fil à elle : ce sont des centaines de milliers de
    // petits blocs. Leur place resservira à la vague suivante.
    defaire_memoires(memoires);
  }
  // Rendre la mémoire au système à chaque vague coûtait plus que la vague
  // n'en gardait : chaque page rendue est un vidage des TLB de tous les
  // cœurs, puis une faute quand la vague suivante la reprend.
  rendre_memoire_liberee();
  return resultats;
}

std::vector<ResultatEnvoi> preparer_envois_arbitres(DepotHote& depot, const facade::TableValidee& table,
                                                    std::span<const std::string> documents,
                                                    std::string_view fournisseur,
                                                    std::span<const DerogationSegment> derogations,
                                                    const gazetteer::SeuilsGazetteer& seuils,
                                                    const ContexteEnvoi& contexte, Progression& progression,
                                                    const ReglagesTraitement& reglages) {
  return preparer_envois_arbitres(depot, table, documents, fournisseur, derogations, seuils, contexte, progression,
                                  reglages, horodatage::horloge_systeme());
}

RecherchesGardees::RecherchesGardees(const TableCorrespondance& table, const gazetteer::SeuilsGazetteer& seuils)
    : table_(table), derives_(remplacement::DerivesDeTable::depuis(table, seuils, {})) {
  empreinte_table_ = derives_.empreinte;
}

bool RecherchesGardees::vaut_pour(const TableCorrespondance& table, const gazetteer::SeuilsGazetteer& seuils) const {
  if (seuils != derives_.seuils || !derives_.brides.empty()) return false;
  return table == table_ || table.empreinte_pour_validation() == empreinte_table_;
}

void RecherchesGardees::chercher(std::span<const Document> documents, std::size_t fils) {
  fils = parallele::fils_effectifs(fils);
  struct Tache {
    std::size_t document;
    std::size_t rang;
  };
  std::vector<std::string> cles(documents.size());
  std::vector<std::optional<RechercheDAvance>> recherches(documents.size());
  std::vector<Tache> taches;
  std::set<std::string_view> vues;
  for (std::size_t k = 0; k < documents.size(); ++k) cles[k] = ingestion::empreinte_sha256(documents[k].texte);
  {
    const std::lock_guard<std::mutex> verrou(*verrou_);
    for (std::size_t k = 0; k < documents.size(); ++k) {
      // Un texte déjà cherché, ou deux fois dans la liste, ne l'est qu'une fois.
      if (gardees_.contains(cles[k]) || !vues.insert(cles[k]).second) continue;
      recherches[k].emplace(documents[k].texte, documents[k].frontieres);
      for (std::size_t t = 0; t < recherches[k]->taches(); ++t) taches.push_back({k, t});
    }
  }
  if (taches.empty()) return;
  std::vector<gazetteer::MemoireMentions> memoires(std::min(fils, taches.size()));
  parallele::pour_chaque(taches.size(), memoires.size(), [&](std::size_t t, std::size_t fil) {
    const Tache& tache = taches[t];
    recherches[tache.document]->chercher(tache.rang, documents[tache.document].texte, derives_.noms, &memoires[fil]);
  });
  defaire_memoires(memoires);
  const std::lock_guard<std::mutex> verrou(*verrou_);
  for (std::size_t k = 0; k < documents.size(); ++k) {
    if (!recherches[k]) continue;
    gardees_.insert_or_assign(cles[k], Gardee{std::move(recherches[k]->zones), std::move(recherches[k]->recherche)});
    recherches[k].reset();
  }
}

std::size_t RecherchesGardees::gardees() const {
  const std::lock_guard<std::mutex> verrou(*verrou_);
  return gardees_.size();
}

void RecherchesGardees::oublier() {
  const std::lock_guard<std::mutex> verrou(*verrou_);
  gardees_.clear();
}

std::optional<remplacement::RechercheDocument> RecherchesGardees::prendre(
    std::string_view texte, const std::vector<remplacement::Frontiere>& frontieres, std::string* cle) {
  std::string empreinte = ingestion::empreinte_sha256(texte);
  const std::lock_guard<std::mutex> verrou(*verrou_);
  if (gardees_.empty()) return std::nullopt;
  const auto gardee = gardees_.find(empreinte);
  if (cle != nullptr) *cle = std::move(empreinte);
  if (gardee == gardees_.end()) return std::nullopt;
  std::optional<remplacement::RechercheDocument> prise;
  if (gardee->second.zones == remplacement::zones_a_chercher(frontieres)) prise = std::move(gardee->second.recherche);
  gardees_.erase(gardee);
  return prise;
}

void RecherchesGardees::remettre(std::string cle, const std::vector<remplacement::Frontiere>& frontieres,
                                 remplacement::RechercheDocument recherche) {
  const std::lock_guard<std::mutex> verrou(*verrou_);
  gardees_.insert_or_assign(std::move(cle), Gardee{remplacement::zones_a_chercher(frontieres), std::move(recherche)});
}

struct PreparationEnChaine::Interne {
  const TableCorrespondance* table = nullptr;
  ContexteEnvoi contexte;
  RecherchesGardees* recherches = nullptr;
  std::string fournisseur;
  std::optional<remplacement::DerivesDeTable> faits;
  const remplacement::DerivesDeTable* derives = nullptr;
  EnCours d;
  // Ce que la substitution a mis à l'état du dossier, jusqu'à la
  // consignation.
  remplacement::JournalEtat journal;
  std::optional<remplacement::RechercheDocument> prise;
  std::string cle_prise;
  std::vector<remplacement::Frontiere> frontieres;
  std::optional<Balayage> balayage;
  std::shared_ptr<const BordereauEnvoi::Rendu> rendu;

  // La recherche prise, rendue à la garde.
  void rendre_prise() {
    if (prise) recherches->remettre(std::move(cle_prise), frontieres, std::move(*prise));
    prise.reset();
  }
};

PreparationEnChaine::PreparationEnChaine(std::unique_ptr<Interne> interne) : interne_(std::move(interne)) {}
PreparationEnChaine::PreparationEnChaine(PreparationEnChaine&&) noexcept = default;
PreparationEnChaine& PreparationEnChaine::operator=(PreparationEnChaine&&) noexcept = default;
PreparationEnChaine::~PreparationEnChaine() = default;

std::expected<PreparationEnChaine, EchecEnvoi> PreparationEnChaine::substituer(
    const facade::TableValidee& validee, std::string texte, std::vector<SegmentSource> segments,
    std::string_view fournisseur, std::span<const DerogationSegment> derogations, const ContexteEnvoi& contexte,
    RecherchesGardees& recherches, Progression& progression, const ReglagesTraitement& reglages) {
  const TableCorrespondance& table = validee.table();
  progression.etapes_prevues(noms_etapes());
  progression.debut_etape(1, kEtapes, noms_etapes()[0], false);
  if (auto r = refus_prealables(fournisseur, contexte); !r) return Refus(std::move(r.error()));
  auto i = std::make_unique<Interne>();
  i->table = &table;
  i->contexte = contexte;
  i->recherches = &recherches;
  i->fournisseur = std::string(fournisseur);
  const bool gardees = recherches.vaut_pour(table, facade::seuils_par_defaut());
  if (!gardees) i->faits.emplace(remplacement::DerivesDeTable::depuis(table, facade::seuils_par_defaut(), {}));
  i->derives = gardees ? &recherches.derives() : &*i->faits;
  DocumentLu lu{std::move(texte), std::move(segments)};
  i->frontieres = frontieres_de(lu.segments);
  if (gardees && contexte.juge_mentions == nullptr) i->prise = recherches.prendre(lu.source, i->frontieres, &i->cle_prise);
  // Le journal du document reçoit ce que la substitution ajoute à l'état.
  struct Journal {
    remplacement::EtatSubstitutionDossier* etat;
    remplacement::JournalEtat* avant;
    Journal(remplacement::EtatSubstitutionDossier* e, remplacement::JournalEtat* j)
        : etat(e), avant(e != nullptr ? e->en_cours.journal : nullptr) {
      if (etat != nullptr) etat->en_cours.journal = j;
    }
    ~Journal() {
      if (etat != nullptr) etat->en_cours.journal = avant;
    }
  };
  std::expected<EnCours, EchecEnvoi> d = [&] {
    const Journal journal(contexte.etat_dossier, &i->journal);
    return substituer_document(std::move(lu), table, derogations, *i->derives, contexte,
                               i->prise ? &*i->prise : nullptr, progression, parallele::fils_effectifs(reglages.fils),
                               reglages.octets_par_fil);
  }();
  // Sans suite, la substitution n'a rien laissé à l'état ; sa recherche
  // resservira.
  if (!d) {
    i->rendre_prise();
    return Refus(std::move(d.error()));
  }
  i->d = std::move(*d);
  return PreparationEnChaine(std::move(i));
}

void PreparationEnChaine::balayer(const DemandeDeRendu* demande) {
  Interne& i = *interne_;
  i.balayage = assembler_et_balayer(i.d, *i.table, *i.derives, i.contexte);
  if (demande == nullptr || i.balayage->assemblage || i.balayage->balayage) return;
  // Un rendu qui échoue ici échouera de même à l'écriture, qui le refait.
  auto rendu = std::make_shared<BordereauEnvoi::Rendu>();
  rendu->format = demande->format;
  rendu->substituts = demande->substituts(i.d.zozudanymise.remplacements);
  auto livrable = enveloppe::octets_du_livrable_colore(i.d.sortie, rendu->format, rendu->substituts);
  if (!livrable) return;
  rendu->livrable = std::move(*livrable);
  if (demande->jumeau) {
    auto markdown = enveloppe::octets_du_livrable_colore(i.d.sortie, modele::FormatSource::md, {});
    if (markdown) rendu->markdown = std::move(*markdown);
  }
  i.rendu = std::move(rendu);
}

ResultatEnvoi PreparationEnChaine::consigner(DepotHote& depot, std::string_view document_id, Progression& progression,
                                             const horodatage::Horloge& horloge) && {
  std::unique_ptr<Interne> i = std::move(interne_);
  if (!i->balayage) i->balayage = assembler_et_balayer(i->d, *i->table, *i->derives, i->contexte);
  // Refusé ou consigné, le document garde ce qu'il a mis à l'état du
  // dossier, comme dans la préparation d'un seul.
  i->journal.oublier();
  i->prise.reset();
  auto bordereau = conclure_document(depot, std::move(*i->balayage), std::move(i->d), *i->table, document_id,
                                     i->fournisseur, progression, horloge);
  if (bordereau) bordereau->rendu = std::move(i->rendu);
  return bordereau;
}

void PreparationEnChaine::defaire() {
  if (!interne_) return;
  interne_->journal.annuler();
  interne_->rendre_prise();
  interne_.reset();
}

const std::string& PreparationEnChaine::texte() const { return interne_->d.lu.source; }
const std::vector<SegmentSource>& PreparationEnChaine::segments() const { return interne_->d.lu.segments; }

Resultat<void> BordereauEnvoi::ecrire_en_zone_locale_marque(const sortie_locale::SortieLocale& sortie,
                                                            const std::vector<std::string>& substituts) const {
  auto ecrit = ecrire_en_zone_locale_marque_detaille(sortie, substituts);
  if (!ecrit) return echec(std::move(ecrit.error().erreur));
  return {};
}

std::expected<void, BordereauEnvoi::EchecEcriture> BordereauEnvoi::ecrire_en_zone_locale_marque_detaille(
    const sortie_locale::SortieLocale& sortie, const std::vector<std::string>& substituts) const {
  using modele::FormatSource;
  const auto refus = [](Erreur erreur) { return std::unexpected(EchecEcriture{std::move(erreur), std::nullopt}); };
  const auto non_ecrit = [](std::string_view tete, const sortie_locale::SortieLocale& cible,
                            sortie_locale::EchecEcriture e) {
    std::optional<EchecEcriture::Fichier> fichier;
    if (e.cause_systeme) fichier = EchecEcriture::Fichier{cible.chemin(), std::move(*e.cause_systeme)};
    return std::unexpected(EchecEcriture{Erreur::lecture_source(std::string(tete) + e.message), std::move(fichier)});
  };
  const FormatSource format = sortie.format_depuis_nom().value_or(FormatSource::txt);
  std::optional<sortie_locale::SortieLocale> jumeau;
  if (format != FormatSource::md) {
    std::filesystem::path chemin_jumeau = sortie.chemin();
    chemin_jumeau.replace_extension("md");
    if (!std::ranges::equal(chemin_jumeau, sortie.chemin())) {
      // Vérifié avant d'écrire quoi que ce soit : un jumeau qui serait la
      // source (rapport.md copié en rapport.docx) ne laisse aucune trace.
      auto verifie = sortie.voisine(chemin_jumeau);
      if (!verifie) return refus(Erreur::envoi_bloque(std::move(verifie.error())));
      jumeau = std::move(*verifie);
    }
  }

  // Les octets faits d'avance, s'ils sont ceux de ce format et de ces
  // substituts ; sinon faits ici.
  const Rendu* fait = rendu && rendu->format == format && rendu->substituts == substituts ? rendu.get() : nullptr;
  Resultat<std::string> octets = fait ? Resultat<std::string>(std::string())
                                      : enveloppe::octets_du_livrable_colore(texte, format, substituts);
  if (!octets) return refus(std::move(octets.error()));
  if (auto ecrit = sortie.ecrire_octets_detaille(fait ? std::string_view(fait->livrable) : std::string_view(*octets));
      !ecrit) {
    return non_ecrit(kEcritureTexteSortant, sortie, std::move(ecrit.error()));
  }
  if (!jumeau) return {};
  const bool markdown_fait = fait && fait->markdown;
  auto markdown = markdown_fait ? Resultat<std::string>(std::string())
                                : enveloppe::octets_du_livrable_colore(texte, FormatSource::md, {});
  if (!markdown) return refus(std::move(markdown.error()));
  if (auto ecrit =
          jumeau->ecrire_octets_detaille(markdown_fait ? std::string_view(*fait->markdown) : std::string_view(*markdown));
      !ecrit) {
    return non_ecrit(kEcritureJumeau, *jumeau, std::move(ecrit.error()));
  }
  return {};
}

}  // namespace pseudonymisation::envoi
