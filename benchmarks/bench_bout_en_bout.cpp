// Le parcours entier du moteur sur un grand dossier : ingestion, table
// préparée et attestée, textes sortants, copies Word et jumeaux, relecture
// des copies revenues, rendu des noms réels. Chaque étape donne sa durée,
// son débit et son pic de mémoire ; le parcours entier aussi.
//
// Le dossier est engendré dans un dossier temporaire, de façon
// déterministe : des pièces des dix formats (les formats à paquet, HTML,
// XML, RTF et PDF écrits par les livrables du moteur, les autres en texte),
// de la prose française où paraissent les identités de la table avec
// leurs téléphones, courriels, IBAN, SIRET, numéros de sécurité sociale et
// sites. Par défaut : 200 pièces, 50 Mo de texte, 1 000 identités.
//
//   bench_bout_en_bout [--mo=50] [--documents=200] [--identites=1000]
//                      [--mode=codes|realistes]
// ou les variables BOUT_EN_BOUT_MO, BOUT_EN_BOUT_DOCUMENTS,
// BOUT_EN_BOUT_IDENTITES, BOUT_EN_BOUT_MODE. Un cinquième des identités
// sont des organisations.
//
// Mode : les réserves de faux noms réalistes tiennent environ 420 personnes
// et 210 organisations. Partager des noms de famille n'y change rien :
// chaque personne tire d'abord son propre faux nom de famille, distinct des
// autres, et l'alignement des familles ne vient qu'après. Pour 1 000
// identités le banc prend donc le mode `codes` (étiquettes, sans limite) ;
// la recherche des noms et le balayage, qui coûtent, sont les mêmes dans
// les deux modes. En `realistes`, la table se tire jusqu'à 500 identités
// environ, mais dès 300 la plupart des pièces de ce dossier sont refusées :
// les mentions non résolues n'y trouvent plus de faux nom libre.
//
// Pic de mémoire : /proc/self/status VmHWM, remis au niveau courant avant
// chaque étape en écrivant « 5 » dans /proc/self/clear_refs ; là où le
// noyau le refuse, le maximum de getrusage, qui ne redescend jamais (le pic
// d'une étape y est masqué par celui d'une étape antérieure plus gourmande).
// Le dépôt est une mémoire sobre écrite ici : le dépôt d'essai réécrit tout
// son état en JSON à chaque opération, ce qui mesurerait lui et non le
// moteur.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "alea.hpp"
#include "correspondance/fournisseur_cle.hpp"
#include "depseudonymisation.hpp"
#include "depot_hote.hpp"
#include "enveloppe/copie_retournee.hpp"
#include "enveloppe/livrable.hpp"
#include "facade.hpp"
#include "hotes.hpp"
#include "ingestion/extraction.hpp"
#include "regex_fr.hpp"
#include "remplacement.hpp"
#include "sortie_locale.hpp"
#include "unicode.hpp"

namespace p = pseudonymisation;
namespace m = pseudonymisation::modele;
namespace fs = std::filesystem;

namespace {

// --- Réglages ---------------------------------------------------------------

struct Reglages {
  double mo = 50;
  std::size_t documents = 200;
  std::size_t identites = 1000;
  bool realistes = false;
};

std::optional<std::string> valeur(int argc, char** argv, std::string_view option, const char* variable) {
  const std::string prefixe = "--" + std::string(option) + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(prefixe)) return std::string(argv[i] + prefixe.size());
  }
  if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') return std::string(v);
  return std::nullopt;
}

Reglages lire_reglages(int argc, char** argv) {
  Reglages r;
  if (auto v = valeur(argc, argv, "mo", "BOUT_EN_BOUT_MO")) r.mo = std::max(0.01, std::atof(v->c_str()));
  if (auto v = valeur(argc, argv, "documents", "BOUT_EN_BOUT_DOCUMENTS")) {
    r.documents = std::max<std::size_t>(10, std::strtoull(v->c_str(), nullptr, 10));
  }
  if (auto v = valeur(argc, argv, "identites", "BOUT_EN_BOUT_IDENTITES")) {
    r.identites = std::max<std::size_t>(10, std::strtoull(v->c_str(), nullptr, 10));
  }
  if (auto v = valeur(argc, argv, "mode", "BOUT_EN_BOUT_MODE")) r.realistes = *v == "realistes";
  return r;
}

// --- Mesure -----------------------------------------------------------------

// Kio d'une ligne de /proc/self/status ; 0 si elle manque.
std::uint64_t statut_kio(std::string_view cle) {
  std::ifstream f("/proc/self/status");
  std::string ligne;
  while (std::getline(f, ligne)) {
    if (ligne.starts_with(cle) && ligne.size() > cle.size() && ligne[cle.size()] == ':') {
      return std::strtoull(ligne.c_str() + cle.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

// Ramène VmHWM au niveau courant ; faux si le noyau ne le permet pas.
bool remettre_pic() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

std::uint64_t pic_getrusage_kio() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<std::uint64_t>(u.ru_maxrss);
}

struct Etape {
  std::string nom;
  double secondes = 0;
  double mo = 0;  // texte traité ; 0 : sans objet
  std::uint64_t depart_kio = 0;
  std::uint64_t pic_kio = 0;
  std::string note;
};

class Chrono {
 public:
  explicit Chrono(std::string nom) {
    etape_.nom = std::move(nom);
    pic_remis_ = remettre_pic();
    etape_.depart_kio = statut_kio("VmRSS");
    debut_ = std::chrono::steady_clock::now();
  }
  Etape finir(double mo, std::string note = {}) {
    etape_.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_).count();
    etape_.mo = mo;
    etape_.pic_kio = pic_remis_ ? statut_kio("VmHWM") : pic_getrusage_kio();
    etape_.note = std::move(note);
    return etape_;
  }

 private:
  Etape etape_;
  bool pic_remis_ = false;
  std::chrono::steady_clock::time_point debut_;
};

// --- Dépôt sobre ------------------------------------------------------------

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
    it->second.carte = t.remplacements;
    return m::Zozudanymisation{std::string(id), t.empreinte, "2025-01-01T00:00:00+00:00", t.remplacements.size(),
                               t.nb_ambigus, t.nb_non_resolus};
  }
  p::Resultat<void> consigner_envoi(const m::EntreeEnvoi&) override { return {}; }
  p::Resultat<p::DocumentEtSegments> ingerer_document(std::optional<std::string> chemin, std::optional<p::json::Json>,
                                                      m::ExtraitSegmente extrait) override {
    p::DocumentEtSegments rendu;
    rendu.document.id = "D" + std::to_string(documents_.size() + 1);
    rendu.document.format = extrait.format;
    rendu.document.empreinte_source = extrait.empreinte;
    rendu.document.chemin_original = std::move(chemin);
    rendu.document.nb_caracteres = p::unicode::nombre_scalaires(extrait.texte);
    for (const auto& s : extrait.segments) {
      char ordre[32];
      std::snprintf(ordre, sizeof ordre, "-S%04llu", static_cast<unsigned long long>(s.ordre));
      rendu.segments.push_back({rendu.document.id + ordre, rendu.document.id, s.ordre, s.type_segment, s.debut,
                                s.fin, s.libelle, s.sensibilite, s.origine_sensibilite});
    }
    documents_[rendu.document.id] = {std::move(extrait.texte), rendu.segments, {}};
    return rendu;
  }
  p::Resultat<m::EntreeEnvoi> marquer_envoi_effectue(const m::BordereauEnvoi& b, std::string_view,
                                                     std::string_view) override {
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
    for (std::size_t i = 0; i < p::correspondance::Cle::kTaille; ++i) c.donnees()[i] = static_cast<unsigned char>(i);
    return c;
  }
};

// --- Le dossier engendré ------------------------------------------------------

struct Hasard {
  std::uint64_t etat;
  std::uint64_t suivant() {
    return banc::suivant(etat);
  }
  std::size_t sous(std::size_t n) { return static_cast<std::size_t>(suivant() % n); }
  template <typename T, std::size_t N>
  const T& parmi(const T (&liste)[N]) {
    return liste[sous(N)];
  }
};

constexpr std::string_view kPrenoms[] = {
    "Jean", "Marie", "Pierre", "Anne", "Luc", "Sophie", "Michel", "Isabelle", "Philippe", "Nathalie", "Julien",
    "Camille", "Nicolas", "Claire", "Thomas", "Élodie", "Antoine", "Céline", "François", "Hélène", "Laurent",
    "Sandrine", "Olivier", "Valérie", "Sébastien", "Aurélie", "Mathieu", "Émilie", "Guillaume", "Delphine"};
constexpr std::string_view kDebuts[] = {"Bar", "Mor", "Ques", "Lan", "Dur", "Vig", "Ros", "Pel", "Gar", "Fon",
                                        "Ber", "Cas", "Mal", "Tur", "Riv", "Sal", "Ven", "Bor", "Lav", "Mon",
                                        "Char", "Del", "Gir", "Hub", "Jol", "Ker", "Leb", "Mat", "Nor", "Pou"};
constexpr std::string_view kFins[] = {"dolin", "vanec", "nelle", "drieux", "tagne", "ouzet", "sange", "emont",
                                      "ichard", "audel", "ivaux", "orand", "elier", "aubert", "ineau", "illac",
                                      "ornet", "astel", "evrat", "ujol", "amier", "oisel", "ettin", "anchon",
                                      "eyrol", "igaud", "ossard", "uchet", "alvez", "errand"};
constexpr std::string_view kSecteurs[] = {"Industries", "Logistique", "Holding", "Ingénierie", "Distribution"};
constexpr std::string_view kMots[] = {
    "le", "la", "les", "des", "une", "un", "et", "à", "de", "du", "dans", "pour", "sur", "avec", "par", "été",
    "très", "déjà", "après", "réunion", "comité", "dossier", "tribunal", "décision", "témoin", "reçu", "contrat",
    "signature", "audience", "convention", "article", "paiement", "échéance", "salarié", "employeur", "courrier",
    "demande", "réponse", "mois", "année", "projet", "rapport", "procédure", "délai", "pièce", "annexe", "avis",
    "mission", "planning", "équipe", "chantier", "livraison", "commande", "relance", "accord", "litige"};

struct Identite {
  std::string code;
  bool personne = true;
  std::string forme;  // forme complète
  std::string nom;    // nom de famille seul (personnes)
  std::string civilite;
  std::string telephone;
  std::string courriel;
  std::string iban;
  std::string nir;
  std::string siret;
  std::string site;
};

std::string chiffres(Hasard& h, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + h.sous(10)));
  return s;
}

std::string grouper(std::string_view s, std::initializer_list<std::size_t> groupes) {
  std::string sortie;
  std::size_t i = 0;
  for (std::size_t g : groupes) {
    if (!sortie.empty()) sortie += ' ';
    sortie += s.substr(i, g);
    i += g;
  }
  return sortie;
}

std::string telephone(Hasard& h) {
  while (true) {
    std::string t = std::string("0") + static_cast<char>('1' + h.sous(7)) + chiffres(h, 8);
    // Hors des plages fictives où vivent les substituts.
    if (t.starts_with("0199") || t.starts_with("0261") || t.starts_with("0353") || t.starts_with("0465") ||
        t.starts_with("0536") || t.starts_with("0639") || t.starts_with("0785")) {
      continue;
    }
    return grouper(t, {2, 2, 2, 2, 2});
  }
}

std::string siret(Hasard& h) {
  while (true) {
    const std::string s = std::string(1, static_cast<char>('1' + h.sous(9))) + chiffres(h, 13);
    if (p::regex_fr::luhn_valide(s) && p::regex_fr::luhn_valide(s.substr(0, 9))) return grouper(s, {3, 3, 3, 5});
  }
}

std::string iban(Hasard& h) {
  const std::string bban = chiffres(h, 23);
  const std::uint32_t reste = p::regex_fr::iban_mod97("FR00" + bban);
  char cle[3];
  std::snprintf(cle, sizeof cle, "%02u", 98 - reste);
  const std::string tout = "FR" + std::string(cle) + bban;
  return grouper(tout, {4, 4, 4, 4, 4, 4, 3});
}

std::string nir(Hasard& h) {
  std::string corps = std::string(1, h.sous(2) == 0 ? '1' : '2') + chiffres(h, 2);
  const int mois = 1 + static_cast<int>(h.sous(12));
  corps += (mois < 10 ? "0" : "") + std::to_string(mois);
  corps += std::to_string(10 + h.sous(80)) + chiffres(h, 3) + chiffres(h, 3);
  const std::uint64_t cle = 97 - std::stoull(corps) % 97;
  return grouper(corps, {1, 2, 2, 2, 3, 3}) + " " + (cle < 10 ? "0" : "") + std::to_string(cle);
}

std::string sans_accents_minuscules(std::string_view texte) {
  std::string sortie;
  for (char32_t c : p::unicode::decoder_valide(p::unicode::nfd(p::unicode::minuscules(texte)))) {
    if (p::unicode::est_marque_combinante(c)) continue;
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) sortie.push_back(static_cast<char>(c));
  }
  return sortie;
}

std::vector<Identite> identites(const Reglages& r) {
  Hasard h{0x5eed1234abcdULL};
  const std::size_t organisations = r.identites / 5;
  const std::size_t personnes = r.identites - organisations;
  std::vector<Identite> liste;
  std::vector<std::string> domaines;
  for (std::size_t i = 0; i < organisations; ++i) {
    Identite o;
    o.code = "O" + std::to_string(i + 1);
    o.personne = false;
    const std::string racine = std::string(kDebuts[i % 30]) + std::string(kFins[(i / 30 + 7 * i) % 30]) + "is";
    o.forme = racine + " " + std::string(kSecteurs[i % 5]);
    o.siret = siret(h);
    o.site = "www." + sans_accents_minuscules(racine) + "-" + sans_accents_minuscules(kSecteurs[i % 5]) + ".fr";
    domaines.push_back(o.site.substr(4));
    liste.push_back(std::move(o));
  }
  for (std::size_t i = 0; i < personnes; ++i) {
    Identite q;
    q.code = "P" + std::to_string(i + 1);
    const std::size_t famille = i;
    q.nom = std::string(kDebuts[famille % 30]) + std::string(kFins[(famille / 30) % 30]);
    if (famille >= 900) q.nom += std::string(kFins[(famille / 900) % 30]);
    const std::string_view prenom = kPrenoms[(i * 7 + famille) % 30];
    q.forme = std::string(prenom) + " " + q.nom;
    q.civilite = (i % 2 == 0) ? "M." : "Mme";
    q.telephone = telephone(h);
    q.courriel = sans_accents_minuscules(prenom) + "." + sans_accents_minuscules(q.nom) + "@" +
                 (domaines.empty() ? std::string("exemple-pme.fr") : domaines[i % domaines.size()]);
    if (i % 3 == 0) q.iban = iban(h);
    if (i % 4 == 0) q.nir = nir(h);
    liste.push_back(std::move(q));
  }
  return liste;
}

// Une phrase de prose, avec parfois une identité et ses coordonnées.
std::string phrase(Hasard& h, const std::vector<Identite>& ids) {
  std::string s;
  const std::size_t n = 6 + h.sous(10);
  for (std::size_t i = 0; i < n; ++i) {
    if (!s.empty()) s += ' ';
    s += h.parmi(kMots);
  }
  const Identite& a = ids[h.sous(ids.size())];
  switch (h.sous(12)) {
    case 0:
    case 1:
    case 2:
      s += " selon " + a.forme;
      break;
    case 3:
      if (a.personne) s += ", " + a.civilite + " " + a.nom + " a confirmé";
      break;
    case 4:
      s += " chez " + a.forme;
      break;
    case 5:
      if (a.personne) s += ", joindre " + a.forme + " au " + a.telephone;
      else s += " (SIRET " + a.siret + ")";
      break;
    case 6:
      if (a.personne) s += ", écrire à " + a.courriel;
      else s += ", voir https://" + a.site + "/contact";
      break;
    case 7:
      if (!a.iban.empty()) s += ", virement sur " + a.iban;
      if (!a.nir.empty()) s += ", sécurité sociale " + a.nir;
      break;
    default:
      break;
  }
  s[0] = static_cast<char>(s[0] >= 'a' && s[0] <= 'z' ? s[0] - 32 : s[0]);
  return s + ".";
}

std::string paragraphe(Hasard& h, const std::vector<Identite>& ids) {
  std::string s;
  const std::size_t n = 3 + h.sous(5);
  for (std::size_t i = 0; i < n; ++i) {
    if (!s.empty()) s += ' ';
    s += phrase(h, ids);
  }
  return s;
}

constexpr m::FormatSource kFormats[] = {m::FormatSource::txt,  m::FormatSource::md,  m::FormatSource::html,
                                        m::FormatSource::rtf,  m::FormatSource::xml, m::FormatSource::pdf,
                                        m::FormatSource::docx, m::FormatSource::pptx, m::FormatSource::xlsx,
                                        m::FormatSource::csv};

std::string champ_csv(std::string_view v) {
  std::string s = "\"";
  for (char c : v) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

// Les octets d'une pièce de ce format, et la taille de son texte.
std::string piece(m::FormatSource format, const std::vector<std::string>& paras, const std::vector<Identite>& ids,
                  Hasard& h) {
  if (format == m::FormatSource::csv) {
    std::string s = "Nom;Organisation;Téléphone;Observation\n";
    for (const std::string& para : paras) {
      const Identite& a = ids[h.sous(ids.size())];
      const Identite& o = ids[h.sous(ids.size())];
      s += champ_csv(a.forme) + ";" + champ_csv(o.personne ? "" : o.forme) + ";" + champ_csv(a.telephone) + ";" +
           champ_csv(para) + "\n";
    }
    return s;
  }
  std::string texte;
  for (std::size_t i = 0; i < paras.size(); ++i) {
    if (i > 0) texte += "\n\n";
    if (format == m::FormatSource::md && i % 8 == 0) texte += "## Partie " + std::to_string(i / 8 + 1) + "\n\n";
    texte += (format == m::FormatSource::md && i % 5 == 1) ? "- " + paras[i] : paras[i];
  }
  if (format == m::FormatSource::txt || format == m::FormatSource::md) return texte;
  auto octets = p::enveloppe::octets_du_livrable_colore(texte, format, {});
  if (!octets) {
    std::fprintf(stderr, "pièce impossible : %s\n", octets.error().affichage().c_str());
    std::exit(1);
  }
  return std::move(*octets);
}

std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

void ecrire(const fs::path& chemin, std::string_view octets) {
  std::ofstream f(chemin, std::ios::binary);
  f.write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

double mo(std::uint64_t octets) { return static_cast<double>(octets) / 1e6; }

std::vector<std::string> substituts_a_marquer(const p::DepotHote& depot, const m::TableCorrespondance& table,
                                              const std::string& document_id) {
  std::vector<std::string> textes;
  for (const auto& e : table.entrees) {
    if (e.pseudonyme && p::unicode::nombre_scalaires(e.pseudonyme->complet()) >= 2) {
      textes.push_back(e.pseudonyme->complet());
    }
  }
  if (auto carte = depot.carte_du_document(document_id)) {
    for (const m::Remplacement& r : *carte) {
      if (p::unicode::nombre_scalaires(r.substitut) >= 2) textes.push_back(r.substitut);
    }
  }
  std::ranges::stable_sort(textes, std::greater<>{},
                           [](const std::string& t) { return p::unicode::nombre_scalaires(t); });
  textes.erase(std::unique(textes.begin(), textes.end()), textes.end());
  return textes;
}

// Contrôle hors chronomètre : les identifiants réels du dossier restés en
// clair dans les textes sortants. Les chiffres et capitales sont lus d'un
// seul tenant à travers les espaces, points, tirets et fins de ligne, si
// bien qu'un numéro coupé en fin de ligne se retrouve aussi ; les courriels
// sont les mots qui portent « @ ». Les noms : chaque forme complète (deux
// mots qui se suivent) et chaque nom de famille seul, mot pour mot.
struct Fuites {
  std::set<std::string> numeros;  // chiffres et capitales seuls
  std::set<std::string> courriels;
  std::set<std::string, std::less<>> formes;
  std::set<std::string, std::less<>> noms;
  std::map<std::string, std::size_t> trouvees;
  std::size_t coupees = 0;  // trouvés par-dessus une fin de ligne
  std::size_t noms_trouves = 0;

  explicit Fuites(const std::vector<Identite>& ids) {
    for (const Identite& i : ids) {
      for (const std::string* v : {&i.telephone, &i.iban, &i.nir, &i.siret}) {
        std::string c;
        for (char ch : *v) {
          if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) c.push_back(ch);
        }
        if (!c.empty()) numeros.insert(c);
      }
      if (!i.courriel.empty()) courriels.insert(i.courriel);
      formes.insert(i.forme);
      if (i.personne) noms.insert(i.nom);
    }
  }

  void examiner(std::string_view texte) {
    std::string suite;
    std::vector<std::size_t> sauts;  // rangs dans `suite` précédés d'une fin de ligne
    auto vider = [&] {
      for (std::size_t l : {10, 14, 15, 27}) {
        for (std::size_t i = 0; i + l <= suite.size(); ++i) {
          if (!numeros.contains(suite.substr(i, l))) continue;
          ++trouvees[suite.substr(i, l)];
          if (std::ranges::any_of(sauts, [&](std::size_t r) { return r > i && r < i + l; })) ++coupees;
        }
      }
      suite.clear();
      sauts.clear();
    };
    bool saut = false;
    for (char c : texte) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
        if (saut) sauts.push_back(suite.size());
        saut = false;
        suite.push_back(c);
      } else if ((c == ' ' || c == '\n' || c == '.' || c == '-') && !suite.empty()) {
        saut = saut || c == '\n';
      } else {
        vider();
        saut = false;
      }
    }
    vider();
    std::size_t debut = 0;
    while (debut < texte.size()) {
      std::size_t fin = texte.find_first_of(" \n\t,;()<>", debut);
      if (fin == std::string_view::npos) fin = texte.size();
      std::string_view mot = texte.substr(debut, fin - debut);
      while (!mot.empty() && (mot.back() == '.' || mot.back() == ':')) mot.remove_suffix(1);
      if (mot.find('@') != std::string_view::npos && courriels.contains(std::string(mot))) ++trouvees[std::string(mot)];
      debut = fin + 1;
    }
    // Les mots, sans la ponctuation qui les borde.
    std::vector<std::string_view> mots;
    debut = 0;
    while (debut < texte.size()) {
      std::size_t fin = texte.find_first_of(" \n\t", debut);
      if (fin == std::string_view::npos) fin = texte.size();
      std::string_view mot = texte.substr(debut, fin - debut);
      while (!mot.empty() && std::string_view(".,;:()*").find(mot.back()) != std::string_view::npos) mot.remove_suffix(1);
      while (!mot.empty() && std::string_view("(*").find(mot.front()) != std::string_view::npos) mot.remove_prefix(1);
      if (!mot.empty()) mots.push_back(mot);
      debut = fin + 1;
    }
    for (std::size_t i = 0; i < mots.size(); ++i) {
      if (noms.contains(mots[i])) ++noms_trouves;
      if (i + 1 < mots.size() && formes.contains(std::string(mots[i]) + " " + std::string(mots[i + 1]))) {
        ++noms_trouves;
      }
    }
  }

  std::size_t total() const {
    std::size_t n = 0;
    for (const auto& [v, k] : trouvees) n += k;
    return n;
  }
};

class Silence final : public p::Progression {
 public:
  void etapes_prevues(std::span<const std::string>) override {}
  void debut_etape(std::size_t, std::size_t, std::string_view, bool) override {}
  void avancement(std::size_t, std::optional<std::size_t>, std::string_view, bool) override {}
  void message(std::string_view, bool) override {}
};

// printf compte les octets : on aligne sur les caractères.
std::string a_gauche(std::string_view texte, std::size_t largeur) {
  std::string s(texte);
  for (std::size_t n = p::unicode::nombre_scalaires(texte); n < largeur; ++n) s += ' ';
  return s;
}

std::string a_droite(std::string_view texte, std::size_t largeur) {
  std::string s;
  for (std::size_t n = p::unicode::nombre_scalaires(texte); n < largeur; ++n) s += ' ';
  return s + std::string(texte);
}

std::string nombre(double v, int decimales) {
  char t[32];
  std::snprintf(t, sizeof t, "%.*f", decimales, v);
  return t;
}

void imprimer_ligne(std::string_view nom, std::string_view duree, std::string_view volume, std::string_view debit,
                    std::string_view pic, std::string_view depart, std::string_view note) {
  std::printf("%s %s %s %s %s %s  %s\n", a_gauche(nom, 32).c_str(), a_droite(duree, 10).c_str(),
              a_droite(volume, 9).c_str(), a_droite(debit, 8).c_str(), a_droite(pic, 10).c_str(),
              a_droite(depart, 12).c_str(), std::string(note).c_str());
  std::fflush(stdout);
}

void imprimer(const Etape& e) {
  imprimer_ligne(e.nom, nombre(e.secondes, 2), e.mo > 0 ? nombre(e.mo, 1) : "—",
                 e.mo > 0 && e.secondes > 0 ? nombre(e.mo / e.secondes, 2) : "—",
                 nombre(static_cast<double>(e.pic_kio) / 1024.0, 1),
                 e.depart_kio > 0 ? nombre(static_cast<double>(e.depart_kio) / 1024.0, 1) : "—", e.note);
}

}  // namespace

int main(int argc, char** argv) {
  const Reglages reglages = lire_reglages(argc, argv);
  if (!p::correspondance::installer_fournisseur_de_cle(std::make_unique<CleFixe>())) return 1;
  Silence silence;

  std::string modele = (fs::temp_directory_path() / "bench-bout-en-bout-XXXXXX").string();
  if (::mkdtemp(modele.data()) == nullptr) return 1;
  const fs::path racine = modele;
  // Le dossier part avec le banc, même quand une étape échoue.
  struct Menage {
    fs::path chemin;
    ~Menage() {
      std::error_code ec;
      fs::remove_all(chemin, ec);
    }
  } menage{racine};
  const fs::path sources = racine / "sources";
  const fs::path copies = racine / "sources_fichiers_zozuda";
  fs::create_directories(sources);
  fs::create_directories(copies);

  // Le dossier : chaque pièce reçoit sa part du volume, à peu près égale.
  const auto debut_generation = std::chrono::steady_clock::now();
  const std::vector<Identite> ids = identites(reglages);
  Hasard h{0xb0e7e7b0e7ULL};
  const std::uint64_t cible = static_cast<std::uint64_t>(reglages.mo * 1e6);
  std::uint64_t texte_engendre = 0;
  std::uint64_t octets_fichiers = 0;
  std::vector<fs::path> chemins;
  for (std::size_t d = 0; d < reglages.documents; ++d) {
    const m::FormatSource format = kFormats[d % 10];
    const std::uint64_t part = (cible - std::min(cible, texte_engendre)) / (reglages.documents - d);
    std::vector<std::string> paras;
    std::uint64_t taille = 0;
    while (taille < part) {
      paras.push_back(paragraphe(h, ids));
      // Un paragraphe sur vingt est confidentiel : il reste au poste.
      if (h.sous(20) == 0) paras.back() = "Confidentiel : " + paras.back();
      taille += paras.back().size() + 2;
    }
    texte_engendre += taille;
    const std::string octets = piece(format, paras, ids, h);
    octets_fichiers += octets.size();
    const fs::path chemin = sources / ("piece-" + std::to_string(d + 1) + "." + std::string(m::nom_json(format)));
    ecrire(chemin, octets);
    chemins.push_back(chemin);
  }
  const double generation =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_generation).count();
  std::printf("Dossier : %zu pièces des dix formats, %.1f Mo de texte engendré (%.1f Mo de fichiers), %zu identités "
              "(%s), engendré en %.1f s dans %s\n\n",
              chemins.size(), mo(texte_engendre), mo(octets_fichiers), ids.size(),
              reglages.realistes ? "faux noms réalistes" : "mode codes",
              generation, racine.c_str());
  imprimer_ligne("étape", "durée (s)", "Mo texte", "Mo/s", "pic (Mio)", "départ (Mio)", "");

  std::vector<Etape> etapes;
  const auto debut_parcours = std::chrono::steady_clock::now();
  const bool pic_remis = remettre_pic();

  // 1. Ingestion.
  DepotSobre depot;
  std::vector<std::string> document_ids;
  std::uint64_t texte_normalise = 0;
  {
    Chrono c("ingestion");
    for (const fs::path& chemin : chemins) {
      auto extrait = p::ingestion::extraire_chemin(chemin);
      if (!extrait) {
        std::fprintf(stderr, "%s : %s\n", chemin.c_str(), extrait.error().affichage().c_str());
        return 1;
      }
      texte_normalise += extrait->texte.size();
      auto ingere = depot.ingerer_document(chemin.string(), std::nullopt, std::move(*extrait));
      document_ids.push_back(ingere->document.id);
    }
    etapes.push_back(c.finir(mo(texte_normalise)));
    imprimer(etapes.back());
  }

  // 2. Table préparée puis attestée.
  std::optional<p::facade::TableValidee> table;
  {
    Chrono c("table préparée et attestée");
    std::vector<p::saisie::EntreeSaisie> saisies;
    for (const Identite& i : ids) {
      p::saisie::EntreeSaisie s;
      s.code = i.code;
      s.categorie = i.personne ? m::CategorieCorrespondance::Personne : m::CategorieCorrespondance::Organisation;
      s.formes = {i.forme};
      saisies.push_back(std::move(s));
    }
    auto preparee =
        p::facade::preparer_table("dossier-local", saisies,
                                  reglages.realistes ? m::ModeSubstituts::Realistes : m::ModeSubstituts::Codes,
                                  racine / "table.chiffree", silence);
    if (!preparee) {
      std::fprintf(stderr, "table : %s\n", preparee.error().affichage().c_str());
      return 1;
    }
    auto validee = p::facade::TablePreparee::attester_relecture(std::move(*preparee), "2025-01-01T00:00:00+00:00",
                                                                silence);
    if (!validee) {
      std::fprintf(stderr, "attestation : %s\n", validee.error().erreur.affichage().c_str());
      return 1;
    }
    table.emplace(std::move(*validee));
    etapes.push_back(c.finir(0, std::to_string(ids.size()) + " identités"));
    imprimer(etapes.back());
  }

  // 3. Textes sortants : inventaire des hôtes (tous remplacés), puis chaque
  //    pièce avec l'état de substitution du dossier.
  std::vector<std::optional<p::envoi::BordereauEnvoi>> bordereaux(document_ids.size());
  std::size_t bloques = 0;
  std::uint64_t texte_sortant = 0;
  {
    Chrono c("textes sortants");
    std::vector<std::string> hotes_vus;
    for (const std::string& id : document_ids) {
      for (const auto& vu : p::hotes::inventorier_hotes(*depot.texte_du_document(id), table->table())) {
        hotes_vus.push_back(vu.hote);
      }
    }
    const auto decisions = p::hotes::DecisionsHotes::depuis({}, hotes_vus);
    auto etat = p::remplacement::EtatSubstitutionDossier::nouveau(table->table());
    p::envoi::ContexteEnvoi contexte;
    contexte.hotes = &decisions;
    contexte.etat_dossier = &etat;
    std::string premier_refus;
    for (std::size_t i = 0; i < document_ids.size(); ++i) {
      auto r = p::facade::traiter_arbitre(depot, *table, document_ids[i], "poste-local", contexte, silence);
      if (!r) {
        ++bloques;
        if (premier_refus.empty()) premier_refus = chemins[i].filename().string() + " : " + r.error().affichage();
        continue;
      }
      texte_sortant += r->texte.size();
      bordereaux[i] = std::move(*r);
    }
    etapes.push_back(c.finir(mo(texte_normalise), std::to_string(bloques) + " pièce(s) bloquée(s)"));
    imprimer(etapes.back());
    if (!premier_refus.empty()) std::printf("  premier refus : %.300s\n", premier_refus.c_str());
    Fuites fuites(ids);
    for (const auto& b : bordereaux) {
      if (b) fuites.examiner(b->texte);
    }
    std::printf("  contrôle : %zu identifiant(s) réel(s) en clair dans les textes sortants (%zu distinct(s), %zu "
                "coupé(s) par une fin de ligne)",
                fuites.total(), fuites.trouvees.size(), fuites.coupees);
    if (!fuites.trouvees.empty()) std::printf(", dont « %s »", fuites.trouvees.begin()->first.c_str());
    std::printf(" ; %zu nom(s) réel(s) en clair\n", fuites.noms_trouves);
  }

  // 4. Copies Word colorées et jumeaux Markdown.
  std::vector<fs::path> copies_ecrites(document_ids.size());
  {
    Chrono c("copies et jumeaux (docx, md)");
    std::uint64_t ecrit = 0;
    for (std::size_t i = 0; i < document_ids.size(); ++i) {
      if (!bordereaux[i]) continue;
      const fs::path copie = copies / (std::to_string(i + 1) + ".docx");
      auto sortie = p::sortie_locale::SortieLocale::pour_copie_protegee(copie, chemins[i]);
      if (!sortie) {
        std::fprintf(stderr, "%s\n", sortie.error().c_str());
        return 1;
      }
      auto octets = p::enveloppe::octets_du_livrable_colore(bordereaux[i]->texte, m::FormatSource::docx,
                                                            substituts_a_marquer(depot, table->table(), document_ids[i]));
      if (!octets || !sortie->ecrire_octets(*octets)) {
        std::fprintf(stderr, "copie %zu impossible\n", i + 1);
        return 1;
      }
      auto jumeau = p::sortie_locale::SortieLocale::pour_copie_protegee(copies / (std::to_string(i + 1) + ".md"), copie);
      if (!jumeau || !jumeau->ecrire_octets(bordereaux[i]->texte)) {
        std::fprintf(stderr, "jumeau %zu impossible\n", i + 1);
        return 1;
      }
      ecrit += bordereaux[i]->texte.size();
      copies_ecrites[i] = copie;
    }
    etapes.push_back(c.finir(mo(ecrit)));
    imprimer(etapes.back());
  }

  // 5. Relecture des copies revenues.
  std::vector<std::string> relus(document_ids.size());
  {
    Chrono c("relecture des copies");
    std::uint64_t lu = 0;
    for (std::size_t i = 0; i < document_ids.size(); ++i) {
      if (copies_ecrites[i].empty()) continue;
      auto texte = p::enveloppe::texte_d_une_copie(lire(copies_ecrites[i]), m::FormatSource::docx);
      if (!texte) {
        std::fprintf(stderr, "relecture : %s\n", texte.error().affichage().c_str());
        return 1;
      }
      lu += texte->size();
      relus[i] = std::move(*texte);
    }
    etapes.push_back(c.finir(mo(lu)));
    imprimer(etapes.back());
  }

  // 6. Rendu : paires du dossier tirées des cartes, puis chaque copie
  //    rendue et son document en clair écrit à côté d'elle, sous le nom de
  //    la pièce.
  {
    Chrono c("rendu des noms réels");
    std::vector<p::remplacement::CarteDocument> cartes;
    for (const std::string& id : document_ids) {
      cartes.push_back({*depot.texte_du_document(id), *depot.carte_du_document(id)});
    }
    const auto paires = p::remplacement::paires_reversibles_depuis_cartes(std::move(cartes), table->table());
    std::set<std::tuple<std::string, std::string, std::string>> distinctes;
    for (const auto& q : paires) distinctes.emplace(q.substitut, q.reel, q.code);
    std::uint64_t rendu = 0;
    std::uint64_t occurrences = 0;
    for (std::size_t i = 0; i < document_ids.size(); ++i) {
      if (copies_ecrites[i].empty()) continue;
      const auto clair = p::facade::rendre_avec_paires(relus[i], table->table(), paires);
      occurrences += clair.rapport.total_rendues();
      auto sortie = p::sortie_locale::SortieLocale::pour_copie_protegee(
          copies / (chemins[i].stem().string() + ".docx"), copies_ecrites[i]);
      if (!sortie || !clair.ecrire(*sortie)) {
        std::fprintf(stderr, "document en clair %zu impossible\n", i + 1);
        return 1;
      }
      rendu += relus[i].size();
    }
    etapes.push_back(c.finir(mo(rendu), std::to_string(paires.size()) + " paires (" +
                                            std::to_string(distinctes.size()) + " distinctes), " +
                                            std::to_string(occurrences) + " occurrences rendues"));
    imprimer(etapes.back());
  }

  Etape tout;
  tout.nom = "parcours entier";
  tout.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_parcours).count();
  tout.mo = mo(texte_normalise);
  tout.pic_kio = pic_remis ? statut_kio("VmHWM") : pic_getrusage_kio();
  for (const Etape& e : etapes) tout.pic_kio = std::max(tout.pic_kio, e.pic_kio);
  tout.note = nombre(mo(texte_sortant), 1) + " Mo de texte sortant";
  std::printf("\n");
  imprimer(tout);
  if (!pic_remis) std::printf("(pics : getrusage, /proc/self/clear_refs refusé)\n");

  return 0;
}
