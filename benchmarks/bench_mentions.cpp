// Débit de la recherche de mentions sur une prose française synthétique de
// plus de 10 Mo, avec des tables de 100, 1 000 et 5 000 identités ; texte
// et tables sont engendrés ici, de façon déterministe. Chaque recherche
// tient sur un cœur : le compteur Mo_par_s en est le débit par cœur ;
// BM_Mentions_Fils répartit les paragraphes sur plusieurs fils.
//
// BM_Mots_Ordinaires compte aussi, sur la prose engendrée (argument 0) et
// sur une vraie prose française (argument 1 : le fichier que nomme
// PROSE_FRANCAISE, par exemple les pages de manuel de manpages-fr mises en
// texte), où des formes de la table sont semées comme dans la prose : les
// mentions, les formes semées qu'elles touchent, les fenêtres venues jusqu'à
// l'étape approchée, et, pour 10 000
// mots du texte, les mots changés hors des formes semées (des prénoms de
// traducteurs, des mots anglais des pages de manuel y sont aussi) et parmi
// eux les mots ordinaires : ceux du lexique français ou de la liste des
// mots communs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "prose_mentions.hpp"
#include "gazetteer.hpp"
#include "lexique.hpp"
#include "parallele.hpp"
#include "unicode.hpp"

namespace g = pseudonymisation::gazetteer;
namespace m = pseudonymisation::modele;

namespace {

using banc::mentions::TexteSeme;
using banc::mentions::prose_reelle_semee;
using banc::mentions::prose_semee;
using banc::mentions::table;

std::string prose(const std::vector<g::EntreeGazetteer>& entrees) { return prose_semee(entrees).texte; }

struct Banc {
  std::string texte;
  std::vector<std::string_view> paragraphes;
  g::Gazetteer gazetteer;
};

const Banc& banc(std::size_t taille) {
  static std::map<std::size_t, Banc> bancs;
  auto it = bancs.find(taille);
  if (it != bancs.end()) return it->second;
  auto entrees = table(taille);
  Banc b{prose(entrees), {}, g::Gazetteer::avec_seuils_et_brides(entrees, {}, {})};
  const std::string_view vue = b.texte;
  std::size_t debut = 0;
  while (debut < vue.size()) {
    const std::size_t fin = std::min(vue.find('\n', debut), vue.size());
    b.paragraphes.push_back(vue.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return bancs.emplace(taille, std::move(b)).first->second;
}

// Mégaoctets (2^20 octets) traités par seconde.
benchmark::Counter mega_octets(const benchmark::State& etat, std::size_t octets) {
  return benchmark::Counter(static_cast<double>(etat.iterations()) * static_cast<double>(octets) / 1048576.0,
                            benchmark::Counter::kIsRate);
}

void BM_Construction(benchmark::State& etat) {
  const auto entrees = table(static_cast<std::size_t>(etat.range(0)));
  for (auto _ : etat) benchmark::DoNotOptimize(g::Gazetteer::avec_seuils_et_brides(entrees, {}, {}));
}
BENCHMARK(BM_Construction)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Tout le texte d'un seul tenant.
void BM_Mentions_Texte(benchmark::State& etat) {
  const Banc& b = banc(static_cast<std::size_t>(etat.range(0)));
  std::size_t mentions = 0;
  for (auto _ : etat) {
    const auto r = b.gazetteer.chercher_mentions_interne(b.texte);
    mentions = r.size();
    benchmark::DoNotOptimize(r);
  }
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(b.texte.size()));
  etat.counters["mentions"] = static_cast<double>(mentions);
  etat.counters["Mo_par_s"] = mega_octets(etat, b.texte.size());
}
BENCHMARK(BM_Mentions_Texte)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Le premier Mio de la prose à 1 000 identités, d'un seul tenant : la
// mesure que l'on passe sous callgrind (--benchmark_filter=Un_Mio), où
// compter les instructions ne dépend pas de la charge de la machine.
void BM_Mentions_Un_Mio(benchmark::State& etat) {
  const Banc& b = banc(1000);
  const std::string_view vue = b.texte;
  const std::string_view texte = vue.substr(0, vue.find('\n', 1u << 20));
  std::size_t mentions = 0;
  for (auto _ : etat) {
    const auto r = b.gazetteer.chercher_mentions_interne(texte);
    mentions = r.size();
    benchmark::DoNotOptimize(r);
  }
  etat.counters["mentions"] = static_cast<double>(mentions);
  etat.counters["Mo_par_s"] = mega_octets(etat, texte.size());
}
BENCHMARK(BM_Mentions_Un_Mio)->Unit(benchmark::kMillisecond)->Iterations(1);

// Paragraphe par paragraphe, comme la substitution cherche zone par zone.
void BM_Mentions_Paragraphes(benchmark::State& etat) {
  const Banc& b = banc(static_cast<std::size_t>(etat.range(0)));
  for (auto _ : etat) {
    for (std::string_view p : b.paragraphes) benchmark::DoNotOptimize(b.gazetteer.chercher_mentions_interne(p));
  }
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(b.texte.size()));
  etat.counters["Mo_par_s"] = mega_octets(etat, b.texte.size());
}
BENCHMARK(BM_Mentions_Paragraphes)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Les paragraphes répartis sur N fils (argument), une mémoire par fil,
// comme la recherche d'un traitement : Mo_par_s pour l'ensemble et
// Mo_par_s_par_fil. Sur une machine chargée, ce dernier baisse avec N sans
// que la recherche y soit pour rien.
void BM_Mentions_Fils(benchmark::State& etat) {
  const Banc& b = banc(1000);
  const auto fils = static_cast<std::size_t>(etat.range(0));
  std::vector<std::size_t> mentions(b.paragraphes.size());
  for (auto _ : etat) {
    std::vector<g::MemoireMentions> memoires(fils);
    pseudonymisation::parallele::pour_chaque(b.paragraphes.size(), fils, [&](std::size_t k, std::size_t f) {
      mentions[k] = b.gazetteer.chercher_mentions_interne(b.paragraphes[k], nullptr, &memoires[f]).size();
    });
  }
  std::size_t total = 0;
  for (std::size_t n : mentions) total += n;
  etat.counters["mentions"] = static_cast<double>(total);
  etat.counters["Mo_par_s"] = mega_octets(etat, b.texte.size());
  etat.counters["Mo_par_s_par_fil"] =
      benchmark::Counter(static_cast<double>(etat.iterations()) * static_cast<double>(b.texte.size()) / 1048576.0 /
                             static_cast<double>(fils),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mentions_Fils)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Mots ordinaires : mentions, fenêtres venues à l'étape approchée, mots
// changés hors des formes semées pour 10 000 mots, débit.
void BM_Mots_Ordinaires(benchmark::State& etat) {
  const auto entrees = table(1000);
  TexteSeme s;
  if (etat.range(0) == 0) {
    s = prose_semee(entrees);
  } else {
    const char* chemin = std::getenv("PROSE_FRANCAISE");
    std::ifstream f(chemin != nullptr ? chemin : "", std::ios::binary);
    if (!f) {
      etat.SkipWithError("PROSE_FRANCAISE : fichier de prose française illisible");
      return;
    }
    std::ostringstream lu;
    lu << f.rdbuf();
    const std::string source = pseudonymisation::unicode::encoder(pseudonymisation::unicode::decoder_valide(lu.str()));
    s = prose_reelle_semee(source, entrees);
  }
  const auto gz = g::Gazetteer::avec_seuils_et_brides(entrees, {}, {});
  std::vector<g::Mention> mentions;
  std::uint64_t approchees = 0;
  for (auto _ : etat) {
    g::MemoireMentions memoire;
    mentions = gz.chercher_mentions_interne(s.texte, nullptr, &memoire);
    approchees = memoire.fenetres_approchees();
  }
  // Mots du texte, et mots des mentions qui ne touchent aucune forme semée.
  const std::vector<g::Jeton> jetons = g::jetons_avec_offsets(s.texte);
  const auto communs = g::liste_mots_communs();
  const auto ordinaire = [&](std::string_view surface) {
    const std::string cle = g::normaliser_agressif(surface);
    bool vu = false;
    for (const std::string& mot : g::mots_de_cle(cle)) {
      if (mot.empty() || g::est_particule_nominale(mot)) continue;
      if (!pseudonymisation::lexique::contient(mot) && std::find(communs.begin(), communs.end(), mot) == communs.end()) {
        return false;
      }
      vu = true;
    }
    return vu;
  };
  std::size_t hors_semis = 0;
  std::size_t ordinaires = 0;
  std::size_t semee = 0;
  std::size_t jeton = 0;
  for (const g::Mention& m : mentions) {
    while (semee < s.semees.size() && s.semees[semee].second <= m.debut) ++semee;
    if (semee < s.semees.size() && s.semees[semee].first < m.fin) continue;
    while (jeton < jetons.size() && jetons[jeton].fin_car <= m.debut) ++jeton;
    for (std::size_t k = jeton; k < jetons.size() && jetons[k].debut_car < m.fin; ++k) {
      ++hors_semis;
      const g::Jeton& j = jetons[k];
      ordinaires += ordinaire(std::string_view(s.texte).substr(j.debut_octet, j.fin_octet - j.debut_octet));
    }
  }
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(s.texte.size()));
  etat.counters["mots"] = static_cast<double>(jetons.size());
  etat.counters["semees"] = static_cast<double>(s.semees.size());
  // Formes semées qu'une mention au moins touche.
  std::size_t trouvees = 0;
  std::size_t k = 0;
  for (const auto& [debut, fin] : s.semees) {
    while (k < mentions.size() && mentions[k].fin <= debut) ++k;
    trouvees += k < mentions.size() && mentions[k].debut < fin;
  }
  etat.counters["semees_trouvees"] = static_cast<double>(trouvees);
  etat.counters["mentions"] = static_cast<double>(mentions.size());
  etat.counters["fenetres_approchees"] = static_cast<double>(approchees);
  const auto pour_10k = [&](std::size_t n) { return 10000.0 * static_cast<double>(n) / static_cast<double>(jetons.size()); };
  etat.counters["hors_semis_par_10k_mots"] = pour_10k(hors_semis);
  etat.counters["ordinaires_par_10k_mots"] = pour_10k(ordinaires);
  etat.counters["Mo_par_s"] = mega_octets(etat, s.texte.size());
}
BENCHMARK(BM_Mots_Ordinaires)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
