// Le lot des copies sur un fil et sur huit : chaque octet écrit (copies,
// jumeaux, table, paires et liste des copies déchiffrées, dépôt), chaque
// réponse et chaque événement sont les mêmes. Sur un fil, le lot passe
// source après source sans rien lire ni chercher d'avance ; sur huit, il lit
// et cherche chaque vague d'avance et garde ces recherches pendant la pause
// d'une source.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "commandes.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/modele/table.hpp"
#include "soutien/harnais.hpp"

namespace application::commandes {
namespace {

namespace fs = std::filesystem;
using essais::Harnais;
using essais::cite;
using essais::lu;
using essais::octets;
using Json = pseudonymisation::json::Json;

constexpr std::string_view kPhrase = "tilleul de la cour";

constexpr std::string_view kListe =
    R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Élodie Marchal","Mme Marchal"]},)"
    R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Bastien Lefort"]},)"
    R"({"code":"O1","categorie":"organisation","genre":"inconnu","formes":["Cabinet Vasseur"]}]})";

constexpr std::string_view kLettre =
    "Madame Élodie Marchal a écrit au Cabinet Vasseur le 3 mars pour demander le report de la réunion. "
    "Monsieur Bastien Lefort lui a répondu que la réunion aurait lieu comme prévu, dans la salle du conseil, "
    "et qu'il serait heureux de la recevoir avec ses documents.\n";

// « LefortConseil » : des résidus que l'utilisateur tranche.
constexpr std::string_view kSoudure =
    "Le repas de l'équipe s'est tenu au restaurant de la gare, avec les chauffeurs de la société et les "
    "conseillers du cabinet LefortConseil. Chacun a pu parler du planning de la saison et des travaux prévus.\n";

constexpr std::string_view kNote =
    "Note : Élodie Marchal rappellera le Cabinet Vasseur depuis www.vasseur-avocats.fr demain matin, avant la "
    "réunion prévue avec Monsieur Bastien Lefort et son conseil.\n";

constexpr std::string_view kCompteRendu =
    "Compte rendu de la réunion du conseil. Étaient présents Élodie Marchal, Bastien Lefort et deux "
    "représentants du Cabinet Vasseur. Mme Marchal a présenté le budget de l'année ; Bastien Lefort a demandé "
    "que le Cabinet Vasseur revoie les chiffres avant la prochaine séance.\n";

// Tout ce qu'un lot laisse : ses réponses, ses événements, les fichiers du
// dossier des copies (les chiffrés lus avec la clé) et le dépôt.
struct Trace {
  std::vector<std::string> reponses;
  std::vector<std::pair<std::string, std::string>> evenements;
  std::map<std::string, std::string> fichiers;

  bool operator==(const Trace&) const = default;
};

// Les identifiants tirés au hasard du dépôt, remplacés par leur rang
// d'apparition, ses dates lues à l'horloge du système et l'empreinte de son
// état (qui les contient) ôtées : le reste doit être le même, octet pour
// octet.
std::string sans_identifiants_tires(std::string texte) {
  static const std::regex kDate(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)");
  static const std::regex kEtat(R"(\{"etat":"[0-9a-f]{64}"\})");
  texte = std::regex_replace(std::regex_replace(texte, kDate, "date"), kEtat, "état");
  static const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::map<std::string, std::size_t> rangs;
  std::string sortie;
  auto debut = std::sregex_iterator(texte.begin(), texte.end(), kUuid);
  std::size_t apres = 0;
  for (auto it = debut; it != std::sregex_iterator(); ++it) {
    const auto position = static_cast<std::size_t>(it->position());
    sortie.append(texte, apres, position - apres);
    const auto [rang, neuf] = rangs.try_emplace(it->str(), rangs.size());
    sortie += "uuid-" + std::to_string(rang->second);
    apres = position + static_cast<std::size_t>(it->length());
  }
  sortie.append(texte, apres);
  return sortie;
}

// Le dossier temporaire du harnais, qui change d'un lot à l'autre, écrit
// « … ».
std::string sans_racine(std::string texte, const Harnais& h) {
  for (const fs::path& racine : {h.travail(), h.donnees()}) {
    const std::string r = racine.string();
    for (std::size_t p = texte.find(r); p != std::string::npos; p = texte.find(r, p + 1)) texte.replace(p, r.size(), "…");
  }
  return texte;
}

void relever(Harnais& h, const fs::path& copies, Trace& trace) {
  for (auto& r : trace.reponses) r = sans_racine(std::move(r), h);
  for (auto [nom, charge] : h.hote().evenements()) trace.evenements.emplace_back(nom, sans_racine(charge, h));
  const fs::path table = copies / paquet::kNomTable;
  for (const auto& f : fs::recursive_directory_iterator(copies)) {
    if (!f.is_regular_file()) continue;
    const std::string nom = fs::relative(f.path(), copies).string();
    if (nom == paquet::kNomTable) {
      auto lue = paquet::lire_table_paquet(table, kPhrase);
      trace.fichiers[nom] = lue ? pseudonymisation::modele::table_en_json(*lue) : "illisible : " + lue.error().phrase;
    } else if (nom == paquet::kNomPaires) {
      auto lues = paquet::lire_paires_paquet(table, kPhrase);
      trace.fichiers[nom] = lues ? paquet::paires_en_json(*lues) : "illisibles : " + lues.error();
    } else if (nom == paquet::kNomFichiers) {
      auto lus = paquet::lire_fichiers_paquet(table, kPhrase);
      trace.fichiers[nom] = lus ? paquet::fichiers_en_json(*lus) : "illisible : " + lus.error();
    } else {
      trace.fichiers[nom] = octets(f.path());
    }
  }
  for (const auto& f : fs::recursive_directory_iterator(h.donnees())) {
    const std::string nom = f.path().filename().string();
    if (f.is_regular_file() && (nom == "etat.json" || nom == "etat.journal")) {
      trace.fichiers["dépôt/" + fs::relative(f.path(), h.donnees()).string()] =
          sans_racine(sans_identifiants_tires(octets(f.path())), h);
    }
  }
}

// La façon de répondre aux résidus de la source en pause. `Retouche` :
// « bruit », la note qui suit la source en pause réécrite en anglais
// avant la réponse, et des numéros de téléphone dans la note d'abord et
// dans le compte rendu, sous des codes numérotés dans l'ordre où le lot
// les donne.
// `GrandeVague` : « bruit », et un long compte rendu juste après la source
// en pause, si bien que les sources qui le suivent sont d'une autre vague,
// lue et cherchée pendant que le lot règle la première (des vagues de
// 512 Kio, que le compte rendu ferme sans peser plusieurs mégaoctets).
enum class Reponse { Bruit, Identite, Retouche, GrandeVague };

constexpr std::string_view kNoteAuTelephone =
    "Note : Élodie Marchal rappellera le Cabinet Vasseur au 06 12 34 56 78 demain matin, avant la réunion "
    "prévue avec Monsieur Bastien Lefort et son conseil.\n";

constexpr std::string_view kCompteRenduAuTelephone =
    "Compte rendu de la réunion du conseil. Étaient présents Élodie Marchal, Bastien Lefort et deux "
    "représentants du Cabinet Vasseur, joignables au 01 45 67 89 10. Mme Marchal a présenté le budget de "
    "l'année ; Bastien Lefort a demandé que le Cabinet Vasseur revoie les chiffres avant la prochaine séance.\n";

constexpr std::string_view kNoteAnglaise =
    "Note: the board meeting is confirmed for tomorrow morning. Please bring the signed agreement and the "
    "budget figures, and let the whole team know that the room has changed.\n";

// Le même dossier, le même lot : les courriers Word du dossier hostile (un
// abîmé, une bombe zip, une note anglaise), puis des courriers texte dont
// l'un nomme un site (sauf dans la retouche) et un autre s'arrête sur des
// résidus.
Trace lot_sur(std::size_t fils, Reponse reponse) {
  Trace trace;
  essais::OptionsHarnais options;
  if (reponse == Reponse::Retouche) options.mode = pseudonymisation::modele::ModeSubstituts::Codes;
  Harnais h(std::move(options));
  h.contexte().fils = fils;
  if (reponse == Reponse::GrandeVague) h.contexte().vague_octets = std::uintmax_t{512} << 10;
  const fs::path dossier = h.travail() / "courriers";
  fs::create_directories(dossier);
  for (const auto& f : fs::directory_iterator(fs::path(APP_FIXTURES) / "lot" / "hostile")) {
    fs::copy_file(f.path(), dossier / f.path().filename());
  }
  const bool retouche = reponse == Reponse::Retouche;
  const std::pair<std::string_view, std::string_view> textes[] = {
      {"f_lettre.txt", kLettre},
      {"g_soudure.txt", kSoudure},
      {"h_note.txt", retouche ? kNoteAuTelephone : kNote},
      {"i_compte_rendu.txt", retouche ? kCompteRenduAuTelephone : kCompteRendu},
      {"j_lettre_bis.txt", kCompteRendu.substr(0, 160)}};
  for (const auto& [nom, texte] : textes) std::ofstream(dossier / nom) << texte;
  if (reponse == Reponse::GrandeVague) {
    // Avec les courriers qui le précèdent (260 Ko), plus que la vague : elle
    // s'arrête après lui.
    std::ofstream grand(dossier / "h0_grand.txt");
    for (std::size_t i = 0; i < 1'200; ++i) grand << kCompteRendu << "\n";
  }
  EXPECT_TRUE(h.invoquer("zozuda_preparer", kListe));
  EXPECT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) + R"(,"phrase":")" + std::string(kPhrase) +
                                                R"(","confirmation":")" + std::string(kPhrase) + R"(","indice":null})"));
  const fs::path copies = dossier / "courriers_fichiers_zozuda";
  const auto noter = [&](const std::expected<std::string, std::string>& r) {
    trace.reponses.push_back(r ? *r : "erreur : " + r.error());
    return r ? Json::parse(*r) : Json();
  };

  Json vue = noter(h.invoquer("zozuda_traiter", R"({"chemin":)" + cite(dossier) + "}"));
  EXPECT_EQ(vue["hotes"].size(), retouche ? 0u : 1u) << vue.dump();
  std::string decisions;
  for (const Json& hote : vue["hotes"]) {
    decisions += std::string(decisions.empty() ? "" : ",") + R"({"hote":)" + hote["hote"].dump() + R"(,"garder":false})";
  }
  if (!retouche) vue = noter(h.invoquer("zozuda_trancher_hotes", R"({"decisions":[)" + decisions + "]}"));
  EXPECT_EQ(vue["termine"], false) << vue.dump();
  EXPECT_EQ(vue["en_cours"], (dossier / "g_soudure.txt").string()) << vue.dump();
  EXPECT_GE(vue["residus"].size(), 1u) << vue.dump();
  std::string verdicts;
  for (std::size_t i = 0; i < vue["residus"].size(); ++i) {
    const bool identite = reponse == Reponse::Identite && i == 0;
    verdicts += std::string(i == 0 ? "[" : ",[") + std::to_string(i) + (identite ? R"(,"identite",null])" : R"(,"bruit",null])");
  }
  if (retouche) std::ofstream(dossier / "h_note.txt", std::ios::trunc) << kNoteAnglaise;
  vue = noter(h.invoquer("zozuda_trancher", R"({"verdicts":[)" + verdicts + "]}"));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  if (retouche) {
    EXPECT_NE(vue["hors_langue"].dump().find("h_note.txt"), std::string::npos) << vue.dump();
    EXPECT_NE(octets(copies / "9.md").find("[TELEPHONE_1]"), std::string::npos) << octets(copies / "9.md");
  }
  relever(h, copies, trace);
  return trace;
}

class LotSurHuitFils : public ::testing::TestWithParam<Reponse> {};

TEST_P(LotSurHuitFils, RendCeQueRendLeLotSurUnFil) {
  const Trace un = lot_sur(1, GetParam());
  const Trace huit = lot_sur(8, GetParam());
  EXPECT_EQ(un.reponses, huit.reponses);
  ASSERT_EQ(un.evenements.size(), huit.evenements.size());
  for (std::size_t i = 0; i < un.evenements.size(); ++i) {
    EXPECT_EQ(un.evenements[i], huit.evenements[i]) << "événement " << i;
  }
  ASSERT_EQ(un.fichiers.size(), huit.fichiers.size());
  for (const auto& [nom, contenu] : un.fichiers) {
    ASSERT_TRUE(huit.fichiers.contains(nom)) << nom;
    EXPECT_TRUE(contenu == huit.fichiers.at(nom)) << nom;
  }
  // Les copies sont là : des courriers Word et texte, chacun et son jumeau.
  EXPECT_TRUE(un.fichiers.contains("1.docx") && un.fichiers.contains("1.md"));
  EXPECT_TRUE(un.fichiers.contains("7.docx") && un.fichiers.contains("10.md"));
  EXPECT_FALSE(un.fichiers.contains("2.docx"));
}

INSTANTIATE_TEST_SUITE_P(Reponses, LotSurHuitFils,
                         ::testing::Values(Reponse::Bruit, Reponse::Identite, Reponse::Retouche,
                                           Reponse::GrandeVague),
                         [](const auto& info) {
                           switch (info.param) {
                             case Reponse::Bruit: return "Bruit";
                             case Reponse::Identite: return "Identite";
                             case Reponse::Retouche: return "Retouche";
                             default: return "GrandeVague";
                           }
                         });

}  // namespace
}  // namespace application::commandes
