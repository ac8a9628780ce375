// Le parcours entier du moteur sur un grand dossier : ingestion, table
// préparée et attestée, textes sortants, copies Word et jumeaux, relecture
// des copies revenues, rendu des noms réels. Chaque étape donne sa durée,
// son débit et son pic de mémoire ; le parcours entier aussi.
//
// Le dossier est engendré dans un dossier temporaire, de façon
// déterministe : des pièces des dix formats (les formats à paquet, HTML,
// XML, RTF et PDF écrits par les livrables du moteur, les autres en texte),
// de la prose française où paraissent les identités de la table avec
// leurs téléphones, courriels, IBAN, SIRET, numéros de sécurité sociale et
// sites. Par défaut : 200 pièces, 50 Mo de texte, 1 000 identités.
//
//   bench_bout_en_bout [--mo=50] [--documents=200] [--identites=1000]
//                      [--mode=codes|realistes] [--fils=0] [--vidage=DOSSIER]
// ou les variables BOUT_EN_BOUT_MO, BOUT_EN_BOUT_DOCUMENTS,
// BOUT_EN_BOUT_IDENTITES, BOUT_EN_BOUT_MODE, BOUT_EN_BOUT_FILS,
// BOUT_EN_BOUT_VIDAGE. Avec un dossier de vidage, le texte sortant et le
// texte rendu de chaque pièce y sont écrits avec son texte source
// (N.source, N.sortant, N.rendu), pour comparer deux versions du moteur
// octet pour octet, ou un rendu à sa source. Un
// cinquième des identités sont des organisations. Les textes sortants sont
// un seul traitement ; lui, l'extraction, l'inventaire des hôtes, les
// copies, leur relecture et leur rendu se font sur `fils` fils (0 : les
// cœurs de la machine).
//
// Mode : les réserves de faux noms réalistes tiennent environ 420 personnes
// et 210 organisations. Partager des noms de famille n'y change rien :
// chaque personne tire d'abord son propre faux nom de famille, distinct des
// autres, et l'alignement des familles ne vient qu'après. Pour 1 000
// identités le banc prend donc le mode `codes` (étiquettes, sans limite) ;
// la recherche des noms et le balayage, qui coûtent, sont les mêmes dans
// les deux modes. En `realistes`, la table se tire jusqu'à 500 identités
// environ, mais dès 300 la plupart des pièces de ce dossier sont refusées :
// les mentions non résolues n'y trouvent plus de faux nom libre.
//
// Pic de mémoire : /proc/self/status VmHWM, remis au niveau courant avant
// chaque étape en écrivant « 5 » dans /proc/self/clear_refs ; là où le
// noyau le refuse, le maximum de getrusage, qui ne redescend jamais (le pic
// d'une étape y est masqué par celui d'une étape antérieure plus gourmande).
// Le dépôt est une mémoire sobre (moteur_sobre.hpp).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "correspondance/fournisseur_cle.hpp"
#include "depseudonymisation.hpp"
#include "depot_hote.hpp"
#include "enveloppe/copie_retournee.hpp"
#include "enveloppe/livrable.hpp"
#include "facade.hpp"
#include "generateur_dossier.hpp"
#include "mesure_memoire.hpp"
#include "moteur_sobre.hpp"
#include "parallele.hpp"
#include "hotes.hpp"
#include "ingestion/extraction.hpp"
#include "regex_fr.hpp"
#include "remplacement.hpp"
#include "sortie_locale.hpp"
#include "unicode.hpp"

namespace p = pseudonymisation;
namespace m = pseudonymisation::modele;
namespace fs = std::filesystem;

namespace {

// --- Réglages ---------------------------------------------------------------

struct Reglages {
  double mo = 50;
  std::size_t documents = 200;
  std::size_t identites = 1000;
  bool realistes = false;
  std::size_t fils = 0;
  std::optional<fs::path> vidage;
};

std::optional<std::string> valeur(int argc, char** argv, std::string_view option, const char* variable) {
  const std::string prefixe = "--" + std::string(option) + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(prefixe)) return std::string(argv[i] + prefixe.size());
  }
  if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') return std::string(v);
  return std::nullopt;
}

Reglages lire_reglages(int argc, char** argv) {
  Reglages r;
  if (auto v = valeur(argc, argv, "mo", "BOUT_EN_BOUT_MO")) r.mo = std::max(0.01, std::atof(v->c_str()));
  if (auto v = valeur(argc, argv, "documents", "BOUT_EN_BOUT_DOCUMENTS")) {
    r.documents = std::max<std::size_t>(10, std::strtoull(v->c_str(), nullptr, 10));
  }
  if (auto v = valeur(argc, argv, "identites", "BOUT_EN_BOUT_IDENTITES")) {
    r.identites = std::max<std::size_t>(10, std::strtoull(v->c_str(), nullptr, 10));
  }
  if (auto v = valeur(argc, argv, "mode", "BOUT_EN_BOUT_MODE")) r.realistes = *v == "realistes";
  if (auto v = valeur(argc, argv, "fils", "BOUT_EN_BOUT_FILS")) r.fils = std::strtoull(v->c_str(), nullptr, 10);
  if (auto v = valeur(argc, argv, "vidage", "BOUT_EN_BOUT_VIDAGE")) r.vidage = fs::path(*v);
  return r;
}

// --- Mesure -----------------------------------------------------------------

struct Etape {
  std::string nom;
  double secondes = 0;
  double mo = 0;  // texte traité ; 0 : sans objet
  std::uint64_t depart_kio = 0;
  std::uint64_t pic_kio = 0;
  std::string note;
};

class Chrono {
 public:
  explicit Chrono(std::string nom) {
    etape_.nom = std::move(nom);
    pic_remis_ = banc::remettre_pic();
    etape_.depart_kio = banc::statut_kio("VmRSS");
    debut_ = std::chrono::steady_clock::now();
  }
  Etape finir(double mo, std::string note = {}) {
    etape_.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_).count();
    etape_.mo = mo;
    etape_.pic_kio = pic_remis_ ? banc::statut_kio("VmHWM") : banc::pic_getrusage_kio();
    etape_.note = std::move(note);
    return etape_;
  }

 private:
  Etape etape_;
  bool pic_remis_ = false;
  std::chrono::steady_clock::time_point debut_;
};

using banc::CleFixe;
using banc::DepotSobre;
using banc::Silence;

// --- Le dossier engendré (generateur_dossier.hpp) -----------------------------

using banc::dossier::Identite;

std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

double mo(std::uint64_t octets) { return static_cast<double>(octets) / 1e6; }

using banc::substituts_a_marquer;

// Contrôle hors chronomètre : les identifiants réels du dossier restés en
// clair dans les textes sortants. Les chiffres et capitales sont lus d'un
// seul tenant à travers les espaces, points, tirets et fins de ligne, si
// bien qu'un numéro coupé en fin de ligne se retrouve aussi ; les courriels
// sont les mots qui portent « @ ». Les noms : chaque forme complète (deux
// mots qui se suivent) et chaque nom de famille seul, mot pour mot.
struct Fuites {
  std::set<std::string> numeros;  // chiffres et capitales seuls
  std::set<std::string> courriels;
  std::set<std::string, std::less<>> formes;
  std::set<std::string, std::less<>> noms;
  std::map<std::string, std::size_t> trouvees;
  std::size_t coupees = 0;  // trouvés par-dessus une fin de ligne
  std::size_t noms_trouves = 0;

  explicit Fuites(const std::vector<Identite>& ids) {
    for (const Identite& i : ids) {
      for (const std::string* v : {&i.telephone, &i.iban, &i.nir, &i.siret}) {
        std::string c;
        for (char ch : *v) {
          if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) c.push_back(ch);
        }
        if (!c.empty()) numeros.insert(c);
      }
      if (!i.courriel.empty()) courriels.insert(i.courriel);
      formes.insert(i.forme);
      if (i.personne) noms.insert(i.nom);
    }
  }

  void examiner(std::string_view texte) {
    std::string suite;
    std::vector<std::size_t> sauts;  // rangs dans `suite` précédés d'une fin de ligne
    auto vider = [&] {
      for (std::size_t l : {10, 14, 15, 27}) {
        for (std::size_t i = 0; i + l <= suite.size(); ++i) {
          if (!numeros.contains(suite.substr(i, l))) continue;
          ++trouvees[suite.substr(i, l)];
          if (std::ranges::any_of(sauts, [&](std::size_t r) { return r > i && r < i + l; })) ++coupees;
        }
      }
      suite.clear();
      sauts.clear();
    };
    bool saut = false;
    for (char c : texte) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
        if (saut) sauts.push_back(suite.size());
        saut = false;
        suite.push_back(c);
      } else if ((c == ' ' || c == '\n' || c == '.' || c == '-') && !suite.empty()) {
        saut = saut || c == '\n';
      } else {
        vider();
        saut = false;
      }
    }
    vider();
    std::size_t debut = 0;
    while (debut < texte.size()) {
      std::size_t fin = texte.find_first_of(" \n\t,;()<>", debut);
      if (fin == std::string_view::npos) fin = texte.size();
      std::string_view mot = texte.substr(debut, fin - debut);
      while (!mot.empty() && (mot.back() == '.' || mot.back() == ':')) mot.remove_suffix(1);
      if (mot.find('@') != std::string_view::npos && courriels.contains(std::string(mot))) ++trouvees[std::string(mot)];
      debut = fin + 1;
    }
    // Les mots, sans la ponctuation qui les borde.
    std::vector<std::string_view> mots;
    debut = 0;
    while (debut < texte.size()) {
      std::size_t fin = texte.find_first_of(" \n\t", debut);
      if (fin == std::string_view::npos) fin = texte.size();
      std::string_view mot = texte.substr(debut, fin - debut);
      while (!mot.empty() && std::string_view(".,;:()*").find(mot.back()) != std::string_view::npos) mot.remove_suffix(1);
      while (!mot.empty() && std::string_view("(*").find(mot.front()) != std::string_view::npos) mot.remove_prefix(1);
      if (!mot.empty()) mots.push_back(mot);
      debut = fin + 1;
    }
    for (std::size_t i = 0; i < mots.size(); ++i) {
      if (noms.contains(mots[i])) ++noms_trouves;
      if (i + 1 < mots.size() && formes.contains(std::string(mots[i]) + " " + std::string(mots[i + 1]))) {
        ++noms_trouves;
      }
    }
  }

  std::size_t total() const {
    std::size_t n = 0;
    for (const auto& [v, k] : trouvees) n += k;
    return n;
  }
};

// printf compte les octets : on aligne sur les caractères.
std::string a_gauche(std::string_view texte, std::size_t largeur) {
  std::string s(texte);
  for (std::size_t n = p::unicode::nombre_scalaires(texte); n < largeur; ++n) s += ' ';
  return s;
}

std::string a_droite(std::string_view texte, std::size_t largeur) {
  std::string s;
  for (std::size_t n = p::unicode::nombre_scalaires(texte); n < largeur; ++n) s += ' ';
  return s + std::string(texte);
}

std::string nombre(double v, int decimales) {
  char t[32];
  std::snprintf(t, sizeof t, "%.*f", decimales, v);
  return t;
}

void imprimer_ligne(std::string_view nom, std::string_view duree, std::string_view volume, std::string_view debit,
                    std::string_view pic, std::string_view depart, std::string_view note) {
  std::printf("%s %s %s %s %s %s  %s\n", a_gauche(nom, 32).c_str(), a_droite(duree, 10).c_str(),
              a_droite(volume, 9).c_str(), a_droite(debit, 8).c_str(), a_droite(pic, 10).c_str(),
              a_droite(depart, 12).c_str(), std::string(note).c_str());
  std::fflush(stdout);
}

void imprimer(const Etape& e) {
  imprimer_ligne(e.nom, nombre(e.secondes, 2), e.mo > 0 ? nombre(e.mo, 1) : "—",
                 e.mo > 0 && e.secondes > 0 ? nombre(e.mo / e.secondes, 2) : "—",
                 nombre(static_cast<double>(e.pic_kio) / 1024.0, 1),
                 e.depart_kio > 0 ? nombre(static_cast<double>(e.depart_kio) / 1024.0, 1) : "—", e.note);
}

}  // namespace

int main(int argc, char** argv) {
  const Reglages reglages = lire_reglages(argc, argv);
  if (!p::correspondance::installer_fournisseur_de_cle(std::make_unique<CleFixe>())) return 1;
  Silence silence;

  const banc::dossier::DossierTemporaire temporaire("bench-bout-en-bout");
  const fs::path& racine = temporaire.chemin();
  const fs::path sources = racine / "sources";
  const fs::path copies = racine / "sources_fichiers_zozuda";
  fs::create_directories(sources);
  fs::create_directories(copies);

  // Le dossier : chaque pièce reçoit sa part du volume, à peu près égale.
  const auto debut_generation = std::chrono::steady_clock::now();
  const std::vector<Identite> ids = banc::dossier::identites(reglages.identites);
  const auto dossier =
      banc::dossier::engendrer_dossier(sources, reglages.documents, static_cast<std::uint64_t>(reglages.mo * 1e6), ids);
  const std::vector<fs::path>& chemins = dossier.chemins;
  const std::uint64_t texte_engendre = dossier.octets_texte;
  const std::uint64_t octets_fichiers = dossier.octets_fichiers;
  const double generation =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_generation).count();
  const std::size_t fils = reglages.fils == 0 ? p::parallele::fils_de_la_machine() : reglages.fils;
  std::printf("Dossier : %zu pièces des dix formats, %.1f Mo de texte engendré (%.1f Mo de fichiers), %zu identités "
              "(%s), engendré en %.1f s dans %s\nÉtapes par pièce sur %zu fil(s) (%zu cœur(s) sur la machine)\n\n",
              chemins.size(), mo(texte_engendre), mo(octets_fichiers), ids.size(),
              reglages.realistes ? "faux noms réalistes" : "mode codes",
              generation, racine.c_str(), fils, p::parallele::fils_de_la_machine());
  imprimer_ligne("étape", "durée (s)", "Mo texte", "Mo/s", "pic (Mio)", "départ (Mio)", "");

  std::vector<Etape> etapes;
  const auto debut_parcours = std::chrono::steady_clock::now();
  // Le contrôle des fuites est le banc qui se vérifie, pas le moteur : son
  // temps ne compte pas dans le parcours entier.
  std::chrono::steady_clock::duration hors_parcours{};
  const bool pic_remis = banc::remettre_pic();

  // 1. Ingestion.
  DepotSobre depot;
  std::vector<std::string> document_ids;
  std::uint64_t texte_normalise = 0;
  {
    Chrono c("ingestion");
    // Extraction sur tous les fils, entrée au dépôt dans l'ordre des pièces.
    auto extraits = p::ingestion::extraire_chemins(chemins, fils);
    for (std::size_t i = 0; i < chemins.size(); ++i) {
      auto& extrait = extraits[i];
      if (!extrait) {
        std::fprintf(stderr, "%s : %s\n", chemins[i].c_str(), extrait.error().affichage().c_str());
        return 1;
      }
      texte_normalise += extrait->texte.size();
      auto ingere = depot.ingerer_document(chemins[i].string(), std::nullopt, std::move(*extrait));
      document_ids.push_back(ingere->document.id);
      extrait = m::ExtraitSegmente{};
    }
    extraits.clear();
    etapes.push_back(c.finir(mo(texte_normalise), std::to_string(fils) + " fil(s)"));
    imprimer(etapes.back());
  }

  // 2. Table préparée puis attestée.
  std::optional<p::facade::TableValidee> table;
  {
    Chrono c("table préparée et attestée");
    const std::vector<p::saisie::EntreeSaisie> saisies = banc::saisies_depuis(ids);
    auto preparee =
        p::facade::preparer_table("dossier-local", saisies,
                                  reglages.realistes ? m::ModeSubstituts::Realistes : m::ModeSubstituts::Codes,
                                  racine / "table.chiffree", silence);
    if (!preparee) {
      std::fprintf(stderr, "table : %s\n", preparee.error().affichage().c_str());
      return 1;
    }
    auto validee = p::facade::TablePreparee::attester_relecture(std::move(*preparee), "2025-01-01T00:00:00+00:00",
                                                                silence);
    if (!validee) {
      std::fprintf(stderr, "attestation : %s\n", validee.error().erreur.affichage().c_str());
      return 1;
    }
    table.emplace(std::move(*validee));
    etapes.push_back(c.finir(0, std::to_string(ids.size()) + " identités"));
    imprimer(etapes.back());
  }

  // 3. Textes sortants : inventaire des hôtes (tous remplacés), puis chaque
  //    pièce avec l'état de substitution du dossier.
  std::vector<std::optional<p::envoi::BordereauEnvoi>> bordereaux(document_ids.size());
  std::size_t bloques = 0;
  std::uint64_t texte_sortant = 0;
  {
    Chrono c("textes sortants");
    std::vector<std::string> hotes_vus;
    const auto index_hotes = p::hotes::index_des_hotes(table->table());
    std::vector<std::vector<p::hotes::HoteVu>> vus(document_ids.size());
    p::parallele::pour_chaque(document_ids.size(), fils, [&](std::size_t k, std::size_t) {
      vus[k] = p::hotes::inventorier_hotes(*depot.texte_du_document(document_ids[k]), table->table(), index_hotes);
    });
    for (const auto& v : vus) {
      for (const auto& vu : v) hotes_vus.push_back(vu.hote);
    }
    const auto decisions = p::hotes::DecisionsHotes::depuis({}, hotes_vus);
    auto etat = p::remplacement::EtatSubstitutionDossier::nouveau(table->table());
    p::envoi::ContexteEnvoi contexte;
    contexte.hotes = &decisions;
    contexte.etat_dossier = &etat;
    std::string premier_refus;
    std::map<std::string, std::pair<std::size_t, std::size_t>> par_format;  // extension → (écrites, bloquées)
    auto resultats =
        p::facade::traiter_arbitres(depot, *table, document_ids, "poste-local", contexte, silence, {fils});
    for (std::size_t i = 0; i < document_ids.size(); ++i) {
      auto& r = resultats[i];
      auto& compte = par_format[chemins[i].extension().string()];
      (r ? compte.first : compte.second) += 1;
      if (!r) {
        ++bloques;
        if (premier_refus.empty()) {
          premier_refus = chemins[i].filename().string() + " : " + r.error().affichage();
          if (r.error().residu) {
            for (const auto& l : r.error().residu->lignes()) premier_refus += " « " + l.surface + " »";
          }
        }
        continue;
      }
      texte_sortant += r->texte.size();
      bordereaux[i] = std::move(*r);
    }
    resultats.clear();
    etapes.push_back(c.finir(mo(texte_normalise), std::to_string(bloques) + " pièce(s) bloquée(s), " +
                                                      std::to_string(fils) + " fil(s)"));
    imprimer(etapes.back());
    if (!premier_refus.empty()) std::printf("  premier refus : %.300s\n", premier_refus.c_str());
    std::printf("  pièces écrites par format :");
    for (const auto& [extension, compte] : par_format) {
      std::printf(" %s %zu/%zu", extension.c_str(), compte.first, compte.first + compte.second);
    }
    std::printf("\n");
    const auto debut_controle = std::chrono::steady_clock::now();
    Fuites fuites(ids);
    for (const auto& b : bordereaux) {
      if (b) fuites.examiner(b->texte);
    }
    if (reglages.vidage) {
      fs::create_directories(*reglages.vidage);
      for (std::size_t i = 0; i < bordereaux.size(); ++i) {
        std::ofstream(*reglages.vidage / (std::to_string(i + 1) + ".source")) << *depot.texte_du_document(document_ids[i]);
        if (bordereaux[i]) std::ofstream(*reglages.vidage / (std::to_string(i + 1) + ".sortant")) << bordereaux[i]->texte;
      }
    }
    hors_parcours += std::chrono::steady_clock::now() - debut_controle;
    std::printf("  contrôle : %zu identifiant(s) réel(s) en clair dans les textes sortants (%zu distinct(s), %zu "
                "coupé(s) par une fin de ligne)",
                fuites.total(), fuites.trouvees.size(), fuites.coupees);
    if (!fuites.trouvees.empty()) std::printf(", dont « %s »", fuites.trouvees.begin()->first.c_str());
    std::printf(" ; %zu nom(s) réel(s) en clair (%.2f s, hors parcours)\n", fuites.noms_trouves,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_controle).count());
  }

  // 4. Copies Word colorées et jumeaux Markdown.
  std::vector<fs::path> copies_ecrites(document_ids.size());
  {
    Chrono c("copies et jumeaux (docx, md)");
    // Chaque pièce écrit ses deux fichiers et sa place, sur tous les fils.
    std::vector<std::string> erreurs(document_ids.size());
    p::parallele::pour_chaque(document_ids.size(), fils, [&](std::size_t i, std::size_t) {
      if (!bordereaux[i]) return;
      const fs::path copie = copies / (std::to_string(i + 1) + ".docx");
      auto sortie = p::sortie_locale::SortieLocale::pour_copie_protegee(copie, chemins[i]);
      if (!sortie) {
        erreurs[i] = sortie.error();
        return;
      }
      auto octets = p::enveloppe::octets_du_livrable_colore(bordereaux[i]->texte, m::FormatSource::docx,
                                                            substituts_a_marquer(depot, table->table(), document_ids[i]));
      if (!octets || !sortie->ecrire_octets(*octets)) {
        erreurs[i] = "copie " + std::to_string(i + 1) + " impossible";
        return;
      }
      auto jumeau = p::sortie_locale::SortieLocale::pour_copie_protegee(copies / (std::to_string(i + 1) + ".md"), copie);
      if (!jumeau || !jumeau->ecrire_octets(bordereaux[i]->texte)) {
        erreurs[i] = "jumeau " + std::to_string(i + 1) + " impossible";
        return;
      }
      copies_ecrites[i] = copie;
    });
    std::uint64_t ecrit = 0;
    for (std::size_t i = 0; i < document_ids.size(); ++i) {
      if (!erreurs[i].empty()) {
        std::fprintf(stderr, "%s\n", erreurs[i].c_str());
        return 1;
      }
      if (!copies_ecrites[i].empty()) ecrit += bordereaux[i]->texte.size();
    }
    etapes.push_back(c.finir(mo(ecrit), std::to_string(fils) + " fil(s)"));
    imprimer(etapes.back());
  }

  // 5. Relecture des copies revenues.
  std::vector<std::string> relus(document_ids.size());
  {
    Chrono c("relecture des copies");
    std::vector<std::string> erreurs(document_ids.size());
    p::parallele::pour_chaque(document_ids.size(), fils, [&](std::size_t i, std::size_t) {
      if (copies_ecrites[i].empty()) return;
      auto texte = p::enveloppe::texte_d_une_copie(lire(copies_ecrites[i]), m::FormatSource::docx);
      if (!texte) {
        erreurs[i] = texte.error().affichage();
        return;
      }
      relus[i] = std::move(*texte);
    });
    std::uint64_t lu = 0;
    for (std::size_t i = 0; i < document_ids.size(); ++i) {
      if (!erreurs[i].empty()) {
        std::fprintf(stderr, "relecture : %s\n", erreurs[i].c_str());
        return 1;
      }
      lu += relus[i].size();
    }
    etapes.push_back(c.finir(mo(lu), std::to_string(fils) + " fil(s)"));
    imprimer(etapes.back());
  }

  // 6. Rendu : paires du dossier tirées des cartes, puis chaque copie
  //    rendue et son document en clair écrit à côté d'elle, sous le nom de
  //    la pièce.
  {
    Chrono c("rendu des noms réels");
    // Les cartes rejouées une à une : ni tous les textes ni une paire par
    // occurrence ne sont gardés à la fois, seulement les paires distinctes.
    p::remplacement::RejeuPaires rejeu(table->table());
    p::remplacement::PairesDistinctes paires;
    for (const std::string& id : document_ids) {
      paires.ajouter(rejeu.ajouter({*depot.texte_du_document(id), *depot.carte_du_document(id)}));
    }
    const std::size_t nb_paires = paires.recues();
    // Les deux arbres, une fois pour tout le dossier.
    const p::depseudonymisation::RenduDuDossier rendu_du_dossier(table->table(), paires.distinctes());
    const std::size_t distinctes = rendu_du_dossier.paires_distinctes().size();
    // Chaque copie rendue et écrite sur tous les fils : le rendu du dossier
    // n'est que lu.
    std::vector<std::size_t> rendues(document_ids.size());
    std::vector<char> echecs(document_ids.size());
    p::parallele::pour_chaque(document_ids.size(), fils, [&](std::size_t i, std::size_t) {
      if (copies_ecrites[i].empty()) return;
      const auto clair = rendu_du_dossier.rendre(relus[i]);
      rendues[i] = clair.rapport.total_rendues();
      if (reglages.vidage) std::ofstream(*reglages.vidage / (std::to_string(i + 1) + ".rendu")) << clair.texte;
      auto sortie = p::sortie_locale::SortieLocale::pour_copie_protegee(
          copies / (chemins[i].stem().string() + ".docx"), copies_ecrites[i]);
      echecs[i] = !sortie || !clair.ecrire(*sortie) ? 1 : 0;
    });
    std::uint64_t rendu = 0;
    std::uint64_t occurrences = 0;
    for (std::size_t i = 0; i < document_ids.size(); ++i) {
      if (echecs[i]) {
        std::fprintf(stderr, "document en clair %zu impossible\n", i + 1);
        return 1;
      }
      if (copies_ecrites[i].empty()) continue;
      occurrences += rendues[i];
      rendu += relus[i].size();
    }
    etapes.push_back(c.finir(mo(rendu), std::to_string(nb_paires) + " paires (" +
                                            std::to_string(distinctes) + " distinctes), " +
                                            std::to_string(occurrences) + " occurrences rendues, " +
                                            std::to_string(fils) + " fil(s)"));
    imprimer(etapes.back());
  }

  Etape tout;
  tout.nom = "parcours entier";
  tout.secondes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_parcours - hors_parcours).count();
  tout.mo = mo(texte_normalise);
  tout.pic_kio = pic_remis ? banc::statut_kio("VmHWM") : banc::pic_getrusage_kio();
  for (const Etape& e : etapes) tout.pic_kio = std::max(tout.pic_kio, e.pic_kio);
  // Mo de 10⁶ octets pour le texte, Mio pour la mémoire : le rapport se
  // fait en octets.
  tout.note = nombre(mo(texte_sortant), 1) + " Mo de texte sortant, pic " +
              nombre(static_cast<double>(tout.pic_kio) * 1024.0 / static_cast<double>(texte_normalise), 2) +
              " fois le texte";
  std::printf("\n");
  imprimer(tout);
  if (!pic_remis) std::printf("(pics : getrusage, /proc/self/clear_refs refusé)\n");

  return 0;
}
