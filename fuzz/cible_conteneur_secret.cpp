// Fichier "JQSECRET" lu avec une phrase : refus connus, et un secret scellé
// sous la bonne phrase se relit octet pour octet (voir
// conteneurs_communs.hpp).
#include "conteneurs_communs.hpp"

// Builds a file in one of three ways, opens it with one of three phrases, then checks the result
// against what that pair allows. The key and the counter reference are computed once and shared by
// later calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  static const fuzz::c::Cle cle = fuzz::cle_de_phrase(fuzz::kPhrase);
  // Not used afterwards, but derived here so that its cost falls before the counter is read on the
  // next line. Moving it below would make the derivation check fail.
  static const fuzz::c::Cle autre = fuzz::cle_de_phrase(fuzz::kAutrePhrase);
  static const std::uint64_t derivations = fuzz::c::interne::derivations_calculees();
  static fuzz::FichierMemoire fichier;
  (void)autre;

  const fuzz::Entree e = fuzz::decouper_entree(fuzz::vue(donnees, taille));
  const std::string entete = "JQSECRET" + std::string(fuzz::en_vue(fuzz::kSelFixe.data(), fuzz::kSelFixe.size())) +
                             std::string(fuzz::en_vue(fuzz::kNonceFixe.data(), fuzz::kNonceFixe.size()));
  std::string octets;
  switch (e.lecture) {
    case fuzz::Lecture::Brute: octets = fuzz::avec_sel_fixe(e.reste); break;
    case fuzz::Lecture::Scellee: octets = entete + fuzz::sceller(e.reste, cle.donnees(), fuzz::kNonceFixe); break;
    case fuzz::Lecture::ScelleeTronquee:
      octets = fuzz::tronquer(entete + fuzz::sceller(e.reste, cle.donnees(), fuzz::kNonceFixe), e.parametre);
      break;
  }
  const std::string_view phrases[] = {fuzz::kPhrase, fuzz::kAutrePhrase, ""};
  // Remainder 0 picks the right phrase, 1 the other one and 2 the empty one; a parameter of 7
  // gives the other phrase.
  const std::string_view phrase = phrases[e.parametre % 3];
  const bool juste = phrase == fuzz::kPhrase;

  auto secret = fuzz::c::charger_octets_avec_phrase(fichier.ecrire(octets), phrase);
  // Placed before the branch so that it covers refusals as well as successful reads.
  fuzz::exiger(fuzz::c::interne::derivations_calculees() == derivations, "le sel fixe sert la clé du cache");
  if (!secret) {
    fuzz::verifier_refus(secret.error(),
                         {fuzz::kPasUnSecret, fuzz::kSecretTronque, fuzz::kRefus, "indiquez la clé de restitution."});
    fuzz::exiger(!(e.lecture == fuzz::Lecture::Scellee && juste), "un secret scellé sous la bonne phrase se lit");
    return 0;
  }
  fuzz::exiger(juste, "seule la bonne phrase ouvre un secret");
  fuzz::exiger(e.lecture != fuzz::Lecture::ScelleeTronquee, "un secret tronqué n'est jamais accepté");
  // Only this mode has a known clear text to compare with; in raw mode e.reste is the file itself.
  if (e.lecture == fuzz::Lecture::Scellee) fuzz::exiger(*secret == e.reste, "un secret se relit octet pour octet");
  return 0;
}
