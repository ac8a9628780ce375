// Bloc "KWTABLE1" sous une clé de dossier fixe : magie, troncature,
// authentification, puis lecture du clair (voir conteneurs_communs.hpp).
#include "conteneurs_communs.hpp"
#include "table_commune.hpp"

namespace {

// Built once, with bytes 0xa0, 0xa1 and so on. The same key seals and opens, so a sealed block
// gets past authentication and its clear text reaches the table reader.
const fuzz::c::Cle& cle_dossier() {
  static const fuzz::c::Cle cle = [] {
    std::array<unsigned char, fuzz::c::Cle::kTaille> octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<unsigned char>(0xa0 + i);
    return fuzz::c::Cle(octets);
  }();
  return cle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  // libsodium returns 1 when it is already initialised, so calling this for each input is fine and
  // only a negative value is a failure.
  if (sodium_init() < 0) fuzz::rompre("sodium_init");
  const fuzz::Entree e = fuzz::decouper_entree(fuzz::vue(donnees, taille));
  std::string bloc;
  switch (e.lecture) {
    case fuzz::Lecture::Brute: bloc = std::string(e.reste); break;
    case fuzz::Lecture::Scellee: bloc = fuzz::bloc_table(e.reste, cle_dossier()); break;
    case fuzz::Lecture::ScelleeTronquee: bloc = fuzz::tronquer(fuzz::bloc_table(e.reste, cle_dossier()), e.parametre); break;
  }
  auto table = fuzz::c::dechiffrer_table(bloc, cle_dossier());
  if (!table) {
    // The accepted refusals depend on the mode. Raw bytes may fail at any stage; an intact sealed
    // block only because its clear text is not a table; a truncated one must fail before its clear
    // text is read, so kTableIllisible is not in its list.
    switch (e.lecture) {
      case fuzz::Lecture::Brute:
        fuzz::verifier_refus(table.error(), {fuzz::kMagieInconnue, fuzz::kTableTronquee, fuzz::kRefus,
                                             fuzz::kTableIllisible});
        break;
      case fuzz::Lecture::Scellee: fuzz::verifier_refus(table.error(), {fuzz::kTableIllisible}); break;
      case fuzz::Lecture::ScelleeTronquee:
        fuzz::verifier_refus(table.error(), {fuzz::kMagieInconnue, fuzz::kTableTronquee, fuzz::kRefus});
        break;
    }
    return 0;
  }
  fuzz::exiger(e.lecture != fuzz::Lecture::ScelleeTronquee, "un bloc tronqué n'est jamais accepté");
  // Reached by raw or intact blocks only; being accepted is not enough, the decoded table must
  // also pass the shared checks.
  fuzz::verifier_table(*table);
  return 0;
}
