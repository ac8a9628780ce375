#include "ingestion/xlsx.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <tuple>
#include <variant>

#include "ingestion/archive.hpp"
#include "ingestion/format_date.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/xml_flux.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

constexpr std::uint32_t kColonnesMax = 16384;   // XFD
constexpr std::uint32_t kLignesMax = 1048576;
// Cases que les grilles d'un classeur tiennent en mémoire, cases vides
// comprises : une cellule par ligne en colonne XFD ferait sinon de chaque
// ligne 16384 cases. Un million de lignes sur seize colonnes y tiennent.
constexpr std::size_t kCasesMax = std::size_t{1} << 24;

// Après le dernier deux-points : un nom à plusieurs préfixes, que seul un
// fichier piégé écrit, se lit comme avant.
std::string_view nom_apres_prefixes(std::string_view nom) {
  const auto deux_points = nom.rfind(':');
  return deux_points == std::string_view::npos ? nom : nom.substr(deux_points + 1);
}

// Ajoute une valeur d'attribut en résolvant les références prédéfinies et
// numériques ; une autre référence est laissée de côté.
void ajouter_reference(std::string& sortie, std::string_view nom) {
  if (const auto c = entite_predefinie(nom))
    sortie.push_back(*c);
  else if (const auto s = resoudre_reference_caractere(nom))
    unicode::ajouter_utf8(sortie, *s);
}

// Référence dans un texte de cellule : comme dans un document Word, une
// entité inconnue, une référence mal formée ou un caractère de contrôle
// refusent le classeur plutôt que de disparaître du texte.
std::expected<void, std::string> ajouter_reference_texte(std::string& sortie, std::string_view nom) {
  if (nom.starts_with('#')) {
    const auto c = resoudre_reference_caractere(nom);
    if (!c) return std::unexpected("référence de caractère invalide « &" + std::string(nom) + "; »");
    if (*c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r')
      return std::unexpected("caractère de contrôle interdit (&#" + std::to_string(static_cast<unsigned>(*c)) + ";)");
    unicode::ajouter_utf8(sortie, *c);
    return {};
  }
  const auto c = entite_predefinie(nom);
  if (!c) return std::unexpected("entité non résolue « &" + std::string(nom) + "; »");
  sortie.push_back(*c);
  return {};
}

std::string valeur_brute(std::string_view brute) {
  std::string sortie;
  std::size_t i = 0;
  while (i < brute.size()) {
    const auto et = brute.find('&', i);
    if (et == std::string_view::npos) {
      sortie.append(brute.substr(i));
      break;
    }
    sortie.append(brute.substr(i, et - i));
    const auto fin = brute.find(';', et + 1);
    if (fin == std::string_view::npos) {
      sortie.append(brute.substr(et));
      break;
    }
    ajouter_reference(sortie, brute.substr(et + 1, fin - et - 1));
    i = fin + 1;
  }
  return sortie;
}

// Valeur de l'attribut dont le nom local est `nom`. `prefixe_requis` ne
// retient que les attributs préfixés (r:id, pas un id nu).
std::optional<std::string> attribut(std::string_view attributs, std::string_view nom, bool prefixe_requis = false) {
  std::size_t i = 0;
  const auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < attributs.size()) {
    while (i < attributs.size() && blanc(attributs[i])) ++i;
    const std::size_t debut = i;
    while (i < attributs.size() && attributs[i] != '=' && !blanc(attributs[i])) ++i;
    const std::string_view qualifie = attributs.substr(debut, i - debut);
    while (i < attributs.size() && attributs[i] != '"' && attributs[i] != '\'') ++i;
    if (i >= attributs.size()) return std::nullopt;
    const char guillemet = attributs[i];
    const auto fin = attributs.find(guillemet, i + 1);
    if (fin == std::string_view::npos) return std::nullopt;
    const bool prefixe = qualifie.find(':') != std::string_view::npos;
    if (nom_apres_prefixes(qualifie) == nom && (prefixe || !prefixe_requis) && !qualifie.starts_with("xmlns"))
      return valeur_brute(attributs.substr(i + 1, fin - i - 1));
    i = fin + 1;
  }
  return std::nullopt;
}

int chiffre_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unité « _xHHHH_ » commençant à `i`, ou absente.
std::optional<std::uint32_t> unite_echappee(std::string_view s, std::size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = chiffre_hexa(s[k]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(h);
  }
  return v;
}

// Les chaînes d'Office écrivent « _xHHHH_ » les caractères que XML ne
// porte pas (retour chariot, contrôles) ; « _x005F_ » protège un « _ ».
std::string decoder_echappements(std::string s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string sortie;
  sortie.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto u = unite_echappee(s, i);
    if (!u) {
      sortie.push_back(s[i++]);
      continue;
    }
    std::uint32_t c = *u;
    std::size_t longueur = 7;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const auto bas = unite_echappee(s, i + 7);
      if (bas && *bas >= 0xDC00 && *bas <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*bas - 0xDC00);
        longueur = 14;
      }
    }
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
      sortie.push_back(s[i++]);
      continue;
    }
    unicode::ajouter_utf8(sortie, static_cast<char32_t>(c));
    i += longueur;
  }
  return sortie;
}

// Texte d'un élément « t », références résolues, fins de ligne XML ramenées à LF.
std::expected<void, std::string> ajouter_evenement_texte(std::string& sortie, const EvenementXml& e) {
  if (e.genre == GenreXml::Texte || e.genre == GenreXml::CData)
    ajouter_fins_de_ligne_xml(sortie, e.texte);
  else if (e.genre == GenreXml::Reference)
    return ajouter_reference_texte(sortie, e.nom);
  return {};
}

// Accumule le texte d'une chaîne riche (« si » ou « is ») : les « t » hors
// de la lecture phonétique « rPh ».
class ChaineRiche {
 public:
  std::expected<void, std::string> evenement(const EvenementXml& e) {
    const std::string_view local = nom_apres_prefixes(e.nom);
    if (e.genre == GenreXml::Debut) {
      if (local == "rPh") ++phonetique_;
      else if (local == "t" && phonetique_ == 0) ++dans_t_;
    } else if (e.genre == GenreXml::Fin) {
      if (local == "rPh" && phonetique_ > 0) --phonetique_;
      else if (local == "t" && dans_t_ > 0) --dans_t_;
    } else if (dans_t_ > 0) {
      return ajouter_evenement_texte(texte_, e);
    }
    return {};
  }
  std::string prendre() {
    std::string t = decoder_echappements(std::move(texte_));
    texte_.clear();
    phonetique_ = dans_t_ = 0;
    return t;
  }

 private:
  std::string texte_;
  int phonetique_ = 0;
  int dans_t_ = 0;
};

struct Relation {
  std::string type;
  std::string cible;  // nom du membre, résolu depuis la racine de l'archive
};

// Chemin d'un membre désigné par `cible` depuis la partie `source`.
std::string resoudre_cible(std::string_view source, std::string_view cible) {
  std::vector<std::string> parties;
  if (!cible.starts_with('/')) {
    const auto barre = source.rfind('/');
    std::string_view dossier = barre == std::string_view::npos ? std::string_view{} : source.substr(0, barre);
    while (!dossier.empty()) {
      const auto b = dossier.find('/');
      parties.emplace_back(dossier.substr(0, b));
      dossier = b == std::string_view::npos ? std::string_view{} : dossier.substr(b + 1);
    }
  }
  std::string_view reste = cible;
  while (!reste.empty()) {
    const auto b = reste.find('/');
    const std::string_view partie = reste.substr(0, b);
    reste = b == std::string_view::npos ? std::string_view{} : reste.substr(b + 1);
    if (partie.empty() || partie == ".") continue;
    if (partie == "..") {
      if (!parties.empty()) parties.pop_back();
      continue;
    }
    parties.emplace_back(partie);
  }
  std::string chemin;
  for (const std::string& p : parties) {
    if (!chemin.empty()) chemin.push_back('/');
    chemin += p;
  }
  return chemin;
}

// Partie .rels d'une partie : « xl/workbook.xml » → « xl/_rels/workbook.xml.rels ».
std::string partie_relations(std::string_view partie) {
  const auto barre = partie.rfind('/');
  if (barre == std::string_view::npos) return "_rels/" + std::string(partie) + ".rels";
  return std::string(partie.substr(0, barre)) + "/_rels/" + std::string(partie.substr(barre + 1)) + ".rels";
}

std::unexpected<Erreur> echec_classeur(std::string_view description) {
  return echec(Erreur::lecture_source("classeur xlsx : " + std::string(description)));
}

std::unexpected<Erreur> echec_feuille(std::string_view feuille, std::string_view description) {
  return echec(Erreur::lecture_source("feuille xlsx « " + std::string(feuille) + " » : " + std::string(description)));
}

// Archive du classeur : chaque membre se lit sous ce qu'il reste du plafond,
// que tous les membres lus se partagent.
class Classeur {
 public:
  explicit Classeur(ArchiveZip archive) : archive_(std::move(archive)) {}

  // Texte du membre, rien s'il n'existe pas.
  Resultat<std::optional<std::string>> lire(const std::string& nom) {
    auto index = archive_.chercher(nom);
    if (!index) return std::optional<std::string>{};
    auto membre = archive_.ouvrir_membre(*index);
    if (!membre) return echec_classeur(nom + " : " + membre.error());
    auto texte = membre->lire(nom, PLAFOND_OCTETS - decompresse_);
    if (!texte) return echec(std::move(texte.error()));
    decompresse_ += texte->size();
    return std::optional<std::string>(std::move(*texte));
  }

 private:
  ArchiveZip archive_;
  std::size_t decompresse_ = 0;
};

// Relations d'une partie, par identifiant ; une partie .rels absente n'en
// donne aucune.
Resultat<std::map<std::string, Relation>> lire_relations(Classeur& classeur, std::string_view partie) {
  const std::string nom = partie_relations(partie);
  auto xml = classeur.lire(nom);
  if (!xml) return echec(std::move(xml.error()));
  std::map<std::string, Relation> relations;
  if (!*xml) return relations;
  LecteurXml lecteur(**xml, false);
  while (true) {
    auto e = lecteur.suivant();
    if (!e) return echec_classeur(nom + " : " + e.error());
    if (e->genre == GenreXml::FinDocument) break;
    if ((e->genre != GenreXml::Debut && e->genre != GenreXml::Vide) || nom_apres_prefixes(e->nom) != "Relationship")
      continue;
    const auto id = attribut(e->attributs, "Id");
    const auto cible = attribut(e->attributs, "Target");
    if (!id || !cible || attribut(e->attributs, "TargetMode").value_or("") == "External") continue;
    relations[*id] = Relation{attribut(e->attributs, "Type").value_or(""), resoudre_cible(partie, *cible)};
  }
  return relations;
}

// Partie principale du classeur, d'après les relations du paquet.
Resultat<std::string> partie_classeur(Classeur& classeur) {
  auto relations = lire_relations(classeur, "");
  if (!relations) return echec(std::move(relations.error()));
  for (const auto& [id, r] : *relations)
    if (r.type.ends_with("/officeDocument")) return r.cible;
  return std::string("xl/workbook.xml");
}

struct Feuille {
  std::string nom;
  std::string id_relation;
};

// `calendrier` : d'où le classeur compte ses jours.
Resultat<std::vector<Feuille>> lire_feuilles(std::string_view xml, std::string_view partie, Calendrier& calendrier) {
  std::vector<Feuille> feuilles;
  LecteurXml lecteur(xml, false);
  while (true) {
    auto e = lecteur.suivant();
    if (!e) return echec_classeur(std::string(partie) + " : " + e.error());
    if (e->genre == GenreXml::FinDocument) break;
    if (e->genre != GenreXml::Debut && e->genre != GenreXml::Vide) continue;
    if (nom_apres_prefixes(e->nom) == "workbookPr") {
      const auto oui = [&](std::string_view nom) {
        const auto v = attribut(e->attributs, nom);
        if (!v) return std::optional<bool>{};
        return std::optional<bool>(*v == "1" || *v == "true" || *v == "on");
      };
      if (oui("date1904").value_or(false)) {
        calendrier = Calendrier::Depuis1904;
      } else if (!oui("dateCompatibility").value_or(true)) {
        calendrier = Calendrier::Depuis1900Sans29Fevrier;
      }
      continue;
    }
    if (nom_apres_prefixes(e->nom) != "sheet") continue;
    feuilles.push_back({attribut(e->attributs, "name").value_or(""), attribut(e->attributs, "id", true).value_or("")});
  }
  return feuilles;
}

// Chaînes partagées, bout à bout dans un seul texte : un million de « <si/> »
// ne coûte pas un million de textes vides.
class ChainesPartagees {
 public:
  void ajouter(std::string_view chaine) {
    texte_.append(chaine);
    fins_.push_back(texte_.size());
  }
  std::size_t size() const { return fins_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t debut = i == 0 ? 0 : fins_[i - 1];
    return std::string_view(texte_).substr(debut, fins_[i] - debut);
  }

 private:
  std::string texte_;
  std::vector<std::size_t> fins_;
};

Resultat<ChainesPartagees> lire_chaines_partagees(std::string_view xml, std::string_view partie) {
  ChainesPartagees chaines;
  LecteurXml lecteur(xml, false);
  ChaineRiche chaine;
  bool dans_si = false;
  while (true) {
    auto e = lecteur.suivant();
    if (!e) return echec_classeur(std::string(partie) + " : " + e.error());
    if (e->genre == GenreXml::FinDocument) break;
    const bool si = (e->genre == GenreXml::Debut || e->genre == GenreXml::Fin || e->genre == GenreXml::Vide) &&
                    nom_apres_prefixes(e->nom) == "si";
    if (si) {
      if (e->genre == GenreXml::Debut) {
        dans_si = true;
      } else {
        chaines.ajouter(chaine.prendre());
        dans_si = false;
      }
      continue;
    }
    if (dans_si)
      if (auto r = chaine.evenement(*e); !r) return echec_classeur(std::string(partie) + " : " + r.error());
  }
  return chaines;
}

struct Cellule {
  std::uint32_t ligne = 0;    // depuis 1
  std::uint32_t colonne = 0;  // depuis 1
  std::string texte;
};

std::optional<std::uint32_t> lire_naturel(std::string_view chiffres, std::uint32_t maximum) {
  if (chiffres.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : chiffres) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > maximum) return std::nullopt;
  }
  if (v == 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// « B12 » → (ligne 12, colonne 2).
std::optional<std::pair<std::uint32_t, std::uint32_t>> lire_reference(std::string_view r) {
  std::size_t i = 0;
  std::uint32_t colonne = 0;
  while (i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z'))) {
    const char c = r[i] >= 'a' ? static_cast<char>(r[i] - 'a' + 'A') : r[i];
    colonne = colonne * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    if (colonne > kColonnesMax) return std::nullopt;
    ++i;
  }
  if (i == 0) return std::nullopt;
  const auto ligne = lire_naturel(r.substr(i), kLignesMax);
  if (!ligne) return std::nullopt;
  return std::pair{*ligne, colonne};
}

std::optional<double> lire_double(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  double d = 0;
  const auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || fin != v.data() + v.size()) return std::nullopt;
  return d;
}

// Format de nombre qui complète de zéros à gauche (« 0000000000 »,
// « 00 00 00 00 00 », « 0# ## ## ## ## ») : un téléphone rangé en nombre
// s'affiche avec son zéro de tête, et c'est ainsi qu'il doit être lu. Le
// gabarit est le texte que le format écrit, chaque « 0 » du format y étant
// un octet nul et chaque « # » un octet 1.
struct FormatAZeros {
  std::string gabarit;
  std::size_t places = 0;   // « 0 » et « # »
  std::size_t requis = 0;   // chiffres toujours écrits : du premier « 0 » à la fin
  bool section_du_zero = false;  // une troisième section sert à la valeur 0
};

constexpr char kChiffre = '\0';
constexpr char kChiffreOptionnel = '\1';
// Un tableur borne un code de format à 255 caractères ; chiffres et texte
// écrit sont bornés plus court encore, pour qu'un format ne fasse pas d'une
// petite cellule un long texte (un numéro en a bien moins).
constexpr std::size_t kCodeFormatMax = 255;
constexpr std::size_t kZerosMax = 32;
constexpr std::size_t kLitterauxMax = 32;

bool est_place(char c) { return c == kChiffre || c == kChiffreOptionnel; }

// Le format, s'il n'est fait que de chiffres « 0 » et « # » (deux au moins,
// le premier un « 0 ») et de texte écrit tel quel : espaces, tirets, parenthèses,
// « \x » et « "…" ». Tout autre code (?, point décimal, virgule, %,
// exposant, date, couleur, condition) garde la lecture du nombre.
std::optional<FormatAZeros> format_a_zeros(std::string_view code) {
  if (code.size() > kCodeFormatMax) return std::nullopt;
  FormatAZeros f;
  std::optional<std::size_t> premier_zero;
  std::size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (c == ';') break;
    if (c == '0' || c == '#') {
      if (c == '0' && !premier_zero) premier_zero = f.places;
      ++f.places;
      f.gabarit.push_back(c == '0' ? kChiffre : kChiffreOptionnel);
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= code.size()) return std::nullopt;
      // Le caractère échappé, entier s'il tient sur plusieurs octets.
      std::size_t fin = i + 2;
      while (fin < code.size() && (static_cast<unsigned char>(code[fin]) & 0xC0) == 0x80) ++fin;
      f.gabarit.append(code.substr(i + 1, fin - i - 1));
      i = fin;
    } else if (c == '"') {
      const auto fin = code.find('"', i + 1);
      if (fin == std::string_view::npos) return std::nullopt;
      f.gabarit.append(code.substr(i + 1, fin - i - 1));
      i = fin + 1;
    } else if (c == '[') {
      // Seul un code de langue sans symbole ([$-40C]) n'écrit rien.
      const auto fin = code.find(']', i + 1);
      if (fin == std::string_view::npos || !code.substr(i + 1).starts_with("$-")) return std::nullopt;
      i = fin + 1;
    } else if (c == ' ' || c == '-' || c == '(' || c == ')') {
      f.gabarit.push_back(c);
      ++i;
    } else {
      return std::nullopt;
    }
  }
  const auto places = static_cast<std::size_t>(std::ranges::count_if(f.gabarit, est_place));
  // Un « # » en tête n'écrit pas de zéro : « # ##0 » est un montant.
  if (premier_zero != 0 || f.places < 2 || f.places > kZerosMax || places != f.places ||
      f.gabarit.size() - f.places > kLitterauxMax)
    return std::nullopt;
  f.requis = f.places - *premier_zero;
  std::size_t sections = 1;
  bool guillemets = false;
  for (std::size_t k = 0; k < code.size(); ++k) {
    if (code[k] == '\\' && !guillemets) ++k;
    else if (code[k] == '"') guillemets = !guillemets;
    else if (code[k] == ';' && !guillemets) ++sections;
  }
  f.section_du_zero = sections >= 3;
  return f;
}

// Un entier positif ou nul (ses chiffres seuls) écrit par le format : les
// chiffres vont aux places depuis la droite, la première place prend ceux
// qui dépassent ; un « # » sans chiffre n'écrit rien, ni le texte écrit qui
// le précède. Ce qui n'est pas un tel entier reste tel quel.
std::string selon_le_format(std::string texte, const FormatAZeros& f) {
  if (texte.empty() || texte.find_first_not_of("0123456789") != std::string::npos) return texte;
  if (f.section_du_zero && texte.find_first_not_of('0') == std::string::npos) return texte;
  if (texte.size() < f.requis) texte.insert(0, f.requis - texte.size(), '0');
  const std::size_t n = texte.size();
  // La place j (de gauche, à partir de 0) reçoit un chiffre quand il en
  // reste à sa droite : f.places - j ≤ n.
  const auto a_un_chiffre = [&](std::size_t j) { return f.places - j <= n; };
  std::string sortie;
  sortie.reserve(f.gabarit.size() + n);
  std::size_t j = 0;
  for (std::size_t k = 0; k < f.gabarit.size(); ++k) {
    const char c = f.gabarit[k];
    if (!est_place(c)) {
      // Le texte écrit suit le sort de la place qui le suit.
      if (j >= f.places || a_un_chiffre(j)) sortie.push_back(c);
      continue;
    }
    if (a_un_chiffre(j)) {
      if (j == 0 && n > f.places) sortie.append(texte, 0, n - f.places + 1);
      else sortie.push_back(texte[n - (f.places - j)]);
    }
    ++j;
  }
  return sortie;
}

// Formats des styles de cellule (cellXfs, par rang) qui changent la lecture
// d'un nombre, d'après styles.xml : formats à zéros (propres au classeur,
// aucun format prédéfini ne complète de zéros) et formats de date ou
// d'heure (propres ou prédéfinis). Chaque style vise son format par rang,
// pour qu'un million de styles ne recopie pas un million de formats.
struct Styles {
  static constexpr std::uint32_t kSansFormat = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::variant<FormatAZeros, FormatDate>> formats;
  std::vector<std::uint32_t> format_par_style;
  Calendrier calendrier = Calendrier::Depuis1900;  // du classeur (workbookPr)

  const std::variant<FormatAZeros, FormatDate>* format(std::size_t style) const {
    if (style >= format_par_style.size() || format_par_style[style] == kSansFormat) return nullptr;
    return &formats[format_par_style[style]];
  }
};

Resultat<Styles> lire_styles(std::string_view xml, std::string_view partie) {
  Styles styles;
  std::map<std::string, std::uint32_t, std::less<>> rang_par_id;
  std::map<std::string, std::uint32_t, std::less<>> predefinis;  // numéro → rang, pris au premier style qui le vise
  LecteurXml lecteur(xml, false);
  bool dans_cell_xfs = false;
  while (true) {
    auto e = lecteur.suivant();
    if (!e) return echec(Erreur::lecture_source("classeur xlsx : " + std::string(partie) + " : " + e.error()));
    if (e->genre == GenreXml::FinDocument) break;
    if (e->genre != GenreXml::Debut && e->genre != GenreXml::Vide && e->genre != GenreXml::Fin) continue;
    const std::string_view local = nom_apres_prefixes(e->nom);
    if (local == "cellXfs") {
      dans_cell_xfs = e->genre == GenreXml::Debut;
    } else if (e->genre == GenreXml::Fin) {
      continue;
    } else if (local == "numFmt") {
      const auto id = attribut(e->attributs, "numFmtId");
      const auto code = attribut(e->attributs, "formatCode");
      if (!id || !code) continue;
      if (auto f = format_a_zeros(*code)) {
        rang_par_id.insert_or_assign(*id, static_cast<std::uint32_t>(styles.formats.size()));
        styles.formats.emplace_back(std::move(*f));
      } else if (auto d = format_date(*code)) {
        rang_par_id.insert_or_assign(*id, static_cast<std::uint32_t>(styles.formats.size()));
        styles.formats.emplace_back(std::move(*d));
      } else {
        rang_par_id.erase(*id);
      }
    } else if (local == "xf" && dans_cell_xfs) {
      const auto id = attribut(e->attributs, "numFmtId");
      std::uint32_t rang = Styles::kSansFormat;
      if (id) {
        if (const auto f = rang_par_id.find(*id); f != rang_par_id.end()) {
          rang = f->second;
        } else if (const auto p = predefinis.find(*id); p != predefinis.end()) {
          rang = p->second;
        } else {
          std::uint32_t numero = 0;
          const auto [fin, ec] = std::from_chars(id->data(), id->data() + id->size(), numero);
          if (ec == std::errc() && fin == id->data() + id->size()) {
            if (auto d = format_date_predefini(numero)) {
              rang = static_cast<std::uint32_t>(styles.formats.size());
              styles.formats.emplace_back(std::move(*d));
              predefinis.emplace(std::string(*id), rang);
            }
          }
        }
      }
      styles.format_par_style.push_back(rang);
    }
  }
  return styles;
}

// Ce qu'une cellule a lu avant sa balise fermante.
struct CelluleEnCours {
  std::uint32_t ligne = 0;
  std::uint32_t colonne = 0;
  std::string type;
  std::size_t style = 0;  // rang dans cellXfs
  std::optional<std::string> v;
  std::optional<std::string> en_ligne;  // contenu de « is »
};

// Texte de la cellule, rien quand elle n'a pas de valeur, ou la description
// de ce qui la rend illisible.
std::optional<std::string> entier_au_dela_des_doubles(std::string_view v) {
  const bool negatif = v.starts_with('-');
  std::string_view chiffres = v.substr(negatif || v.starts_with('+') ? 1 : 0);
  if (chiffres.empty() || chiffres.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  while (chiffres.size() > 1 && chiffres.front() == '0') chiffres.remove_prefix(1);
  // 2^53 = 9007199254740992 : seize chiffres.
  constexpr std::string_view kDeuxPuissance53 = "9007199254740992";
  if (chiffres.size() < kDeuxPuissance53.size() ||
      (chiffres.size() == kDeuxPuissance53.size() && chiffres <= kDeuxPuissance53)) {
    return std::nullopt;
  }
  return (negatif ? "-" : "") + std::string(chiffres);
}

std::expected<std::optional<std::string>, std::string> valeur_cellule(CelluleEnCours& c,
                                                                      const ChainesPartagees& partagees,
                                                                      const Styles& styles) {
  using Valeur = std::optional<std::string>;
  const std::string& t = c.type;
  if (t == "inlineStr") {
    if (c.en_ligne) return Valeur(std::move(*c.en_ligne));
    if (c.v) return Valeur(decoder_echappements(std::move(*c.v)));
    return Valeur{};
  }
  if (!c.v) return Valeur{};
  std::string& v = *c.v;
  if (t == "s") {
    if (v.empty()) return Valeur{};
    std::size_t i = 0;
    const auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
    if (ec != std::errc() || fin != v.data() + v.size())
      return std::unexpected("index de chaîne partagée illisible « " + v + " »");
    if (i >= partagees.size())
      return std::unexpected("chaîne partagée " + v + " absente (le classeur en compte " +
                             std::to_string(partagees.size()) + ")");
    return Valeur(std::string(partagees[i]));
  }
  if (t == "b") {
    if (v == "1" || v == "true") return Valeur("true");
    if (v == "0" || v == "false") return Valeur("false");
    return std::unexpected("booléen illisible « " + v + " »");
  }
  if (t == "str") return Valeur(decoder_echappements(std::move(v)));
  if (t.empty() || t == "n") {
    if (v.empty()) return Valeur{};
    // Un entier écrit en toutes lettres au-delà de 2^53 (un numéro long
    // rangé en nombre) se lit tel qu'écrit : passé par un double, ses
    // derniers chiffres seraient arrondis.
    std::string texte;
    if (auto entier = entier_au_dela_des_doubles(v)) {
      texte = std::move(*entier);
    } else {
      const auto d = lire_double(v);
      if (!d) return std::unexpected("nombre illisible « " + v + " »");
      texte = ecrire_nombre(*d);
    }
    // Un format qui complète de zéros, ou de date : le nombre tel que la
    // feuille le montre.
    if (const auto* f = styles.format(c.style)) {
      if (const auto* zeros = std::get_if<FormatAZeros>(f)) return Valeur(selon_le_format(std::move(texte), *zeros));
      if (const auto d = lire_double(v)) {
        if (auto date = ecrire_date(*d, std::get<FormatDate>(*f), styles.calendrier)) return Valeur(std::move(*date));
      }
    }
    return Valeur(std::move(texte));
  }
  // « e » (code d'erreur), « d » (date ISO 8601) et tout autre type : le texte enregistré.
  return Valeur(std::move(v));
}

// Cellules ayant une valeur ; leurs textes (une chaîne partagée répétée
// compte à chaque cellule) sont comptés contre le plafond du texte.
std::expected<std::vector<Cellule>, std::string> lire_cellules(std::string_view xml,
                                                               const ChainesPartagees& partagees,
                                                               const Styles& styles, CompteurTexte& compteur) {
  std::vector<Cellule> cellules;
  LecteurXml lecteur(xml, false);
  std::uint32_t ligne = 0;
  std::uint32_t colonne = 0;
  std::optional<CelluleEnCours> cellule;
  bool dans_v = false;
  bool dans_is = false;
  ChaineRiche en_ligne;

  const auto clore = [&]() -> std::expected<void, std::string> {
    auto texte = valeur_cellule(*cellule, partagees, styles);
    if (!texte) return std::unexpected(texte.error());
    if (*texte) {
      if (!compteur.ajouter((*texte)->size())) return std::unexpected(std::string{});
      cellules.push_back({cellule->ligne, cellule->colonne, std::move(**texte)});
    }
    cellule.reset();
    return {};
  };

  while (true) {
    auto e = lecteur.suivant();
    if (!e) return std::unexpected(e.error());
    if (e->genre == GenreXml::FinDocument) break;
    const bool balise = e->genre == GenreXml::Debut || e->genre == GenreXml::Vide || e->genre == GenreXml::Fin;
    const std::string_view local = balise ? nom_apres_prefixes(e->nom) : std::string_view{};

    if (cellule) {
      if (dans_is) {
        if (e->genre == GenreXml::Fin && local == "is") {
          dans_is = false;
          cellule->en_ligne = en_ligne.prendre();
        } else if (auto r = en_ligne.evenement(*e); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      if (dans_v) {
        if (e->genre == GenreXml::Fin && local == "v")
          dans_v = false;
        else if (auto r = ajouter_evenement_texte(*cellule->v, *e); !r)
          return std::unexpected(r.error());
        continue;
      }
      if (e->genre == GenreXml::Debut && local == "v") {
        dans_v = true;
        cellule->v.emplace();
      } else if (e->genre == GenreXml::Vide && local == "v") {
        cellule->v.emplace();
      } else if (e->genre == GenreXml::Debut && local == "is") {
        dans_is = true;
      } else if (e->genre == GenreXml::Vide && local == "is") {
        cellule->en_ligne.emplace();
      } else if (e->genre == GenreXml::Fin && local == "c") {
        if (auto r = clore(); !r) return std::unexpected(r.error());
      }
      continue;
    }

    if (e->genre != GenreXml::Debut && e->genre != GenreXml::Vide) continue;
    if (local == "row") {
      if (const auto r = attribut(e->attributs, "r")) {
        const auto n = lire_naturel(*r, kLignesMax);
        if (!n) return std::unexpected("numéro de ligne invalide « " + *r + " »");
        ligne = *n;
      } else {
        if (ligne >= kLignesMax) return std::unexpected("plus de " + std::to_string(kLignesMax) + " lignes");
        ++ligne;
      }
      colonne = 0;
    } else if (local == "c") {
      CelluleEnCours c;
      if (const auto r = attribut(e->attributs, "r")) {
        const auto position = lire_reference(*r);
        if (!position) return std::unexpected("référence de cellule invalide « " + *r + " »");
        std::tie(c.ligne, c.colonne) = *position;
        ligne = c.ligne;
      } else {
        if (colonne >= kColonnesMax) return std::unexpected("plus de " + std::to_string(kColonnesMax) + " colonnes");
        c.ligne = std::max<std::uint32_t>(ligne, 1);
        c.colonne = colonne + 1;
      }
      colonne = c.colonne;
      c.type = attribut(e->attributs, "t").value_or("");
      // Un rang illisible ou hors de cellXfs vaut le style 0, comme le lit un tableur.
      if (const auto s = attribut(e->attributs, "s")) {
        std::size_t rang = 0;
        const auto [fin, ec] = std::from_chars(s->data(), s->data() + s->size(), rang);
        if (ec == std::errc() && fin == s->data() + s->size()) c.style = rang;
      }
      cellule = std::move(c);
      if (e->genre == GenreXml::Vide)
        if (auto r = clore(); !r) return std::unexpected(r.error());
    }
  }
  return cellules;
}

// Lignes de la plage utilisée ; rien si aucune cellule n'est non blanche.
// Les cases que la grille tiendrait (vides comprises) sont retirées de
// `cases` avant toute allocation ; faux quand elles n'y tiennent pas.
std::expected<std::optional<std::vector<LigneTableau>>, bool> grille(std::vector<Cellule> cellules,
                                                                     std::size_t& cases) {
  using Grille = std::optional<std::vector<LigneTableau>>;
  const bool non_vide = std::any_of(cellules.begin(), cellules.end(),
                                    [](const Cellule& c) { return !unicode::rogner(c.texte).empty(); });
  if (!non_vide) return Grille{};
  std::uint32_t haut = kLignesMax, bas = 0, gauche = kColonnesMax, droite = 0;
  for (const Cellule& c : cellules) {
    haut = std::min(haut, c.ligne);
    bas = std::max(bas, c.ligne);
    gauche = std::min(gauche, c.colonne);
    droite = std::max(droite, c.colonne);
  }
  {
    // Largeur de chaque ligne : jusqu'à sa dernière cellule, la première
    // gardant toute la largeur de la plage.
    std::vector<std::uint32_t> largeurs(bas - haut + 1, 0);
    for (const Cellule& c : cellules) {
      std::uint32_t& l = largeurs[c.ligne - haut];
      l = std::max(l, c.colonne - gauche + 1);
    }
    largeurs.front() = droite - gauche + 1;
    std::size_t total = 0;
    for (const std::uint32_t l : largeurs) total += l;
    if (total > cases) return std::unexpected(false);
    cases -= total;
  }
  std::vector<LigneTableau> lignes(bas - haut + 1);
  for (Cellule& c : cellules) {
    LigneTableau& l = lignes[c.ligne - haut];
    const std::size_t i = c.colonne - gauche;
    if (l.size() <= i) l.resize(i + 1);
    l[i] = std::move(c.texte);
  }
  // La première ligne garde toute la largeur : une case vide y décide qu'elle
  // n'est pas un en-tête.
  lignes.front().resize(droite - gauche + 1);
  return Grille(std::move(lignes));
}

}  // namespace

std::string ecrire_nombre(double valeur) {
  // Chiffres les plus courts qui se relisent à l'identique, posés ensuite en
  // notation décimale : 1.2345678901234568e20 s'écrit avec des zéros, pas
  // avec les chiffres exacts du double.
  char tampon[64];
  const auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::scientific);
  if (ec != std::errc()) faute_de_programmation("ecrire_nombre : tampon trop court");
  const std::string_view sci(tampon, static_cast<std::size_t>(fin - tampon));
  const auto e = sci.find('e');
  if (e == std::string_view::npos) return std::string(sci);  // inf, nan
  std::string_view mantisse = sci.substr(0, e);
  std::string sortie;
  if (mantisse.starts_with('-')) {
    sortie.push_back('-');
    mantisse.remove_prefix(1);
  }
  std::string chiffres;
  for (const char c : mantisse)
    if (c != '.') chiffres.push_back(c);
  std::string_view texte_exposant = sci.substr(e + 1);
  if (texte_exposant.starts_with('+')) texte_exposant.remove_prefix(1);
  int exposant = 0;
  std::from_chars(texte_exposant.data(), texte_exposant.data() + texte_exposant.size(), exposant);
  // Position du point : après `exposant + 1` chiffres.
  const long point = static_cast<long>(exposant) + 1;
  const long n = static_cast<long>(chiffres.size());
  if (point <= 0) {
    sortie += "0.";
    sortie.append(static_cast<std::size_t>(-point), '0');
    sortie += chiffres;
  } else if (point >= n) {
    sortie += chiffres;
    sortie.append(static_cast<std::size_t>(point - n), '0');
  } else {
    sortie.append(chiffres, 0, static_cast<std::size_t>(point));
    sortie.push_back('.');
    sortie.append(chiffres, static_cast<std::size_t>(point));
  }
  return sortie;
}

namespace {

Resultat<std::vector<TableExtraite>> lire_tables(std::string_view octets) {
  auto archive = ArchiveZip::ouvrir(octets);
  if (!archive) return echec_classeur(archive.error());
  Classeur classeur(std::move(*archive));

  auto partie = partie_classeur(classeur);
  if (!partie) return echec(std::move(partie.error()));
  auto xml_classeur = classeur.lire(*partie);
  if (!xml_classeur) return echec(std::move(xml_classeur.error()));
  if (!*xml_classeur) return echec_classeur(*partie + " absent");
  Calendrier calendrier = Calendrier::Depuis1900;
  auto feuilles = lire_feuilles(**xml_classeur, *partie, calendrier);
  if (!feuilles) return echec(std::move(feuilles.error()));
  xml_classeur->reset();

  auto relations = lire_relations(classeur, *partie);
  if (!relations) return echec(std::move(relations.error()));
  ChainesPartagees partagees;
  std::optional<std::string> partie_chaines;
  for (const auto& [id, r] : *relations)
    if (r.type.ends_with("/sharedStrings")) partie_chaines = r.cible;
  if (!partie_chaines) partie_chaines = resoudre_cible(*partie, "sharedStrings.xml");
  auto xml_chaines = classeur.lire(*partie_chaines);
  if (!xml_chaines) return echec(std::move(xml_chaines.error()));
  if (*xml_chaines) {
    auto lues = lire_chaines_partagees(**xml_chaines, *partie_chaines);
    if (!lues) return echec(std::move(lues.error()));
    partagees = std::move(*lues);
  }
  xml_chaines->reset();

  Styles styles;
  std::optional<std::string> partie_styles;
  for (const auto& [id, r] : *relations)
    if (r.type.ends_with("/styles")) partie_styles = r.cible;
  if (!partie_styles) partie_styles = resoudre_cible(*partie, "styles.xml");
  auto xml_styles = classeur.lire(*partie_styles);
  if (!xml_styles) return echec(std::move(xml_styles.error()));
  if (*xml_styles) {
    auto lus = lire_styles(**xml_styles, *partie_styles);
    if (!lus) return echec(std::move(lus.error()));
    styles = std::move(*lus);
  }
  xml_styles->reset();
  styles.calendrier = calendrier;

  CompteurTexte compteur;
  std::size_t cases = kCasesMax;
  std::vector<TableExtraite> tables;
  for (const Feuille& f : *feuilles) {
    const auto r = relations->find(f.id_relation);
    if (r == relations->end()) return echec_feuille(f.nom, "relation « " + f.id_relation + " » absente du classeur");
    auto xml = classeur.lire(r->second.cible);
    if (!xml) return echec(std::move(xml.error()));
    if (!*xml) return echec_feuille(f.nom, "membre « " + r->second.cible + " » absent de l'archive");
    auto cellules = lire_cellules(**xml, partagees, styles, compteur);
    if (!cellules) {
      if (compteur.depasse()) return echec(texte_extrait_trop_grand());
      return echec_feuille(f.nom, cellules.error());
    }
    xml->reset();
    auto lignes = grille(std::move(*cellules), cases);
    if (!lignes)
      return echec_feuille(f.nom, "plages utilisées de plus de " + std::to_string(kCasesMax) +
                                      " cases — fichier refusé");
    if (!*lignes) continue;
    tables.push_back(separer_entetes(std::move(**lignes)));
  }
  if (tables.empty()) return echec(Erreur::lecture_source("xlsx sans feuille non vide"));
  return tables;
}

}  // namespace

Resultat<std::vector<TableExtraite>> tables_depuis_xlsx(std::string_view octets) {
  return sous_garde_memoire("xlsx", [&] { return lire_tables(octets); });
}

Resultat<TexteTabulaire> texte_depuis_xlsx(std::string_view octets, const OptionsExtraction& options) {
  auto tables = tables_depuis_xlsx(octets);
  if (!tables) return echec(std::move(tables.error()));
  return texte_tabulaire(*tables, options);
}

}  // namespace pseudonymisation::ingestion
