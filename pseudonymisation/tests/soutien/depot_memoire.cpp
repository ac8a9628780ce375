/*
 * Holds documents, texts, segments, replacement maps and the send journal in memory behind one
 * lock. Every change takes the same path: check against contenu_, copy it, edit the copy, then
 * pass it to adopter, which either refuses and leaves the contents alone or serialises the copy to
 * JSON and installs it. Readers take the same lock and return copies, so no caller holds a
 * reference into the store. Tests can schedule failures of adopter to see that a refused change
 * leaves no trace.
 */
#include "soutien/depot_memoire.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "unicode.hpp"

namespace pseudonymisation::essais {

using namespace modele;

namespace {

// Pads with zeros but never shortens: numero(7, 3) gives "007" and numero(10000, 4) gives "10000".
std::string numero(std::uint64_t valeur, int largeur) {
  std::string s = std::to_string(valeur);
  if (s.size() < static_cast<std::size_t>(largeur)) s.insert(0, static_cast<std::size_t>(largeur) - s.size(), '0');
  return s;
}

}  // namespace

std::string horodatage_utc(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(instant);
  // floor rather than a plain cast, so that the time of day stays positive for instants before
  // 1970.
  const auto jour = floor<days>(ns);
  const year_month_day date{jour};
  const hh_mm_ss heure{ns - jour};
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(heure.hours().count()), static_cast<int>(heure.minutes().count()),
                static_cast<int>(heure.seconds().count()));
  std::string texte = tampon;
  const auto fraction = static_cast<std::uint64_t>(heure.subseconds().count());
  if (fraction != 0) {
    // Nine digits first, to keep the leading zeros, then cut to milliseconds or microseconds when
    // nothing is lost: 5000000 ns gives "005000000", then ".005"; 1234000 ns gives ".001234"; 1500
    // ns keeps all nine digits.
    std::string chiffres = numero(fraction, 9);
    if (fraction % 1000000 == 0) {
      chiffres.resize(3);
    } else if (fraction % 1000 == 0) {
      chiffres.resize(6);
    }
    texte += '.' + chiffres;
  }
  return texte + "+00:00";
}

DepotMemoire::DepotMemoire() : DepotMemoire([] { return horodatage_utc(std::chrono::system_clock::now()); }) {}

DepotMemoire::DepotMemoire(Horloge horloge) : horloge_(std::move(horloge)) {}

// The single point where state changes. Callers must already hold verrou_, since this method does
// not take it, and must pass a full copy of the contents, because it replaces everything.
Resultat<void> DepotMemoire::adopter(Contenu nouveau) {
  // Tested before anything is written, so a simulated failure leaves contenu_, etat_persiste_ and
  // the counter as they were. Each failure uses up one of those scheduled.
  if (echecs_a_venir_ > 0) {
    --echecs_a_venir_;
    return echec(Erreur::donnee_invalide("écriture du dépôt en mémoire impossible : échec simulé"));
  }
  json::Json etat = json::Json::object();
  json::Json documents = json::Json::array();
  for (const auto& d : nouveau.documents) documents.push_back(en_json(d));
  etat["documents"] = std::move(documents);
  json::Json textes = json::Json::object();
  for (const auto& [id, texte] : nouveau.textes) textes[id] = texte;
  etat["textes"] = std::move(textes);
  etat["segments"] = en_json(nouveau.segments);
  json::Json pseudonymisations = json::Json::array();
  for (const auto& z : nouveau.pseudonymisations) pseudonymisations.push_back(en_json(z));
  etat["pseudonymisations"] = std::move(pseudonymisations);
  etat["cartes"] = en_json(nouveau.cartes);
  json::Json journal = json::Json::array();
  for (const auto& e : nouveau.journal) journal.push_back(en_json(e));
  etat["journal"] = std::move(journal);
  // The text is produced from nouveau before nouveau is moved from, so the persisted state and
  // contenu_ describe the same contents.
  etat_persiste_ = json::ecrire_indente(etat);
  ++persistances_;
  contenu_ = std::move(nouveau);
  return {};
}

Resultat<std::vector<SegmentSource>> DepotMemoire::segments_du_document(std::string_view document_id) const {
  std::lock_guard verrou(verrou_);
  const auto it = contenu_.segments.find(std::string(document_id));
  // An unknown document yields an empty list here, not an error as in texte_du_document.
  if (it == contenu_.segments.end()) return std::vector<SegmentSource>{};
  return it->second;
}

Resultat<std::string> DepotMemoire::texte_du_document(std::string_view document_id) const {
  std::lock_guard verrou(verrou_);
  const auto it = contenu_.textes.find(std::string(document_id));
  if (it == contenu_.textes.end()) {
    return echec(Erreur::donnee_invalide("document inconnu : " + std::string(document_id)));
  }
  return it->second;
}

Resultat<SegmentSource> DepotMemoire::marquer_sensibilite_segment(std::string_view segment_id,
                                                                  Sensibilite sensibilite,
                                                                  OrigineSensibilite origine) {
  std::lock_guard verrou(verrou_);
  Contenu nouveau = contenu_;
  // Points into the copy, so an early return below simply discards it and contenu_ is untouched.
  SegmentSource* cible = nullptr;
  for (auto& [document, segments] : nouveau.segments) {
    for (auto& s : segments) {
      if (s.id == segment_id) cible = &s;
    }
  }
  if (cible == nullptr) return echec(Erreur::segment_introuvable(std::string(segment_id)));
  // A value set by validation can be changed only by another validation.
  if (cible->origine_sensibilite == OrigineSensibilite::validation && origine != OrigineSensibilite::validation) {
    return echec(Erreur::sensibilite_verrouillee(std::string(segment_id)));
  }
  cible->sensibilite = sensibilite;
  cible->origine_sensibilite = origine;
  // Copied out now because cible points into nouveau, which the next line moves away.
  SegmentSource rendu = *cible;
  if (auto r = adopter(std::move(nouveau)); !r) return echec(std::move(r.error()));
  return rendu;
}

Resultat<Zozudanymisation> DepotMemoire::enregistrer_pseudonymisation(std::string_view document_id,
                                                                     const TexteZozudanymise& texte) {
  std::lock_guard verrou(verrou_);
  const std::string id(document_id);
  // Ingestion stores a text for every document, even an empty one, so this lookup serves as the
  // existence test.
  if (!contenu_.textes.contains(id)) return echec(Erreur::donnee_invalide("document inconnu : " + id));
  Contenu nouveau = contenu_;
  Zozudanymisation z{id, texte.empreinte, horloge_(), texte.remplacements.size(), texte.nb_ambigus,
                     texte.nb_non_resolus};
  // The history grows while the map is overwritten, so the stored map belongs to the last record
  // of that document; marquer_envoi_effectue depends on this.
  nouveau.pseudonymisations.push_back(z);
  nouveau.cartes[id] = texte.remplacements;
  if (auto r = adopter(std::move(nouveau)); !r) return echec(std::move(r.error()));
  return z;
}

Resultat<void> DepotMemoire::consigner_envoi(const EntreeEnvoi& entree) {
  std::lock_guard verrou(verrou_);
  for (const auto& e : contenu_.journal) {
    if (e.id == entree.id) {
      return echec(Erreur::donnee_invalide("envoi déjà consigné sous l'id " + entree.id +
                                           " : le journal ne rejoue pas une entrée"));
    }
  }
  Contenu nouveau = contenu_;
  nouveau.journal.push_back(entree);
  return adopter(std::move(nouveau));
}

Resultat<DocumentEtSegments> DepotMemoire::ingerer_document(std::optional<std::string> chemin_source,
                                                            std::optional<json::Json> meta,
                                                            ExtraitSegmente extrait) {
  std::lock_guard verrou(verrou_);
  for (const auto& d : contenu_.documents) {
    if (d.empreinte_source == extrait.empreinte) {
      return echec(Erreur::donnee_invalide("document déjà ingéré (empreinte " + extrait.empreinte + ")"));
    }
  }
  // Counted in Unicode scalars, not bytes: "Élise parle." gives 12, although it takes 13 bytes in
  // UTF-8. Segment bounds use the same unit.
  const std::uint64_t nb_caracteres = unicode::nombre_scalaires(extrait.texte);
  std::set<std::uint64_t> ordres;
  for (const auto& s : extrait.segments) {
    // Together the two tests also keep debut within the text. With 3 characters, [3, 3) passes
    // while [0, 4) and [2, 1) are refused.
    if (s.fin > nb_caracteres || s.fin < s.debut) {
      return echec(Erreur::donnee_invalide("bornes [" + std::to_string(s.debut) + ", " + std::to_string(s.fin) +
                                           ") hors du texte de " + std::to_string(nb_caracteres) +
                                           " caractères (ordre " + std::to_string(s.ordre) + ")"));
    }
    if (!ordres.insert(s.ordre).second) {
      return echec(Erreur::donnee_invalide("ordre " + std::to_string(s.ordre) + " dupliqué"));
    }
  }

  DocumentEtSegments rendu;
  DocumentIngere& d = rendu.document;
  // Numbering from the count gives unique ids only because documents are never removed; the lock
  // keeps two ingestions from reading the same count.
  d.id = "D" + numero(contenu_.documents.size() + 1, 3);
  d.format = extrait.format;
  d.empreinte_source = extrait.empreinte;
  d.chemin_original = std::move(chemin_source);
  d.meta = std::move(meta);
  d.date_ingestion = horloge_();
  d.nb_caracteres = nb_caracteres;

  std::stable_sort(extrait.segments.begin(), extrait.segments.end(),
                   [](const SegmentPropose& a, const SegmentPropose& b) { return a.ordre < b.ordre; });
  for (const auto& s : extrait.segments) {
    // The id is built from ordre, not from the position after sorting: a lone segment of order 7
    // in D001 becomes D001-S0007.
    rendu.segments.push_back({d.id + "-S" + numero(s.ordre, 4), d.id, s.ordre, s.type_segment, s.debut, s.fin,
                              s.libelle, s.sensibilite, s.origine_sensibilite});
  }

  Contenu nouveau = contenu_;
  nouveau.documents.push_back(d);
  // The text can be moved from only here, after its length has been taken; the segments are copied
  // because rendu still has to return them.
  nouveau.textes[d.id] = std::move(extrait.texte);
  nouveau.segments[d.id] = rendu.segments;
  if (auto r = adopter(std::move(nouveau)); !r) return echec(std::move(r.error()));
  return rendu;
}

Resultat<EntreeEnvoi> DepotMemoire::marquer_envoi_effectue(const BordereauEnvoi& bordereau,
                                                           std::string_view adr_aipd, std::string_view adr_charte) {
  std::lock_guard verrou(verrou_);
  const std::string& document_id = bordereau.entree.document_id;
  const Zozudanymisation* derniere = nullptr;
  // Records are appended in order, so the last match is the most recent one for this document.
  for (const auto& z : contenu_.pseudonymisations) {
    if (z.document_id == document_id) derniere = &z;
  }
  // Comes before the journal lookup, so an outdated bordereau is refused for that reason even if
  // its entry is unknown or already sent.
  if (derniere == nullptr || derniere->empreinte_zozuda != bordereau.empreinte_zozuda) {
    return echec(Erreur::donnee_invalide("la carte persistée du document " + document_id +
                                         " a été remplacée depuis la préparation de ce bordereau : il ne peut plus "
                                         "être marqué envoyé"));
  }
  Contenu nouveau = contenu_;
  EntreeEnvoi* entree = nullptr;
  for (auto& e : nouveau.journal) {
    if (e.id == bordereau.entree.id) entree = &e;
  }
  if (entree == nullptr) return echec(Erreur::donnee_invalide("envoi inconnu : " + bordereau.entree.id));
  // Sending happens once: a second call is refused and keeps the first date and references.
  if (entree->statut == StatutEnvoi::Envoye) {
    return echec(Erreur::donnee_invalide("envoi " + bordereau.entree.id +
                                         " déjà marqué envoyé : la transition ne se rejoue pas"));
  }
  entree->statut = StatutEnvoi::Envoye;
  entree->date_envoi = horloge_();
  entree->adr_aipd = std::string(adr_aipd);
  entree->adr_charte = std::string(adr_charte);
  EntreeEnvoi rendue = *entree;
  if (auto r = adopter(std::move(nouveau)); !r) return echec(std::move(r.error()));
  return rendue;
}

Resultat<std::vector<Remplacement>> DepotMemoire::carte_du_document(std::string_view document_id) const {
  std::lock_guard verrou(verrou_);
  const auto it = contenu_.cartes.find(std::string(document_id));
  if (it == contenu_.cartes.end()) return std::vector<Remplacement>{};
  return it->second;
}

void DepotMemoire::faire_echouer_persistance(std::size_t fois) {
  std::lock_guard verrou(verrou_);
  // Replaces the number of pending failures instead of adding to it, so passing 0 restores normal
  // writes.
  echecs_a_venir_ = fois;
}

std::size_t DepotMemoire::nombre_persistances() const {
  std::lock_guard verrou(verrou_);
  return persistances_;
}

std::string DepotMemoire::etat_persiste() const {
  std::lock_guard verrou(verrou_);
  return etat_persiste_;
}

std::vector<DocumentIngere> DepotMemoire::documents() const {
  std::lock_guard verrou(verrou_);
  return contenu_.documents;
}

std::vector<Zozudanymisation> DepotMemoire::pseudonymisations() const {
  std::lock_guard verrou(verrou_);
  return contenu_.pseudonymisations;
}

std::vector<EntreeEnvoi> DepotMemoire::journal() const {
  std::lock_guard verrou(verrou_);
  return contenu_.journal;
}

}  // namespace pseudonymisation::essais
