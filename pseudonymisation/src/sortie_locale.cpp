/*
 * Decides where an output may be written and then writes it. A destination is made absolute, then
 * canonical as far as its existing folders allow, and compared with the source by path and by file
 * identity before a SortieLocale is built around it. That value then carries its path, its
 * verified flag and its source, so later writes and neighbouring outputs rely on them without
 * asking again. Both kinds of write end in fichiers::poser, and failures come back as text ready
 * to show.
 */
#include "sortie_locale.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "fichiers.hpp"
#include "unicode.hpp"

namespace pseudonymisation::sortie_locale {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefusSource = "REFUS : la copie protégée ne peut pas remplacer l'original.";

std::string ecriture_impossible(int code) { return std::string(kEcritureImpossible) + fichiers::texte_errno(code); }

// stat follows symbolic links, so a link that leads to the other file counts as the same file. A
// path that cannot be examined, such as a destination not created yet, gives false, and only the
// path comparisons then apply.
bool meme_fichier(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// Joining does not tidy the path: "." and ".." stay in it until canonicaliser_au_mieux resolves
// them.
Issue<fs::path> chemin_absolu(const fs::path& chemin) {
  if (chemin.is_absolute()) return chemin;
  std::error_code ec;
  fs::path courant = fs::current_path(ec);
  if (ec) return std::unexpected("répertoire courant illisible : " + ec.message());
  return courant / chemin;
}

fs::path canonicaliser_au_mieux(const fs::path& chemin) {
  fs::path courant = chemin;
  std::vector<fs::path> mis_de_cote;
  while (true) {
    std::error_code ec;
    fs::path canonique = fs::canonical(courant, ec);
    if (!ec) {
      for (auto it = mis_de_cote.rbegin(); it != mis_de_cote.rend(); ++it) canonique /= *it;
      return canonique;
    }
    const fs::path nom = courant.filename();
    const fs::path parent = courant.parent_path();
    // A ".." under a folder that cannot be resolved has no known meaning, so the given path is
    // returned whole rather than guessed at. The parent == courant test ends the loop at the root.
    if (parent.empty() || parent == courant || nom == "..") return chemin;
    // Un "." final ou une barre finale ne nomment rien : on remonte sans rien
    // mettre de côté.
    if (!nom.empty() && nom != ".") mis_de_cote.push_back(nom);
    courant = parent;
  }
}

Issue<SortieLocale> SortieLocale::pour_copie_protegee(const fs::path& destination, const fs::path& document_source) {
  auto destination_absolue = chemin_absolu(destination);
  if (!destination_absolue) return std::unexpected(std::move(destination_absolue.error()));
  const fs::path resolue = canonicaliser_au_mieux(*destination_absolue);
  // Le nom final n'est jamais résolu : un lien planté à ce nom sera remplacé
  // par l'écriture, jamais suivi vers le fichier qu'il désigne.
  fs::path cible = resolue;
  const fs::path nom = destination_absolue->filename();
  // A path ending in a slash, "." or ".." names a folder rather than a new file, so the fully
  // resolved path stays the target.
  if (!nom.empty() && nom != "." && nom != ".." && destination_absolue->has_parent_path()) {
    cible = canonicaliser_au_mieux(destination_absolue->parent_path()) / nom;
  }

  auto source_absolue = chemin_absolu(document_source);
  if (!source_absolue) return std::unexpected(std::move(source_absolue.error()));
  const fs::path source = canonicaliser_au_mieux(*source_absolue);

  // Les chemins ne suffisent pas : un lien physique ou un montage lié mène
  // au même fichier par un autre chemin.
  if (cible == source || resolue == source || meme_fichier(cible, source)) {
    return std::unexpected(std::string(kRefusSource));
  }
  // The source is kept in canonical form because voisine compares it directly with another
  // resolved path.
  return SortieLocale(std::move(cible), true, source);
}

SortieLocale SortieLocale::synthetique(fs::path destination) { return SortieLocale(std::move(destination), false, {}); }

Issue<SortieLocale> SortieLocale::voisine(const fs::path& chemin) const {
  // This output's own path takes the place of the source here, so the same checks refuse a
  // neighbour that would overwrite it.
  auto verifiee = pour_copie_protegee(chemin, chemin_);
  if (!verifiee) return verifiee;
  if (!source_.empty()) {
    if (verifiee->chemin_ == source_ || meme_fichier(verifiee->chemin_, source_)) {
      return std::unexpected(std::string(kRefusSource));
    }
    // Puts the real source back in place of this output's path, so that a neighbour made from the
    // result is still checked against the document.
    verifiee->source_ = source_;
  }
  // pour_copie_protegee set the flag to true; a neighbour of a synthetic output must stay
  // unverified like it.
  verifiee->verifiee_ = verifiee_;
  return verifiee;
}

namespace {

std::string cible_existante(const SortieLocale& sortie) {
  return "REFUS : « " + sortie.pour_affichage() +
         " » existe déjà — un document en clair ne remplace jamais un fichier existant.";
}

}  // namespace

Issue<void> SortieLocale::ecrire_octets(std::string_view octets) const {
  auto ecrit = ecrire_octets_detaille(octets);
  if (!ecrit) return std::unexpected(std::move(ecrit.error().message));
  return {};
}

std::expected<void, EchecEcriture> SortieLocale::ecrire_octets_detaille(std::string_view octets) const {
  // Le remplaçant garde les droits du fichier qu'il remplace.
  fichiers::OptionsPose options;
  options.garder_droits = true;
  auto pose = fichiers::poser(chemin_, octets, options);
  if (!pose) return std::unexpected(EchecEcriture{ecriture_impossible(pose.error().code), fichiers::texte_errno(pose.error().code)});
  return {};
}

Issue<void> SortieLocale::ecrire_octets_sans_remplacer(std::string_view octets) const {
  fichiers::OptionsPose options;
  options.sans_remplacer = true;
  auto pose = fichiers::poser(chemin_, octets, options);
  if (!pose) {
    // A place already taken gets its own message, since it is a refusal by rule and not a system
    // error.
    if (pose.error().etape == fichiers::EtapePose::occupee) return std::unexpected(cible_existante(*this));
    return std::unexpected(ecriture_impossible(pose.error().code));
  }
  return {};
}

std::string SortieLocale::pour_affichage() const {
  const std::string& octets = chemin_.native();
  std::string texte;
  texte.reserve(octets.size());
  std::size_t pos = 0;
  while (pos < octets.size()) unicode::ajouter_utf8(texte, unicode::lire_scalaire(octets, pos));
  return texte;
}

std::optional<modele::FormatSource> SortieLocale::format_depuis_nom() const {
  // Copied into a local string because the extension below is a view into it.
  const std::string nom = chemin_.filename().native();
  if (nom == "." || nom == "..") return std::nullopt;
  const std::size_t point = nom.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".md" has no format, while "notes.v2.MD"
  // gives "md".
  if (point == std::string::npos || point == 0) return std::nullopt;
  const std::string_view extension = std::string_view(nom).substr(point + 1);
  if (!unicode::est_utf8_valide(extension)) return std::nullopt;
  return modele::format_depuis_extension(unicode::minuscules(extension));
}

}  // namespace pseudonymisation::sortie_locale
