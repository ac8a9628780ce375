// Débit de la recherche de mentions sur une prose française synthétique de
// plus de 10 Mo, avec des tables de 100, 1 000 et 5 000 identités ; texte
// et tables sont engendrés ici, de façon déterministe. La recherche tient
// sur un cœur : le compteur Mo_par_s en est le débit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "alea.hpp"
#include "gazetteer.hpp"

namespace g = pseudonymisation::gazetteer;
namespace m = pseudonymisation::modele;

namespace {

using banc::suivant;
using banc::choisir;

// Mots-outils répétés pour approcher leur fréquence dans une vraie prose.
constexpr std::string_view kOutils[] = {
    "le", "la", "les", "de", "des", "du", "et", "à", "un", "une", "en", "dans", "pour", "sur", "par", "avec",
    "que", "qui", "ne", "pas", "plus", "il", "elle", "nous", "vous", "ils", "se", "sa", "son", "ses", "ce",
    "cette", "est", "a", "ont", "sont", "été", "au", "aux", "mais", "ou", "donc", "l’", "d’", "qu’", "n’", "s’",
};

constexpr std::string_view kMots[] = {
    "réunion", "dossier", "comité", "direction", "projet", "contrat", "client", "rapport", "audience", "tribunal",
    "décision", "témoin", "avocat", "procès-verbal", "convention", "société", "entreprise", "service", "équipe",
    "budget", "résultat", "objectif", "stratégie", "marché", "produit", "vente", "achat", "collaborateur",
    "salarié", "directeur", "directrice", "responsable", "mission", "poste", "fonction", "formation", "qualité",
    "problème", "solution", "question", "réponse", "exemple", "moment", "année", "semaine", "matin", "soir",
    "demande", "courrier", "facture", "paiement", "retard", "livraison", "commande", "devis", "accord", "avis",
    "article", "clause", "annexe", "signature", "rendez-vous", "aujourd’hui", "c’est-à-dire", "peut-être",
    "général", "français", "important", "nécessaire", "possible", "difficile", "nouveau", "nouvelle", "premier",
    "dernière", "prochain", "ancien", "grand", "petit", "long", "court", "simple", "complet", "urgent", "précis",
    "rapidement", "toujours", "souvent", "jamais", "déjà", "encore", "ensuite", "enfin", "cependant", "pourtant",
    "notamment", "également", "vraiment", "beaucoup", "très", "trop", "assez", "bien", "mieux", "moins",
    "faire", "dire", "aller", "voir", "savoir", "pouvoir", "vouloir", "venir", "prendre", "donner", "mettre",
    "trouver", "penser", "demander", "répondre", "travailler", "commencer", "continuer", "expliquer", "présenter",
    "préparer", "envoyer", "recevoir", "confirmer", "signer", "valider", "vérifier", "proposer", "organiser",
    "rue", "boulevard", "avenue", "place", "ville", "région", "pays", "bureau", "agence", "siège", "filiale",
    "Paris", "Lyon", "Marseille", "Bordeaux", "Nantes", "Lille", "Toulouse", "Strasbourg", "Rennes", "Besançon",
    "Orléans", "Nîmes", "Saint-Étienne", "janvier", "février", "mars", "avril", "mai", "juin", "juillet",
    "septembre", "octobre", "novembre", "décembre", "lundi", "mardi", "mercredi", "jeudi", "vendredi",
    "M.", "Mme", "Me", "Dr", "SARL", "SAS", "n°", "12", "2024", "1er", "15", "€", "«", "»", "—", "…",
    "garçon", "façade", "reçu", "œuvre", "cœur", "sœur", "mère", "frère", "père", "fille", "fils", "famille",
    "maison", "voiture", "travail", "temps", "jour", "fois", "chose", "monde", "vie", "main", "part", "cas",
    "point", "fin", "suite", "lieu", "côté", "terme", "état", "ordre", "mesure", "effet", "raison", "besoin",
};

constexpr std::string_view kPrenoms[] = {
    "Jean", "Marie", "Pierre", "Anne", "Michel", "Catherine", "Philippe", "Isabelle", "Alain", "Sylvie",
    "Nicolas", "Nathalie", "François", "Christine", "Laurent", "Sophie", "Éric", "Valérie", "Patrick", "Sandrine",
    "Stéphane", "Céline", "Olivier", "Julie", "Christophe", "Émilie", "Thierry", "Aurélie", "Julien", "Claire",
    "Sébastien", "Hélène", "Frédéric", "Camille", "David", "Élodie", "Vincent", "Laure", "Guillaume", "Manon",
    "Thomas", "Léa", "Antoine", "Chloé", "Maxime", "Inès", "Hugo", "Zoé", "Lucas", "Jeanne", "Louis", "Alice",
    "Gabriel", "Louise", "Arthur", "Rose", "Jules", "Margaux", "Raphaël", "Agathe", "Jean-Pierre", "Marie-Hélène",
    "Jean-Luc", "Anne-Sophie", "Noël", "Gaëlle", "Loïc", "Maëlle", "Benoît", "Josée",
};

// Syllabes de patronymes : assez pour des milliers de noms distincts.
constexpr std::string_view kDebuts[] = {"Ber", "Du", "Le", "Mo", "Gau", "Fon", "Mar", "Ro", "Che", "Ma", "Bou",
                                        "Lam", "Ri", "Fau", "Ger", "Pe", "Bar", "Col", "Vil", "Mer", "Gi", "Bo",
                                        "Cha", "Tho", "Sau", "Dar", "Lau", "Ver", "Bri", "Cor"};
constexpr std::string_view kMilieux[] = {"", "", "", "ri", "la", "bo", "ti", "ve", "me", "ra", "cha", "lo"};
constexpr std::string_view kFins[] = {"nard", "pont", "fèvre", "reau", "thier", "taine", "tin", "ssel", "valier",
                                      "chand", "det", "ssier", "ret", "card", "lin", "mont", "vert", "zet", "geon",
                                      "ron", "quet", "bert", "nier", "lot", "don", "vin", "mas", "ger", "chot",
                                      "leau"};
constexpr std::string_view kParticules[] = {"", "", "", "", "", "", "", "", "de ", "d’", "de la ", "Le "};
constexpr std::string_view kFormes[] = {"Société", "Groupe", "Cabinet", "Atelier", "Coopérative", "Banque",
                                        "Fondation", "Association", "Laboratoires", "Transports", "Éditions",
                                        "Imprimerie", "Clinique", "Maison", "Compagnie"};
constexpr std::string_view kSuites[] = {"", "", "", " et Fils", " et Associés", " du Val", " de l’Ouest",
                                        " Industries", " Conseil", " SA", " Frères"};

std::string patronyme(std::uint64_t& etat) {
  std::string s(choisir(etat, kParticules));
  s += choisir(etat, kDebuts);
  s += choisir(etat, kMilieux);
  s += choisir(etat, kFins);
  return s;
}

std::vector<g::EntreeGazetteer> table(std::size_t taille) {
  std::uint64_t etat = 0xD1B54A32D192ED03ull ^ taille;
  std::vector<g::EntreeGazetteer> entrees;
  entrees.reserve(taille);
  for (std::size_t i = 0; i < taille; ++i) {
    g::EntreeGazetteer e;
    if (suivant(etat) % 10 < 7) {
      e.code = "P" + std::to_string(i + 1);
      e.categorie = m::CategorieCorrespondance::Personne;
      const std::string nom = patronyme(etat);
      e.formes_reelles.push_back(std::string(choisir(etat, kPrenoms)) + " " + nom);
      if (suivant(etat) % 2 == 0) e.formes_reelles.push_back(nom);
    } else {
      e.code = "O" + std::to_string(i + 1);
      e.categorie = m::CategorieCorrespondance::Organisation;
      std::string nom = std::string(choisir(etat, kFormes)) + " " + patronyme(etat) + std::string(choisir(etat, kSuites));
      e.formes_reelles.push_back(nom);
    }
    entrees.push_back(std::move(e));
  }
  return entrees;
}

// Prose : phrases de mots-outils et de mots pleins, avec de temps en temps
// une forme de la table, parfois en capitales, coupée par un saut de ligne
// ou mal orthographiée.
std::string prose(const std::vector<g::EntreeGazetteer>& entrees) {
  std::uint64_t etat = 0x9E3779B97F4A7C15ull;
  constexpr std::size_t kTaille = 10u << 20;
  std::string t;
  t.reserve(kTaille + 512);
  while (t.size() < kTaille) {
    const std::size_t longueur = 8 + suivant(etat) % 18;
    for (std::size_t i = 0; i < longueur; ++i) {
      const auto tirage = suivant(etat) % 100;
      if (tirage < 2) {
        std::string forme = entrees[suivant(etat) % entrees.size()].formes_reelles.front();
        const auto variante = suivant(etat) % 6;
        if (variante == 0) {
          for (char& c : forme) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        } else if (variante == 1) {
          const auto espace = forme.find(' ');
          if (espace != std::string::npos) forme[espace] = '\n';
        } else if (variante == 2 && forme.size() > 4 && static_cast<unsigned char>(forme.back()) < 0x80) {
          forme.back() = 'e';
        }
        t += forme;
      } else if (tirage < 50) {
        t += choisir(etat, kOutils);
      } else {
        t += choisir(etat, kMots);
      }
      const std::string_view fin = std::string_view(t).substr(t.size() >= 3 ? t.size() - 3 : 0);
      if (fin.ends_with("’")) continue;  // l’, d’ : collés au mot suivant
      const auto ponctuation = suivant(etat) % 25;
      t += ponctuation == 0 ? ", " : ponctuation == 1 ? " ; " : " ";
    }
    t += suivant(etat) % 4 == 0 ? ".\n" : ". ";
  }
  return t;
}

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

}  // namespace

BENCHMARK_MAIN();
