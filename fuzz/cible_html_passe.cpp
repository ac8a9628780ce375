// Passe préalable du lecteur HTML seule, dans le processus : la cible html
// passe chaque page par l'analyseur isolé dans un enfant (quelques entrées
// par seconde), celle-ci essaie la passe écrite ici des milliers de fois
// plus souvent. Promesses : elle finit (les délais de libFuzzer la gardent
// linéaire), ne fait qu'enlever des attributs ou ajouter deux « <br> » au
// plus, garde l'UTF-8 et ne touche pas un texte sans balise.
#include "commun.hpp"
#include "ingestion/html.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  namespace in = pseudonymisation::ingestion;
  const std::string_view page = fuzz::vue(donnees, taille);
  const in::PageHtmlPreparee preparee = in::preparer_page_html(page);
  fuzz::raconter("profondeur", std::to_string(preparee.profondeur));
  fuzz::exiger(preparee.profondeur >= 2, "la profondeur compte le document, html et body");
  fuzz::exiger(preparee.source.size() <= page.size() + 8, "la passe n'ajoute que deux « <br> » au plus");
  if (page.find('<') == std::string_view::npos) fuzz::exiger(preparee.source == page, "un texte sans balise est gardé");
  if (pseudonymisation::unicode::est_utf8_valide(page))
    fuzz::exiger(pseudonymisation::unicode::est_utf8_valide(preparee.source), "la passe garde l'UTF-8");
  return 0;
}
