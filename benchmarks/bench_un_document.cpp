// La route d'un seul grand document : un texte français engendré (la prose
// du générateur de dossier, où paraissent les identités de la table avec
// leurs coordonnées ; 4 Mio et 1 000 identités par défaut), extrait, ses
// sites inventoriés, son texte sortant préparé sous la table attestée, sa
// copie Word et son jumeau écrits ; sur un fil, puis sur `fils` fils (0 : les
// cœurs permis au processus). Pour comparer, `grep -F -i -o -f` sur le même
// texte avec les formes des identités. Les deux passages doivent écrire les
// mêmes octets : le banc le vérifie et le dit.
//
//   bench_un_document [--mio=4] [--identites=1000] [--fils=0] [--texte=chemin]
//
// `--texte` : un texte français en UTF-8 (des pages de manuel de
// manpages-fr mises en texte, par exemple) pris pour document à la place de
// la prose engendrée ; les identités de la table restent celles du
// générateur.
//
// Durées au mur et temps de calcul (utilisateur et système, tous fils ;
// ceux de grep sont ceux de ses enfants).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "facade.hpp"
#include "generateur_dossier.hpp"
#include "hotes.hpp"
#include "ingestion/extraction.hpp"
#include "moteur_sobre.hpp"
#include "parallele.hpp"
#include "sortie_locale.hpp"

namespace p = pseudonymisation;
namespace m = pseudonymisation::modele;
namespace fs = std::filesystem;

namespace {

using banc::dossier::Identite;

// The "=" belongs to the prefix, so "--mio" without a value is not recognised, and neither is
// "--mio 4" in two words. The first matching argument wins, and "--texte=" returns an empty
// string, which is distinct from nullopt.
std::optional<std::string> valeur(int argc, char** argv, std::string_view option) {
  const std::string prefixe = "--" + std::string(option) + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(prefixe)) return std::string(argv[i] + prefixe.size());
  }
  return std::nullopt;
}

// Adds user and system time, each held as whole seconds plus microseconds. RUSAGE_SELF covers all
// threads of the process; RUSAGE_CHILDREN covers only children that have ended and been waited
// for.
double secondes_de_calcul(int qui) {
  rusage u{};
  getrusage(qui, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Temps {
  double mur = 0;
  double calcul = 0;
};

// Measures from its construction to finir(). Members are initialised in declaration order, so the
// processor time is read before the wall clock starts, and finir() reads the wall clock first:
// neither getrusage call weighs on `mur`.
class Chrono {
 public:
  explicit Chrono(int qui = RUSAGE_SELF) : qui_(qui), calcul_(secondes_de_calcul(qui)) {}
  Temps finir() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_).count(),
            secondes_de_calcul(qui_) - calcul_};
  }

 private:
  int qui_;
  double calcul_;
  std::chrono::steady_clock::time_point debut_ = std::chrono::steady_clock::now();
};

// Binary mode keeps the bytes exact, as the comparison of the two passages needs. A file that
// cannot be opened gives an empty string.
std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

[[noreturn]] void sortir(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// What one passage leaves behind: its times step by step, and the outgoing text and written bytes
// that main compares with those of the other passage.
struct Route {
  Temps extraction, hotes, sortant, copie, tout;
  std::string texte_sortant;
  std::string copie_octets;
  std::size_t segments = 0;
  std::size_t remplacements = 0;
};

// Runs the whole route once on a repository of its own, so the second passage finds nothing stored
// by the first. `fils` is handed only to traiter_arbitre; extraction, inventory and copy are
// called the same way in both passages.
Route parcourir(const fs::path& source, const fs::path& copie, const p::facade::TableValidee& table,
                std::size_t fils) {
  Route r;
  banc::Silence silence;
  banc::DepotSobre depot;
  const Chrono tout;
  std::string id;
  {
    // Each step sits in its own block with its own Chrono; what later steps need is declared
    // outside the block.
    const Chrono c;
    auto extrait = p::ingestion::extraire_chemin(source);
    if (!extrait) sortir("extraction : " + extrait.error().affichage());
    // Counted here because the extraction is moved into the repository on the next line.
    r.segments = extrait->segments.size();
    id = depot.ingerer_document(source.string(), std::nullopt, std::move(*extrait))->document.id;
    r.extraction = c.finir();
  }
  std::vector<std::string> hotes_vus;
  {
    const Chrono c;
    for (const p::hotes::HoteVu& vu : p::hotes::inventorier_hotes(*depot.texte_du_document(id), table.table())) {
      hotes_vus.push_back(vu.hote);
    }
    r.hotes = c.finir();
  }
  // The context below keeps only a pointer to these decisions, so they must outlive the call to
  // traiter_arbitre.
  const auto decisions = p::hotes::DecisionsHotes::depuis({}, hotes_vus);
  // Optional so that it can be declared before the timed block and filled inside it; the copy step
  // and the final readings still use it.
  std::optional<p::envoi::BordereauEnvoi> bordereau;
  {
    const Chrono c;
    p::envoi::ContexteEnvoi contexte;
    contexte.hotes = &decisions;
    auto b = p::facade::traiter_arbitre(depot, table, id, "poste-local", contexte, silence, {fils});
    if (!b) {
      // On refusal, the surfaces of the residue are appended to the message; that list is cut at
      // 300 bytes, while the error text itself stays whole.
      std::string lignes;
      if (b.error().residu) {
        for (const auto& l : b.error().residu->lignes()) lignes += " « " + l.surface + " »";
      }
      sortir("texte sortant : " + b.error().affichage() + lignes.substr(0, 300));
    }
    bordereau = std::move(*b);
    r.sortant = c.finir();
  }
  {
    const Chrono c;
    auto sortie = p::sortie_locale::SortieLocale::pour_copie_protegee(copie, source);
    if (!sortie) sortir(sortie.error());
    if (auto e = bordereau->ecrire_en_zone_locale_marque(*sortie, banc::substituts_a_marquer(depot, table.table(), id));
        !e) {
      sortir("copie : " + e.error().affichage());
    }
    r.copie = c.finir();
  }
  // Stopped before the files are read back, so the cost of the comparison does not count in the
  // route.
  r.tout = tout.finir();
  r.remplacements = depot.carte_du_document(id)->size();
  // The text is moved out of the slip, which is only possible once the copy has been written from
  // it.
  r.texte_sortant = std::move(bordereau->texte);
  // The copy and its twin are joined into one string: "1.docx", then "1.md" beside it.
  // replace_extension works on a temporary path, so `copie` is unchanged.
  r.copie_octets = lire(copie) + lire(fs::path(copie).replace_extension("md"));
  return r;
}

// The last column is computing time over wall time in the passage on several threads, that is, the
// average number of busy cores: 6 s of computing in 2 s of wall time prints 3.0. A zero wall time
// prints 0.0.
void ligne(const char* nom, const Temps& un, const Temps& plusieurs) {
  std::printf("%-28s %9.2f %9.2f   %9.2f %9.2f %7.1f\n", nom, un.mur, un.calcul, plusieurs.mur, plusieurs.calcul,
              plusieurs.mur > 0 ? plusieurs.calcul / plusieurs.mur : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // atof gives 0 for text that is not a number, so the floor of 0.01 applies then too: 0.01 ×
  // 1048576 asks for 10485 bytes of prose.
  const double mio = std::max(0.01, std::atof(valeur(argc, argv, "mio").value_or("4").c_str()));
  // With the floor of 10, identites() yields at least two organisations and eight persons.
  const std::size_t nombre = std::max<std::size_t>(
      10, std::strtoull(valeur(argc, argv, "identites").value_or("1000").c_str(), nullptr, 10));
  std::size_t fils = std::strtoull(valeur(argc, argv, "fils").value_or("0").c_str(), nullptr, 10);
  if (fils == 0) fils = p::parallele::fils_de_la_machine();
  if (!p::correspondance::installer_fournisseur_de_cle(std::make_unique<banc::CleFixe>())) return 1;

  // Holds every file written below; it must stay alive until the end of main, since its destructor
  // deletes the directory.
  const banc::dossier::DossierTemporaire temporaire("bench-un-document");
  const fs::path racine = temporaire.chemin();
  const std::vector<Identite> ids = banc::dossier::identites(nombre);
  // Fixed seed: the same options give the same prose on each run.
  banc::dossier::Hasard h{0x5eed0d0cULL};
  std::uint64_t taille = 0;
  const auto paras = banc::dossier::paragraphes(h, ids, static_cast<std::uint64_t>(mio * 1048576.0), taille);
  std::string texte;
  for (std::size_t i = 0; i < paras.size(); ++i) {
    if (i > 0) texte += "\n\n";
    texte += paras[i];
  }
  if (const auto donne = valeur(argc, argv, "texte")) texte = lire(*donne);
  const fs::path source = racine / "document.txt";
  banc::dossier::ecrire_fichier(source, texte);
  // One form per line, as grep -f expects. The final newline ends the last pattern; an extra empty
  // line would be an empty pattern, which matches everywhere.
  std::string formes;
  for (const Identite& i : ids) formes += i.forme + "\n";
  banc::dossier::ecrire_fichier(racine / "formes.txt", formes);

  banc::Silence silence;
  const std::vector<p::saisie::EntreeSaisie> saisies = banc::saisies_depuis(ids);
  auto preparee = p::facade::preparer_table("dossier-local", saisies, m::ModeSubstituts::Codes,
                                            racine / "table.chiffree", silence);
  if (!preparee) sortir("table : " + preparee.error().affichage());
  auto validee =
      p::facade::TablePreparee::attester_relecture(std::move(*preparee), "2025-01-01T00:00:00+00:00", silence);
  if (!validee) sortir("attestation : " + validee.error().erreur.affichage());

  std::printf("Un document : %.2f Mio de texte (%s), %zu identités (mode codes) ; %zu fil(s) contre 1 "
              "(%zu cœur(s) permis)\n\n",
              static_cast<double>(texte.size()) / 1048576.0,
              valeur(argc, argv, "texte") ? valeur(argc, argv, "texte")->c_str() : "prose engendrée", ids.size(), fils,
              p::parallele::fils_de_la_machine());
  // Both passages write a "1.docx", so separate directories keep the second from overwriting the
  // first.
  fs::create_directories(racine / "un");
  fs::create_directories(racine / "plusieurs");
  const Route un = parcourir(source, racine / "un" / "1.docx", *validee, 1);
  const Route plusieurs = parcourir(source, racine / "plusieurs" / "1.docx", *validee, fils);

  // grep, sur le même texte et les mêmes formes.
  const std::string commande = "grep -F -i -o -f '" + (racine / "formes.txt").string() + "' '" + source.string() +
                               "' > '" + (racine / "grep.txt").string() + "'";
  // std::system waits for the shell, which waits for grep, so the time of both is already in the
  // children's total when finir() reads it.
  const Chrono c(RUSAGE_CHILDREN);
  const int statut = std::system(commande.c_str());
  const Temps grep = c.finir();
  std::size_t trouvees = 0;
  // With -o, grep prints each match on its own line, so counting newlines counts occurrences.
  for (char ch : lire(racine / "grep.txt")) trouvees += ch == '\n' ? 1 : 0;

  std::printf("%-28s %9s %9s   %9s %9s %7s\n", "étape", "1 fil (s)", "calcul", "N fils (s)", "calcul", "cœurs");
  ligne("extraction", un.extraction, plusieurs.extraction);
  ligne("inventaire des sites", un.hotes, plusieurs.hotes);
  ligne("texte sortant", un.sortant, plusieurs.sortant);
  ligne("copie et jumeau", un.copie, plusieurs.copie);
  ligne("route entière", un.tout, plusieurs.tout);
  std::printf("\n%zu segments, %zu remplacements ; mêmes octets sur 1 et %zu fils : %s\n", plusieurs.segments,
              plusieurs.remplacements, fils,
              un.texte_sortant == plusieurs.texte_sortant && un.copie_octets == plusieurs.copie_octets ? "oui"
                                                                                                       : "NON");
  std::printf("grep -F -i -o -f (%zu formes) : %.2f s, %.2f s de calcul, %zu occurrences%s\n", ids.size(), grep.mur,
              grep.calcul, trouvees, statut == 0 ? "" : " (grep a échoué)");
  // Ratios of wall times: below 1, the route is faster than grep. A zero grep time prints 0.
  std::printf("route entière sur %zu fils / grep : %.2f ; texte sortant seul / grep : %.2f\n", fils,
              grep.mur > 0 ? plusieurs.tout.mur / grep.mur : 0.0, grep.mur > 0 ? plusieurs.sortant.mur / grep.mur : 0.0);
  // The exit status carries the verdict too: 0 only when both the outgoing texts and the written
  // files are identical.
  return un.texte_sortant == plusieurs.texte_sortant && un.copie_octets == plusieurs.copie_octets ? 0 : 1;
}
