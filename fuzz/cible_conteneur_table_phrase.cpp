// Fichier "JQTABLE2" lu avec une phrase : l'en-tête avant la phrase, la
// dérivation avant l'étiquette, le même refus pour une mauvaise phrase et un
// fichier altéré (voir conteneurs_communs.hpp).
#include "conteneurs_communs.hpp"
#include "table_commune.hpp"

// Puts a file together from the input, reads it back under a chosen phrase and compares the
// outcome with the mode. Static values persist between calls, so each input reuses the derived
// keys and the same in-memory file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  static const fuzz::c::Cle cle = fuzz::cle_de_phrase(fuzz::kPhrase);
  static const fuzz::c::Cle autre = fuzz::cle_de_phrase(fuzz::kAutrePhrase);
  // Must follow both derivations: the check after loading requires this exact count, so any new
  // derivation during a read is reported.
  static const std::uint64_t derivations = fuzz::c::interne::derivations_calculees();
  static fuzz::FichierMemoire fichier;
  (void)autre;

  const fuzz::Entree e = fuzz::decouper_entree(fuzz::vue(donnees, taille));
  // Magic then salt, with no separate nonce, unlike the secret file; what follows is the output of
  // bloc_table.
  const std::string entete = "JQTABLE2" + std::string(fuzz::en_vue(fuzz::kSelFixe.data(), fuzz::kSelFixe.size()));
  std::string octets;
  switch (e.lecture) {
    case fuzz::Lecture::Brute: octets = fuzz::avec_sel_fixe(e.reste); break;
    case fuzz::Lecture::Scellee: octets = entete + fuzz::bloc_table(e.reste, cle); break;
    case fuzz::Lecture::ScelleeTronquee: octets = fuzz::tronquer(entete + fuzz::bloc_table(e.reste, cle), e.parametre); break;
  }
  // Phrase juste, autre phrase, ou phrase absente.
  const std::string_view phrases[] = {fuzz::kPhrase, fuzz::kAutrePhrase, " \t"};
  const std::string_view phrase = phrases[e.parametre % 3];
  const bool juste = phrase == fuzz::kPhrase;

  auto table = fuzz::c::charger_table_avec_phrase(fichier.ecrire(octets), phrase);
  fuzz::exiger(fuzz::c::interne::derivations_calculees() == derivations, "le sel fixe sert la clé du cache");
  if (!table) {
    fuzz::verifier_refus(table.error(), {fuzz::kPasUneTableAPhrase, fuzz::kTableTronquee, fuzz::kMagieInconnue,
                                         fuzz::kRefus, fuzz::kTableIllisible, "indiquez la clé de restitution."});
    // With the right phrase, a refusal can only concern the clear text, since e.reste is arbitrary
    // and need not be a table. For example, a kRefus here would mean that an intact block failed
    // authentication.
    if (e.lecture == fuzz::Lecture::Scellee && juste)
      fuzz::exiger(table.error().detail == fuzz::kTableIllisible, "un clair scellé sous la bonne clé est lu");
    // The blank phrase is left out because it may be refused with the message asking for a key,
    // before any block is opened.
    if (e.lecture == fuzz::Lecture::Scellee && !juste && phrase == fuzz::kAutrePhrase)
      fuzz::exiger(table.error().detail == fuzz::kRefus, "une mauvaise phrase donne le refus d'un fichier altéré");
    return 0;
  }
  // Applies to raw input too: whatever the bytes, a successful read is accepted only under
  // kPhrase.
  fuzz::exiger(juste, "seule la bonne phrase ouvre une table");
  fuzz::exiger(e.lecture != fuzz::Lecture::ScelleeTronquee, "un fichier tronqué n'est jamais accepté");
  fuzz::verifier_table(*table);
  return 0;
}
