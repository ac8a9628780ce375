// Ce que les programmes de mesure du moteur prêtent à la façade : un dépôt
// sobre en mémoire (le dépôt d'essai réécrit tout son état en JSON à chaque
// opération, ce qui mesurerait lui et non le moteur), une clé de dossier
// fixe, une progression muette, les textes à colorer d'une copie et la liste
// saisie des identités engendrées.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "correspondance/fournisseur_cle.hpp"
#include "depot_hote.hpp"
#include "generateur_dossier.hpp"
#include "modele.hpp"
#include "progression.hpp"
#include "saisie.hpp"
#include "unicode.hpp"

namespace banc {

namespace p = pseudonymisation;
namespace m = pseudonymisation::modele;

// Holds everything in one map keyed by document id: ingerer_document fills it,
// enregistrer_pseudonymisation sets the replacement map, and carte_du_document reads it back. The
// id must therefore come from ingerer_document first. For an unknown id, reading segments or the
// map gives an empty list, while reading the text or recording gives an error. Nothing here locks,
// so concurrent writers must be serialised by the caller.
class DepotSobre final : public p::DepotHote {
 public:
  p::Resultat<std::vector<m::SegmentSource>> segments_du_document(std::string_view id) const override {
    auto it = documents_.find(std::string(id));
    if (it == documents_.end()) return std::vector<m::SegmentSource>{};
    return it->second.segments;
  }
  p::Resultat<std::string> texte_du_document(std::string_view id) const override {
    auto it = documents_.find(std::string(id));
    if (it == documents_.end()) return std::unexpected(p::Erreur::donnee_invalide("document inconnu : " + std::string(id)));
    return it->second.texte;
  }
  p::Resultat<m::SegmentSource> marquer_sensibilite_segment(std::string_view segment_id, m::Sensibilite s,
                                                            m::OrigineSensibilite o) override {
    // The map is keyed by document, not by segment, so this walks the documents in id order and
    // stops at the first match. The caller gets a copy; the stored segment is the one changed
    // through the references.
    for (auto& [id, d] : documents_) {
      for (auto& seg : d.segments) {
        if (seg.id != segment_id) continue;
        seg.sensibilite = s;
        seg.origine_sensibilite = o;
        return seg;
      }
    }
    return std::unexpected(p::Erreur::segment_introuvable(std::string(segment_id)));
  }
  p::Resultat<m::Zozudanymisation> enregistrer_pseudonymisation(std::string_view id,
                                                                const m::TexteZozudanymise& t) override {
    auto it = documents_.find(std::string(id));
    if (it == documents_.end()) return std::unexpected(p::Erreur::donnee_invalide("document inconnu"));
    // Assignment replaces the whole previous map, so recording the same document twice leaves only
    // the second set of replacements.
    it->second.carte = t.remplacements;
    // The timestamp is a constant, so the returned record depends only on the input.
    return m::Zozudanymisation{std::string(id), t.empreinte, "2025-01-01T00:00:00+00:00", t.remplacements.size(),
                               t.nb_ambigus, t.nb_non_resolus};
  }
  p::Resultat<void> consigner_envoi(const m::EntreeEnvoi&) override { return {}; }
  p::Resultat<p::DocumentEtSegments> ingerer_document(std::optional<std::string> chemin, std::optional<p::json::Json>,
                                                      m::ExtraitSegmente extrait) override {
    p::DocumentEtSegments rendu;
    // The first document becomes D1, the second D2. Ids stay unique because no method here erases
    // an entry; adding a removal would make the size repeat.
    rendu.document.id = "D" + std::to_string(documents_.size() + 1);
    rendu.document.format = extrait.format;
    rendu.document.empreinte_source = extrait.empreinte;
    rendu.document.chemin_original = std::move(chemin);
    // Counted before the text is moved into the map at the end of the method; after that move
    // extrait.texte can no longer be relied on.
    rendu.document.nb_caracteres = p::unicode::nombre_scalaires(extrait.texte);
    for (const auto& s : extrait.segments) {
      char ordre[32];
      // Order 7 in document D1 gives D1-S0007. Four digits is a minimum width, so 12345 prints in
      // full, and 32 bytes hold even the largest 64-bit value. The cast makes the argument match
      // %llu whatever the type of ordre.
      std::snprintf(ordre, sizeof ordre, "-S%04llu", static_cast<unsigned long long>(s.ordre));
      rendu.segments.push_back({rendu.document.id + ordre, rendu.document.id, s.ordre, s.type_segment, s.debut,
                                s.fin, s.libelle, s.sensibilite, s.origine_sensibilite});
    }
    // The text is moved but the segments are copied, because rendu still has to be returned with
    // them. The replacement map starts empty until enregistrer_pseudonymisation sets it.
    documents_[rendu.document.id] = {std::move(extrait.texte), rendu.segments, {}};
    return rendu;
  }
  p::Resultat<m::EntreeEnvoi> marquer_envoi_effectue(const m::BordereauEnvoi& b, std::string_view,
                                                     std::string_view) override {
    // Echoes the entry already in the slip and stores nothing, as consigner_envoi does.
    return b.entree;
  }
  p::Resultat<std::vector<m::Remplacement>> carte_du_document(std::string_view id) const override {
    auto it = documents_.find(std::string(id));
    if (it == documents_.end()) return std::vector<m::Remplacement>{};
    return it->second.carte;
  }

 private:
  struct Document {
    std::string texte;
    std::vector<m::SegmentSource> segments;
    std::vector<m::Remplacement> carte;
  };
  std::map<std::string, Document> documents_;
};

class CleFixe final : public p::correspondance::FournisseurDeCle {
 public:
  p::Resultat<p::correspondance::Cle> cle(std::string_view) const override {
    p::correspondance::Cle c;
    // Bytes are 0, 1, 2 and so on, whatever name is asked for, so separate runs work under an
    // identical key.
    for (std::size_t i = 0; i < p::correspondance::Cle::kTaille; ++i) c.donnees()[i] = static_cast<unsigned char>(i);
    return c;
  }
};

// Every callback has an empty body, so progress display adds no output to what is timed.
class Silence final : public p::Progression {
 public:
  void etapes_prevues(std::span<const std::string>) override {}
  void debut_etape(std::size_t, std::size_t, std::string_view, bool) override {}
  void avancement(std::size_t, std::optional<std::size_t>, std::string_view, bool) override {}
  void message(std::string_view, bool) override {}
};

// Les textes à colorer dans une copie : pseudonymes de la table, puis
// substituts de la carte du document, du plus long au plus court.
inline std::vector<std::string> substituts_a_marquer(const p::DepotHote& depot, const m::TableCorrespondance& table,
                                                     const std::string& document_id) {
  std::vector<std::string> textes;
  for (const auto& e : table.entrees) {
    // The length is counted in characters, not bytes: a lone "É" takes two bytes but counts as one
    // and is left out. The optional is tested first because an entry may have no pseudonym.
    if (e.pseudonyme && p::unicode::nombre_scalaires(e.pseudonyme->complet()) >= 2) {
      textes.push_back(e.pseudonyme->complet());
    }
  }
  // A failed lookup is skipped, and the pseudonyms from the table are still returned.
  if (auto carte = depot.carte_du_document(document_id)) {
    for (const m::Remplacement& r : *carte) {
      if (p::unicode::nombre_scalaires(r.substitut) >= 2) textes.push_back(r.substitut);
    }
  }
  // The key is the length in characters, largest first. Stability keeps texts of equal length in
  // insertion order, so table pseudonyms stay ahead of substitutes from the map.
  std::ranges::stable_sort(textes, std::greater<>{},
                           [](const std::string& t) { return p::unicode::nombre_scalaires(t); });
  textes.erase(std::unique(textes.begin(), textes.end()), textes.end());
  return textes;
}

// Une entrée saisie par identité engendrée : son code, sa catégorie et sa
// forme complète.
inline std::vector<p::saisie::EntreeSaisie> saisies_depuis(const std::vector<dossier::Identite>& ids) {
  std::vector<p::saisie::EntreeSaisie> saisies;
  for (const dossier::Identite& i : ids) {
    p::saisie::EntreeSaisie s;
    s.code = i.code;
    s.categorie = i.personne ? m::CategorieCorrespondance::Personne : m::CategorieCorrespondance::Organisation;
    // Each identity gets exactly one form, and the output keeps the order of ids.
    s.formes = {i.forme};
    saisies.push_back(std::move(s));
  }
  return saisies;
}

}  // namespace banc
