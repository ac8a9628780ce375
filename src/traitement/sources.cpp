/*
 * Turns a chosen path into the list of documents to work on, and recognises or builds the names of
 * copies. `lister_sources` makes the path absolute, then either vets a single file or walks the
 * first level of a folder through `entrees`. In a folder, an entry meets `est_nom_copie`,
 * `pourquoi_pas_une_source` and `est_extension_reconnue` in that order, and ends in `sources`, in
 * `ignores` or nowhere. `lister_fichiers_premier_niveau` shares the walk but keeps the copies,
 * which are its input. Nothing is remembered between calls.
 */
#include "traitement/sources.hpp"
#include "pseudonymisation/src/fichiers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include "paquet.hpp"
#include "pseudonymisation/src/modele/document.hpp"
#include "pseudonymisation/src/sortie_locale.hpp"
#include "pseudonymisation/src/unicode.hpp"

namespace application::traitement {

namespace {

namespace unicode = pseudonymisation::unicode;
using paquet::texte_affichable;

using paquet::pour_message;

bool est_fichier(const fs::path& p) {
  // Follows links, and a status that can't be read counts as "not a file" instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Les entrées du premier niveau, triées par octets des noms ; une entrée
// illisible est tue.
std::expected<std::vector<fs::path>, std::error_code> entrees(const fs::path& dossier) {
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return std::unexpected(ec);
  std::vector<fs::path> chemins;
  for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
    // Only a failure to open the folder is returned as an error; one met while advancing ends the
    // walk and keeps the paths already gathered.
    if (ec) break;
    chemins.push_back(it->path());
  }
  std::ranges::stable_sort(chemins, [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return chemins;
}

bool parent_nomme_suffixe(const fs::path& chemin) {
  return chemin.has_parent_path() && chemin.parent_path().filename().native() == paquet::kSuffixe;
}

std::string minuscules_ascii(std::string texte) {
  for (char& c : texte) {
    // Only A to Z change, whatever the locale; the bytes of accented UTF-8 letters pass through
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return texte;
}

// Pourquoi une entrée au nom de document n'est pas une source : un lien
// vers rien, un dossier, un fichier spécial ou vide. Rien : elle en est une.
std::optional<std::string> pourquoi_pas_une_source(const fs::path& p) {
  std::error_code ec;
  const fs::file_status propre = fs::symlink_status(p, ec);
  if (ec) return std::nullopt;
  const fs::file_status vise = fs::status(p, ec);
  // Must come before the plain `ec` test: a dangling link may set `ec` too, and would then leave
  // with no reason given.
  if (fs::is_symlink(propre) && (ec || !fs::exists(vise))) return "un lien vers un fichier qui n'existe plus";
  if (ec) return std::nullopt;
  if (fs::is_directory(vise)) return "un dossier, pas un document : l'app ne lit pas les sous-dossiers";
  if (!fs::is_regular_file(vise)) return "pas un fichier ordinaire";
  // On failure `file_size` sets `ec` and returns the largest value, so an unreadable size isn't
  // taken for an empty file.
  if (fs::file_size(p, ec) == 0 && !ec) return "fichier vide : rien à copier";
  return std::nullopt;
}

}  // namespace

std::expected<fs::path, std::string> resoudre(const fs::path& chemin) {
  return pseudonymisation::sortie_locale::chemin_absolu(chemin);
}

std::string extensions_jointes() {
  std::string texte;
  for (const std::string& e : pseudonymisation::modele::extensions_reconnues()) {
    if (!texte.empty()) texte += ", ";
    texte += e;
  }
  return texte;
}

bool est_stem_indice(std::string_view stem) {
  std::string_view chiffres = stem;
  // `from_chars` refuses a leading '+', so it is removed here; the final comparison with `stem`
  // still rejects "+7", since 7 is written back as "7".
  if (chiffres.starts_with('+')) chiffres.remove_prefix(1);
  if (chiffres.empty()) return false;
  std::uint32_t n = 0;
  const auto [fin, ec] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), n);
  // "12a" stops before the end and "4294967296" overflows 32 bits: both are refused.
  if (ec != std::errc() || fin != chiffres.data() + chiffres.size() || chiffres.front() == '-') return false;
  // Writing the number back leaves one spelling per value: "12" passes, "012" doesn't, and 0 is
  // excluded.
  return n != 0 && std::to_string(n) == stem;
}

bool est_nom_copie(const fs::path& chemin) {
  const std::string stem = chemin.stem().native();
  if (stem.empty() || !unicode::est_utf8_valide(stem)) return false;
  if (stem.size() >= 7 && stem.ends_with("_zozuda")) return true;
  // A bare number marks a copy only inside a folder of copies; elsewhere "3.docx" is an ordinary
  // document.
  if (paquet::est_dans_paquet(chemin) || parent_nomme_suffixe(chemin)) return est_stem_indice(stem);
  return false;
}

bool est_extension_reconnue(const fs::path& chemin) {
  std::string extension = chemin.extension().native();
  // `extension()` keeps its dot, which the format lookup is not given. The UTF-8 check comes
  // before the Unicode lowercasing.
  if (!extension.empty()) extension.erase(0, 1);
  if (!unicode::est_utf8_valide(extension)) return false;
  return pseudonymisation::modele::format_depuis_extension(unicode::minuscules(extension)).has_value();
}

fs::path destination_copie_dans_paquet(const fs::path& chemin, std::uint32_t indice) {
  // `std::to_string` gives the very spelling `est_stem_indice` accepts, so a copy numbered from 1
  // up is recognised later by `est_nom_copie`.
  return paquet::dossier_paquet(chemin) / (std::to_string(indice) + ".docx");
}

std::optional<fs::path> jumeau_markdown(const fs::path& chemin) {
  const std::string extension = minuscules_ascii(chemin.extension().native());
  if (extension == ".md" || extension == ".markdown") return std::nullopt;
  fs::path jumeau = chemin;
  // Only the last extension is replaced: "a.b.docx" gives "a.b.md".
  jumeau.replace_extension(".md");
  return jumeau;
}

std::expected<ListeSources, vues::ErreurCommande> lister_sources(const fs::path& chemin) {
  const auto refuse = [](std::string phrase) {
    return std::unexpected(vues::ErreurCommande(vues::GenreErreur::FichierRefuse, std::move(phrase)));
  };
  auto resolu = resoudre(chemin);
  // The bare text converts to an `ErreurCommande` of kind `Autre`; `refuse` is what gives
  // `FichierRefuse`.
  if (!resolu) return std::unexpected(std::move(resolu.error()));
  const fs::path& p = *resolu;
  std::error_code ec;
  const fs::file_status etat = fs::status(p, ec);
  if (!ec && fs::is_regular_file(etat)) {
    // Stricter than the folder walk: a single file is refused for merely lying in a folder of
    // copies, whatever its name.
    if (paquet::est_dans_paquet(p) || parent_nomme_suffixe(p) || est_nom_copie(p)) {
      const std::string nom = p.filename().empty() ? pour_message(p) : pour_message(p.filename());
      return refuse("« " + nom + " » est déjà une copie (*_" + std::string(paquet::kSuffixe) +
                    " / _zozuda). Choisissez l'original.");
    }
    if (!est_extension_reconnue(p)) {
      return refuse("extension non lue : « " + pour_message(p) + " ». Extensions reconnues : " +
                    extensions_jointes() + ".");
    }
    // The path is already known to be a regular file, so what remains to catch here is chiefly an
    // empty one.
    if (auto pourquoi = pourquoi_pas_une_source(p)) {
      return refuse("« " + pour_message(p.filename()) + " » : " + *pourquoi + ". Choisissez un autre document.");
    }
    return ListeSources{{p}, {}};
  }
  if (!ec && fs::is_directory(etat)) {
    auto liste = entrees(p);
    if (!liste) {
      return std::unexpected("lecture du dossier : " + pseudonymisation::fichiers::texte_errno(liste.error().value()));
    }
    ListeSources resultat;
    for (const fs::path& e : *liste) {
      const std::string nom = pour_message(e.filename());
      if (nom.starts_with('.') || nom.ends_with(".chiffree") || est_nom_copie(e)) continue;
      // Rien au nom d'un document n'est écarté sans un mot.
      if (auto pourquoi = pourquoi_pas_une_source(e)) {
        // The reason is reported only under a recognised extension; an ordinary sub-folder is
        // passed over in silence.
        if (est_extension_reconnue(e)) resultat.ignores.push_back(nom + " (" + *pourquoi + ")");
        continue;
      }
      // `pourquoi_pas_une_source` also returns nothing when a status can't be read, so the type is
      // checked again before listing.
      if (!est_fichier(e)) continue;
      if (est_extension_reconnue(e)) {
        resultat.sources.push_back(e);
      } else {
        resultat.ignores.push_back(nom);
      }
    }
    if (resultat.sources.empty()) {
      return std::unexpected("aucun fichier lisible dans ce dossier (" + extensions_jointes() + ").");
    }
    return resultat;
  }
  return std::unexpected("chemin introuvable : " + pour_message(p));
}

std::expected<ListeSources, std::string> lister_fichiers_premier_niveau(const fs::path& dossier) {
  // `dossier` is used as received, without `resoudre`: the paths are absolute only if it is.
  // Unlike `lister_sources`, an empty result is a success, and empty files are kept.
  auto liste = entrees(dossier);
  if (!liste) return std::unexpected(pseudonymisation::fichiers::texte_errno(liste.error().value()));
  ListeSources resultat;
  for (const fs::path& e : *liste) {
    const std::string nom = pour_message(e.filename());
    if (nom.starts_with('.') || nom.ends_with(".chiffree") || nom == paquet::kNomIndice || !est_fichier(e)) continue;
    if (est_extension_reconnue(e)) {
      resultat.sources.push_back(e);
    } else {
      resultat.ignores.push_back(nom);
    }
  }
  return resultat;
}

}  // namespace application::traitement
