/*
 * Counts, for one source file, the pieces of content that hold at least one letter but stay
 * outside the extracted text, and words each count in French. An Office archive goes through a
 * table that pairs member names with the XML element to count; each matching member is
 * decompressed and scanned by the element counter. An RTF takes its counts from the RTF reader
 * instead. Both paths yield the parts in enumeration order, with zero counts dropped. Input that
 * cannot be opened gives an empty list, not an error.
 */
#include "ingestion/hors_texte.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>

#include "ingestion/archive.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/rtf.hpp"
#include "ingestion/xml_flux.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

// Depends on lire_scalaire moving pos past the scalar it reads, and stops at the first letter.
// "12" gives false, "p. 3" gives true, an empty text gives false.
bool porte_une_lettre(std::string_view texte) {
  std::size_t pos = 0;
  while (pos < texte.size()) {
    if (unicode::est_alphabetique(unicode::lire_scalaire(texte, pos))) return true;
  }
  return false;
}

// Un membre à compter : le nom qu'il doit avoir, l'unité qu'on y compte et
// la partie qu'il nourrit.
struct Membres {
  std::function<bool(std::string_view)> retenir;
  // Empty means the whole member is one unit, so it adds at most 1.
  std::string_view unite;
  PartieHorsTexte partie;
  bool textes_distincts = false;  // deux membres au même texte comptent une fois
};

// The strict comparison demands at least one character between the two ends: "word/header1.xml"
// passes, "word/header.xml" does not.
bool commence_finit(std::string_view nom, std::string_view debut, std::string_view fin) {
  return nom.size() > debut.size() + fin.size() && nom.starts_with(debut) && nom.ends_with(fin);
}

// The lists are static because callers keep the returned reference; kAucun gives the other formats
// something lasting to refer to.
const std::vector<Membres>& membres_du_format(modele::FormatSource format) {
  using P = PartieHorsTexte;
  // Word's separator notes sit in the same members as real footnotes and endnotes, but having no
  // letter they add nothing.
  static const std::vector<Membres> kDocx = {
      {[](std::string_view n) { return n == "word/footnotes.xml"; }, "footnote", P::NotesBasDePage},
      {[](std::string_view n) { return n == "word/endnotes.xml"; }, "endnote", P::NotesDeFin},
      {[](std::string_view n) { return n == "word/comments.xml"; }, "comment", P::Commentaires},
      {[](std::string_view n) { return commence_finit(n, "word/header", ".xml"); }, "", P::EnTetes, true},
      {[](std::string_view n) { return commence_finit(n, "word/footer", ".xml"); }, "", P::PiedsDePage, true},
  };
  // Each notes member counts as one unit, so the total is a number of slides. Identical notes on
  // two slides count twice, since textes_distincts stays false.
  static const std::vector<Membres> kPptx = {
      {[](std::string_view n) { return commence_finit(n, "ppt/notesSlides/notesSlide", ".xml"); }, "",
       P::NotesOrateur},
      {[](std::string_view n) { return commence_finit(n, "ppt/comments/", ".xml"); }, "cm", P::Commentaires},
  };
  static const std::vector<Membres> kXlsx = {
      {[](std::string_view n) { return commence_finit(n, "xl/comments", ".xml"); }, "comment", P::Commentaires},
      {[](std::string_view n) { return commence_finit(n, "xl/drawings/drawing", ".xml"); }, "sp", P::Cadres},
  };
  static const std::vector<Membres> kAucun;
  switch (format) {
    case modele::FormatSource::docx: return kDocx;
    case modele::FormatSource::pptx: return kPptx;
    case modele::FormatSource::xlsx: return kXlsx;
    default: return kAucun;
  }
}

std::vector<PartieNonReprise> parties_d_une_archive(std::string_view octets, modele::FormatSource format) {
  const auto& membres = membres_du_format(format);
  auto archive = ArchiveZip::ouvrir(octets);
  if (!archive) return {};
  // Indexed by the value of PartieHorsTexte, so both arrays need a slot for every enumerator; a
  // new one means raising the 7.
  std::array<std::size_t, 7> nombres{};
  std::array<std::set<std::string>, 7> vus;
  // Tous les membres lus ensemble ne décompressent pas plus que le plafond.
  std::size_t budget = PLAFOND_OCTETS;
  const std::uint64_t n = archive->nombre_membres();
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string_view nom = archive->nom(i);
    // The first matching entry wins, so a member feeds a single part.
    const auto m = std::ranges::find_if(membres, [&](const Membres& m) { return m.retenir(nom); });
    if (m == membres.end()) continue;
    auto membre = archive->ouvrir_membre(i);
    if (!membre) continue;
    auto xml = membre->lire(nom, budget);
    // An unreadable member is skipped and the others still count.
    if (!xml) continue;
    // Unsigned subtraction: it relies on lire never returning more than the budget it was given.
    budget -= xml->size();
    const auto rang = static_cast<std::size_t>(m->partie);
    if (!m->textes_distincts) {
      nombres[rang] += unites_avec_texte(*xml, m->unite);
      continue;
    }
    std::vector<std::string> textes;
    unites_avec_texte(*xml, m->unite, &textes);
    for (std::string& t : textes) vus[rang].insert(std::move(t));
    // Assigned, not added, because the set already spans the earlier members: headers "Contrat",
    // "Contrat" and "Annexe" leave 2.
    nombres[rang] = vus[rang].size();
  }
  std::vector<PartieNonReprise> parties;
  for (std::size_t rang = 0; rang < nombres.size(); ++rang) {
    if (nombres[rang] > 0) parties.push_back({static_cast<PartieHorsTexte>(rang), nombres[rang]});
  }
  return parties;
}

std::vector<PartieNonReprise> parties_d_un_rtf(std::string_view octets) {
  HorsTexteRtf hors;
  if (!texte_depuis_rtf(octets, &hors)) return {};
  std::vector<PartieNonReprise> parties;
  // Keep these pushes in enumeration order, as the header promises it to callers.
  if (hors.notes > 0) parties.push_back({PartieHorsTexte::NotesBasDePage, hors.notes});
  if (hors.commentaires > 0) parties.push_back({PartieHorsTexte::Commentaires, hors.commentaires});
  if (hors.cadres > 0) parties.push_back({PartieHorsTexte::Cadres, hors.cadres});
  return parties;
}

// « 1 commentaire non repris », « 3 commentaires non repris ».
std::string compte(std::size_t n, std::string_view un, std::string_view plusieurs, std::string_view accord_un,
                   std::string_view accord_plusieurs) {
  return std::to_string(n) + " " + std::string(n == 1 ? un : plusieurs) + " " +
         std::string(n == 1 ? accord_un : accord_plusieurs);
}

}  // namespace

// Streams through the XML once, with a few flags instead of a tree. A unit counts when it closes,
// if a letter was seen in it.
std::size_t unites_avec_texte(std::string_view xml, std::string_view unite, std::vector<std::string>* textes) {
  LecteurXml lecteur(xml, false);
  std::size_t nombre = 0;
  bool dans_unite = unite.empty();
  bool lettre = false;
  std::string texte;
  bool dans_t = false;
  std::size_t champs = 0;
  const auto clore = [&] {
    if (lettre) {
      ++nombre;
      if (textes != nullptr) textes->push_back(std::move(texte));
    }
    lettre = false;
    // Also puts the string back in a known state after the move above.
    texte.clear();
  };
  while (true) {
    auto e = lecteur.suivant();
    // A read error ends the scan like the end of the document, and units already closed stay
    // counted.
    if (!e || e->genre == GenreXml::FinDocument) break;
    const std::string_view local = nom_local(e->nom);
    switch (e->genre) {
      case GenreXml::Debut:
        if (local == "Fallback") {
          // La branche de repli redit ce que la branche choisie porte.
          for (std::size_t profondeur = 1; profondeur > 0;) {
            auto f = lecteur.suivant();
            if (!f || f->genre == GenreXml::FinDocument) return nombre;
            // Depth starts at 1 for the Fallback itself: a paragraph holding a "t" takes it to 3,
            // and the loop ends when it falls back to 0.
            if (f->genre == GenreXml::Debut) ++profondeur;
            else if (f->genre == GenreXml::Fin) --profondeur;
          }
        } else if (!unite.empty() && local == unite) {
          dans_unite = true;
          lettre = false;
          texte.clear();
        } else if (local == "t" || local == "text") {
          // "text" is accepted beside "t" because presentation comments keep their words in that
          // element.
          dans_t = true;
        } else if (local == "fld") {
          // A counter, so that text stays excluded until the outermost field closes.
          ++champs;
        }
        break;
      case GenreXml::Fin:
        if (!unite.empty() && local == unite && dans_unite) {
          clore();
          dans_unite = false;
        } else if (local == "t" || local == "text") {
          dans_t = false;
        } else if (local == "fld" && champs > 0) {
          --champs;
        }
        break;
      case GenreXml::Texte:
      case GenreXml::CData:
        // Field text is left out even when it has letters, such as an automatic date "3 mars".
        if (dans_unite && dans_t && champs == 0) {
          if (porte_une_lettre(e->texte)) lettre = true;
          if (textes != nullptr) texte += e->texte;
        }
        break;
      default: break;
    }
  }
  // With no unit name, no end tag triggers the count, so the whole member is closed here.
  if (unite.empty()) clore();
  return nombre;
}

std::vector<PartieNonReprise> parties_non_reprises(std::string_view octets, modele::FormatSource format) {
  if (octets.size() > PLAFOND_OCTETS) return {};
  switch (format) {
    case modele::FormatSource::docx:
    case modele::FormatSource::pptx:
    case modele::FormatSource::xlsx: return parties_d_une_archive(octets, format);
    case modele::FormatSource::rtf: return parties_d_un_rtf(octets);
    default: return {};
  }
}

std::string phrase_partie(const PartieNonReprise& p) {
  const std::size_t n = p.nombre;
  switch (p.partie) {
    case PartieHorsTexte::NotesOrateur:
      // Does not use compte: the number is that of slides, and "notes" stays plural even for one.
      return n == 1 ? std::string("notes de l'orateur d'une diapositive non reprises")
                    : "notes de l'orateur de " + std::to_string(n) + " diapositives non reprises";
    case PartieHorsTexte::NotesBasDePage:
      return compte(n, "note de bas de page", "notes de bas de page", "non reprise", "non reprises");
    case PartieHorsTexte::NotesDeFin: return compte(n, "note de fin", "notes de fin", "non reprise", "non reprises");
    case PartieHorsTexte::Commentaires: return compte(n, "commentaire", "commentaires", "non repris", "non repris");
    case PartieHorsTexte::EnTetes: return compte(n, "en-tête", "en-têtes", "non repris", "non repris");
    case PartieHorsTexte::PiedsDePage: return compte(n, "pied de page", "pieds de page", "non repris", "non repris");
    case PartieHorsTexte::Cadres:
      return compte(n, "cadre ou zone de texte", "cadres ou zones de texte", "non repris", "non repris");
  }
  return {};
}

}  // namespace pseudonymisation::ingestion
