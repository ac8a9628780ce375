/*
 * Checks the command table by its names, by how arguments are read and refused, and by the link
 * between commands and the menu bar. Most tests build a Harnais from en_plus, send a command name
 * with a JSON body, and compare the text of the reply or refusal. A bar that records its calls
 * shows whether a refused report had any effect. Refusals name one key, the first at fault, so the
 * order in which a command reads its arguments is part of what is tested.
 */
#include "repartition.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "soutien/harnais.hpp"

namespace application::repartition {
namespace {

using essais::Harnais;
using namespace std::chrono_literals;

// Une barre qui note chaque changement demandé.
class BarreNotee final : public menu::BarreMenu {
 public:
  // Calls are kept in order and repeats are not merged, so a test can check the exact sequence as
  // well as the final states.
  void activer(std::string_view id, bool actif) override { appels.emplace_back(std::string(id), actif); }
  std::vector<std::pair<std::string, bool>> appels;
};

// La table telle que la coquille la sert, sur le harnais.
std::vector<surface::Commande> en_plus(BarreNotee* barre) {
  // The lambda hands over the bar given by the test, which may be null. The menu command is also
  // added to base before commandes_en_attente is called, so that call receives a list in which the
  // name is already present. base itself is not returned.
  std::vector<surface::Commande> table{commande_menu_etat([barre] { return barre; })};
  auto base = surface::table_des_commandes();
  base.push_back(table.front());
  for (auto& c : commandes_en_attente(base)) table.push_back(std::move(c));
  return table;
}

// Spells out the whole refusal for a missing key, which names the key twice and the command twice.
// Wrong types are worded differently and are checked by prefix instead.
std::string refus_absent(std::string_view cle, std::string_view commande) {
  return "invalid args `" + std::string(cle) + "` for command `" + std::string(commande) + "`: command " +
         std::string(commande) + " missing required key " + std::string(cle);
}

// Builds a full menu report with every key of menu::kClesEtat set to false, except the one named.
// valeur is pasted in as raw JSON, so a string must bring its own quotes, as in "\"oui\"".
std::string rapport(std::string_view cle_changee = {}, std::string_view valeur = {}) {
  std::string corps = "{";
  for (std::string_view cle : menu::kClesEtat) {
    // A size above 1 means something already follows the opening brace, so the first key gets no
    // comma.
    if (corps.size() > 1) corps += ",";
    corps += "\"" + std::string(cle) + "\":";
    corps += cle == cle_changee ? std::string(valeur) : std::string("false");
  }
  return corps + "}";
}

TEST(Repartition, LaTableCompteLesTrenteNomsUneFoisChacun) {
  const auto table = table_complete({});
  std::vector<std::string_view> noms;
  for (const auto& c : table) noms.push_back(c.nom);
  EXPECT_EQ(noms, std::vector<std::string_view>(kNoms.begin(), kNoms.end()));
  EXPECT_TRUE(std::ranges::is_sorted(kNoms));
  // Equal names are neighbours in a sorted list, so this finds any duplicate, given the sort
  // checked just before.
  EXPECT_EQ(std::ranges::adjacent_find(kNoms), kNoms.end());
  for (std::string_view nom : kNoms) EXPECT_TRUE(nom.starts_with("zozuda_")) << nom;
}

TEST(Repartition, UnNomAUnOctetPresEstInconnu) {
  Harnais h(en_plus(nullptr));
  // Each name is one slip away from a real one: a capital, a blank or tab, a letter too many or
  // too few. Matching must therefore be exact, with no trimming and no case folding.
  for (const char* nom : {"Zozuda_etat", "zozuda_Etat", "ZOZUDA_ETAT", "zozuda_etat ", " zozuda_etat", "zozuda_etatt",
                          "zozuda_eta", "zozuda_limites\t", "zozuda_interrompre2"}) {
    EXPECT_EQ(h.invoquer(nom), std::unexpected("Command " + std::string(nom) + " not found")) << nom;
  }
  EXPECT_FALSE(h.contexte().stop.leve()) << "aucun gestionnaire n'a tourné";
  // Shows that the harness does serve an exact name, so the refusals above come from the spelling.
  EXPECT_EQ(h.invoquer("zozuda_limites").has_value(), true);
}

TEST(Repartition, RendreNommeCheminPuisPhraseSansPrendreLaSession) {
  Harnais h(en_plus(nullptr));
  // La session est tenue ici : une commande qui la prendrait ne répondrait pas.
  auto session = h.contexte().etat.verrouiller();
  // Started in the background because the session lock is held by this thread; a command waiting
  // for that lock would run into the 60 s limit and fail the test.
  auto sans_rien = h.lancer("zozuda_rendre", "{}");
  ASSERT_EQ(sans_rien.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(sans_rien.get(), std::unexpected(refus_absent("chemin", "zozuda_rendre")));
  auto sans_phrase = h.lancer("zozuda_rendre", R"({"chemin":"/tmp/x.docx"})");
  ASSERT_EQ(sans_phrase.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(sans_phrase.get(), std::unexpected(refus_absent("phrase", "zozuda_rendre")));
  // A key that is present with the wrong type gets a type message, not the missing key one.
  auto phrase_nombre = h.lancer("zozuda_rendre", R"({"chemin":"/tmp/x.docx","phrase":12})");
  ASSERT_EQ(phrase_nombre.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(phrase_nombre.get().error().starts_with(
      "invalid args `phrase` for command `zozuda_rendre`: invalid type: integer `12`, expected a string"));
}

TEST(Repartition, ArgumentsDansLOrdreDeLaTable) {
  Harnais h(en_plus(nullptr));
  // Each body is wrong in at least one argument, and cle is the one that must be named. With
  // phrase and indice both numbers and chemin missing, chemin is named because it is read first. A
  // fault deep inside a value is reported under its top-level key: an entry lacking a field is
  // blamed on "entrees", and an index of -1 or 1.5 on "verdicts".
  const struct {
    const char* commande;
    const char* corps;
    const char* cle;  // la clé nommée par le refus
  } cas[] = {
      {"zozuda_attester", "{}", "chemin"},
      {"zozuda_attester", R"({"chemin":"a"})", "phrase"},
      {"zozuda_attester", R"({"chemin":"a","phrase":"p"})", "confirmation"},
      {"zozuda_attester", R"({"chemin":"a","phrase":"p","confirmation":"p","indice":3})", "indice"},
      {"zozuda_attester", R"({"phrase":3,"indice":3})", "chemin"},
      {"zozuda_charger_paquet", R"({"chemin":"a"})", "phrase"},
      {"zozuda_imposer_substitut", R"({"code":"P1"})", "substitut"},
      {"zozuda_poser_phrase", R"({"phrase":7})", "phrase"},
      {"zozuda_preparer", R"({"entrees":[{"code":"P1"}]})", "entrees"},
      {"zozuda_preparer", R"({"entrees":{}})", "entrees"},
      {"zozuda_juge_brouillon", R"({"juge":{"endpoint":"http://a","modele":"m","max_jetons":-1}})", "juge"},
      {"zozuda_juge_brouillon", R"({"juge":{"endpoint":"http://a","modele":"m","max_jetons":1.5}})", "juge"},
      {"zozuda_juge_enregistrer", R"({"juge":{"endpoint":"http://a","modele":"m","paralleles":4294967296}})", "juge"},
      {"zozuda_juge_enregistrer", "{}", "juge"},
      {"zozuda_traiter", R"({"phrase":"p"})", "chemin"},
      {"zozuda_traiter", R"({"chemin":"/tmp","phrase":5})", "phrase"},
      {"zozuda_traiter", R"({"chemin":"/tmp","phrase":false})", "phrase"},
      {"zozuda_inventorier", R"({"chemin":null})", "chemin"},
      {"zozuda_juge_sonder", "{}", "endpoint"},
      {"zozuda_trancher", R"({"verdicts":[1]})", "verdicts"},
      {"zozuda_trancher", R"({"verdicts":[{"index":-1,"espece":"bruit","motif":null}]})", "verdicts"},
      {"zozuda_trancher", R"({"verdicts":[{"index":1.5,"espece":"bruit","motif":null}]})", "verdicts"},
      {"zozuda_trancher_hotes", R"({"decisions":[{"hote":"intranet.exemple.fr","garder":"oui"}]})", "decisions"},
      {"zozuda_trancher_hotes", "{}", "decisions"},
      {"zozuda_menu_etat", "{}", "liste"},
      {"zozuda_reveler", R"({"chemin":[]})", "chemin"},
  };
  for (const auto& [commande, corps, cle] : cas) {
    const auto reponse = h.invoquer(commande, corps);
    ASSERT_FALSE(reponse.has_value()) << commande << " " << corps;
    // Only the opening is compared, since the rest depends on the kind of fault.
    const std::string debut = "invalid args `" + std::string(cle) + "` for command `" + commande + "`: ";
    EXPECT_TRUE(reponse.error().starts_with(debut)) << commande << " " << corps << " → " << reponse.error();
  }
  // Une liste vide passe la lecture : c'est la commande qui la refuse.
  const auto vide = h.invoquer("zozuda_preparer", R"({"entrees":[]})");
  // Accepts success or any refusal that is not about arguments. vide.error() is evaluated only
  // when the check fails, and in that case vide does hold an error.
  EXPECT_FALSE(!vide && vide.error().starts_with("invalid args")) << vide.error();
}

TEST(Repartition, IndiceAbsentNulOuVide) {
  const auto lire = [](const char* corps) {
    auto noeud = pseudonymisation::json::analyser(corps);
    // Receives the address of the parsed node, so noeud has to outlive it; both are local to the
    // lambda.
    const surface::Arguments a("zozuda_attester", &*noeud);
    return a.texte_optionnel("indice");
  };
  // Absent and null both read as no value, while an empty string stays a value and blanks are not
  // trimmed. A number is an error, not an absence.
  EXPECT_EQ(lire("{}").value(), std::nullopt);
  EXPECT_EQ(lire(R"({"indice":null})").value(), std::nullopt);
  EXPECT_EQ(lire(R"({"indice":""})").value(), std::optional<std::string>(""));
  EXPECT_EQ(lire(R"({"indice":"  le chat  "})").value(), std::optional<std::string>("  le chat  "));
  EXPECT_FALSE(lire(R"({"indice":0})"));
}

TEST(Repartition, UnRapportRefuseNeChangeAucuneEntree) {
  BarreNotee barre;
  Harnais h(en_plus(&barre));
  // The faulty key is not the first one, so an implementation that switched entries while still
  // reading would leave calls in the bar.
  const auto refus = h.invoquer("zozuda_menu_etat", rapport("fauxNoms", "3"));
  ASSERT_FALSE(refus.has_value());
  EXPECT_TRUE(refus.error().starts_with("invalid args `fauxNoms` for command `zozuda_menu_etat`: ")) << refus.error();
  EXPECT_TRUE(barre.appels.empty()) << "pas même « aller-liste », dont la clé vient avant";

  // Deux clés fautives : seule la première est nommée.
  std::string deux = rapport("copies", "\"oui\"");
  // The 16 characters replaced are exactly "remettre":false with its quotes, which turns that flag
  // into a null and gives the report its second fault.
  deux.replace(deux.find("\"remettre\":false"), 16, "\"remettre\":null");
  EXPECT_TRUE(h.invoquer("zozuda_menu_etat", deux).error().starts_with("invalid args `copies`"));
  EXPECT_TRUE(barre.appels.empty());

  EXPECT_EQ(h.invoquer("zozuda_menu_etat", rapport("restituer", "true")), "null");
  // Compared as a whole, so order and number of calls count. The single key restituer drives two
  // entries, restituer-fichier and restituer-dossier, and both nouveau-traitement entries are on
  // although every other key is false.
  const std::vector<std::pair<std::string, bool>> attendu{
      {"aller-liste", false},        {"aller-relecture", false},
      {"aller-residus", false},      {"ajouter-fichier", false},
      {"restituer-fichier", true},   {"restituer-dossier", true},
      {"fermer-dossier", false},     {"nouveau-traitement", true},
      {"parcours-nouveau-traitement", true}, {"chercher-noms", false},
      {"ecrire-liste", false},       {"valider-liste", false},
      {"confirmer-faux-noms", false}, {"creer-copies", false},
      {"continuer-hotes", false},    {"appliquer-reponses", false},
      {"remettre-noms", false},
  };
  EXPECT_EQ(barre.appels, attendu);
}

TEST(Repartition, SansBarreLeRapportRepondNull) {
  Harnais h(en_plus(nullptr));
  // A missing bar is not an error: the report is accepted and the reply is the same JSON null as
  // with a bar.
  EXPECT_EQ(h.invoquer("zozuda_menu_etat", rapport()), "null");
}

TEST(Repartition, EvenementsDuMenu) {
  // Two different ids lead to the same new-treatment event. Ids must match exactly, so a capital
  // or a trailing blank yields no event, and neither do "fichier", "quitter" or an empty id.
  const struct {
    const char* id;
    const char* evenement;  // nullptr : aucun
  } cas[] = {
      {"parcours-nouveau-traitement", "zozuda-nouveau-traitement"},
      {"nouveau-traitement", "zozuda-nouveau-traitement"},
      {"ouvrir-dossier", "zozuda-ouvrir-dossier"},
      {"verifier-maj", "zozuda-verifier-maj"},
      {"remettre-noms", "zozuda-remettre-noms"},
      {"Ouvrir-dossier", nullptr},
      {"ouvrir-dossier ", nullptr},
      {"fichier", nullptr},
      {"parcours", nullptr},
      {"quitter", nullptr},
      {"", nullptr},
  };
  for (const auto& [id, evenement] : cas) {
    const auto nom = menu::evenement_menu(id);
    // Handled apart because building a string_view from a null pointer is undefined behaviour.
    if (evenement == nullptr) {
      EXPECT_FALSE(nom) << id;
    } else {
      EXPECT_EQ(nom, std::optional<std::string_view>(evenement)) << id;
    }
  }
}

}  // namespace
}  // namespace application::repartition
