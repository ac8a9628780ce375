/*
 * Builds the byte automaton and the lookup tables that the text scan uses. The index's long words
 * and non-empty folded forms become motifs, merged when their bytes match, then go into a trie. A
 * breadth-first pass fills in the missing transitions, so the scan advances by one table read per
 * byte. Short words stay out of the automaton and go to a hash table with two byte-pair filters.
 */
#include "scan/automate.hpp"

#include <algorithm>

#include "scan/index.hpp"

namespace pseudonymisation::scan::detail {

Automate::Automate() { nouvel_etat(0); }

Automate::Automate(const std::vector<Motif>& motifs) {
  // Classes d'octets : seuls ceux des motifs en ont une à eux, ce qui
  // garde les lignes de transition courtes.
  for (const Motif& m : motifs) {
    for (char o : m.octets) {
      auto& c = classe_[static_cast<unsigned char>(o)];
      // Class 0 stays reserved for bytes found in no motif, so such a byte always leads back to
      // the start state.
      if (c == 0) c = static_cast<std::uint8_t>(nb_classes_++);
    }
  }
  // The row width is nb_classes_, so the first state can only be created once all classes are
  // counted.
  nouvel_etat(0);
  for (const Motif& m : motifs) {
    std::uint32_t s = 0;
    for (char o : m.octets) {
      const std::size_t case_ = static_cast<std::size_t>(s) * nb_classes_ + classe_[static_cast<unsigned char>(o)];
      std::uint32_t t = transitions_[case_];
      if (t == kAucun) {
        t = nouvel_etat(profondeur_[s] + 1);
        // Written through the index because nouvel_etat may have reallocated transitions_.
        transitions_[case_] = t;
      }
      s = t;
    }
    if (s == 0) continue;  // motif vide : rien à reconnaître
    rang_mot_[s] = m.rang_mot;
    rang_repli_[s] = m.rang_repli;
  }

  // Liens d'échec en largeur : l'état d'échec est moins profond, donc déjà
  // complet quand on le lit.
  std::vector<std::uint32_t> file;
  file.reserve(echec_.size());
  for (std::size_t c = 0; c < nb_classes_; ++c) {
    std::uint32_t& t = transitions_[c];
    if (t == kAucun) {
      t = 0;
    } else {
      // Depth-one states fail to the root; the general rule below would make them their own
      // failure state.
      echec_[t] = 0;
      file.push_back(t);
    }
  }
  for (std::size_t i = 0; i < file.size(); ++i) {
    const std::uint32_t s = file[i];
    const std::uint32_t e = echec_[s];
    // With motifs "ab" and "b", the state for "ab" outputs itself and fails to the state for "b",
    // so following the chain reports both.
    sortie_mot_[s] = rang_mot_[s] != kAucun ? s : sortie_mot_[e];
    sortie_repli_[s] = rang_repli_[s] != kAucun ? s : sortie_repli_[e];
    const std::size_t ligne = static_cast<std::size_t>(s) * nb_classes_;
    const std::size_t ligne_echec = static_cast<std::size_t>(e) * nb_classes_;
    for (std::size_t c = 0; c < nb_classes_; ++c) {
      std::uint32_t& t = transitions_[ligne + c];
      if (t == kAucun) {
        t = transitions_[ligne_echec + c];
      } else {
        // The root and shallower rows hold no kAucun by now, so this read gives a real state.
        echec_[t] = transitions_[ligne_echec + c];
        file.push_back(t);
      }
    }
  }
}

std::uint32_t Automate::nouvel_etat(std::uint32_t profondeur) {
  const auto etat = static_cast<std::uint32_t>(echec_.size());
  transitions_.resize(transitions_.size() + nb_classes_, kAucun);
  echec_.push_back(0);
  profondeur_.push_back(profondeur);
  rang_mot_.push_back(kAucun);
  rang_repli_.push_back(kAucun);
  sortie_mot_.push_back(0);
  sortie_repli_.push_back(0);
  return etat;
}

std::shared_ptr<const AccelerationScan> AccelerationScan::construire(const IndexScan& index) {
  auto a = std::make_shared<AccelerationScan>();
  std::vector<Automate::Motif> motifs;
  std::unordered_map<std::string_view, std::size_t> rang_motif;
  const auto motif = [&](std::string_view octets) -> Automate::Motif& {
    const auto [it, neuf] = rang_motif.try_emplace(octets, motifs.size());
    // The map's keys view strings owned by the index, not by motifs, so they survive its growth.
    // The returned reference does not, and must be used before the next call.
    if (neuf) motifs.push_back({std::string(octets)});
    return motifs[it->second];
  };
  for (std::size_t r = 0; r < index.mots.size(); ++r) {
    const MotIndexe& m = index.mots[r];
    if (m.nb_caracteres < IndexScan::min_car_inclusion) {
      a->mots_courts.emplace(m.mot, static_cast<std::uint32_t>(r));
      // Reads two bytes at each end, so a short word must hold at least two.
      a->tetes_courtes.set(paire_d_octets(m.mot[0], m.mot[1]));
      a->queues_courtes.set(paire_d_octets(m.mot[m.mot.size() - 2], m.mot.back()));
    } else {
      motif(m.mot).rang_mot = static_cast<std::uint32_t>(r);
    }
  }
  for (std::size_t r = 0; r < index.replies.size(); ++r) {
    const RepliIndexe& p = index.replies[r];
    if (p.replie.empty()) continue;
    motif(p.replie).rang_repli = static_cast<std::uint32_t>(r);
    a->longueur_max_repli = std::max(a->longueur_max_repli, p.replie.size());
  }
  a->automate = Automate(motifs);
  for (const auto& [premier, liste] : index.normes) {
    // Sets how many following words the scan must hold back before it can examine one.
    for (const NormeIndexee& n : liste) a->max_reste = std::max(a->max_reste, n.reste.size());
  }
  return a;
}

}  // namespace pseudonymisation::scan::detail
