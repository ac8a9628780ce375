/*
 * Turns the raw bytes of a delimited text into a table handed to a row writer. The bytes are
 * decoded, a separator is guessed from a sample, then the same record parser walks the text twice.
 * The first walk measures the widest record and counts the non-empty cells; the second feeds the
 * data rows to the writer, which has to be opened with that width beforehand. Both walks must use
 * the same text and separator, or the measures would not match the rows.
 */
#include "ingestion/csv.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "ingestion/decodage.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

constexpr std::size_t kLignesEchantillon = 20;
// Order matters: on an equal score the earlier candidate is kept.
constexpr char kCandidats[] = {';', '\t', ',', '|'};

// The returned views point into `texte`, which must outlive them. Blank lines are skipped without
// using up the sample quota.
std::vector<std::string_view> echantillon(std::string_view texte) {
  std::vector<std::string_view> lignes;
  std::size_t pos = 0;
  while (pos < texte.size() && lignes.size() < kLignesEchantillon) {
    std::size_t fin = texte.find('\n', pos);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view ligne = texte.substr(pos, fin - pos);
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    if (!unicode::rogner(ligne).empty()) lignes.push_back(ligne);
    pos = fin + 1;
  }
  return lignes;
}

// A doubled quote flips the state twice and so leaves it unchanged. With ';', the line "a;b";c
// counts 2 fields, since the first separator is inside quotes.
std::size_t champs_de_ligne(std::string_view ligne, char candidat) {
  std::size_t n = 1;
  bool entre_guillemets = false;
  for (const char c : ligne) {
    if (c == '"')
      entre_guillemets = !entre_guillemets;
    else if (c == candidat && !entre_guillemets)
      ++n;
  }
  return n;
}

bool fin_de_ligne(char c) { return c == '\n' || c == '\r'; }

}  // namespace

char detecter_delimiteur(std::string_view texte) {
  const std::vector<std::string_view> lignes = echantillon(texte);
  std::optional<std::pair<std::size_t, std::size_t>> meilleur;  // (occurrences du mode, mode)
  char delimiteur = ',';
  for (const char candidat : kCandidats) {
    std::map<std::size_t, std::size_t> effectifs;
    for (const std::string_view ligne : lignes) {
      const std::size_t n = champs_de_ligne(ligne, candidat);
      // A line the candidate does not split says nothing in its favour, so it is not counted.
      if (n >= 2) ++effectifs[n];
    }
    // If no candidate splits any line, as in a single-column file, the initial comma stands.
    if (effectifs.empty()) continue;
    std::pair<std::size_t, std::size_t> score{0, 0};
    // Valeurs croissantes : « >= » donne la plus grande à effectif égal.
    for (const auto& [valeur, effectif] : effectifs)
      if (effectif >= score.first) score = {effectif, valeur};
    // Pairs compare the number of agreeing lines first, then the field count. Lines of 3, 3 and 2
    // fields score (2, 3); a rival splitting all three lines in 2 scores (3, 2) and wins.
    if (!meilleur || score > *meilleur) {
      meilleur = score;
      delimiteur = candidat;
    }
  }
  return delimiteur;
}

std::expected<void, std::string> parcourir_csv(std::string_view texte, char delimiteur, const RappelCsv& rappel) {
  const std::size_t n = texte.size();
  std::size_t i = 0;
  std::size_t numero = 0;
  LigneTableau champs;
  while (i < n) {
    // Les fins de ligne entre deux enregistrements ne font pas de ligne.
    if (fin_de_ligne(texte[i])) {
      // A record stops on its line ending without consuming it, so CR LF is skipped here as two
      // characters and yields no empty record.
      ++i;
      continue;
    }
    ++numero;
    std::size_t nombre = 0;  // champs de l'enregistrement ; `champs` est réutilisé
    bool fin_enregistrement = false;
    while (!fin_enregistrement) {
      // Checked before the field is added: exactly CHAMPS_CSV_MAX fields pass, one more fails.
      // Records already passed to `rappel` are not taken back.
      if (nombre == CHAMPS_CSV_MAX)
        return std::unexpected("enregistrement " + std::to_string(numero) + " : plus de " +
                               std::to_string(CHAMPS_CSV_MAX) + " champs");
      if (nombre == champs.size()) champs.emplace_back();
      std::string& champ = champs[nombre++];
      champ.clear();
      // After a final separator `i` may equal `n`; the field is still created, so "a;" gives "a"
      // and an empty field.
      if (i < n && texte[i] == '"') {
        ++i;
        // Champ entre guillemets ; un guillemet non refermé court jusqu'à la fin.
        while (i < n) {
          const std::size_t g = texte.find('"', i);
          if (g == std::string_view::npos) {
            champ.append(texte.substr(i));
            i = n;
            break;
          }
          champ.append(texte.substr(i, g - i));
          i = g + 1;
          // Two quotes in a row stand for one and the quoted part goes on: "a""b" yields a"b.
          if (i < n && texte[i] == '"') {
            champ.push_back('"');
            ++i;
            continue;
          }
          break;
        }
      }
      // Hors guillemets (ou après le guillemet fermant) : jusqu'au séparateur
      // ou à la fin de ligne, guillemets compris tels quels.
      const std::size_t debut = i;
      while (i < n && texte[i] != delimiteur && !fin_de_ligne(texte[i])) ++i;
      champ.append(texte.substr(debut, i - debut));
      if (i < n && texte[i] == delimiteur)
        ++i;
      else
        fin_enregistrement = true;
    }
    // Drops the fields left over from a longer previous record.
    champs.resize(nombre);
    // Stopping early still returns success; a callback that stops on an error must keep that error
    // itself.
    if (!rappel(champs)) break;
    // Un très long champ ne garde pas sa place pour les suivants.
    for (std::string& c : champs)
      if (c.capacity() > 4096) std::string().swap(c);
  }
  return {};
}

std::expected<std::vector<LigneTableau>, std::string> enregistrements_csv(std::string_view texte, char delimiteur) {
  std::vector<LigneTableau> lignes;
  auto lu = parcourir_csv(texte, delimiteur, [&](const LigneTableau& champs) {
    // The copy is required, because the parser reuses `champs` for the next record.
    lignes.push_back(champs);
    return true;
  });
  if (!lu) return std::unexpected(std::move(lu.error()));
  return lignes;
}

Resultat<TexteTabulaire> texte_depuis_csv(std::string_view octets, const OptionsExtraction& options) {
  auto texte = decoder_texte(octets);
  if (!texte) return echec(std::move(texte.error()));
  const char delimiteur = detecter_delimiteur(*texte);
  // Première passe : la largeur de la table et sa première ligne.
  std::size_t largeur = 0;
  std::size_t enregistrements = 0;
  std::size_t cellules = 0;
  LigneTableau premiere;
  auto lu = parcourir_csv(*texte, delimiteur, [&](const LigneTableau& champs) {
    // Only the first record is copied, for the header test once the walk is over.
    if (enregistrements++ == 0) premiere = champs;
    largeur = std::max(largeur, champs.size());
    for (const std::string& c : champs) cellules += c.empty() ? 0 : 1;
    return true;
  });
  if (!lu) return echec(Erreur::lecture_source("ligne csv : " + lu.error()));
  RedacteurTabulaire redacteur(options);
  const bool entete = enregistrements > 0 && est_ligne_d_entete(premiere);
  redacteur.ouvrir_table(entete ? libelles_d_entete(premiere) : std::vector<std::string>{}, largeur);
  // Segments réservés d'un coup : un vecteur qui double en aurait le double au pic.
  redacteur.reserver(0, cellules);
  premiere = {};
  // Seconde passe : chaque ligne de données écrite aussitôt lue.
  std::optional<Erreur> refus;
  bool passer = entete;
  lu = parcourir_csv(*texte, delimiteur, [&](const LigneTableau& champs) {
    if (passer) {
      passer = false;
      return true;
    }
    auto ecrite = redacteur.ajouter_ligne(champs);
    // The callback can only return a bool, so the writer's error is kept in `refus` and checked
    // after the parser's own result.
    if (!ecrite) refus = std::move(ecrite.error());
    return !refus;
  });
  if (!lu) return echec(Erreur::lecture_source("ligne csv : " + lu.error()));
  if (refus) return echec(std::move(*refus));
  return std::move(redacteur).terminer();
}

}  // namespace pseudonymisation::ingestion
