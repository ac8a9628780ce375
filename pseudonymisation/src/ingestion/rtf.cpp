#include "ingestion/rtf.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ingestion/decodage.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

struct Groupe {
  std::size_t replis = 1;
  bool ignore = false;
  bool compte = false;  // dans une note, un commentaire ou un cadre déjà compté
};

constexpr std::array<std::string_view, 15> DESTINATIONS_IGNOREES = {
    "fonttbl", "colortbl", "stylesheet", "info",    "pict",     "object",         "themedata",          "datastore",
    "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "colorschememapping",
};

bool est_lettre_ascii(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool est_chiffre_ascii(unsigned char c) { return c >= '0' && c <= '9'; }

// Windows-1252, les octets sans attribution devenant U+FFFD.
void ajouter_octet(std::string& texte, unsigned char octet) {
  unicode::ajouter_utf8(texte, caractere_windows_1252(octet).value_or(U'\uFFFD'));
}

Erreur nul_dans_le_texte() { return Erreur::lecture_source("caractère NUL dans le texte décodé (fichier binaire ?)"); }

// Comme une référence de caractère en XML : un contrôle autre que TAB, LF
// et CR écrit par une séquence d'échappement n'est pas du texte.
bool est_controle_interdit(char32_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

std::string_view rogner_fin(std::string_view v) {
  if (v.ends_with(' ')) v.remove_suffix(1);
  return v;
}

Erreur controle_interdit(std::string_view sequence) {
  return Erreur::lecture_source("rtf : caractère de contrôle interdit (" + std::string(sequence) + ")");
}

int valeur_hexa(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Les deux octets d'un \'hh : deux chiffres, ou « + » puis un chiffre.
std::optional<unsigned char> octet_hexa(unsigned char a, unsigned char b) {
  if (a == '+') {
    const int v = valeur_hexa(b);
    if (v < 0) return std::nullopt;
    return static_cast<unsigned char>(v);
  }
  const int h = valeur_hexa(a);
  const int l = valeur_hexa(b);
  if (h < 0 || l < 0) return std::nullopt;
  return static_cast<unsigned char>(h * 16 + l);
}

}  // namespace

std::size_t sauter_replis_rtf(std::string_view o, std::size_t p, std::size_t n) {
  for (std::size_t k = 0; k < n && p < o.size(); ++k) {
    // Le repli s'arrête à la fin du groupe (ou à un groupe qui s'ouvre) :
    // sauter l'accolade changerait la structure du document.
    if (o[p] == '{' || o[p] == '}') break;
    if (o[p] != '\\') {
      ++p;
      continue;
    }
    if (p + 1 >= o.size()) {
      ++p;
      continue;
    }
    const auto suivant = static_cast<unsigned char>(o[p + 1]);
    if (suivant == '\'') {
      p = std::min(o.size(), p + 4);
    } else if (!est_lettre_ascii(suivant)) {
      p += 2;
    } else {
      p += 1;
      while (p < o.size() && est_lettre_ascii(static_cast<unsigned char>(o[p]))) ++p;
      while (p < o.size() && (o[p] == '-' || est_chiffre_ascii(static_cast<unsigned char>(o[p])))) ++p;
      if (p < o.size() && o[p] == ' ') ++p;
    }
  }
  return p;
}

Resultat<std::string> texte_depuis_rtf(std::string_view o, HorsTexteRtf* hors_texte) {
  if (!o.starts_with("{\\rtf"))
    return echec(Erreur::lecture_source("ce fichier ne commence pas par « {\\rtf » : ce n'est pas un RTF"));
  std::vector<Groupe> pile{Groupe{}};
  std::string texte;
  texte.reserve(o.size() / 2);
  std::size_t p = 0;
  while (p < o.size()) {
    const auto c = static_cast<unsigned char>(o[p]);
    Groupe& groupe = pile.back();
    if (c == '{') {
      if (pile.size() >= GROUPES_RTF_MAX)
        return echec(
            Erreur::lecture_source("plus de 4 096 groupes RTF imbriqués : fichier refusé (piégé ou corrompu)"));
      pile.push_back(groupe);
      ++p;
      continue;
    }
    if (c == '}') {
      if (pile.size() > 1) pile.pop_back();
      ++p;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++p;
      continue;
    }
    if (c != '\\') {
      // Un NUL qui entrerait dans le texte est refusé comme dans tout texte
      // décodé ; dans un groupe ignoré (données \bin d'une image), il ne gêne pas.
      if (!groupe.ignore) {
        if (c == 0) return echec(nul_dans_le_texte());
        ajouter_octet(texte, c);
      }
      ++p;
      continue;
    }
    // Séquence de contrôle.
    if (p + 1 >= o.size()) {
      if (!groupe.ignore) texte.push_back('\\');
      ++p;
      continue;
    }
    const auto s = static_cast<unsigned char>(o[p + 1]);
    if (est_lettre_ascii(s)) {
      const std::size_t debut_mot = p;
      std::size_t q = p + 1;
      while (q < o.size() && est_lettre_ascii(static_cast<unsigned char>(o[q]))) ++q;
      const std::string_view mot = o.substr(p + 1, q - p - 1);
      bool negatif = false;
      if (q < o.size() && o[q] == '-') {
        negatif = true;
        ++q;
      }
      const std::size_t debut_chiffres = q;
      while (q < o.size() && est_chiffre_ascii(static_cast<unsigned char>(o[q]))) ++q;
      std::optional<std::int64_t> parametre;
      if (q > debut_chiffres) {
        // Signe et chiffres lus comme un entier signé sur 64 bits ; absent s'il déborde.
        std::uint64_t v = 0;
        bool deborde = false;
        for (std::size_t i = debut_chiffres; i < q && !deborde; ++i) {
          const auto chiffre = static_cast<std::uint64_t>(o[i] - '0');
          if (v > (UINT64_MAX - chiffre) / 10) deborde = true;
          else v = v * 10 + chiffre;
        }
        const std::uint64_t borne = negatif ? 9223372036854775808ull : 9223372036854775807ull;
        if (!deborde && v <= borne)
          parametre = negatif ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
      }
      if (q < o.size() && o[q] == ' ') ++q;
      p = q;
      bool destination_ignoree = false;
      for (auto d : DESTINATIONS_IGNOREES)
        if (mot == d) destination_ignoree = true;
      // Une note, un commentaire ou le texte d'un cadre sous \* n'entre pas au
      // texte : compté une fois, là où il s'ouvre, pour le dire.
      if (hors_texte != nullptr && groupe.ignore && !groupe.compte) {
        std::size_t* compteur = mot == "footnote"     ? &hors_texte->notes
                                : mot == "annotation" ? &hors_texte->commentaires
                                : mot == "shptxt"     ? &hors_texte->cadres
                                                      : nullptr;
        if (compteur != nullptr) {
          ++*compteur;
          groupe.compte = true;
        }
      }
      if (destination_ignoree) {
        groupe.ignore = true;
      } else if (groupe.ignore) {
      } else if (mot == "u") {
        if (parametre) {
          std::int64_t n = *parametre;
          if (n < 0) n += 65536;
          if (n >= 0 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF)) {
            if (n == 0) return echec(nul_dans_le_texte());
            if (est_controle_interdit(static_cast<char32_t>(n)))
              return echec(controle_interdit(rogner_fin(o.substr(debut_mot, p - debut_mot))));
            unicode::ajouter_utf8(texte, static_cast<char32_t>(n));
          }
        }
        p = sauter_replis_rtf(o, p, groupe.replis);
      } else if (mot == "uc") {
        if (parametre) groupe.replis = static_cast<std::size_t>(std::clamp<std::int64_t>(*parametre, 0, 32));
      } else if (mot == "par" || mot == "sect" || mot == "page" || mot == "row" || mot == "nestrow" ||
                 mot == "cell" || mot == "nestcell") {
        // Fin de paragraphe ou de cellule : une ligne vide, pour que le
        // découpage coupe là et qu'une règle de sensibilité n'écarte que le
        // paragraphe qui la porte, non la lettre entière.
        texte.append("\n\n");
      } else if (mot == "line") {
        texte.push_back('\n');
      } else if (mot == "tab") {
        texte.push_back('\t');
      }
      continue;
    }
    if (s == '*') {
      groupe.ignore = true;
      p += 2;
      continue;
    }
    if (s == '\'' && p + 3 < o.size()) {
      if (!groupe.ignore) {
        if (const auto octet = octet_hexa(static_cast<unsigned char>(o[p + 2]), static_cast<unsigned char>(o[p + 3]))) {
          if (*octet == 0) return echec(nul_dans_le_texte());
          if (est_controle_interdit(*octet)) return echec(controle_interdit(o.substr(p, 4)));
          ajouter_octet(texte, *octet);
        }
      }
      p += 4;
      continue;
    }
    p += 2;
    if (groupe.ignore) continue;
    switch (s) {
      case '\\':
      case '{':
      case '}':
        texte.push_back(static_cast<char>(s));
        break;
      case '~':
        texte.append("\u00A0");
        break;
      case '\r':
      case '\n':
        // « \ » en fin de ligne vaut \par.
        texte.append("\n\n");
        break;
      default:
        break;
    }
  }
  return texte;
}

}  // namespace pseudonymisation::ingestion
