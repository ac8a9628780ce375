// Le coût du dépôt de l'espace de travail sur un lot : pour 50, 100 et 200
// documents de 250 Ko (prose du dossier engendré), chacun ingéré, puis sa
// pseudonymisation enregistrée (un remplacement tous les 350 caractères),
// son envoi consigné et marqué envoyé : quatre changements par document,
// chacun sur le disque avant sa réponse. Par document : octets écrits (wchar
// de /proc/self/io), secondes, et le pic de mémoire du lot au-dessus de son
// départ, à comparer au contenu gardé ; puis la réouverture du dépôt.
//
//   bench_depot [--documents=50,100,200] [--ko=250] [--origine]
//
// --origine mesure aussi, sur les mêmes lots, la réécriture du contenu
// entier à chaque changement (copie du contenu puis pose d'etat.json) :
// son coût par document croît avec ceux déjà gardés.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "depot.hpp"
#include "generateur_dossier.hpp"
#include "ingestion/empreinte.hpp"
#include "mesure_memoire.hpp"
#include "unicode.hpp"

namespace fs = std::filesystem;
namespace m = pseudonymisation::modele;
namespace depot = application::depot;

namespace {

std::uint64_t octets_ecrits() {
  std::ifstream f("/proc/self/io");
  std::string cle;
  std::uint64_t valeur = 0;
  while (f >> cle >> valeur) {
    if (cle == "wchar:") return valeur;
  }
  return 0;
}

struct Document {
  m::ExtraitSegmente extrait;
  m::TexteZozudanymise pseudonymise;
};

// Un document d'au moins `octets` de prose, un segment par paragraphe.
Document document(banc::dossier::Hasard& h, const std::vector<banc::dossier::Identite>& ids, std::uint64_t octets,
                  std::size_t rang) {
  std::uint64_t taille = 0;
  const auto paras = banc::dossier::paragraphes(h, ids, octets, taille);
  Document d;
  std::uint64_t debut = 0;
  for (std::size_t i = 0; i < paras.size(); ++i) {
    if (i > 0) {
      d.extrait.texte += "\n\n";
      debut += 2;
    }
    d.extrait.texte += paras[i];
    const std::uint64_t fin = debut + pseudonymisation::unicode::nombre_scalaires(paras[i]);
    m::SegmentPropose s;
    s.ordre = i;
    s.debut = debut;
    s.fin = fin;
    d.extrait.segments.push_back(s);
    debut = fin;
  }
  d.extrait.empreinte = pseudonymisation::ingestion::empreinte_sha256(d.extrait.texte + std::to_string(rang));
  d.extrait.format = m::FormatSource::docx;
  for (std::uint64_t p = 0, ordre = 0; p + 20 < debut; p += 350, ++ordre) {
    d.pseudonymise.remplacements.push_back(
        {ordre, p, p + 12, p, p + 10, "P" + std::to_string(ordre % 97 + 1), false, false,
         m::OrigineRemplacement::exacte(), "Zoé Marchal"});
  }
  d.pseudonymise.empreinte = pseudonymisation::ingestion::empreinte_sha256(d.extrait.empreinte);
  return d;
}

struct Mesure {
  double secondes = 0;
  std::uint64_t ecrits = 0;
  std::uint64_t pic_kio = 0;  // au-dessus du départ
  std::uint64_t contenu = 0;  // octets d'etat.json à la fin
};

// Le lot entier ; `origine` : après chaque changement, le contenu entier
// est aussi copié et posé à côté, comme le ferait la réécriture complète.
void lot(std::size_t n, std::uint64_t octets, bool origine) {
  const banc::dossier::DossierTemporaire temporaire("bench-depot");
  const fs::path& racine = temporaire.chemin();

  auto ouvert = depot::ouvrir(racine / "depot");
  if (!ouvert) {
    std::fprintf(stderr, "%s\n", ouvert.error().c_str());
    std::exit(1);
  }
  depot::DepotFichiers& d = *ouvert->depot;
  const auto ids = banc::dossier::identites(200);
  banc::dossier::Hasard h{0xde907de907ULL};
  const fs::path copie_origine = racine / "origine" / "etat.json";
  if (origine) fs::create_directories(copie_origine.parent_path());
  const auto reecrire = [&] {
    if (!origine) return;
    if (!depot::ecrire(copie_origine, d.contenu())) std::exit(1);
  };

  Mesure mesure;
  const bool pic_remis = banc::remettre_pic();
  const std::uint64_t depart = banc::statut_kio("VmRSS");
  for (std::size_t i = 0; i < n; ++i) {
    Document doc = document(h, ids, octets, i);
    const std::uint64_t avant = octets_ecrits();
    const auto debut = std::chrono::steady_clock::now();
    auto ingere = d.ingerer_document("/sources/piece-" + std::to_string(i + 1) + ".docx", std::nullopt,
                                     std::move(doc.extrait));
    if (!ingere) {
      std::fprintf(stderr, "%s\n", ingere.error().affichage().c_str());
      std::exit(1);
    }
    reecrire();
    const std::string& id = ingere->document.id;
    if (!d.enregistrer_pseudonymisation(id, doc.pseudonymise)) std::exit(1);
    reecrire();
    m::EntreeEnvoi entree;
    entree.id = "envoi-" + std::to_string(i + 1);
    entree.document_id = id;
    entree.dossier = "dossier-local";
    entree.fournisseur = "poste-local";
    entree.date_preparation = "2025-01-01T00:00:00+00:00";
    if (!d.consigner_envoi(entree)) std::exit(1);
    reecrire();
    if (!d.marquer_envoi_effectue({entree, "", doc.pseudonymise.empreinte}, "aipd", "charte")) std::exit(1);
    reecrire();
    mesure.secondes += std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    mesure.ecrits += octets_ecrits() - avant;
  }
  const std::uint64_t pic = pic_remis ? banc::statut_kio("VmHWM") : banc::pic_getrusage_kio();
  mesure.pic_kio = pic > depart ? pic - depart : 0;
  mesure.contenu = depot::serialiser(d.contenu())->size();

  // La réouverture rejoue le journal.
  ouvert->depot.reset();
  // Rendu au système, sans quoi la réouverture reprend la mémoire libérée
  // sans que le pic ne bouge.
  ::malloc_trim(0);
  const bool pic_remis_ouverture = banc::remettre_pic();
  const std::uint64_t depart_ouverture = banc::statut_kio("VmRSS");
  const auto debut = std::chrono::steady_clock::now();
  auto rouvert = depot::ouvrir(racine / "depot");
  const double reouverture = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  const std::uint64_t pic_ouverture = pic_remis_ouverture ? banc::statut_kio("VmHWM") : banc::pic_getrusage_kio();
  if (!rouvert || rouvert->depot->contenu().documents.size() != n) std::exit(1);
  std::printf("%-9s %5zu %12.2f %11.4f %13.1f %12.1f %12.2f %13.1f\n", origine ? "origine" : "journal", n,
              static_cast<double>(mesure.ecrits) / static_cast<double>(n) / 1e6, mesure.secondes / static_cast<double>(n),
              static_cast<double>(mesure.pic_kio) / 1024.0, static_cast<double>(mesure.contenu) / 1e6 / 1.048576,
              reouverture, static_cast<double>(pic_ouverture - std::min(pic_ouverture, depart_ouverture)) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> tailles = {50, 100, 200};
  std::uint64_t ko = 250;
  bool origine = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--documents=")) {
      tailles.clear();
      std::string liste(a.substr(12));
      for (std::size_t p = 0; p < liste.size();) {
        tailles.push_back(std::strtoull(liste.c_str() + p, nullptr, 10));
        const auto v = liste.find(',', p);
        p = v == std::string::npos ? liste.size() : v + 1;
      }
    } else if (a.starts_with("--ko=")) {
      ko = std::strtoull(argv[i] + 5, nullptr, 10);
    } else if (a == "--origine") {
      origine = true;
    }
  }
  std::printf("Lots de documents de %llu Ko, quatre changements chacun (ingestion, pseudonymisation, envoi "
              "consigné, envoi marqué)\n\n",
              static_cast<unsigned long long>(ko));
  std::printf("%-9s %5s %12s %11s %13s %12s %12s %13s\n", "écriture", "docs", "Mo écrits/doc", "s/doc",
              "pic lot (Mio)", "contenu (Mio)", "réouv. (s)", "pic réouv.");
  // Chaque lot dans un fils : la mémoire qu'un lot rend à l'allocateur ne
  // masque pas le pic du suivant.
  const auto dans_un_fils = [&](std::size_t n, bool o) {
    std::fflush(stdout);
    const pid_t fils = ::fork();
    if (fils == 0) {
      lot(n, ko * 1000, o);
      std::fflush(stdout);
      ::_exit(0);
    }
    int statut = 0;
    if (fils < 0 || ::waitpid(fils, &statut, 0) != fils || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0) {
      std::fprintf(stderr, "lot de %zu documents interrompu\n", n);
      std::exit(1);
    }
  };
  for (std::size_t n : tailles) {
    dans_un_fils(n, false);
    if (origine) dans_un_fils(n, true);
  }
  return 0;
}
