// Ce qu'une source tient hors du texte que ses lecteurs reprennent : notes
// de l'orateur d'une présentation, notes de bas de page et de fin,
// commentaires, en-têtes et pieds de page d'un Word, textes de cadres d'un
// RTF, zones de texte d'un classeur. La copie ne les porte pas ; l'étape des
// copies et le compte rendu du lot le disent, source par source.
//
// Ne compte que ce qui porte du texte (au moins une lettre) : un pied de
// page fait du seul numéro de page, une note vide, ne se disent pas. Une
// source illisible ne rend rien : son extraction dira pourquoi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modele/document.hpp"

namespace pseudonymisation::ingestion {

enum class PartieHorsTexte : std::uint8_t {
  NotesOrateur,    // nombre : diapositives dont les notes portent du texte
  NotesBasDePage,
  NotesDeFin,
  Commentaires,
  EnTetes,         // nombre : en-têtes distincts
  PiedsDePage,     // nombre : pieds de page distincts
  Cadres,          // cadres et zones de texte
};

struct PartieNonReprise {
  PartieHorsTexte partie = PartieHorsTexte::NotesOrateur;
  std::size_t nombre = 0;
  bool operator==(const PartieNonReprise&) const = default;
};

// Dans l'ordre de l'énumération, chaque partie une fois, nombre non nul.
std::vector<PartieNonReprise> parties_non_reprises(std::string_view octets, modele::FormatSource format);

// « notes de l'orateur de 4 diapositives non reprises », « 1 commentaire
// non repris »…
std::string phrase_partie(const PartieNonReprise& partie);

// Les éléments de ce nom local (le membre entier quand `unite` est vide)
// qui portent une lettre dans un élément « t » ou « text », hors des champs
// (« fld ») et des branches Fallback. `textes`, s'il est donné, reçoit le
// texte de chacun (pour ne compter qu'une fois deux en-têtes pareils).
std::size_t unites_avec_texte(std::string_view xml, std::string_view unite,
                              std::vector<std::string>* textes = nullptr);

}  // namespace pseudonymisation::ingestion
