// Paires réversibles tirées des cartes, et un dossier de deux documents :
// une valeur, un substitut, dans tout le dossier ; les paires rendent chaque
// document exactement.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "gazetteer/normalisation.hpp"
#include "test_remplacement_textes.hpp"

namespace pseudonymisation::remplacement {
namespace {

using namespace essais;
using modele::Remplacement;

Remplacement enregistrement(std::uint64_t ordre, std::uint64_t debut, std::uint64_t fin, std::string code,
                            std::string substitut, bool non_resolu = false) {
  Remplacement r;
  r.ordre = ordre;
  r.debut_source = debut;
  r.fin_source = fin;
  r.code = std::move(code);
  r.substitut = std::move(substitut);
  r.non_resolu = non_resolu;
  return r;
}

bool alphanumerique_a(const std::u32string& t, std::size_t i) { return i < t.size() && unicode::est_alphanumerique(t[i]); }

// Rendu minimal par les paires : la première paire d'un substitut l'emporte,
// les plus longs d'abord, aux bornes de mots, casse comprise.
std::string rendre(const std::string& copie, const std::vector<PaireReversible>& paires) {
  std::vector<std::pair<std::u32string, std::string>> retenues;
  for (const auto& p : paires) {
    std::u32string s = unicode::decoder_valide(p.substitut);
    if (s.empty() || p.substitut == p.reel) continue;
    if (std::ranges::any_of(retenues, [&](const auto& r) { return r.first == s; })) continue;
    retenues.emplace_back(std::move(s), p.reel);
  }
  std::ranges::stable_sort(retenues, std::greater<>{}, [](const auto& r) { return r.first.size(); });
  const std::u32string t = unicode::decoder_valide(copie);
  std::string sortie;
  std::size_t i = 0;
  while (i < t.size()) {
    bool rendu = false;
    if (i == 0 || !alphanumerique_a(t, i - 1)) {
      for (const auto& [s, reel] : retenues) {
        if (t.compare(i, s.size(), s) == 0 && !alphanumerique_a(t, i + s.size())) {
          sortie += reel;
          i += s.size();
          rendu = true;
          break;
        }
      }
    }
    if (!rendu) unicode::ajouter_utf8(sortie, t[i++]);
  }
  return sortie;
}

Resultat<TexteZozudanymise> substituer(const TableCorrespondance& t, const std::string& texte,
                                       EtatSubstitutionDossier& etat) {
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  return pseudonymiser_avec_frontieres_arbitrees(texte, un_segment(texte), t, {}, index, {}, nullptr, nullptr, etat);
}

TEST(Paires, DepuisLesSubstitutsConsignes) {
  const std::string texte = "Jean Dupont, dupont.fr, 01 23 45 67 89.";
  const TableCorrespondance t = table_essai();
  const std::vector<Remplacement> carte = {
      enregistrement(2, 24, 38, "tel", "01 99 00 05 73"),
      enregistrement(0, 0, 11, "P1", "Basile Carbonnel"),
      enregistrement(1, 13, 22, "site", "dupont.fr"),     // hôte gardé, écrit tel quel : pas de paire
      enregistrement(3, 39, 60, "P2", "Colette Delatour"),  // au-delà du texte : pas de paire
      enregistrement(4, 5, 11, "P1", ""),                   // nom sans substitut : pas de paire
  };
  const auto paires = paires_reversibles_depuis_cartes({{texte, carte}}, t);
  EXPECT_EQ(paires, (std::vector<PaireReversible>{{"Basile Carbonnel", "Jean Dupont", "P1"},
                                                  {"01 99 00 05 73", "01 23 45 67 89", "tel"}}));
  EXPECT_TRUE(paires_reversibles_depuis_cartes({}, t).empty());
  EXPECT_TRUE(paires_reversibles_depuis_cartes({{texte, {}}}, t).empty());
}

// Une paire ne se répète que si ses trois champs se répètent ; l'ordre est
// celui de la première venue, quels que soient les lots où elles arrivent.
TEST(Paires, DistinctesDansLOrdreDeLeurPremiereVenue) {
  const PaireReversible a{"Basile Carbonnel", "Jean Dupont", "P1"};
  const PaireReversible autre_reel{"Basile Carbonnel", "J. Dupont", "P1"};
  const PaireReversible autre_code{"Basile Carbonnel", "Jean Dupont", "P2"};
  const PaireReversible coupe_1{"ab", "c", "tel"};
  const PaireReversible coupe_2{"a", "bc", "tel"};
  const std::vector<std::vector<PaireReversible>> lots = {
      {a, a, autre_reel}, {}, {autre_code, a, coupe_1}, {coupe_2, coupe_1, autre_reel}};
  const std::vector<PaireReversible> attendues = {a, autre_reel, autre_code, coupe_1, coupe_2};
  PairesDistinctes distinctes;
  for (std::size_t k = 0; k < lots.size(); ++k) {
    // Un lot prêté, le suivant donné.
    if (k % 2 == 0) {
      distinctes.ajouter(std::span<const PaireReversible>(lots[k]));
    } else {
      distinctes.ajouter(std::vector<PaireReversible>(lots[k]));
    }
  }
  EXPECT_EQ(distinctes.recues(), 9u);
  EXPECT_EQ(distinctes.distinctes(), attendues);
  EXPECT_EQ(std::move(distinctes).prendre(), attendues);
}

TEST(Paires, IdentifiantSansSubstitutRecalculeDansLOrdre) {
  const TableCorrespondance t = table_essai(ModeSubstituts::Codes);
  const std::string texte = "Martin : 01 23 45 67 89, 06 11 22 33 44, 01 23 45 67 89.";
  const std::vector<Remplacement> carte = {
      enregistrement(0, 0, 6, "P3|P4", "", true),
      enregistrement(3, 41, 55, "tel", ""),
      enregistrement(1, 9, 23, "tel", ""),
      enregistrement(2, 25, 39, "tel", ""),
  };
  EXPECT_EQ(paires_reversibles_depuis_cartes({{texte, carte}}, t),
            (std::vector<PaireReversible>{{"[TELEPHONE_1]", "01 23 45 67 89", "tel"},
                                          {"[TELEPHONE_2]", "06 11 22 33 44", "tel"},
                                          {"[TELEPHONE_1]", "01 23 45 67 89", "tel"}}));
}

// Un dossier de deux documents : ce que la copie de chacun porte, ses
// paires, et le rendu de chaque copie avec les paires des deux.
struct Dossier {
  std::vector<std::string> sources;
  std::vector<TexteZozudanymise> copies;
  std::vector<PaireReversible> paires;
};

const std::vector<std::string> kSources = {
    "Appeler Jean Dupont au 01 23 45 67 89 ou Marie Lefèvre au 06 11 22 33 44 ; écrire à jean@exemple.fr. "
    "Martin viendra.",
    "Le 06 11 22 33 44 a changé : c'est le 07 55 44 33 22. Le 01 23 45 67 89 reste, comme jean@exemple.fr ; "
    "Martin et Lefort aussi, et paul@exemple.fr, IBAN FR76 3000 6000 0112 3456 7890 189.",
};

Dossier traiter_dossier(const TableCorrespondance& t, bool etat_par_dossier) {
  Dossier d{kSources, {}, {}};
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  std::vector<CarteDocument> cartes;
  for (const auto& source : d.sources) {
    if (!etat_par_dossier) etat = EtatSubstitutionDossier::nouveau(t);
    auto r = substituer(t, source, etat);
    EXPECT_TRUE(r) << r.error().debogage();
    if (!r) return d;
    cartes.push_back({source, r->remplacements});
    d.copies.push_back(std::move(*r));
  }
  d.paires = paires_reversibles_depuis_cartes(std::move(cartes), t);
  return d;
}

// Substituts des téléphones → numéros réels, sur tout le dossier ; un
// substitut réaliste compte sous ses chiffres, quelle que soit sa mise en
// page.
std::map<std::string, std::set<std::string>> telephones(const Dossier& d, ModeSubstituts mode) {
  std::map<std::string, std::set<std::string>> reels_par_substitut;
  for (const auto& p : d.paires) {
    if (p.code != "tel") continue;
    const std::string cle = mode == ModeSubstituts::Codes ? p.substitut : regex_fr::chiffres_nationaux(p.substitut);
    reels_par_substitut[cle].insert(regex_fr::chiffres_nationaux(p.reel));
  }
  return reels_par_substitut;
}

// Deux paires d'un même substitut : une même valeur (deux écritures d'une
// identité, d'un numéro), ou deux valeurs que le substitut ne départage pas.
TEST(Paires, MemeValeurReelle) {
  const struct {
    PaireReversible a, b;
    bool meme;
  } cas[] = {
      {{"Claire Dubois", "Élise Martin", "P1"}, {"Claire Dubois", "E. Martin", "P1"}, true},
      {{"06 00 00 00 01", "06 12 34 56 78", "tel"}, {"06 00 00 00 01", "0612345678", "tel"}, true},
      {{"Paul Roy", "Jean DUPONT", "P1|P2"}, {"Paul Roy", "jean dupont", "P2"}, true},
      {{"Noravel", "Dupuis", "P1|P2"}, {"Noravel", "DUPUIS", "P1|P2"}, true},
      {{"Noravel", "Dupuis", "P1|P2"}, {"Noravel", "S. Dupuis", "P1"}, false},
      {{"Noravel", "S. Dupuis", "P1"}, {"Noravel", "M. Dupuis", "P2"}, false},
      {{"Claire", "Élise", "P1"}, {"Claire", "Nathalie", "P2"}, false},
      {{"06 00 00 00 01", "06 12 34 56 78", "tel"}, {"06 00 00 00 01", "06 99 99 99 99", "tel"}, false},
      {{"x@y.fr", "a@b.fr", "mail"}, {"x@y.fr", "c@d.fr", "mail"}, false},
      {{"x@y.fr", "a@b.fr", "mail"}, {"x@y.fr", "a@b.fr", "P1"}, true},
      {{"x@y.fr", "a@b.fr", "mail"}, {"x@y.fr", "A@b.fr", "P1"}, false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(meme_valeur_reelle(c.a, c.b), c.meme) << c.a.reel << " / " << c.b.reel;
    EXPECT_EQ(meme_valeur_reelle(c.b, c.a), c.meme) << c.b.reel << " / " << c.a.reel;
  }
}

TEST(DossierDeCopies, UneValeurUnSubstitutEtRenduExact) {
  for (const ModeSubstituts mode : {ModeSubstituts::Codes, ModeSubstituts::Realistes}) {
    SCOPED_TRACE(mode == ModeSubstituts::Codes ? "codes" : "réalistes");
    const TableCorrespondance t = table_essai(mode);
    const Dossier d = traiter_dossier(t, true);
    ASSERT_EQ(d.copies.size(), 2u);

    const auto substituts = telephones(d, mode);
    std::map<std::string, std::set<std::string>> substituts_par_reel;
    for (const auto& [substitut, reels] : substituts) {
      EXPECT_EQ(reels.size(), 1u) << substitut << " remplace deux numéros";
      for (const auto& reel : reels) substituts_par_reel[reel].insert(substitut);
    }
    EXPECT_EQ(substituts_par_reel.size(), 3u);
    for (const auto& [reel, subs] : substituts_par_reel) EXPECT_EQ(subs.size(), 1u) << reel << " a deux substituts";

    // Même adresse, même substitut ; forme non résolue, même tirage.
    const auto substitut_de = [&](std::string_view reel) {
      std::set<std::string> s;
      for (const auto& p : d.paires) {
        if (p.reel == reel) s.insert(p.substitut);
      }
      return s;
    };
    EXPECT_EQ(substitut_de("jean@exemple.fr").size(), 1u);
    EXPECT_EQ(substitut_de("Martin").size(), 1u);

    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(rendre(d.copies[k].texte, d.paires), d.sources[k]) << k;
  }
}

TEST(DossierDeCopies, UnEtatNeufParDocumentConfondraitDeuxNumeros) {
  // Ce que l'état du dossier évite : [TELEPHONE_1] du second document
  // rendu avec le numéro du premier.
  const Dossier d = traiter_dossier(table_essai(ModeSubstituts::Codes), false);
  ASSERT_EQ(d.copies.size(), 2u);
  EXPECT_EQ(telephones(d, ModeSubstituts::Codes).at("[TELEPHONE_1]"),
            (std::set<std::string>{"0123456789", "0611223344"}));
  EXPECT_NE(rendre(d.copies[1].texte, d.paires), d.sources[1]);
}

// Identifiants consignés sans substitut : tous, ou ceux du second document
// seulement (le premier, consigné, doit quand même faire avancer l'état).
TEST(DossierDeCopies, CartesSansSubstitutsRejoueesDansLOrdreDuDossier) {
  for (const ModeSubstituts mode : {ModeSubstituts::Codes, ModeSubstituts::Realistes}) {
    for (const std::size_t premier_vide : {0u, 1u}) {
      SCOPED_TRACE(std::string(mode == ModeSubstituts::Codes ? "codes" : "réalistes") + ", vidés à partir du document " +
                   std::to_string(premier_vide));
      const TableCorrespondance t = table_essai(mode);
      const Dossier d = traiter_dossier(t, true);
      ASSERT_EQ(d.copies.size(), 2u);
      std::vector<CarteDocument> videes;
      std::vector<PaireReversible> attendues;
      for (std::size_t k = 0; k < 2; ++k) {
        // Les noms gardent leur substitut ; leurs tirages se rejouent quand même.
        CarteDocument c{d.sources[k], d.copies[k].remplacements};
        for (auto& r : c.remplacements) {
          if (!nature_depuis_code(r.code)) continue;
          attendues.push_back({r.substitut,
                               unicode::encoder(unicode::decoder_valide(d.sources[k])
                                                    .substr(r.debut_source, r.fin_source - r.debut_source)),
                               r.code});
          if (k >= premier_vide) r.substitut.clear();
        }
        videes.push_back(std::move(c));
      }
      std::vector<PaireReversible> motifs;
      for (auto& p : paires_reversibles_depuis_cartes(videes, t)) {
        if (nature_depuis_code(p.code)) motifs.push_back(std::move(p));
      }
      EXPECT_EQ(motifs, attendues);
      // Les documents donnés un à un au même rejeu : l'état du premier sert
      // au second comme dans le rejeu d'un bloc.
      const std::vector<CarteDocument> gardees = videes;
      RejeuPaires rejeu(t);
      std::vector<PaireReversible> un_a_un;
      PairesDistinctes distinctes_un_a_un;
      for (auto& c : videes) {
        auto paires = rejeu.ajouter(std::move(c));
        distinctes_un_a_un.ajouter(std::span<const PaireReversible>(paires));
        for (auto& p : paires) {
          if (nature_depuis_code(p.code)) un_a_un.push_back(std::move(p));
        }
      }
      EXPECT_EQ(un_a_un, attendues);
      // Rejoués sur place, chaque paire versée aux distinctes dès qu'elle est
      // faite : les mêmes paires distinctes, dans le même ordre.
      RejeuPaires sur_place(t);
      PairesDistinctes distinctes;
      for (const auto& c : gardees) sur_place.ajouter(c.texte, c.remplacements, distinctes);
      EXPECT_EQ(distinctes.distinctes(), distinctes_un_a_un.distinctes());
      EXPECT_EQ(distinctes.recues(), distinctes_un_a_un.recues());
    }
  }
}

TEST(DossierDeCopies, SubstitutsConsignesFontFoiQuelQueSoitLOrdre) {
  const TableCorrespondance t = table_essai();
  const Dossier d = traiter_dossier(t, true);
  ASSERT_EQ(d.copies.size(), 2u);
  const auto inverse =
      paires_reversibles_depuis_cartes({{d.sources[1], d.copies[1].remplacements}, {d.sources[0], d.copies[0].remplacements}}, t);
  for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(rendre(d.copies[k].texte, inverse), d.sources[k]) << k;
}

// Une forme non résolue tirée comme organisation interdit ce nom aux
// tirages suivants ; la reconstruction doit la tirer de même, sinon l'hôte
// qui la suit retrouve un autre substitut que celui de la copie.
TEST(DossierDeCopies, LaReconstructionTireLesNonResolusDansLaCategorieDeLaSubstitution) {
  TableCorrespondance t = table_essai();
  t.formes_contestees.push_back(FormeContestee{"Boisseau Lambert", {"O2", "O1"}});
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  const std::string forme = "boisseau lambert";
  // Un hôte dont le substitut dépend de la catégorie du tirage qui précède.
  std::optional<std::string> hote;
  for (int i = 0; i < 5000 && !hote; ++i) {
    const std::string candidat = "site" + std::to_string(i) + ".fr";
    auto comme_organisation = EtatSubstitutionDossier::nouveau(t);
    auto comme_personne = EtatSubstitutionDossier::nouveau(t);
    ASSERT_TRUE(comme_organisation.pool.tirer(index, forme, modele::CategorieCorrespondance::Organisation));
    ASSERT_TRUE(comme_personne.pool.tirer(index, forme, modele::CategorieCorrespondance::Personne));
    if (substitut_motif(NatureMotif::Hote, candidat, t, index, comme_organisation) !=
        substitut_motif(NatureMotif::Hote, candidat, t, index, comme_personne)) {
      hote = candidat;
    }
  }
  ASSERT_TRUE(hote);
  const std::string texte = "La Boisseau Lambert, voir " + *hote + ".";
  const auto decisions = hotes::DecisionsHotes::depuis({}, {*hote});
  const auto r = pseudonymiser_avec_frontieres_arbitrees(texte, un_segment(texte), t, {}, index, {}, nullptr,
                                                         &decisions);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->remplacements.size(), 2u);
  ASSERT_TRUE(r->remplacements[0].non_resolu);
  EXPECT_EQ(r->remplacements[0].code, "O1|O2");
  std::vector<Remplacement> carte = r->remplacements;
  carte[1].substitut.clear();
  const auto paires = paires_reversibles_depuis_cartes({{texte, carte}}, t);
  ASSERT_EQ(paires.size(), 2u);
  EXPECT_EQ(paires[1], (PaireReversible{r->remplacements[1].substitut, *hote, "site"}));
}

// Après un redémarrage, le même dossier reçoit ses sources dans l'autre
// ordre : semé de ses paires, l'état ne redonne aucun substitut déjà envoyé
// à une autre valeur, et chaque valeur garde le sien.
std::vector<PaireReversible> seconde_session(const TableCorrespondance& t, const std::vector<PaireReversible>& envoyees,
                                             bool semer) {
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  if (semer) semer_depuis_paires(etat, envoyees, t);
  std::vector<CarteDocument> cartes;
  for (auto source = kSources.rbegin(); source != kSources.rend(); ++source) {
    auto r = substituer(t, *source, etat);
    EXPECT_TRUE(r) << r.error().debogage();
    if (!r) return {};
    cartes.push_back({*source, r->remplacements});
  }
  return paires_reversibles_depuis_cartes(std::move(cartes), t);
}

// Les valeurs réelles que chaque substitut rend, sur toutes les paires.
std::map<std::string, std::set<std::string>> valeurs_par_substitut(const std::vector<PaireReversible>& paires,
                                                                   ModeSubstituts mode) {
  std::map<std::string, std::set<std::string>> valeurs;
  for (const auto& p : paires) {
    const bool telephone = p.code == "tel";
    const std::string substitut =
        telephone && mode == ModeSubstituts::Realistes ? regex_fr::chiffres_nationaux(p.substitut) : p.substitut;
    valeurs[substitut].insert(telephone ? regex_fr::chiffres_nationaux(p.reel) : gazetteer::normaliser_agressif(p.reel));
  }
  return valeurs;
}

TEST(DossierDeCopies, SemeDeSesPairesUnDossierGardeUneValeurUnSubstitutDUneSessionALAutre) {
  for (const ModeSubstituts mode : {ModeSubstituts::Codes, ModeSubstituts::Realistes}) {
    SCOPED_TRACE(mode == ModeSubstituts::Codes ? "codes" : "réalistes");
    const TableCorrespondance t = table_essai(mode);
    const Dossier premiere = traiter_dossier(t, true);
    std::vector<PaireReversible> toutes = premiere.paires;
    const auto seconde = seconde_session(t, premiere.paires, true);
    toutes.insert(toutes.end(), seconde.begin(), seconde.end());
    for (const auto& [substitut, valeurs] : valeurs_par_substitut(toutes, mode)) {
      EXPECT_EQ(valeurs.size(), 1u) << substitut << " rend " << valeurs.size() << " valeurs";
    }
    // Chaque valeur de la première session garde son substitut.
    for (const auto& p : premiere.paires) {
      for (const auto& q : seconde) {
        if (q.reel == p.reel && q.code == p.code) {
          EXPECT_EQ(q.substitut, p.substitut) << p.reel;
        }
      }
    }
    // Les paires réunies rendent encore chaque copie.
    for (std::size_t i = 0; i < premiere.copies.size(); ++i) {
      EXPECT_EQ(rendre(premiere.copies[i].texte, toutes), kSources[i]);
    }
  }
  // Sans semis, l'autre ordre redonne en mode codes une étiquette envoyée à
  // un autre numéro : c'est la faute que le semis évite.
  const TableCorrespondance t = table_essai(ModeSubstituts::Codes);
  const Dossier premiere = traiter_dossier(t, true);
  std::vector<PaireReversible> toutes = premiere.paires;
  const auto sans_semis = seconde_session(t, premiere.paires, false);
  toutes.insert(toutes.end(), sans_semis.begin(), sans_semis.end());
  const auto valeurs = valeurs_par_substitut(toutes, ModeSubstituts::Codes);
  EXPECT_TRUE(std::ranges::any_of(valeurs, [](const auto& v) { return v.second.size() > 1; }));
}

TEST(DossierDeCopies, SemisDesEtiquettesInconnuesEtDesCourriels) {
  TableCorrespondance t = table_essai(ModeSubstituts::Codes);
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  semer_depuis_paires(etat,
                      std::vector<PaireReversible>{{"[INCONNU_4]", "Martin", "P3|P4"},
                                                   {"[COURRIEL_2]", "jean@exemple.fr", "mail"},
                                                   {t.entrees.at(0).pseudonyme->complet(), "Jean Dupont", "P1"}},
                      t);
  EXPECT_EQ(etat.semes.size(), 1u) << "la paire d'une entrée de la table ne sème rien";
  auto r = substituer(t, "Martin et Lefort ; paul@exemple.fr puis jean@exemple.fr.", etat);
  ASSERT_TRUE(r) << r.error().debogage();
  EXPECT_EQ(r->texte, "[INCONNU_4] et [INCONNU_5] ; [COURRIEL_3] puis [COURRIEL_2].");
}

}  // namespace
}  // namespace pseudonymisation::remplacement
