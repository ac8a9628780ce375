// Écrit chaque mention trouvée dans les proses de bench_mentions, une par
// ligne (début, fin, code, candidats, méthode, règle, score en %.17g,
// drapeaux, surface), pour comparer deux constructions octet pour octet
// avec cmp :
//   vider_mentions TAILLE [PROSE]
// TAILLE identités engendrées ; sans PROSE, la prose engendrée de
// bench_mentions, avec PROSE, ce fichier de vraie prose où des formes de la
// table sont semées comme dans BM_Mots_Ordinaires.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "prose_mentions.hpp"

namespace g = pseudonymisation::gazetteer;
namespace m = pseudonymisation::modele;
namespace u = pseudonymisation::unicode;

namespace {

const char* nom_methode(m::MethodeAppariement methode) {
  switch (methode) {
    case m::MethodeAppariement::Exacte: return "Exacte";
    case m::MethodeAppariement::Normalisee: return "Normalisee";
    case m::MethodeAppariement::Phonetique: return "Phonetique";
    case m::MethodeAppariement::Approchee: return "Approchee";
  }
  return "?";
}

const char* nom_regle(const std::optional<m::RegleApprochee>& regle) {
  if (!regle) return "None";
  switch (*regle) {
    case m::RegleApprochee::DistanceCourte: return "DistanceCourte";
    case m::RegleApprochee::DistanceMoyenne: return "DistanceMoyenne";
    case m::RegleApprochee::Prefixe: return "Prefixe";
    case m::RegleApprochee::Couverture: return "Couverture";
    case m::RegleApprochee::SousForme: return "SousForme";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage : vider_mentions TAILLE [PROSE]\n");
    return 2;
  }
  const auto entrees = banc::mentions::table(std::strtoull(argv[1], nullptr, 10));
  banc::mentions::TexteSeme s;
  if (argc == 2) {
    s = banc::mentions::prose_semee(entrees);
  } else {
    std::ifstream f(argv[2], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "prose illisible : %s\n", argv[2]);
      return 1;
    }
    std::ostringstream lu;
    lu << f.rdbuf();
    s = banc::mentions::prose_reelle_semee(u::encoder(u::decoder_valide(lu.str())), entrees);
  }
  const auto gz = g::Gazetteer::avec_seuils_et_brides(entrees, {}, {});
  const std::u32string caracteres = u::decoder_valide(s.texte);
  for (const g::Mention& x : gz.chercher_mentions_interne(s.texte)) {
    std::string candidats;
    for (const std::string& c : x.candidats) candidats += (candidats.empty() ? "" : ",") + c;
    std::string surface = u::encoder(std::u32string_view(caracteres).substr(x.debut, x.fin - x.debut));
    for (char& c : surface) c = c == '\n' ? '|' : c;
    std::printf("%zu\t%zu\t%s\t%s\t%s\t%s\t%.17g\t%d%d\t%s\n", x.debut, x.fin, x.code.c_str(), candidats.c_str(),
                nom_methode(x.methode), nom_regle(x.regle), x.score, x.ambigu ? 1 : 0, x.douteuse ? 1 : 0,
                surface.c_str());
  }
  return 0;
}
