#include "ingestion/normalisation.hpp"

#include <algorithm>
#include <optional>

#include "contexte.hpp"
#include "regex_fr.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

// Octet où finit la ligne une fois ôtés ses blancs de queue.
std::size_t fin_sans_blancs(std::string_view ligne) {
  std::size_t fin = 0;
  std::size_t pos = 0;
  while (pos < ligne.size()) {
    const char32_t c = unicode::lire_scalaire(ligne, pos);
    if (!unicode::est_espace_blanc(c)) fin = pos;
  }
  return fin;
}

}  // namespace

std::string normaliser(std::string_view texte) {
  // Par morceaux d'environ 1 Mio finissant par un LF : la composition
  // canonique ne franchit jamais un LF, et ICU ne travaille jamais sur tout
  // le texte à la fois.
  constexpr std::size_t kMorceau = 1 << 20;
  std::string sortie;
  sortie.reserve(texte.size());
  std::string lignes;
  bool blanc_en_attente = false;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.size();
    if (texte.size() - debut > kMorceau) {
      const auto lf = texte.find('\n', debut + kMorceau);
      if (lf != std::string_view::npos) fin = lf + 1;
    }
    const std::string compose = unicode::nfc(texte.substr(debut, fin - debut));
    debut = fin;

    lignes.clear();
    for (std::size_t i = 0; i < compose.size(); ++i) {
      const char c = compose[i];
      if (c == '\r') {
        lignes.push_back('\n');
        if (i + 1 < compose.size() && compose[i + 1] == '\n') ++i;
      } else if (c == '\xC2' && i + 1 < compose.size() && compose[i + 1] == '\xA0') {
        lignes.push_back(' ');
        ++i;
      } else if (c == '\xE2' && i + 2 < compose.size() && compose[i + 1] == '\x80' && compose[i + 2] == '\xAF') {
        lignes.push_back(' ');
        i += 2;
      } else {
        lignes.push_back(c);
      }
    }

    std::size_t pos = 0;
    while (pos < lignes.size()) {
      auto lf = lignes.find('\n', pos);
      if (lf == std::string::npos) lf = lignes.size();
      const std::string_view ligne = std::string_view(lignes).substr(pos, lf - pos);
      pos = lf + 1;
      const std::string_view gardee = ligne.substr(0, fin_sans_blancs(ligne));
      if (gardee.empty()) {
        blanc_en_attente = !sortie.empty();
        continue;
      }
      if (!sortie.empty()) sortie.append(blanc_en_attente ? "\n\n" : "\n");
      blanc_en_attente = false;
      sortie.append(gardee);
    }
  }
  return sortie;
}

namespace {

modele::SegmentPropose segment(std::uint64_t ordre, modele::TypeSegment type, std::uint64_t debut,
                               std::uint64_t fin) {
  modele::SegmentPropose s;
  s.ordre = ordre;
  s.type_segment = type;
  s.debut = debut;
  s.fin = fin;
  return s;
}

// Fenêtres d'une ligne sans LF de plus de `paragraphe_max` caractères. Les
// caractères sont décodés fenêtre par fenêtre : la mémoire reste celle d'une
// fenêtre quelle que soit la longueur de la ligne.
void couper_fenetres(std::string_view ligne, std::uint64_t decalage, std::uint64_t& ordre,
                     std::vector<modele::SegmentPropose>& segments, const LimitesDecoupage& limites) {
  // h : un après le dernier caractère non blanc ; n : nombre de caractères.
  std::size_t n = 0;
  std::size_t h = 0;
  std::size_t octet_premier = std::string_view::npos;
  std::size_t s = 0;
  for (std::size_t pos = 0; pos < ligne.size();) {
    const std::size_t avant = pos;
    const char32_t c = unicode::lire_scalaire(ligne, pos);
    if (!unicode::est_espace_blanc(c)) {
      if (octet_premier == std::string_view::npos) {
        octet_premier = avant;
        s = n;
      }
      h = n + 1;
    }
    ++n;
  }
  if (octet_premier == std::string_view::npos) return;

  const std::size_t taille = limites.fenetre;
  std::vector<char32_t> car;
  std::vector<std::size_t> octet;
  car.reserve(taille + 1);
  octet.reserve(taille + 1);
  std::size_t pos_s = octet_premier;  // octet du caractère s
  while (s < h) {
    // Caractères s .. s + taille (au plus taille + 1, bornés à la ligne).
    car.clear();
    octet.clear();
    std::size_t pos = pos_s;
    while (car.size() <= taille && pos < ligne.size()) {
      octet.push_back(pos);
      car.push_back(unicode::lire_scalaire(ligne, pos));
    }
    octet.push_back(pos);
    const std::size_t b = s + taille;
    std::size_t coupe;
    if (h <= b) {
      coupe = h;
    } else {
      coupe = b;
      for (std::size_t k = b - 1; k >= s + 1; --k) {
        if (unicode::est_espace_blanc(car[k - s])) {
          coupe = k + 1;
          break;
        }
      }
    }
    std::size_t e = coupe;
    while (e > s && unicode::est_espace_blanc(car[e - 1 - s])) --e;
    segments.push_back(segment(ordre++, modele::TypeSegment::fenetre_asr, decalage + s, decalage + e));
    if (coupe == h) return;
    // Début suivant : premier non-blanc à partir de la coupe.
    std::size_t i = coupe;
    std::size_t p = octet[coupe - s];
    while (true) {
      std::size_t suivant = p;
      const char32_t c = unicode::lire_scalaire(ligne, suivant);
      if (!unicode::est_espace_blanc(c)) break;
      p = suivant;
      ++i;
    }
    s = i;
    pos_s = p;
  }
}

}  // namespace

void emettre_paragraphe(std::string_view bloc, std::uint64_t decalage, std::uint64_t& ordre,
                        std::vector<modele::SegmentPropose>& segments) {
  std::size_t n = 0;
  std::optional<std::size_t> premier;
  std::size_t apres_dernier = 0;
  for (std::size_t pos = 0; pos < bloc.size();) {
    const char32_t c = unicode::lire_scalaire(bloc, pos);
    if (!unicode::est_espace_blanc(c)) {
      if (!premier) premier = n;
      apres_dernier = n + 1;
    }
    ++n;
  }
  if (!premier) return;
  segments.push_back(
      segment(ordre++, modele::TypeSegment::paragraphe, decalage + *premier, decalage + apres_dernier));
}

void decouper_bloc(std::string_view bloc, std::uint64_t decalage, std::uint64_t& ordre,
                   std::vector<modele::SegmentPropose>& segments, const LimitesDecoupage& limites) {
  const std::size_t n = unicode::nombre_scalaires(bloc);
  if (n <= limites.paragraphe_max) {
    emettre_paragraphe(bloc, decalage, ordre, segments);
    return;
  }
  if (bloc.find('\n') != std::string_view::npos) {
    // Une ligne par segment, sauf là où un identifiant replié (un numéro
    // coupé par la largeur d'une page PDF) enjambe la fin de ligne : ces
    // lignes restent ensemble, sans quoi il serait à cheval sur deux
    // segments et le document ne pourrait jamais partir.
    const auto motifs = regex_fr::detecter(bloc).first;
    const auto enjambee = [&](std::uint64_t lf) {
      const auto it = std::ranges::upper_bound(motifs, lf, {}, &regex_fr::DetectionMotif::debut);
      return it != motifs.begin() && std::prev(it)->debut < lf && lf < std::prev(it)->fin;
    };
    std::size_t pos = 0;
    std::uint64_t debut_groupe = decalage;
    std::size_t octet_groupe = 0;
    std::size_t lignes_du_groupe = 0;
    std::uint64_t curseur = decalage;
    while (true) {
      const auto fin = bloc.find('\n', pos);
      const std::string_view ligne = bloc.substr(pos, fin == std::string_view::npos ? std::string_view::npos : fin - pos);
      curseur += unicode::nombre_scalaires(ligne);
      ++lignes_du_groupe;
      if (fin != std::string_view::npos && enjambee(curseur - decalage)) {
        curseur += 1;
        pos = fin + 1;
        continue;
      }
      const std::string_view groupe = bloc.substr(octet_groupe, (fin == std::string_view::npos ? bloc.size() : fin) - octet_groupe);
      if (lignes_du_groupe == 1) decouper_bloc(groupe, debut_groupe, ordre, segments, limites);
      else emettre_paragraphe(groupe, debut_groupe, ordre, segments);
      if (fin == std::string_view::npos) return;
      curseur += 1;
      pos = fin + 1;
      debut_groupe = curseur;
      octet_groupe = pos;
      lignes_du_groupe = 0;
    }
  }
  couper_fenetres(bloc, decalage, ordre, segments, limites);
}

// La ligne finit-elle une phrase : « . », « ! », « ? » ou « … », suivis au
// plus de guillemets ou de parenthèses fermants, le point n'étant pas celui
// d'une abréviation ou d'une initiale (« M. », « J.-B. ») ?
bool ligne_finit_une_phrase(std::string_view ligne) {
  const auto u = unicode::decoder(ligne);
  if (!u) return false;
  std::u32string_view l = *u;
  while (!l.empty() && (unicode::est_espace_blanc(l.back()) || l.back() == U'»' || l.back() == U'"' ||
                        l.back() == U')' || l.back() == U'’'))
    l.remove_suffix(1);
  if (l.empty()) return false;
  const char32_t c = l.back();
  if (c == U'!' || c == U'?' || c == U'…') return true;
  if (c != U'.') return false;
  return !contexte::point_d_abreviation(l, l.size() - 1);
}

bool ligne_commence_par_une_majuscule(std::string_view ligne) {
  std::size_t pos = 0;
  while (pos < ligne.size()) {
    const char32_t c = unicode::lire_scalaire(ligne, pos);
    // Un guillemet ouvrant peut précéder la majuscule.
    if (!unicode::est_espace_blanc(c) && c != U'«' && c != U'"') return unicode::est_majuscule(c);
  }
  return false;
}

namespace {

// Un texte sans ligne blanche, coupé en paragraphes aux fins de phrase en
// fin de ligne : jamais au milieu d'une phrase.
std::vector<modele::SegmentPropose> decouper_aux_phrases(std::string_view texte, const LimitesDecoupage& limites) {
  std::vector<modele::SegmentPropose> segments;
  std::uint64_t ordre = 0;
  std::uint64_t decalage = 0;
  std::size_t debut_bloc = 0;
  std::size_t pos = 0;
  while (true) {
    const auto lf = texte.find('\n', pos);
    if (lf == std::string_view::npos) break;
    const std::string_view ligne = texte.substr(pos, lf - pos);
    const auto fin_suivante = texte.find('\n', lf + 1);
    const std::string_view suivante =
        texte.substr(lf + 1, fin_suivante == std::string_view::npos ? std::string_view::npos : fin_suivante - lf - 1);
    pos = lf + 1;
    if (!ligne_finit_une_phrase(ligne) || !ligne_commence_par_une_majuscule(suivante)) continue;
    const std::string_view bloc = texte.substr(debut_bloc, lf - debut_bloc);
    decouper_bloc(bloc, decalage, ordre, segments, limites);
    decalage += unicode::nombre_scalaires(bloc) + 1;
    debut_bloc = lf + 1;
  }
  decouper_bloc(texte.substr(debut_bloc), decalage, ordre, segments, limites);
  return segments;
}

}  // namespace

std::vector<modele::SegmentPropose> decouper_en_segments(std::string_view texte, const LimitesDecoupage& limites) {
  if (limites.paragraphes_aux_phrases && texte.find("\n\n") == std::string_view::npos)
    return decouper_aux_phrases(texte, limites);
  std::vector<modele::SegmentPropose> segments;
  std::uint64_t ordre = 0;
  std::uint64_t decalage = 0;
  std::size_t pos = 0;
  while (true) {
    const auto fin = texte.find("\n\n", pos);
    const std::string_view bloc =
        texte.substr(pos, fin == std::string_view::npos ? std::string_view::npos : fin - pos);
    decouper_bloc(bloc, decalage, ordre, segments, limites);
    if (fin == std::string_view::npos) break;
    decalage += unicode::nombre_scalaires(bloc) + 2;
    pos = fin + 2;
  }
  return segments;
}

std::string tranche_caracteres(std::string_view texte, std::size_t debut, std::size_t fin) {
  if (fin <= debut) return {};
  const std::size_t octet_debut = unicode::octet_du_scalaire(texte, debut);
  std::size_t pos = octet_debut;
  for (std::size_t k = debut; k < fin && pos < texte.size(); ++k) unicode::lire_scalaire(texte, pos);
  return std::string(texte.substr(octet_debut, pos - octet_debut));
}

}  // namespace pseudonymisation::ingestion
