// Le parcours entier du moteur, par appels directs comme l'application le
// fait : un petit dossier de dix pièces (une par format, faites par de vrais
// producteurs), la table de saisie de l'utilisateur, la relecture attestée,
// le texte sortant de chaque pièce, sa copie Word colorée et son jumeau
// Markdown, puis le retour : chaque copie relue, rendue, et comparée à sa
// source ; une copie remaniée au dehors aussi.
//
// Les fuites sont cherchées par une recherche naïve écrite ici, sans rien du
// balayage du moteur : chaque forme réelle de la liste, chaque prénom et
// nom de famille, chaque identifiant planté, repliés (minuscules, sans
// accents), dans le texte relu de chaque copie et dans ses octets bruts
// (membres des paquets décompressés, fichiers texte tels quels).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "depseudonymisation.hpp"
#include "enveloppe/copie_retournee.hpp"
#include "enveloppe/livrable.hpp"
#include "facade.hpp"
#include "hotes.hpp"
#include "ingestion/archive.hpp"
#include "ingestion/extraction.hpp"
#include "langue.hpp"
#include "parallele.hpp"
#include "remplacement.hpp"
#include "saisie.hpp"
#include "soutien/depot_memoire.hpp"
#include "sortie_locale.hpp"
#include "test_facade_outils.hpp"
#include "unicode.hpp"

using namespace pseudonymisation;
using namespace pseudonymisation::modele;
using ::essais::DossierTemporaire;
using ::essais::lire_fichier;
using ::essais::Retenue;
using pseudonymisation::essais::DepotMemoire;
namespace fs = std::filesystem;

namespace {

const fs::path kDossier = fs::path(PSEUDO_FIXTURES) / "bout_en_bout";

// La liste que l'utilisateur tape ou colle : un tableau Markdown.
constexpr std::string_view kSaisie = R"(| code | catégorie | formes | genre | secteur |
|------|-----------|--------|-------|---------|
| P1 | personne | Hélène Marchetti / Marchetti | f | |
| P2 | personne | Jean-Baptiste Lefort / Lefort | m | |
| P3 | personne | Sophie Carpentier / Carpentier | f | |
| P4 | personne | Karim Benhaddou / Benhaddou | m | |
| P5 | personne | Éloïse Duquesne | f | |
| P6 | personne | Thibault Duquesne | m | |
| O1 | organisation | Transports Garnier / Garnier Logistique | | transport |
| O2 | organisation | Clinique des Tilleuls | | santé |
| O3 | organisation | Cabinet Roussel Avocats | | droit |
)";

// Les identifiants directs plantés dans les pièces, tels qu'écrits.
constexpr std::string_view kIdentifiants[] = {
    "04 78 42 17 93", "06 71 28 44 90", "07 62 15 38 04", "04 72 90 31 55", "06 44 81 20 67", "04 72 11 58 26",
    "helene.marchetti@orange.fr", "rh@transports-garnier.fr", "k.benhaddou@free.fr",
    "s.carpentier@roussel-avocats.fr", "h.marchetti@transports-garnier.fr", "t.duquesne@transports-garnier.fr",
    "FR14 2004 1010 0505 0001 3M02 606", "443 061 841 00047", "2 85 07 75 112 345 11", "1 78 11 69 123 456 92",
    "www.roussel-avocats.fr", "intranet.transports-garnier.fr",
};

// Une pièce du dossier et le format sous lequel sa copie remaniée revient.
struct Piece {
  std::string_view fichier;
  FormatSource retour;
};

// Une copie revenue en tableur n'a plus le texte suivi d'un courrier : les
// pièces tabulaires reviennent en Word ou en texte.
constexpr Piece kPieces[] = {
    {"courrier.txt", FormatSource::txt},       {"notes.md", FormatSource::md},
    {"intranet.html", FormatSource::html},     {"attestation.rtf", FormatSource::rtf},
    {"chronologie.xml", FormatSource::xml},    {"convocation.pdf", FormatSource::pdf},
    {"rapport.docx", FormatSource::docx},      {"presentation.pptx", FormatSource::pptx},
    {"planning.xlsx", FormatSource::docx},     {"contacts.csv", FormatSource::txt},
};

// --- Recherche naïve --------------------------------------------------------

// Minuscules, sans marques combinantes, apostrophe typographique droite.
std::string replier(std::string_view texte) {
  std::u32string sans_marques;
  for (char32_t c : unicode::decoder_valide(unicode::nfd(unicode::minuscules(texte)))) {
    if (unicode::est_marque_combinante(c)) continue;
    sans_marques.push_back(c == U'\u2019' ? U'\'' : c);
  }
  return unicode::encoder(sans_marques);
}

// Lettres et chiffres seuls : un identifiant réécrit avec d'autres
// séparateurs se retrouve encore.
std::string compacter(std::string_view texte) {
  std::string sortie;
  for (char c : replier(texte)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) sortie.push_back(c);
  }
  return sortie;
}

// Les mots des noms d'organisation qui les désignent à eux seuls.
constexpr std::string_view kMotsDOrganisation[] = {"Garnier", "Roussel", "Tilleuls"};

// Ce que la recherche cherche, replié : chaque forme tapée et sa graphie
// échappée pour XML, comme sous-chaîne ; chaque mot de quatre lettres au
// moins des formes de personnes (prénoms, noms de famille) et les mots
// propres aux organisations, comme mots entiers.
struct Cherches {
  std::vector<std::string> formes;
  std::vector<std::string> mots;
};

Cherches cherches(const std::vector<saisie::EntreeSaisie>& saisies) {
  Cherches c;
  for (const auto& s : saisies) {
    for (const std::string& f : s.formes) {
      c.formes.push_back(replier(f));
      c.formes.push_back(replier(enveloppe::xml_escape(f)));
      if (s.categorie != CategorieCorrespondance::Personne) continue;
      std::string mot;
      for (char ch : replier(f) + " ") {
        if ((ch >= 'a' && ch <= 'z') || ch == '-') {
          mot.push_back(ch);
          continue;
        }
        if (mot.size() >= 4) c.mots.push_back(mot);
        mot.clear();
      }
    }
  }
  for (std::string_view m : kMotsDOrganisation) c.mots.push_back(replier(m));
  for (auto* liste : {&c.formes, &c.mots}) {
    std::ranges::sort(*liste);
    liste->erase(std::unique(liste->begin(), liste->end()), liste->end());
  }
  return c;
}

// Un octet de lettre ou de chiffre, tout octet non ASCII compris.
bool octet_de_mot(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
}

bool contient_mot(std::string_view texte, std::string_view mot) {
  for (std::size_t i = texte.find(mot); i != std::string_view::npos; i = texte.find(mot, i + 1)) {
    const bool libre_avant = i == 0 || !octet_de_mot(texte[i - 1]);
    const bool libre_apres = i + mot.size() == texte.size() || !octet_de_mot(texte[i + mot.size()]);
    if (libre_avant && libre_apres) return true;
  }
  return false;
}

// Ce qui reste de réel dans un texte, une ligne par trouvaille.
std::vector<std::string> restes_reels(std::string_view texte, const Cherches& cherches) {
  std::vector<std::string> restes;
  const std::string plie = replier(texte);
  for (const std::string& f : cherches.formes) {
    if (plie.find(f) != std::string::npos) restes.push_back("forme « " + f + " »");
  }
  for (const std::string& m : cherches.mots) {
    if (contient_mot(plie, m)) restes.push_back("mot « " + m + " »");
  }
  const std::string compact = compacter(texte);
  for (std::string_view id : kIdentifiants) {
    if (plie.find(replier(id)) != std::string::npos || compact.find(compacter(id)) != std::string::npos) {
      restes.push_back("identifiant « " + std::string(id) + " »");
    }
  }
  return restes;
}

// Les octets bruts d'un livrable : chaque membre décompressé d'un paquet,
// sinon le fichier tel quel.
std::vector<std::string> octets_bruts(const std::string& octets) {
  if (!octets.starts_with("PK")) return {octets};
  std::vector<std::string> membres;
  auto archive = ingestion::ArchiveZip::ouvrir(octets);
  if (!archive) {
    ADD_FAILURE() << "paquet illisible : " << archive.error();
    return membres;
  }
  for (std::uint64_t i = 0; i < archive->nombre_membres(); ++i) {
    auto membre = archive->ouvrir_membre(i);
    if (!membre) {
      ADD_FAILURE() << membre.error();
      continue;
    }
    auto texte = membre->lire(archive->nom(i));
    if (!texte) {
      ADD_FAILURE() << texte.error().affichage();
      continue;
    }
    membres.push_back(std::move(*texte));
  }
  return membres;
}

// --- Le parcours ------------------------------------------------------------

// Ce que le parcours garde d'une pièce.
struct PieceTraitee {
  Piece piece;
  std::string document_id;
  std::string texte_source;
  std::vector<SegmentSource> segments;
  envoi::BordereauEnvoi bordereau;
  fs::path copie;
  fs::path jumeau;
  std::string relu;  // la copie relue telle qu'écrite
  fs::path rendu;    // son document en clair
};

// Les substituts que la copie colore : faux noms complets de la table, puis
// substituts de la carte du document, du plus long au plus court.
std::vector<std::string> substituts_a_marquer(const DepotHote& depot, const TableCorrespondance& table,
                                              const std::string& document_id) {
  std::vector<std::string> textes;
  for (const auto& e : table.entrees) {
    if (e.pseudonyme && unicode::nombre_scalaires(e.pseudonyme->complet()) >= 2) {
      textes.push_back(e.pseudonyme->complet());
    }
  }
  if (auto carte = depot.carte_du_document(document_id)) {
    for (const Remplacement& r : *carte) {
      if (unicode::nombre_scalaires(r.substitut) >= 2) textes.push_back(r.substitut);
    }
  }
  std::ranges::stable_sort(textes, std::greater<>{}, [](const std::string& t) { return unicode::nombre_scalaires(t); });
  textes.erase(std::unique(textes.begin(), textes.end()), textes.end());
  return textes;
}

// Le texte source de ce qui part : les segments envoyés, séparés d'une
// ligne blanche, comme le texte sortant les assemble.
std::string source_envoyee(const PieceTraitee& p, const std::vector<DerogationSegment>& derogations) {
  const std::u32string texte = unicode::decoder_valide(p.texte_source);
  std::string sortie;
  for (const SegmentSource& s : p.segments) {
    const bool deroge =
        std::ranges::any_of(derogations, [&](const DerogationSegment& d) { return d.segment_id == s.id; });
    if (s.sensibilite == Sensibilite::haute && !deroge) continue;
    const std::size_t debut = std::min<std::size_t>(s.debut, texte.size());
    const std::size_t fin = std::clamp<std::size_t>(s.fin, debut, texte.size());
    if (debut == fin) continue;
    if (!sortie.empty()) sortie += "\n\n";
    sortie += unicode::encoder(std::u32string_view(texte).substr(debut, fin - debut));
  }
  return sortie;
}

// Paragraphes d'un texte, coupés sur les lignes blanches.
std::vector<std::string> paragraphes(std::string_view texte) {
  std::vector<std::string> sortie;
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = texte.find("\n\n", debut);
    sortie.emplace_back(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return sortie;
    debut = fin + 2;
  }
}

std::string remplacer_tout(std::string texte, std::string_view ancien, std::string_view nouveau) {
  for (std::size_t i = texte.find(ancien); i != std::string::npos; i = texte.find(ancien, i + nouveau.size())) {
    texte.replace(i, ancien.size(), nouveau);
  }
  return texte;
}

// Ce qu'un rendu doit redonner, à la mise en page près : une copie Word a
// un paragraphe par ligne, un PDF recoupe ses lignes, un XML relu garde des
// blancs de balises ; on compare donc les mots, séparés d'une espace.
// Une copie ne porte qu'un faux nom par identité : deux formes complètes
// d'une même identité (Transports Garnier, Garnier Logistique) reviennent
// sous la même ; elles comptent ici pour la première de la saisie. Une
// forme courte contenue dans une autre (Marchetti) a son propre substitut
// et reste distincte.
// Deux formes complètes d'une même identité écrites dans une même pièce
// reviennent sous la première de la saisie.
std::string unifier_formes(std::string mots, const std::vector<saisie::EntreeSaisie>& saisies) {
  for (const auto& s : saisies) {
    std::vector<std::string> completes;
    for (const std::string& f : s.formes) {
      const bool contenue = std::ranges::any_of(
          s.formes, [&](const std::string& g) { return g != f && (" " + g + " ").find(" " + f + " ") != std::string::npos; });
      if (!contenue) completes.push_back(f);
    }
    for (std::size_t i = 1; i < completes.size(); ++i) mots = remplacer_tout(mots, completes[i], completes[0]);
  }
  return mots;
}

std::string a_comparer(std::string_view texte, const std::vector<saisie::EntreeSaisie>& saisies) {
  std::string mots;
  for (char32_t c : unicode::decoder_valide(texte)) {
    if (unicode::est_espace_blanc(c)) {
      if (!mots.empty() && mots.back() != ' ') mots += ' ';
    } else {
      unicode::ajouter_utf8(mots, c);
    }
  }
  if (!mots.empty() && mots.back() == ' ') mots.pop_back();
  return unifier_formes(std::move(mots), saisies);
}

std::string joindre(const std::vector<std::string>& morceaux, std::string_view separateur) {
  std::string sortie;
  for (std::size_t i = 0; i < morceaux.size(); ++i) {
    if (i > 0) sortie += separateur;
    sortie += morceaux[i];
  }
  return sortie;
}

std::string majuscules(std::string_view texte) {
  std::u32string sortie;
  for (char32_t c : unicode::decoder_valide(texte)) {
    if (c >= U'a' && c <= U'z') c -= 32;
    if (c >= U'\u00E0' && c <= U'\u00FE' && c != U'\u00F7') c -= 32;
    sortie.push_back(c);
  }
  return unicode::encoder(sortie);
}

// Une copie remaniée au dehors et ce que son rendu doit donner : les
// paragraphes dans l'ordre inverse, le premier réécrit autour de deux
// substituts et d'un numéro, chaque nom complet écrit en capitales, et
// rendu en capitales.
struct CopieRemaniee {
  std::string copie;
  std::string attendu;
};

CopieRemaniee remanier(const std::string& sortant, const std::string& source,
                       const std::vector<remplacement::PaireReversible>& paires_du_document,
                       const std::vector<remplacement::PaireReversible>& paires) {
  // Les substituts dont toutes les paires du dossier disent le même réel.
  std::vector<remplacement::PaireReversible> univoques;
  for (const auto& p : paires_du_document) {
    if (p.substitut == p.reel || unicode::nombre_scalaires(p.substitut) < 2) continue;
    const bool univoque = std::ranges::all_of(paires, [&](const remplacement::PaireReversible& q) {
      return replier(q.substitut) != replier(p.substitut) || q.reel == p.reel;
    });
    if (univoque && std::ranges::none_of(univoques, [&](const auto& u) { return u.substitut == p.substitut; })) {
      univoques.push_back(p);
    }
  }
  std::optional<remplacement::PaireReversible> numero;
  std::vector<remplacement::PaireReversible> noms_complets;
  for (const auto& p : univoques) {
    if (p.code == "tel" && !numero) numero = p;
    if (p.code.starts_with('P') || p.code.starts_with('O')) {
      if (p.substitut.find(' ') != std::string::npos) noms_complets.push_back(p);
    }
  }
  EXPECT_FALSE(noms_complets.empty()) << "aucun nom complet à remanier";
  std::vector<std::string> copie = paragraphes(sortant);
  std::vector<std::string> attendu = paragraphes(source);
  EXPECT_EQ(copie.size(), attendu.size());
  std::ranges::reverse(copie);
  std::ranges::reverse(attendu);
  if (!noms_complets.empty()) {
    const auto& a = noms_complets.front();
    const auto& b = noms_complets.back();
    std::string phrase_copie = "Synthèse reçue : " + a.substitut + " a répondu à " + b.substitut;
    std::string phrase_attendue = "Synthèse reçue : " + a.reel + " a répondu à " + b.reel;
    if (numero) {
      phrase_copie += " (rappel au " + numero->substitut + ")";
      phrase_attendue += " (rappel au " + numero->reel + ")";
    }
    copie.front() = phrase_copie + ".";
    attendu.front() = phrase_attendue + ".";
  }
  std::string texte_copie = joindre(copie, "\n\n");
  std::string texte_attendu = joindre(attendu, "\n\n");
  // Un nom que la copie écrit en capitales se rend en capitales.
  for (const auto& p : noms_complets) {
    texte_copie = remplacer_tout(texte_copie, p.substitut, majuscules(p.substitut));
    texte_attendu = remplacer_tout(texte_attendu, p.reel, majuscules(p.reel));
  }
  return {texte_copie, texte_attendu};
}

// Le dossier traité une fois pour tous les essais : ce qui a échoué est
// écrit dans `echec`.
struct Parcours {
  std::string echec;
  DossierTemporaire temporaire;
  DepotMemoire depot;
  std::vector<saisie::EntreeSaisie> saisies;
  std::optional<facade::TableValidee> table;
  std::vector<PieceTraitee> pieces;
  std::vector<remplacement::PaireReversible> paires;
};

// `fils` : l'extraction, l'inventaire des hôtes, les copies, leur relecture
// et leur rendu répartis sur autant de fils, les textes sortants en un seul
// traitement sur eux ;
// absent, pièce après pièce comme l'application les prépare une à une.
void traiter(Parcours& parcours, std::optional<std::size_t> fils = std::nullopt) {
  DepotMemoire& depot = parcours.depot;
  Retenue progression;
  auto echouer = [&](std::string texte) { parcours.echec = std::move(texte); };

  // 1. Chaque pièce est extraite, passe la barrière de langue et entre au
  //    dépôt sous son chemin, dans l'ordre des pièces.
  std::vector<fs::path> chemins;
  for (const Piece& piece : kPieces) chemins.push_back(kDossier / piece.fichier);
  std::vector<Resultat<ExtraitSegmente>> extraits;
  if (fils) extraits = ingestion::extraire_chemins(chemins, *fils);
  for (std::size_t i = 0; i < std::size(kPieces); ++i) {
    const Piece& piece = kPieces[i];
    const fs::path& chemin = chemins[i];
    auto extrait = fils ? std::move(extraits[i]) : ingestion::extraire_chemin(chemin);
    if (!extrait) return echouer(std::string(piece.fichier) + " : " + extrait.error().affichage());
    if (auto langue = langue::exiger_francais(extrait->texte)) {
      return echouer(std::string(piece.fichier) + " : pas en français (" + std::string(*langue) + ")");
    }
    auto ingere = depot.ingerer_document(chemin.string(), std::nullopt, std::move(*extrait));
    if (!ingere) return echouer(std::string(piece.fichier) + " : " + ingere.error().affichage());
    PieceTraitee p;
    p.piece = piece;
    p.document_id = ingere->document.id;
    p.texte_source = *depot.texte_du_document(p.document_id);
    parcours.pieces.push_back(std::move(p));
  }

  // 2. La table de saisie devient une table en relecture.
  auto saisies = saisie::lire_table_saisie(kSaisie);
  if (!saisies) return echouer(saisies.error());
  parcours.saisies = *saisies;
  auto preparee = facade::preparer_table("dossier-local", *saisies, ModeSubstituts::Realistes,
                                         parcours.temporaire / "table.chiffree", progression);
  if (!preparee) return echouer(preparee.error().affichage());
  if (!preparee->conflits.empty()) return echouer("formes contestées à la préparation");

  // 3. Relecture : un faux nom tiré de nouveau, le passage médical du
  //    rapport confirmé puis dérogé ; le passage confidentiel reste exclu.
  using D = relecture::DecisionRelecture;
  if (auto r = preparee->decider(depot, {D::Retirer{"P4"}}); !r) return echouer(r.error().affichage());
  const PieceTraitee& rapport = parcours.pieces[6];
  const std::u32string texte_rapport = unicode::decoder_valide(rapport.texte_source);
  const auto segments_rapport = *depot.segments_du_document(rapport.document_id);
  std::size_t derogees = 0;
  for (const SegmentSource& s : segments_rapport) {
    const std::string passage = unicode::encoder(std::u32string_view(texte_rapport).substr(s.debut, s.fin - s.debut));
    if (s.sensibilite != Sensibilite::haute || passage.find("arrêt maladie") == std::string::npos) continue;
    for (const D& d : {D{D::ConfirmerSensibilite{rapport.document_id, s.ordre, Sensibilite::haute}},
                       D{D::Deroger{rapport.document_id, s.ordre, "pièce utile au contradictoire"}}}) {
      if (auto r = preparee->decider(depot, d); !r) return echouer(r.error().affichage());
    }
    ++derogees;
  }
  if (derogees != 1) return echouer("passage médical du rapport introuvable");
  auto validee =
      facade::TablePreparee::attester_relecture(std::move(*preparee), "2025-03-12T09:30:00+00:00", progression);
  if (!validee) return echouer(validee.error().erreur.affichage());
  parcours.table.emplace(std::move(*validee));
  const TableCorrespondance& table = parcours.table->table();
  for (PieceTraitee& p : parcours.pieces) p.segments = *depot.segments_du_document(p.document_id);

  // 4. L'opérateur fait remplacer tous les hôtes des sources.
  std::vector<std::vector<hotes::HoteVu>> vus(parcours.pieces.size());
  parallele::pour_chaque(vus.size(), fils.value_or(1), [&](std::size_t k, std::size_t) {
    vus[k] = hotes::inventorier_hotes(parcours.pieces[k].texte_source, table);
  });
  std::vector<std::string> hotes_vus;
  for (const auto& v : vus) {
    for (const auto& h : v) hotes_vus.push_back(h.hote);
  }
  const hotes::DecisionsHotes decisions = hotes::DecisionsHotes::depuis({}, hotes_vus);

  // 5. Le texte sortant de chaque pièce, avec l'état de substitution du
  //    dossier d'une pièce à l'autre ; sa copie Word et son jumeau.
  const fs::path copies = parcours.temporaire / "dossier_fichiers_zozuda";
  fs::create_directories(copies);
  auto etat = remplacement::EtatSubstitutionDossier::nouveau(table);
  envoi::ContexteEnvoi contexte;
  contexte.hotes = &decisions;
  contexte.etat_dossier = &etat;
  std::vector<envoi::ResultatEnvoi> traitement;
  if (fils) {
    std::vector<std::string> ids;
    for (const PieceTraitee& p : parcours.pieces) ids.push_back(p.document_id);
    traitement = facade::traiter_arbitres(depot, *parcours.table, ids, "poste-local", contexte, progression, {*fils});
    if (traitement.size() != ids.size()) return echouer("un résultat par pièce attendu");
  }
  for (std::size_t i = 0; i < parcours.pieces.size(); ++i) {
    PieceTraitee& p = parcours.pieces[i];
    const std::string nom(p.piece.fichier);
    auto r = fils ? std::move(traitement[i])
                  : facade::traiter_arbitre(depot, *parcours.table, p.document_id, "poste-local", contexte, progression,
                                           {1});
    if (!r) {
      std::string lignes;
      if (r.error().residu) {
        for (const auto& l : r.error().residu->lignes()) lignes += "\n  " + l.code + " « " + l.surface + " »";
      }
      return echouer(nom + " : " + r.error().affichage() + lignes);
    }
    p.bordereau = std::move(*r);
    p.copie = copies / (std::to_string(i + 1) + ".docx");
    p.jumeau = copies / (std::to_string(i + 1) + ".md");
  }
  // Chaque copie et son jumeau, pièce après pièce ou sur tous les fils.
  std::vector<std::string> refus(parcours.pieces.size());
  parallele::pour_chaque(refus.size(), fils.value_or(1), [&](std::size_t i, std::size_t) {
    const PieceTraitee& p = parcours.pieces[i];
    const std::string nom(p.piece.fichier);
    auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(p.copie, kDossier / p.piece.fichier);
    if (!sortie) {
      refus[i] = nom + " : " + sortie.error();
      return;
    }
    auto ecrit = p.bordereau.ecrire_en_zone_locale_marque(*sortie, substituts_a_marquer(depot, table, p.document_id));
    if (!ecrit) refus[i] = nom + " : " + ecrit.error().affichage();
  });
  for (std::string& r : refus) {
    if (!r.empty()) return echouer(std::move(r));
  }

  // 6. Les paires du dossier, tirées des cartes du dépôt dans l'ordre des
  //    pièces.
  std::vector<remplacement::CarteDocument> cartes;
  for (const PieceTraitee& p : parcours.pieces) {
    cartes.push_back({*depot.texte_du_document(p.document_id), *depot.carte_du_document(p.document_id)});
  }
  parcours.paires = remplacement::paires_reversibles_depuis_cartes(std::move(cartes), table);

  // 7. Chaque copie relue et rendue par les paires du dossier, son document
  //    en clair écrit à côté d'elle, pièce après pièce ou sur tous les fils.
  const depseudonymisation::RenduDuDossier rendu(table, parcours.paires);
  parallele::pour_chaque(refus.size(), fils.value_or(1), [&](std::size_t i, std::size_t) {
    PieceTraitee& p = parcours.pieces[i];
    const std::string nom(p.piece.fichier);
    auto relu = enveloppe::texte_d_une_copie(lire_fichier(p.copie), FormatSource::docx);
    if (!relu) {
      refus[i] = nom + " : " + relu.error().affichage();
      return;
    }
    p.relu = std::move(*relu);
    p.rendu = copies / (fs::path(p.piece.fichier).stem().string() + "-rendu.docx");
    auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(p.rendu, p.copie);
    if (!sortie) {
      refus[i] = nom + " : " + sortie.error();
      return;
    }
    if (auto ecrit = rendu.rendre(p.relu).ecrire(*sortie); !ecrit) refus[i] = nom + " : " + ecrit.error();
  });
  for (std::string& r : refus) {
    if (!r.empty()) return echouer(std::move(r));
  }
}

const Parcours& parcours() {
  static Parcours p;
  static const bool fait = (::essais::installer_cle_essai(), traiter(p), true);
  (void)fait;
  return p;
}

// Le même dossier en un seul traitement sur huit fils.
const Parcours& parcours_sur_huit_fils() {
  static Parcours p;
  static const bool fait = (::essais::installer_cle_essai(), traiter(p, 8), true);
  (void)fait;
  return p;
}

// Les paires d'une seule pièce.
std::vector<remplacement::PaireReversible> paires_de(const Parcours& parcours, const PieceTraitee& p) {
  std::vector<remplacement::CarteDocument> carte = {
      {*parcours.depot.texte_du_document(p.document_id), *parcours.depot.carte_du_document(p.document_id)}};
  return remplacement::paires_reversibles_depuis_cartes(std::move(carte), parcours.table->table());
}

#define EXIGER_PARCOURS() ASSERT_EQ(parcours().echec, "") << "le parcours a échoué"

}  // namespace

// Chaque pièce a sa copie Word, aux substituts en rouge, et son jumeau
// Markdown, octet pour octet le texte sortant ; le passage médical dérogé
// part, le passage confidentiel reste au poste.
TEST(BoutEnBout, ChaquePieceDonneUneCopieEtSonJumeau) {
  EXIGER_PARCOURS();
  for (const PieceTraitee& p : parcours().pieces) {
    EXPECT_EQ(lire_fichier(p.jumeau), p.bordereau.texte) << p.piece.fichier;
    const std::vector<std::string> membres = octets_bruts(lire_fichier(p.copie));
    EXPECT_TRUE(std::ranges::any_of(membres, [](const std::string& m) {
      return m.find(R"(<w:color w:val="B91C1C"/>)") != std::string::npos;
    })) << p.piece.fichier;
  }
  const std::string& rapport = parcours().pieces[6].bordereau.texte;
  EXPECT_NE(rapport.find("arrêt maladie"), std::string::npos);
  EXPECT_EQ(rapport.find("Confidentiel"), std::string::npos);
}

// Rien de réel ne reste dans une copie ni dans un jumeau, relus comme des
// copies revenues ou lus octet par octet.
TEST(BoutEnBout, RienDeReelDansLesCopies) {
  EXIGER_PARCOURS();
  const Cherches reels = cherches(parcours().saisies);
  // Témoin : la même recherche trouve, dans les sources, chaque forme, chaque
  // mot et chaque identifiant planté.
  std::set<std::string> vus_dans_les_sources;
  for (const PieceTraitee& p : parcours().pieces) {
    for (std::string& r : restes_reels(p.texte_source, reels)) vus_dans_les_sources.insert(std::move(r));
  }
  EXPECT_EQ(vus_dans_les_sources.size(),
            reels.formes.size() + reels.mots.size() +
                std::size(kIdentifiants));
  for (const PieceTraitee& p : parcours().pieces) {
    for (const auto& [chemin, format] : {std::pair{p.copie, FormatSource::docx}, std::pair{p.jumeau, FormatSource::md}}) {
      const std::string octets = lire_fichier(chemin);
      auto relu = enveloppe::texte_d_une_copie(octets, format);
      ASSERT_TRUE(relu) << relu.error().affichage();
      EXPECT_EQ(restes_reels(*relu, reels), std::vector<std::string>{}) << p.piece.fichier << " → " << chemin;
      for (const std::string& brut : octets_bruts(octets)) {
        EXPECT_EQ(restes_reels(brut, reels), std::vector<std::string>{}) << p.piece.fichier << " → " << chemin;
      }
    }
  }
}

// Chaque copie revenue telle quelle se relit en son texte sortant et se
// rend en sa source ; le document en clair, écrit à côté d'elle sous le nom
// de la pièce, se relit lui aussi.
TEST(BoutEnBout, LaCopieRevenueSeRendEnSaSource) {
  EXIGER_PARCOURS();
  const Parcours& d = parcours();
  const TableCorrespondance& table = d.table->table();
  for (const PieceTraitee& p : d.pieces) {
    auto relu = enveloppe::texte_d_une_copie(lire_fichier(p.copie), FormatSource::docx);
    ASSERT_TRUE(relu) << relu.error().affichage();
    EXPECT_EQ(a_comparer(*relu, {}), a_comparer(p.bordereau.texte, {})) << p.piece.fichier;

    const auto clair = facade::rendre_avec_paires(*relu, table, d.paires);
    EXPECT_GT(clair.rapport.total_rendues(), 0u) << p.piece.fichier;
    const fs::path rendu = p.copie.parent_path() / (fs::path(p.piece.fichier).stem().string() + ".docx");
    auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(rendu, p.copie);
    ASSERT_TRUE(sortie) << sortie.error();
    auto ecrit = clair.ecrire(*sortie);
    ASSERT_TRUE(ecrit) << ecrit.error();
    auto relu_clair = enveloppe::texte_d_une_copie(lire_fichier(rendu), FormatSource::docx);
    ASSERT_TRUE(relu_clair) << relu_clair.error().affichage();
    const std::size_t corps = relu_clair->find("---");
    ASSERT_NE(corps, std::string::npos) << p.piece.fichier;
    EXPECT_EQ(a_comparer(relu_clair->substr(corps + 3), d.saisies),
              a_comparer(source_envoyee(p, d.table->derogations()), d.saisies))
        << p.piece.fichier;
  }
}

// Le texte sortant de chaque pièce écrit dans chaque format de livrable,
// revenu tel quel, se relit en lui-même puis se rend, avec les paires de sa
// pièce d'abord, en le texte envoyé de la source, à l'octet près — sauf
// qu'une identité écrite de deux façons dans une même pièce n'a qu'un faux
// nom, et revient sous sa première forme. Le PDF replie ses lignes à 90
// colonnes et perd ses lignes vides : il se rend aux blancs près.
TEST(BoutEnBout, ChaqueFormatRevenuTelQuelRedonneLeTexteEnvoye) {
  EXIGER_PARCOURS();
  const Parcours& d = parcours();
  const TableCorrespondance& table = d.table->table();
  constexpr FormatSource kFormats[] = {FormatSource::txt,  FormatSource::md,   FormatSource::csv,
                                       FormatSource::docx, FormatSource::xlsx, FormatSource::pptx,
                                       FormatSource::html, FormatSource::xml,  FormatSource::rtf,
                                       FormatSource::pdf};
  for (const PieceTraitee& p : d.pieces) {
    const std::string envoye = source_envoyee(p, d.table->derogations());
    const auto paires_piece = paires_de(d, p);
    for (const FormatSource format : kFormats) {
      SCOPED_TRACE(std::string(p.piece.fichier) + " en " + std::string(nom_json(format)));
      auto octets = enveloppe::octets_du_livrable_colore(p.bordereau.texte, format,
                                                         substituts_a_marquer(d.depot, table, p.document_id));
      ASSERT_TRUE(octets) << octets.error().affichage();
      auto relu = enveloppe::texte_d_une_copie(*octets, format);
      ASSERT_TRUE(relu) << relu.error().affichage();
      const auto clair = facade::rendre_avec_paires(*relu, table, paires_piece, d.paires);
      const std::size_t corps = clair.texte.find("\n\n---\n\n");
      ASSERT_NE(corps, std::string::npos);
      if (format == FormatSource::pdf) {
        EXPECT_EQ(a_comparer(clair.texte.substr(corps + 7), d.saisies), a_comparer(envoye, d.saisies));
        continue;
      }
      EXPECT_EQ(*relu, p.bordereau.texte);
      EXPECT_EQ(unifier_formes(clair.texte.substr(corps + 7), d.saisies), unifier_formes(envoye, d.saisies));
    }
  }
}

// Une copie remaniée au dehors (paragraphes déplacés, phrase réécrite,
// noms en capitales), revenue dans un autre format, se rend aussi.
TEST(BoutEnBout, UneCopieRemanieeSeRendAussi) {
  EXIGER_PARCOURS();
  const Parcours& d = parcours();
  for (const PieceTraitee& p : d.pieces) {
    const CopieRemaniee remaniee =
        remanier(p.bordereau.texte, source_envoyee(p, d.table->derogations()), paires_de(d, p), d.paires);
    auto octets = enveloppe::octets_du_livrable_colore(remaniee.copie, p.piece.retour, {});
    ASSERT_TRUE(octets) << octets.error().affichage();
    auto relu = enveloppe::texte_d_une_copie(*octets, p.piece.retour);
    ASSERT_TRUE(relu) << relu.error().affichage();
    const auto clair = facade::rendre_avec_paires(*relu, d.table->table(), d.paires);
    const std::size_t corps = clair.texte.find("\n\n---\n\n");
    ASSERT_NE(corps, std::string::npos);
    EXPECT_EQ(a_comparer(clair.texte.substr(corps + 7), d.saisies), a_comparer(remaniee.attendu, d.saisies))
        << p.piece.fichier << " revenue en " << nom_json(p.piece.retour);
  }
}

// Le dossier traité d'un coup sur huit fils donne, octet pour octet, ce que
// donne le traitement pièce après pièce : mêmes textes et segments
// ingérés, mêmes textes sortants, mêmes copies Word et jumeaux, mêmes cartes
// au dépôt, mêmes paires de retour, mêmes copies relues et documents en
// clair.
TEST(BoutEnBout, HuitFilsDonnentLesMemesOctetsQuUnSeul) {
  EXIGER_PARCOURS();
  const Parcours& seul = parcours();
  const Parcours& huit = parcours_sur_huit_fils();
  ASSERT_EQ(huit.echec, "") << "le parcours sur huit fils a échoué";
  ASSERT_EQ(huit.pieces.size(), seul.pieces.size());
  for (std::size_t i = 0; i < seul.pieces.size(); ++i) {
    const PieceTraitee& a = seul.pieces[i];
    const PieceTraitee& b = huit.pieces[i];
    SCOPED_TRACE(std::string(a.piece.fichier));
    EXPECT_EQ(b.texte_source, a.texte_source);
    EXPECT_TRUE(b.segments == a.segments) << "segments différents";
    EXPECT_EQ(b.bordereau.texte, a.bordereau.texte);
    EXPECT_EQ(b.bordereau.empreinte_zozuda, a.bordereau.empreinte_zozuda);
    EXPECT_EQ(b.bordereau.lignes_revue, a.bordereau.lignes_revue);
    EXPECT_EQ(b.bordereau.entree.empreinte_texte, a.bordereau.entree.empreinte_texte);
    EXPECT_TRUE(lire_fichier(b.copie) == lire_fichier(a.copie)) << "copie Word différente";
    EXPECT_TRUE(lire_fichier(b.jumeau) == lire_fichier(a.jumeau)) << "jumeau différent";
    EXPECT_EQ(b.relu, a.relu);
    EXPECT_FALSE(a.relu.empty());
    EXPECT_TRUE(lire_fichier(b.rendu) == lire_fichier(a.rendu)) << "document en clair différent";
    auto carte_a = seul.depot.carte_du_document(a.document_id);
    auto carte_b = huit.depot.carte_du_document(b.document_id);
    ASSERT_TRUE(carte_a && carte_b);
    EXPECT_FALSE(carte_a->empty());
    EXPECT_TRUE(*carte_b == *carte_a) << "carte différente";
  }
  EXPECT_FALSE(seul.paires.empty());
  EXPECT_TRUE(huit.paires == seul.paires) << "paires différentes";
}
