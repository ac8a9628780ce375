// Débit de la substitution d'un texte français de plus de 10 Mo coupé en
// paragraphes, puis des paires tirées de sa carte. Mode codes : 1 000
// identités (700 personnes, 300 organisations), un texte avec des fautes
// d'orthographe, 200 courriels et 50 hôtes. Mode réalistes : 300 identités
// (200 personnes, 100 organisations), sans fautes, 50 courriels et 20 hôtes :
// chaque forme non résolue, chaque courriel et chaque hôte tire un nom des
// viviers, qui n'en tiennent que quelques centaines de noms de famille
// distincts, table comprise. Le texte mêle des mentions des formes de la
// table (capitales, noms seuls) et des identifiants directs de chaque
// espèce ; tout est engendré ici, de façon déterministe.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "alea.hpp"
#include "correspondance/tirage.hpp"
#include "remplacement.hpp"
#include "unicode.hpp"

namespace {

using namespace pseudonymisation;
namespace m = pseudonymisation::modele;
namespace r = pseudonymisation::remplacement;

using banc::suivant;
using banc::choisir;

// Times three stages of pseudonymisation on generated French prose of just over 10 MiB: the full
// substitution, the search for name mentions alone, and the derivation of reversible pairs from
// the replacements. Each benchmark asks banc for the data of its mode. The first request generates
// the table, the identifiers, the prose and the paragraph boundaries, and later requests get the
// same cached object. As this happens before the timing loops, generation stays out of the
// measurements. The random sequences start from fixed seeds written in the generators.
constexpr std::string_view kOutils[] = {
    "le", "la", "les", "de", "des", "du", "et", "à", "un", "une", "en", "dans", "pour", "sur", "par", "avec",
    "que", "qui", "ne", "pas", "plus", "il", "elle", "nous", "vous", "ils", "se", "sa", "son", "ses", "ce",
    "cette", "est", "a", "ont", "sont", "été", "au", "aux", "mais", "ou", "donc", "l’", "d’", "qu’", "n’",
};

constexpr std::string_view kMots[] = {
    "réunion", "dossier", "comité", "direction", "projet", "contrat", "client", "rapport", "audience", "tribunal",
    "décision", "témoin", "avocat", "procès-verbal", "convention", "société", "entreprise", "service", "équipe",
    "budget", "résultat", "objectif", "stratégie", "marché", "produit", "vente", "achat", "collaborateur",
    "salarié", "directeur", "directrice", "responsable", "mission", "poste", "fonction", "formation", "qualité",
    "problème", "solution", "question", "réponse", "exemple", "moment", "année", "semaine", "matin", "soir",
    "demande", "courrier", "facture", "paiement", "retard", "livraison", "commande", "devis", "accord", "avis",
    "article", "clause", "annexe", "signature", "rendez-vous", "aujourd’hui", "peut-être", "général", "français",
    "important", "nécessaire", "possible", "difficile", "nouveau", "nouvelle", "premier", "dernière", "prochain",
    "rapidement", "toujours", "souvent", "jamais", "déjà", "encore", "ensuite", "enfin", "cependant", "notamment",
    "faire", "dire", "aller", "voir", "savoir", "pouvoir", "vouloir", "venir", "prendre", "donner", "mettre",
    "trouver", "penser", "demander", "répondre", "travailler", "commencer", "expliquer", "présenter", "envoyer",
    "rue", "boulevard", "avenue", "place", "ville", "région", "pays", "bureau", "agence", "siège", "filiale",
    "Paris", "Lyon", "Marseille", "Bordeaux", "Nantes", "Lille", "Toulouse", "janvier", "février", "mars",
    "lundi", "mardi", "mercredi", "M.", "Mme", "Me", "n°", "12", "2024", "1er", "€", "«", "»", "—", "…",
    "garçon", "façade", "reçu", "œuvre", "cœur", "sœur", "mère", "frère", "père", "fille", "fils", "famille",
    "maison", "voiture", "travail", "temps", "jour", "fois", "chose", "monde", "vie", "main", "part", "cas",
};

constexpr std::string_view kPrenoms[] = {
    "Jean", "Marie", "Pierre", "Anne", "Michel", "Catherine", "Philippe", "Isabelle", "Alain", "Sylvie",
    "Nicolas", "Nathalie", "François", "Christine", "Laurent", "Sophie", "Éric", "Valérie", "Patrick", "Sandrine",
    "Stéphane", "Céline", "Olivier", "Julie", "Christophe", "Émilie", "Thierry", "Aurélie", "Julien", "Claire",
    "Sébastien", "Hélène", "Frédéric", "Camille", "David", "Élodie", "Vincent", "Laure", "Guillaume", "Manon",
};

constexpr std::string_view kDebuts[] = {"Ber", "Du", "Le", "Mo", "Gau", "Fon", "Mar", "Ro", "Che", "Ma",
                                        "Bou", "Lam", "Ri", "Fau", "Ger", "Pe", "Bar", "Col", "Vil", "Mer"};
constexpr std::string_view kMilieux[] = {"", "", "ri", "la", "bo", "ti", "ve", "me", "ra", "lo"};
constexpr std::string_view kFins[] = {"nard", "pont", "fèvre", "reau", "thier", "taine", "tin", "ssel",
                                      "valier", "chand", "det", "ssier", "card", "mont", "geon", "quet"};
constexpr std::string_view kFormes[] = {"Société", "Groupe", "Cabinet", "Atelier", "Coopérative", "Banque",
                                        "Fondation", "Association", "Laboratoires", "Transports", "Éditions"};

// Joins one piece from each list, so Ber, ti and nard give Bertinard. With so few pieces the same
// name can come up again, which is why table has to filter duplicates.
std::string patronyme(std::uint64_t& etat) {
  return std::string(choisir(etat, kDebuts)) + std::string(choisir(etat, kMilieux)) + std::string(choisir(etat, kFins));
}

// The kind of an entry follows from the current size, so persons fill the first slots and
// organisations the rest. The requested totals must stay below the number of distinct forms the
// word lists can produce, or the loop would not end.
m::TableCorrespondance table(m::ModeSubstituts mode, std::size_t personnes, std::size_t organisations) {
  std::uint64_t etat = 0xD1B54A32D192ED03ull;
  m::TableCorrespondance t;
  t.dossier = "dossier-local";
  t.graine = 0x46072594d295b83eULL;
  t.mode = mode;
  std::map<std::string, bool> vues;
  while (t.entrees.size() < personnes + organisations) {
    m::EntreeCorrespondance e;
    const bool personne = t.entrees.size() < personnes;
    std::string forme = personne ? std::string(choisir(etat, kPrenoms)) + " " + patronyme(etat)
                                 : std::string(choisir(etat, kFormes)) + " " + patronyme(etat) + patronyme(etat);
    // A form already drawn is dropped without growing the table, so the next turn draws again for
    // the same slot. No two identities end up with the same full form.
    if (vues[forme]) continue;
    vues[forme] = true;
    // The number runs on across both kinds: with 700 persons the last one is P700 and the first
    // organisation is O701.
    e.code = (personne ? "P" : "O") + std::to_string(t.entrees.size() + 1);
    e.categorie = personne ? m::CategorieCorrespondance::Personne : m::CategorieCorrespondance::Organisation;
    // The map keeps its own copy of the key, so the string can be moved out here.
    e.formes_reelles.push_back(std::move(forme));
    t.entrees.push_back(std::move(e));
  }
  return t;
}

// Works on characters rather than on a number, so leading zeros survive and the result is exactly
// n long. identifiants counts on that length when it cuts the number into pairs.
std::string chiffres(std::uint64_t& etat, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + suivant(etat) % 10));
  return s;
}

// Identifiants : 500 téléphones, des courriels, des hôtes, un IBAN et un
// SIREN, chacun repris plusieurs fois dans le texte.
struct Identifiants {
  // Everything prose may insert, hosts included.
  std::vector<std::string> valeurs;
  // The same hosts on their own, because banc builds the host decisions from this list.
  std::vector<std::string> hotes;
};

// Has its own seed, so its values do not depend on how many draws the table took. Called with 200
// and 50 it yields 500 + 200 + 50 + 2 = 752 values.
Identifiants identifiants(int courriels, int hotes) {
  std::uint64_t etat = 0x2545F4914F6CDD1Dull;
  Identifiants ids;
  for (int i = 0; i < 500; ++i) {
    // One zero, one digit from 1 to 7 and eight more digits make ten characters, which the next
    // statement splits into five pairs: 0612345678 becomes 06 12 34 56 78.
    const std::string n = "0" + std::to_string(1 + suivant(etat) % 7) + chiffres(etat, 8);
    ids.valeurs.push_back(n.substr(0, 2) + " " + n.substr(2, 2) + " " + n.substr(4, 2) + " " + n.substr(6, 2) + " " +
                          n.substr(8, 2));
  }
  // The modulo spreads the mailboxes over 13 domains, so numbers 1 and 14 share domain 1.
  for (int i = 0; i < courriels; ++i) ids.valeurs.push_back("contact" + std::to_string(i) + "@exemple-" + std::to_string(i % 13) + ".fr");
  for (int i = 0; i < hotes; ++i) {
    ids.hotes.push_back("www.site-" + std::to_string(i) + ".fr");
    ids.valeurs.push_back(ids.hotes.back());
  }
  ids.valeurs.push_back("FR76 3000 6000 0112 3456 7890 189");
  ids.valeurs.push_back("732 829 320");
  return ids;
}

// `fautes` : des formes mal orthographiées, que l'index apparie de loin et
// parfois à plusieurs identités (autant de formes non résolues).
std::string prose(const m::TableCorrespondance& t, const Identifiants& ids, bool fautes) {
  std::uint64_t etat = 0x9E3779B97F4A7C15ull;
  constexpr std::size_t kTaille = 10u << 20;
  std::string texte;
  // The size is tested between sentences, so the text runs past kTaille by part of the last one;
  // the extra 512 bytes leave room for that overshoot.
  texte.reserve(kTaille + 512);
  while (texte.size() < kTaille) {
    // Between 8 and 25 draws per sentence.
    const std::size_t longueur = 8 + suivant(etat) % 18;
    for (std::size_t i = 0; i < longueur; ++i) {
      // Out of 200 values, 0 to 3 insert a form from the table (2 %), 4 an identifier (0.5 %), 5
      // to 99 a tool word (47.5 %) and 100 to 199 an ordinary word (50 %).
      const auto tirage = suivant(etat) % 200;
      if (tirage < 4) {
        std::string forme = t.entrees[suivant(etat) % t.entrees.size()].formes_reelles.front();
        // Drawn whether or not fautes is set, so the flag changes the spelling but not the number
        // of draws consumed here. Values that match no branch below leave the form as it is in the
        // table.
        const auto variante = suivant(etat) % 6;
        if (variante == 0) {
          // Raises ASCII letters only. The bytes of an accented letter lie outside a to z and pass
          // through intact, so Hélène becomes HéLèNE and the UTF-8 stays valid.
          for (char& c : forme) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        } else if (variante == 1) {
          // Jean Dupont gives Dupont. Without a space, rfind returns npos, adding 1 wraps to 0 and
          // the whole form is kept.
          forme = forme.substr(forme.rfind(' ') + 1);  // le nom seul
        } else if (fautes && variante == 2 && forme.size() > 4 && static_cast<unsigned char>(forme.back()) < 0x80) {
          // Jean Dupont becomes Jean Dupone. The test on the last byte matters because overwriting
          // the tail of a multi-byte character would leave broken UTF-8.
          forme.back() = 'e';
        }
        texte += forme;
      } else if (tirage < 5) {
        texte += ids.valeurs[suivant(etat) % ids.valeurs.size()];
      } else if (tirage < 100) {
        texte += choisir(etat, kOutils);
      } else {
        texte += choisir(etat, kMots);
      }
      // An elided word such as l’ must stick to the word that follows, so neither a separator nor
      // the draw that picks it takes place.
      if (texte.ends_with("’")) continue;
      texte += suivant(etat) % 25 == 0 ? ", " : " ";
    }
    // About one sentence in four ends with a line feed, the character on which banc cuts
    // paragraphs.
    texte += suivant(etat) % 4 == 0 ? ".\n" : ". ";
  }
  return texte;
}

// paragraphes holds views into texte of the same object. Copying a filled Banc would leave the
// views of the copy pointing at the source's text.
struct Banc {
  m::TableCorrespondance table;
  std::string texte;
  std::vector<r::Frontiere> segments;
  std::vector<std::string_view> paragraphes;  // les segments en octets
  hotes::DecisionsHotes decisions;
  scan::IndexScan index;
};

// Builds the data once per mode. The returned reference stays valid when the other mode is added
// later, because a std::map does not move its existing nodes.
const Banc& banc(m::ModeSubstituts mode) {
  static std::map<m::ModeSubstituts, Banc> bancs;
  if (auto it = bancs.find(mode); it != bancs.end()) return it->second;
  m::TableCorrespondance t =
      mode == m::ModeSubstituts::Codes ? table(mode, 700, 300) : table(mode, 200, 100);
  // Must come before the table is copied into the Banc and indexed, so that both see it with its
  // pseudonyms drawn. Without them there is nothing to measure, hence the abort.
  if (!correspondance::tirer_pseudonymes(t)) std::abort();
  const bool codes = mode == m::ModeSubstituts::Codes;
  const Identifiants ids = codes ? identifiants(200, 50) : identifiants(50, 20);
  Banc b{t, prose(t, ids, codes), {}, {}, hotes::DecisionsHotes::depuis({}, ids.hotes), scan::IndexScan::depuis_table(t)};
  // The object is put in its final place first and cut into paragraphs afterwards, so that the
  // views point into the string owned by the map and not into the local b.
  Banc& place = bancs.emplace(mode, std::move(b)).first->second;
  // Un segment par paragraphe.
  const std::string_view texte = place.texte;
  // Two counts advance together: debut and position in Unicode scalars for segments, octet_debut
  // and pos in bytes for paragraphes. For a first line "Le dé." and its line feed, the segment is
  // {0, 6} and the view has 7 bytes, as é takes two; the next paragraph starts at scalar 7, byte
  // 8.
  std::uint64_t debut = 0;
  std::uint64_t position = 0;
  std::size_t octet_debut = 0;
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const std::size_t avant = pos;
    const char32_t c = unicode::lire_scalaire(texte, pos);
    ++position;
    if (c == U'\n') {
      // position already counts the line feed, so subtracting 1 leaves it out of the half-open
      // segment, just as avant does for the byte view.
      place.segments.push_back({debut, position - 1});
      place.paragraphes.push_back(texte.substr(octet_debut, avant - octet_debut));
      debut = position;
      octet_debut = pos;
    }
  }
  // Picks up a last paragraph with no closing line feed. When the text ends with one, debut equals
  // position and no empty segment is added.
  if (debut < position) {
    place.segments.push_back({debut, position});
    place.paragraphes.push_back(texte.substr(octet_debut));
  }
  return place;
}

void BM_Substitution(benchmark::State& etat) {
  const auto mode = static_cast<m::ModeSubstituts>(etat.range(0));
  // Fetched ahead of the loop, so a first call that has to generate the data does not count in the
  // timing.
  const Banc& b = banc(mode);
  std::size_t remplacements = 0;
  std::size_t non_resolus = 0;
  std::size_t tirages = 0;
  for (auto _ : etat) {
    // A fresh state per iteration: names drawn in one pass must not be waiting in the memo for the
    // next, which would then have less work to do.
    auto dossier = r::EtatSubstitutionDossier::nouveau(b.table);
    auto res = r::pseudonymiser_avec_frontieres_arbitrees(b.texte, b.segments, b.table, {}, b.index, {}, nullptr,
                                                          &b.decisions, dossier);
    if (!res) {
      // The benchmark library requires leaving the loop after SkipWithError, so the function
      // returns at once and reports no counters.
      etat.SkipWithError(res.error().affichage().c_str());
      return;
    }
    // Overwritten at each pass, so the counters describe one substitution and not a sum.
    remplacements = res->remplacements.size();
    non_resolus = res->nb_non_resolus;
    tirages = dossier.pool.memo.size();
    benchmark::DoNotOptimize(res);
  }
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(b.texte.size()));
  etat.counters["remplacements"] = static_cast<double>(remplacements);
  etat.counters["non_resolus"] = static_cast<double>(non_resolus);
  etat.counters["formes_tirees"] = static_cast<double>(tirages);  // formes distinctes passées au pool
  etat.counters["segments"] = static_cast<double>(b.segments.size());
  etat.counters["identites"] = static_cast<double>(b.table.entrees.size());
}
// The enum value travels as the integer argument and is cast back through range(0). A single
// iteration is enough on a text of this size.
BENCHMARK(BM_Substitution)
    ->Arg(static_cast<int>(m::ModeSubstituts::Codes))
    ->Arg(static_cast<int>(m::ModeSubstituts::Realistes))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// L'index des noms seul sur les mêmes segments : la part de la recherche des
// mentions dans la substitution.
void BM_MentionsSeules(benchmark::State& etat) {
  const auto mode = static_cast<m::ModeSubstituts>(etat.range(0));
  const Banc& b = banc(mode);
  // The index is built outside the loop, so that only the search is timed.
  std::vector<gazetteer::EntreeGazetteer> entrees = gazetteer::gazetteer_depuis_table(b.table);
  const auto index_noms = gazetteer::Gazetteer::avec_seuils_et_brides(entrees, {}, {});
  std::size_t mentions = 0;
  for (auto _ : etat) {
    // Reset so that the counter gives the mentions of one pass whatever the number of iterations.
    mentions = 0;
    // Searches paragraph by paragraph through the byte views, which cover the same stretches as
    // the scalar segments given to the substitution.
    for (std::string_view paragraphe : b.paragraphes) {
      mentions += index_noms.chercher_mentions_interne(paragraphe).size();
    }
  }
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(b.texte.size()));
  etat.counters["mentions"] = static_cast<double>(mentions);
}
BENCHMARK(BM_MentionsSeules)
    ->Arg(static_cast<int>(m::ModeSubstituts::Codes))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Paires tirées de la carte du texte entier, substituts consignés.
void BM_Paires(benchmark::State& etat) {
  const auto mode = static_cast<m::ModeSubstituts>(etat.range(0));
  const Banc& b = banc(mode);
  // Runs once, untimed, to obtain the replacements; res must outlive the loop that reads them.
  auto res = r::pseudonymiser_avec_frontieres_arbitrees(b.texte, b.segments, b.table, {}, b.index, {}, nullptr,
                                                        &b.decisions);
  if (!res) {
    etat.SkipWithError(res.error().affichage().c_str());
    return;
  }
  std::size_t paires = 0;
  for (auto _ : etat) {
    auto p = r::paires_reversibles_depuis_cartes({{b.texte, res->remplacements}}, b.table);
    paires = p.size();
    benchmark::DoNotOptimize(p);
  }
  // The rate is expressed in bytes of source text, as in the other two benchmarks, so the three
  // can be compared.
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(b.texte.size()));
  etat.counters["paires"] = static_cast<double>(paires);
}
BENCHMARK(BM_Paires)
    ->Arg(static_cast<int>(m::ModeSubstituts::Codes))
    ->Arg(static_cast<int>(m::ModeSubstituts::Realistes))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

// Defines main, so it has to stand outside the anonymous namespace; it runs the benchmarks
// registered above.
BENCHMARK_MAIN();
