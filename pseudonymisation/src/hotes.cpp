/*
 * Hosts are made canonical once when depuis fills the sets, and again for each query, so lookups
 * compare like with like. The queries do not convert what the sets hold: a name inserted directly
 * must already be canonical.
 */
#include "hotes.hpp"

#include "regex_fr.hpp"

namespace pseudonymisation::hotes {

DecisionsHotes DecisionsHotes::vide() { return {}; }

DecisionsHotes DecisionsHotes::depuis(std::vector<std::string> gardes, std::vector<std::string> a_remplacer) {
  DecisionsHotes d;
  for (const auto& h : gardes) d.gardes.insert(regex_fr::hote_canonique(h));
  for (const auto& h : a_remplacer) d.a_remplacer.insert(regex_fr::hote_canonique(h));
  return d;
}

bool DecisionsHotes::est_garde(std::string_view hote) const {
  return gardes.contains(regex_fr::hote_canonique(hote));
}

bool DecisionsHotes::est_a_remplacer(std::string_view hote) const {
  return a_remplacer.contains(regex_fr::hote_canonique(hote));
}

bool DecisionsHotes::couvre(std::string_view hote) const { return est_garde(hote) || est_a_remplacer(hote); }

}  // namespace pseudonymisation::hotes
