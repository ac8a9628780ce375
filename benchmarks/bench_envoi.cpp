// Débit de la préparation du texte sortant d'un document (substitution,
// assemblage, balayage, verdict) sur 1 et 8 Mio de prose française où
// paraissent les 100 identités d'une table, en paragraphes de 400 caractères
// environ, dont un sur dix est sensible. Le dépôt est une mémoire minimale ;
// texte et table sont engendrés ici, de façon déterministe.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "alea.hpp"
#include "correspondance/tirage.hpp"
#include "depot_hote.hpp"
#include "envoi.hpp"
#include "facade.hpp"
#include "unicode.hpp"

namespace p = pseudonymisation;
namespace m = pseudonymisation::modele;

namespace {

using banc::suivant;

// Ten first names and ten surnames: table_de_cent and remplir index both with i % 10 and i / 10
// for i from 0 to 99, so a shorter list would be read past its end.
constexpr std::string_view kPrenoms[] = {"Jean", "Marie", "Pierre", "Anne", "Luc", "Sophie", "Michel", "Isabelle",
                                         "Philippe", "Nathalie"};
constexpr std::string_view kNoms[] = {"Bertrand", "Marchal", "Dupontel", "Lefranc", "Rochard", "Gautier",
                                      "Fontenay", "Mazet", "Chevrier", "Perrin"};
// The accented words take more bytes than characters, so byte sizes and segment bounds differ in
// this text. The length is read with std::size, so words can be added freely.
constexpr std::string_view kMots[] = {
    "le", "la", "les", "des", "une", "un", "et", "à", "de", "du", "dans", "pour", "sur", "avec", "par", "été",
    "très", "déjà", "après", "société", "réunion", "comité", "dossier", "tribunal", "décision", "témoin", "reçu",
    "contrat", "signature", "audience", "cabinet", "convention", "article", "paiement", "facture", "échéance",
    "salarié", "employeur", "indemnité", "courrier", "demande", "réponse", "mois", "année", "projet", "rapport"};

// Gives each first name and surname pair its own entry, draws the pseudonyms, then stamps the
// table as validated. The names are the ones remplir scatters through the text, so the
// substitution finds real matches.
m::TableCorrespondance table_de_cent() {
  m::TableCorrespondance t;
  t.dossier = "dossier-local";
  t.graine = p::facade::graine_du_dossier("dossier-local");
  for (std::size_t i = 0; i < 100; ++i) {
    m::EntreeCorrespondance e;
    e.code = "P" + std::to_string(i + 1);
    // For i = 42, the entry P43 carries kPrenoms[2] and kNoms[4], "Pierre Rochard".
    e.formes_reelles = {std::string(kPrenoms[i % 10]) + " " + std::string(kNoms[i / 10])};
    t.entrees.push_back(std::move(e));
  }
  // No benchmark state is at hand here to report a failure, so the program stops rather than
  // measure with an incomplete table.
  if (!p::correspondance::tirer_pseudonymes(t)) std::abort();
  t.validee_le = "2024-05-06T07:08:09+00:00";
  // Taken last, once the entries and their pseudonyms are in place; changing the table after this
  // line would leave the stamp behind its contents.
  t.validee_empreinte = t.empreinte_pour_validation();
  return t;
}

class DepotMinimal final : public p::DepotHote {
 public:
  std::string texte;
  std::vector<m::SegmentSource> segments;

  // Ignores the identifier and returns a copy of the whole vector, a cost that counts in the
  // timing when the call comes from a timed loop.
  p::Resultat<std::vector<m::SegmentSource>> segments_du_document(std::string_view) const override {
    return segments;
  }
  p::Resultat<std::string> texte_du_document(std::string_view) const override { return texte; }
  p::Resultat<m::SegmentSource> marquer_sensibilite_segment(std::string_view, m::Sensibilite,
                                                            m::OrigineSensibilite) override {
    return std::unexpected(p::Erreur::segment_introuvable("banc"));
  }
  p::Resultat<m::Zozudanymisation> enregistrer_pseudonymisation(std::string_view,
                                                                const m::TexteZozudanymise&) override {
    // Keeps nothing of the text received, so the repository stays the same from one iteration to
    // the next.
    return m::Zozudanymisation{};
  }
  p::Resultat<void> consigner_envoi(const m::EntreeEnvoi&) override { return {}; }
  p::Resultat<p::DocumentEtSegments> ingerer_document(std::optional<std::string>, std::optional<p::json::Json>,
                                                      m::ExtraitSegmente) override {
    return std::unexpected(p::Erreur::donnee_invalide("banc"));
  }
  p::Resultat<m::EntreeEnvoi> marquer_envoi_effectue(const m::BordereauEnvoi&, std::string_view,
                                                     std::string_view) override {
    return std::unexpected(p::Erreur::donnee_invalide("banc"));
  }
  p::Resultat<std::vector<m::Remplacement>> carte_du_document(std::string_view) const override {
    return std::vector<m::Remplacement>{};
  }
};

// Appends whole paragraphs until the text reaches the byte target, which it may pass by up to one
// paragraph. The fixed seed yields the same text at each call, so both benchmarks work on
// identical input.
void remplir(DepotMinimal& depot, std::size_t octets) {
  std::uint64_t etat = 0x9E3779B97F4A7C15ULL;
  // Length of depot.texte in Unicode scalars, kept in step with it because segment bounds count
  // scalars while size() counts bytes.
  std::uint64_t caracteres = 0;
  std::uint64_t ordre = 0;
  while (depot.texte.size() < octets) {
    std::string paragraphe;
    while (paragraphe.size() < 400) {
      if (!paragraphe.empty()) paragraphe += ' ';
      const std::uint64_t tirage = suivant(etat);
      if (tirage % 40 == 0) {
        // The shift drops the low bits already used by the test above. A multiple of 40 taken
        // modulo 100 gives just 0, 20, 40, 60 or 80, so without it five identities out of a
        // hundred would appear.
        const std::size_t i = (tirage >> 8) % 100;
        paragraphe += std::string(kPrenoms[i % 10]) + " " + std::string(kNoms[i / 10]);
      } else {
        paragraphe += kMots[(tirage >> 8) % std::size(kMots)];
      }
    }
    paragraphe += '.';
    // The newline between paragraphs belongs to no segment but still counts as a character. If the
    // first paragraph has 390, its segment is [0, 390) and the next one starts at 391.
    if (!depot.texte.empty()) {
      depot.texte += '\n';
      ++caracteres;
    }
    m::SegmentSource s;
    s.id = "D001-S" + std::to_string(ordre);
    s.document_id = "D001";
    s.ordre = ordre;
    s.debut = caracteres;
    caracteres += p::unicode::nombre_scalaires(paragraphe);
    s.fin = caracteres;
    // Marks segments 9, 19, 29 and so on as highly sensitive.
    if (ordre % 10 == 9) s.sensibilite = m::Sensibilite::haute;
    depot.segments.push_back(std::move(s));
    depot.texte += paragraphe;
    ++ordre;
  }
}

void BM_PreparerEnvoi(benchmark::State& state) {
  const auto validee = p::facade::TableValidee::depuis_table_chargee(table_de_cent());
  DepotMinimal depot;
  // The argument is in MiB: 8 << 20 asks for 8,388,608 bytes.
  remplir(depot, static_cast<std::size_t>(state.range(0)) << 20);
  p::Muette muette;
  std::size_t remplaces = 0;
  for (auto _ : state) {
    auto r = p::facade::traiter_arbitre(depot, *validee, "D001", "poste-local", {}, muette);
    if (!r) {
      state.SkipWithError(r.error().affichage().c_str());
      return;
    }
    // Holds the size in bytes of the outgoing text, not a number of replacements; it feeds the
    // octets_sortants counter.
    remplaces = r->texte.size();
    benchmark::DoNotOptimize(r->texte.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * depot.texte.size()));
  state.counters["segments"] = static_cast<double>(depot.segments.size());
  state.counters["octets_sortants"] = static_cast<double>(remplaces);
}

// La substitution seule, pour voir la part de la préparation qui lui revient.
void BM_SubstitutionSeule(benchmark::State& state) {
  const m::TableCorrespondance table = table_de_cent();
  DepotMinimal depot;
  remplir(depot, static_cast<std::size_t>(state.range(0)) << 20);
  // Built before the loop, so the cost of indexing the table stays out of this measure.
  const p::scan::IndexScan index = p::scan::IndexScan::depuis_table(table);
  std::vector<p::remplacement::Frontiere> frontieres;
  // The bounds are passed on in scalars, as remplir recorded them.
  for (const auto& s : depot.segments) frontieres.push_back({s.debut, s.fin});
  const std::set<std::string> brides;
  const auto seuils = p::facade::seuils_par_defaut();
  for (auto _ : state) {
    auto r = p::remplacement::pseudonymiser_avec_frontieres_arbitrees(depot.texte, frontieres, table, seuils, index,
                                                                      brides, nullptr, nullptr);
    if (!r) {
      state.SkipWithError(r.error().affichage().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->texte.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * depot.texte.size()));
}

}  // namespace

BENCHMARK(BM_PreparerEnvoi)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubstitutionSeule)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
