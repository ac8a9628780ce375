// Le dossier engendré des programmes de mesure : des identités (personnes
// et organisations, avec téléphones, courriels, IBAN, numéros de sécurité
// sociale, SIRET et sites), de la prose française où elles paraissent, et
// des pièces des dix formats (les formats à paquet, HTML, XML, RTF et PDF
// écrits par les livrables du moteur, les autres en texte). Déterministe :
// mêmes graines, mêmes pièces, d'un banc et d'une mesure à l'autre.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "alea.hpp"
#include "enveloppe/livrable.hpp"
#include "modele/document.hpp"
#include "regex_fr.hpp"
#include "unicode.hpp"

namespace banc::dossier {

// Each draw advances `etat`, the only state. Everything generated therefore depends on the seed
// and on the order and number of draws: adding, removing or moving one changes all that follows
// it.
struct Hasard {
  std::uint64_t etat;
  std::uint64_t suivant() { return banc::suivant(etat); }
  // Gives a value from 0 to n - 1; n must not be zero, since it is the divisor.
  std::size_t sous(std::size_t n) { return static_cast<std::size_t>(suivant() % n); }
  // The length N comes from the array itself, so lengthening a list changes which words the same
  // draws select.
  template <typename T, std::size_t N>
  const T& parmi(const T (&liste)[N]) {
    return liste[sous(N)];
  }
};

// identites() indexes the first names, beginnings and endings modulo a literal 30, and the sectors
// modulo 5. The lists must keep at least these lengths, and entries added beyond them would not be
// reached.
inline constexpr std::string_view kPrenoms[] = {
    "Jean", "Marie", "Pierre", "Anne", "Luc", "Sophie", "Michel", "Isabelle", "Philippe", "Nathalie", "Julien",
    "Camille", "Nicolas", "Claire", "Thomas", "Élodie", "Antoine", "Céline", "François", "Hélène", "Laurent",
    "Sandrine", "Olivier", "Valérie", "Sébastien", "Aurélie", "Mathieu", "Émilie", "Guillaume", "Delphine"};
inline constexpr std::string_view kDebuts[] = {"Bar", "Mor", "Ques", "Lan", "Dur", "Vig", "Ros", "Pel", "Gar", "Fon",
                                               "Ber", "Cas", "Mal", "Tur", "Riv", "Sal", "Ven", "Bor", "Lav", "Mon",
                                               "Char", "Del", "Gir", "Hub", "Jol", "Ker", "Leb", "Mat", "Nor", "Pou"};
inline constexpr std::string_view kFins[] = {"dolin", "vanec", "nelle", "drieux", "tagne", "ouzet", "sange", "emont",
                                             "ichard", "audel", "ivaux", "orand", "elier", "aubert", "ineau", "illac",
                                             "ornet", "astel", "evrat", "ujol", "amier", "oisel", "ettin", "anchon",
                                             "eyrol", "igaud", "ossard", "uchet", "alvez", "errand"};
inline constexpr std::string_view kSecteurs[] = {"Industries", "Logistique", "Holding", "Ingénierie", "Distribution"};
inline constexpr std::string_view kMots[] = {
    "le", "la", "les", "des", "une", "un", "et", "à", "de", "du", "dans", "pour", "sur", "avec", "par", "été",
    "très", "déjà", "après", "réunion", "comité", "dossier", "tribunal", "décision", "témoin", "reçu", "contrat",
    "signature", "audience", "convention", "article", "paiement", "échéance", "salarié", "employeur", "courrier",
    "demande", "réponse", "mois", "année", "projet", "rapport", "procédure", "délai", "pièce", "annexe", "avis",
    "mission", "planning", "équipe", "chantier", "livraison", "commande", "relance", "accord", "litige"};

// Fields that do not apply stay empty: organisations have only a SIRET and a site, persons have a
// name, title, telephone and e-mail, and some an IBAN or a NIR. phrase() relies on this when it
// tests for empty fields.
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

inline std::string chiffres(Hasard& h, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + h.sous(10)));
  return s;
}

// Cuts `s` into groups separated by a space: "123456789" with {3, 3, 3} gives "123 456 789". The
// sizes should add up to the length: leftover characters are dropped, and a group starting past
// the end makes substr throw.
inline std::string grouper(std::string_view s, std::initializer_list<std::size_t> groupes) {
  std::string sortie;
  std::size_t i = 0;
  for (std::size_t g : groupes) {
    if (!sortie.empty()) sortie += ' ';
    sortie += s.substr(i, g);
    i += g;
  }
  return sortie;
}

// Ten digits: 0, then 1 to 7, then eight drawn ones. A number in a range reserved for substitutes
// is dropped and drawn again in full, so the number of draws varies from call to call.
inline std::string telephone(Hasard& h) {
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

// Draws 14 digits until both the whole number and its first nine digits (the SIREN) pass the Luhn
// check. Each test keeps about one number in ten, so about a hundred attempts are needed on
// average.
inline std::string siret(Hasard& h) {
  while (true) {
    const std::string s = std::string(1, static_cast<char>('1' + h.sous(9))) + chiffres(h, 13);
    if (pseudonymisation::regex_fr::luhn_valide(s) && pseudonymisation::regex_fr::luhn_valide(s.substr(0, 9))) return grouper(s, {3, 3, 3, 5});
  }
}

inline std::string iban(Hasard& h) {
  const std::string bban = chiffres(h, 23);
  // The check digits are computed with "00" in their place, then set to 98 minus the remainder. A
  // remainder of 95 gives 3, written "03"; as remainders run from 0 to 96, the key stays within 2
  // to 98 and fits in two digits.
  const std::uint32_t reste = pseudonymisation::regex_fr::iban_mod97("FR00" + bban);
  char cle[3];
  std::snprintf(cle, sizeof cle, "%02u", 98 - reste);
  const std::string tout = "FR" + std::string(cle) + bban;
  // "FR", two check digits and 23 digits make 27 characters: six groups of four and one of three.
  return grouper(tout, {4, 4, 4, 4, 4, 4, 3});
}

// Builds the 13-digit body: sex (1 or 2), two digits for the year, month 01 to 12, a department
// from 10 to 89, then two blocks of three. Each part has a fixed width, which the grouping below
// depends on.
inline std::string nir(Hasard& h) {
  std::string corps = std::string(1, h.sous(2) == 0 ? '1' : '2') + chiffres(h, 2);
  const int mois = 1 + static_cast<int>(h.sous(12));
  corps += (mois < 10 ? "0" : "") + std::to_string(mois);
  corps += std::to_string(10 + h.sous(80)) + chiffres(h, 3) + chiffres(h, 3);
  // The key is 97 minus the body modulo 97, so from 1 to 97; a remainder of 95 gives 2, written
  // "02". Thirteen digits fit easily in 64 bits.
  const std::uint64_t cle = 97 - std::stoull(corps) % 97;
  return grouper(corps, {1, 2, 2, 2, 3, 3}) + " " + (cle < 10 ? "0" : "") + std::to_string(cle);
}

// Makes a text usable in a domain or an e-mail address. Decomposition splits "é" into "e" and a
// combining accent, and the accent is then skipped: "Élodie" gives "elodie". Anything else outside
// a-z and 0-9, spaces included, is dropped.
inline std::string sans_accents_minuscules(std::string_view texte) {
  std::string sortie;
  for (char32_t c : pseudonymisation::unicode::decoder_valide(pseudonymisation::unicode::nfd(pseudonymisation::unicode::minuscules(texte)))) {
    if (pseudonymisation::unicode::est_marque_combinante(c)) continue;
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) sortie.push_back(static_cast<char>(c));
  }
  return sortie;
}

// `nombre` identités, dont un cinquième d'organisations.
inline std::vector<Identite> identites(std::size_t nombre) {
  // A generator of its own, with a fixed seed: the list depends only on `nombre`, not on what the
  // caller has already drawn.
  Hasard h{0x5eed1234abcdULL};
  const std::size_t organisations = nombre / 5;
  const std::size_t personnes = nombre - organisations;
  std::vector<Identite> liste;
  std::vector<std::string> domaines;
  for (std::size_t i = 0; i < organisations; ++i) {
    Identite o;
    o.code = "O" + std::to_string(i + 1);
    o.personne = false;
    // The term i / 30 shifts the ending by one each time the beginnings start over, since 7 × 30
    // is a multiple of 30. That gives 900 different pairs. For i = 31: "Mor", ending (1 + 217) %
    // 30 = 8, "ichard", hence "Morichardis".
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
    // The ending changes every 30 persons: 0 gives "Bardolin", 30 gives "Barvanec". The 900 pairs
    // are used up at 899, so a second ending is added from there on: 900 gives "Bardolinvanec".
    q.nom = std::string(kDebuts[famille % 30]) + std::string(kFins[(famille / 30) % 30]);
    if (famille >= 900) q.nom += std::string(kFins[(famille / 900) % 30]);
    // 7 est premier avec 30 : les trente prénoms, femmes et hommes, à tour
    // de rôle, et un autre prénom pour le même nom d'une tranche à l'autre.
    const std::string_view prenom = kPrenoms[(i * 7 + famille / 30) % 30];
    q.forme = std::string(prenom) + " " + q.nom;
    q.civilite = (i % 2 == 0) ? "M." : "Mme";
    q.telephone = telephone(h);
    // With fewer than five identities there is no organisation, so no domain to share: the fixed
    // domain then serves.
    q.courriel = sans_accents_minuscules(prenom) + "." + sans_accents_minuscules(q.nom) + "@" +
                 (domaines.empty() ? std::string("exemple-pme.fr") : domaines[i % domaines.size()]);
    // One person in three has an IBAN and one in four a NIR; person 0 has both, person 1 neither.
    // These draws come from the same generator as the telephones, so changing either rate changes
    // the later identities.
    if (i % 3 == 0) q.iban = iban(h);
    if (i % 4 == 0) q.nir = nir(h);
    liste.push_back(std::move(q));
  }
  return liste;
}

// Une phrase de prose, avec parfois une identité et ses coordonnées.
inline std::string phrase(Hasard& h, const std::vector<Identite>& ids) {
  std::string s;
  // From 6 to 15 words, so the sentence is never empty when its first byte is read below. `ids`
  // must not be empty either.
  const std::size_t n = 6 + h.sous(10);
  for (std::size_t i = 0; i < n; ++i) {
    if (!s.empty()) s += ' ';
    s += h.parmi(kMots);
  }
  // Drawn even when the sentence ends up citing nobody, so the draws that follow do not depend on
  // the case chosen.
  const Identite& a = ids[h.sous(ids.size())];
  // Of twelve values, three cite the full form with "selon" and four (8 to 11) add nothing. Cases
  // 3 and 7 may also add nothing: the first when an organisation was drawn, the second when the
  // identity has neither IBAN nor NIR.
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
  // Capitalises only an ASCII letter. A word such as "échéance" begins with a byte of a multi-byte
  // UTF-8 character, which is left as it is.
  s[0] = static_cast<char>(s[0] >= 'a' && s[0] <= 'z' ? s[0] - 32 : s[0]);
  return s + ".";
}

inline std::string paragraphe(Hasard& h, const std::vector<Identite>& ids) {
  std::string s;
  const std::size_t n = 3 + h.sous(5);
  for (std::size_t i = 0; i < n; ++i) {
    if (!s.empty()) s += ' ';
    s += phrase(h, ids);
  }
  return s;
}

using pseudonymisation::modele::FormatSource;

// Une pièce sur dix de chaque format, dans cet ordre.
inline constexpr FormatSource kFormats[] = {FormatSource::txt, FormatSource::md,   FormatSource::html,
                                            FormatSource::rtf, FormatSource::xml,  FormatSource::pdf,
                                            FormatSource::docx, FormatSource::pptx, FormatSource::xlsx,
                                            FormatSource::csv};

// Always quotes the field and doubles inner quotes: a"b becomes "a""b". The semicolons and commas
// of the text thus do not split a column.
inline std::string champ_csv(std::string_view v) {
  std::string s = "\"";
  for (char c : v) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

// Les octets d'une pièce de ce format faite des paragraphes donnés.
inline std::string piece(FormatSource format, const std::vector<std::string>& paras, const std::vector<Identite>& ids,
                         Hasard& h) {
  // One row per paragraph, with two identities drawn independently: the first gives name and
  // telephone, the second fills the organisation column only if it is one. This is the only format
  // that draws from `h` here.
  if (format == FormatSource::csv) {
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
    // In Markdown, a heading comes before paragraphs 0, 8, 16 ("Partie 1", "Partie 2", "Partie
    // 3"), and paragraphs 1, 6, 11 become list items.
    if (format == FormatSource::md && i % 8 == 0) texte += "## Partie " + std::to_string(i / 8 + 1) + "\n\n";
    texte += (format == FormatSource::md && i % 5 == 1) ? "- " + paras[i] : paras[i];
  }
  // Plain text and Markdown are already the final bytes; the other formats go through the engine's
  // deliverable writer.
  if (format == FormatSource::txt || format == FormatSource::md) return texte;
  auto octets = pseudonymisation::enveloppe::octets_du_livrable_colore(texte, format, {});
  if (!octets) {
    std::fprintf(stderr, "pièce impossible : %s\n", octets.error().affichage().c_str());
    std::exit(1);
  }
  return std::move(*octets);
}

// Les paragraphes d'une pièce, jusqu'à au moins `octets` de texte (fins de
// paragraphe comprises) ; un paragraphe sur vingt est confidentiel. Rend la
// taille atteinte dans `taille`.
inline std::vector<std::string> paragraphes(Hasard& h, const std::vector<Identite>& ids, std::uint64_t octets,
                                            std::uint64_t& taille) {
  std::vector<std::string> paras;
  taille = 0;
  // The size is tested before each paragraph, so the target is exceeded by less than one
  // paragraph, and a target of 0 gives none. The 2 stands for the blank line "\n\n", counted after
  // the last paragraph too, although nothing is joined there.
  while (taille < octets) {
    paras.push_back(paragraphe(h, ids));
    if (h.sous(20) == 0) paras.back() = "Confidentiel : " + paras.back();
    taille += paras.back().size() + 2;
  }
  return paras;
}

// Un dossier temporaire qui part avec le banc, même quand une étape échoue.
class DossierTemporaire {
 public:
  explicit DossierTemporaire(const std::string& prefixe) {
    // mkdtemp replaces the six X in place, hence a modifiable string; after the call it holds the
    // real path.
    std::string modele = (std::filesystem::temp_directory_path() / (prefixe + "-XXXXXX")).string();
    if (::mkdtemp(modele.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    chemin_ = modele;
  }
  ~DossierTemporaire() {
    // The error_code form makes a failed deletion silent instead of throwing from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(chemin_, ec);
  }
  // A copy would delete the same directory a second time, perhaps while the original still uses
  // it.
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

inline void ecrire_fichier(const std::filesystem::path& chemin, std::string_view octets) {
  std::ofstream f(chemin, std::ios::binary);
  f.write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

struct DossierEngendre {
  std::vector<std::filesystem::path> chemins;  // piece-1.txt, piece-2.md, …
  std::uint64_t octets_texte = 0;              // texte engendré
  std::uint64_t octets_fichiers = 0;
};

// Écrit `documents` pièces dans `sources` (qui existe), les formats à tour
// de rôle ; chacune reçoit sa part, à peu près égale, de `octets_texte`.
inline DossierEngendre engendrer_dossier(const std::filesystem::path& sources, std::size_t documents,
                                         std::uint64_t octets_texte, const std::vector<Identite>& ids) {
  // Its own fixed seed: with the same identities, sizes and number of documents, the folder is the
  // same again.
  Hasard h{0xb0e7e7b0e7ULL};
  DossierEngendre dossier;
  for (std::size_t d = 0; d < documents; ++d) {
    const FormatSource format = kFormats[d % 10];
    // Divides what is left by the documents left, so an overshoot is spread over the next ones:
    // for 1000 bytes and 4 documents, the first aims at 250; if it reaches 400, the second aims at
    // 600 / 3 = 200. The min keeps the unsigned subtraction from wrapping once the total is
    // exceeded; the share is then 0.
    const std::uint64_t part = (octets_texte - std::min(octets_texte, dossier.octets_texte)) / (documents - d);
    std::uint64_t taille = 0;
    const std::vector<std::string> paras = paragraphes(h, ids, part, taille);
    dossier.octets_texte += taille;
    // Uses the same generator as the paragraphs, so the extra draws of a CSV piece affect the text
    // of the documents after it.
    const std::string octets = piece(format, paras, ids, h);
    dossier.octets_fichiers += octets.size();
    const std::filesystem::path chemin =
        sources / ("piece-" + std::to_string(d + 1) + "." + std::string(pseudonymisation::modele::nom_json(format)));
    ecrire_fichier(chemin, octets);
    dossier.chemins.push_back(chemin);
  }
  return dossier;
}

}  // namespace banc::dossier
