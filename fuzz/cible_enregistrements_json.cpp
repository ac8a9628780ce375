// Lecteurs stricts des enregistrements du fichier d'état : documents,
// segments, remplacements, pseudonymisations, envois. Le premier octet
// choisit le lecteur. Un enregistrement lu se réécrit, se relit, et se
// réécrit alors aux mêmes octets.
#include <string>

#include "commun.hpp"
#include "json.hpp"
#include "modele/document.hpp"
#include "modele/remplacement.hpp"
#include "modele/table.hpp"
#include "unicode.hpp"

namespace {

namespace j = pseudonymisation::json;
namespace m = pseudonymisation::modele;

// Lire is any of the readers passed below; the type it returns picks the en_json overload, so one
// body serves every kind of record.
template <typename Lire>
void verifier(const j::Noeud& racine, Lire lire) {
  auto lu = lire(racine);
  if (!lu) {
    fuzz::exiger(!lu.error().empty(), "un refus de lecture a un texte");
    // A refused record is a normal outcome, so the check ends here once the error is known to have
    // text.
    return;
  }
  // This first written form is the reference for the final comparison, not the input, whose
  // spacing may differ.
  const std::string premiere = j::ecrire_compact(m::en_json(*lu));
  fuzz::exiger(pseudonymisation::unicode::est_utf8_valide(premiere), "un enregistrement s'écrit en UTF-8");
  auto noeud = j::analyser(premiere);
  fuzz::exiger(noeud.has_value(), "la forme écrite d'un enregistrement s'analyse");
  // Dereferencing needs a parsed value, so the check above must stay before this line.
  auto relu = lire(*noeud);
  fuzz::exiger(relu.has_value(), "la forme écrite d'un enregistrement se relit");
  fuzz::exiger(j::ecrire_compact(m::en_json(*relu)) == premiere, "un enregistrement relu se réécrit à l'identique");
  (void)j::ecrire_indente(m::en_json(*relu));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  // Without a first byte there is no selector, and taille - 1 would wrap around.
  if (taille == 0) return 0;
  const unsigned char choix = donnees[0];
  auto racine = j::analyser(fuzz::vue(donnees + 1, taille - 1));
  if (!racine) {
    fuzz::exiger(!racine.error().empty(), "un refus d'analyse a un texte");
    return 0;
  }
  (void)j::decrire(*racine);
  // The modulus must match the number of cases: byte 48 gives 48 % 9 = 3, hence lire_remplacement.
  switch (choix % 9) {
    case 0: verifier(*racine, m::lire_document_ingere); break;
    case 1: verifier(*racine, m::lire_segment_source); break;
    case 2: verifier(*racine, m::lire_segments_par_document); break;
    case 3: verifier(*racine, m::lire_remplacement); break;
    case 4: verifier(*racine, m::lire_origine_remplacement); break;
    case 5: verifier(*racine, m::lire_zozudanymisation); break;
    case 6: verifier(*racine, m::lire_entree_envoi); break;
    case 7: verifier(*racine, m::lire_cartes); break;
    case 8: verifier(*racine, m::lire_derogation); break;
  }
  return 0;
}
