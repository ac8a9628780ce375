// Détection des identifiants directs sur un texte quelconque, puis tirage
// d'un substitut pour chaque surface trouvée : motifs triés, disjoints et
// dans le texte ; tout substitut est reconnu comme tel, garde la mise en
// page de sa surface, revient identique pour la même valeur, et ce qu'on
// détecte en lui est encore un substitut.
#include <string>
#include <string_view>

#include "commun.hpp"
#include "regex_fr.hpp"
#include "unicode.hpp"

namespace {

namespace r = pseudonymisation::regex_fr;
namespace u = pseudonymisation::unicode;
using pseudonymisation::Resultat;
using r::NatureMotif;

constexpr std::uint64_t kGraine = 0x5eed5eed5eed5eedULL;

// Separates the bytes a substitute may change from those it must keep. It tests bytes, not
// characters, so every byte of an accented letter or non-breaking space counts as a separator. A
// and B carry value in a NIR because Corsican departments are written 2A and 2B.
bool porte_valeur(char x, NatureMotif nature) {
  const bool chiffre = x >= '0' && x <= '9';
  const bool lettre = (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z');
  switch (nature) {
    case NatureMotif::Iban: return chiffre || lettre;
    case NatureMotif::Nir: return chiffre || x == 'A' || x == 'B' || x == 'a' || x == 'b';
    default: return chiffre;
  }
}

// Positions count code points, hence the cut in UTF-32 before encoding: in "é06" the digits span
// [1, 3) here, but bytes [2, 4) in UTF-8.
std::string tranche(const std::u32string& car, std::size_t debut, std::size_t fin) {
  return u::encoder(std::u32string_view(car).substr(debut, fin - debut));
}

// Draws already made; calls meant to agree on a value must receive the same object. Siret and
// Siren share one state.
struct Tirages {
  r::TirageSubstituts telephone, iban, siret, nir;
};

Resultat<std::string> substituer(const std::string& surface, NatureMotif nature, Tirages& t) {
  switch (nature) {
    case NatureMotif::Telephone: return r::substituer_telephone(surface, kGraine, t.telephone);
    case NatureMotif::Iban: return r::substituer_iban(surface, kGraine, t.iban);
    case NatureMotif::Siret:
    case NatureMotif::Siren: return r::substituer_siret_ou_siren(surface, kGraine, t.siret);
    case NatureMotif::Nir: return r::substituer_nir(surface, kGraine, t.nir);
    // Neither seed nor draw state enters here: the substitute comes from a fixed label, plus the
    // surface for a host.
    case NatureMotif::Courriel: return r::courriel_substitut("zoé martin");
    case NatureMotif::Hote: return r::hote_substitut("atelier fr", surface);
  }
  // Reached only by a value outside the cases above; without a default, compilers that check enum
  // switches can flag a new one.
  fuzz::rompre("nature de motif inconnue");
}

void verifier_substitut(const std::string& surface, NatureMotif nature, const std::string& substitut) {
  fuzz::exiger(u::est_utf8_valide(substitut), "un substitut est de l'UTF-8");
  fuzz::exiger(r::est_substitut(substitut, nature), "un substitut est reconnu comme substitut");
  if (nature != NatureMotif::Courriel && nature != NatureMotif::Hote) {
    // Sizes are compared before the loop, which indexes the substitute with positions of the
    // surface. For the phone surface "06 12", positions 0, 1, 3 and 4 must stay digits and
    // position 2 must stay a space.
    fuzz::exiger(substitut.size() == surface.size(), "un substitut a la taille de sa surface");
    for (std::size_t k = 0; k < surface.size(); ++k) {
      if (porte_valeur(surface[k], nature))
        fuzz::exiger(porte_valeur(substitut[k], nature), "un substitut remplace chiffre par chiffre");
      else
        fuzz::exiger(substitut[k] == surface[k], "un substitut garde les séparateurs de sa surface");
    }
  }
  // Spans found in the substitute index its own code points, so it is decoded afresh. Each find is
  // judged by its own nature, which may differ from the one requested.
  const std::u32string sc = u::decoder_valide(substitut);
  for (const auto& m : r::detecter(substitut).first)
    fuzz::exiger(r::est_substitut(tranche(sc, m.debut, m.fin), m.nature),
                 "ce qu'on détecte dans un substitut est un substitut");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  // La détection reçoit un texte extrait, donc déjà décodé.
  const std::string texte = fuzz::en_utf8(fuzz::vue(donnees, taille));
  const std::u32string car = u::decoder_valide(texte);
  const auto [motifs, tronques] = r::detecter(texte);

  // Starting at 0 admits a pattern at the very start, and touching spans pass: after [0, 10), a
  // start of 10 is accepted, 9 is not.
  std::size_t fin_precedente = 0;
  for (const auto& m : motifs) {
    fuzz::exiger(m.debut < m.fin && m.fin <= car.size(), "un motif est une portée non vide du texte");
    fuzz::exiger(m.debut >= fin_precedente, "les motifs sont triés et disjoints");
    fin_precedente = m.fin;
  }
  for (const auto& t : tronques)
    fuzz::exiger(t.debut < t.fin && t.fin <= car.size(), "un candidat tronqué est une portée du texte");

  Tirages tirages;
  for (const auto& m : motifs) {
    const std::string surface = tranche(car, m.debut, m.fin);
    (void)r::forme_canonique(surface, m.nature);
    auto substitut = substituer(surface, m.nature, tirages);
    if (!substitut) {
      fuzz::verifier_erreur(substitut.error());
      continue;
    }
    verifier_substitut(surface, m.nature, *substitut);
    // Même valeur, même substitut, dans tout le dossier.
    auto encore = substituer(surface, m.nature, tirages);
    fuzz::exiger(encore.has_value() && *encore == *substitut, "une valeur déjà remplacée reprend son substitut");
  }

  // Le texte entier pris comme surface de chaque nature : refus ou
  // substitut, jamais de panne.
  if (texte.size() <= 96) {
    static constexpr NatureMotif kNatures[] = {NatureMotif::Telephone, NatureMotif::Courriel, NatureMotif::Hote,
                                               NatureMotif::Iban,      NatureMotif::Siret,    NatureMotif::Siren,
                                               NatureMotif::Nir};
    // A fresh state keeps the draws above out of this pass. The seven natures still share it, so
    // Siret and then Siren receive the same text with the same draws.
    Tirages frais;
    for (const NatureMotif nature : kNatures) {
      (void)r::est_substitut(texte, nature);
      fuzz::exiger(u::est_utf8_valide(r::forme_canonique(texte, nature)), "une forme canonique est de l'UTF-8");
      auto s = substituer(texte, nature, frais);
      if (s) fuzz::exiger(u::est_utf8_valide(*s), "un substitut est de l'UTF-8");
      else fuzz::verifier_erreur(s.error());
    }
    (void)r::surface_est_hote(texte);
    (void)r::luhn_valide(texte);
    (void)r::nir_corps_13(texte);
  }
  return 0;
}
