#include "sortie_locale.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

#include "fichiers.hpp"
#include "unicode.hpp"

namespace pseudonymisation::sortie_locale {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefusSource = "REFUS : la copie protégée ne peut pas remplacer l'original.";
constexpr std::string_view kEcritureImpossible = "écriture de la sortie locale impossible : ";

std::string texte_systeme(int code) { return std::system_category().message(code); }

std::string ecriture_impossible(int code) { return std::string(kEcritureImpossible) + texte_systeme(code); }

bool meme_fichier(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Nom caché, propre à cet appel, dans le dossier de la cible.
fs::path nom_temporaire(const fs::path& cible) {
  static thread_local std::mt19937_64 alea{std::random_device{}()};
  static constexpr char kChiffres[] = "0123456789abcdef";
  std::string suffixe;
  std::uint64_t tirage = alea();
  for (int i = 0; i < 12; ++i, tirage >>= 4) suffixe += kChiffres[tirage & 0xF];
  // Nom tronqué : le temporaire doit tenir dans la longueur permise d'un nom.
  const std::string nom = cible.filename().native().substr(0, 200);
  return cible.parent_path() / ("." + nom + ".en-cours-" + suffixe);
}

}  // namespace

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
  fs::path cible = canonicaliser_au_mieux(*destination_absolue);

  auto source_absolue = chemin_absolu(document_source);
  if (!source_absolue) return std::unexpected(std::move(source_absolue.error()));
  const fs::path source = canonicaliser_au_mieux(*source_absolue);

  // Les chemins ne suffisent pas : un lien physique ou un montage lié mène
  // au même fichier par un autre chemin.
  if (cible == source || meme_fichier(cible, source)) return std::unexpected(std::string(kRefusSource));
  return SortieLocale(std::move(cible), true, source);
}

SortieLocale SortieLocale::synthetique(fs::path destination) { return SortieLocale(std::move(destination), false, {}); }

Issue<SortieLocale> SortieLocale::voisine(const fs::path& chemin) const {
  auto verifiee = pour_copie_protegee(chemin, chemin_);
  if (!verifiee) return verifiee;
  if (!source_.empty()) {
    if (verifiee->chemin_ == source_ || meme_fichier(verifiee->chemin_, source_)) {
      return std::unexpected(std::string(kRefusSource));
    }
    verifiee->source_ = source_;
  }
  verifiee->verifiee_ = verifiee_;
  return verifiee;
}

namespace {

// Le contenu entier dans un temporaire caché du dossier de `cible`, vidé sur
// le disque et fermé ; avec `garder_droits`, les droits de la cible existante.
Issue<fs::path> ecrire_temporaire(const fs::path& cible, std::string_view octets, bool garder_droits) {
  fs::path temporaire;
  int fd = -1;
  for (int essai = 0; essai < 16 && fd < 0; ++essai) {
    temporaire = nom_temporaire(cible);
    fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(ecriture_impossible(errno));
  }
  if (fd < 0) return std::unexpected(ecriture_impossible(EEXIST));

  const auto abandonner = [&](int code) -> Issue<fs::path> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporaire.c_str());
    return std::unexpected(ecriture_impossible(code));
  };

  // Le remplaçant garde les droits du fichier qu'il remplace.
  struct stat existant {};
  if (garder_droits && ::stat(cible.c_str(), &existant) == 0 && S_ISREG(existant.st_mode)) {
    if (::fchmod(fd, existant.st_mode & 07777) != 0) return abandonner(errno);
  }
  if (const int code = fichiers::ecrire_tout(fd, octets); code != 0) return abandonner(code);
  if (::fsync(fd) != 0) return abandonner(errno);
  const int fermeture = ::close(fd);
  fd = -1;
  if (fermeture != 0) return abandonner(errno);
  return temporaire;
}

std::string cible_existante(const SortieLocale& sortie) {
  return "REFUS : « " + sortie.pour_affichage() +
         " » existe déjà — un document en clair ne remplace jamais un fichier existant.";
}

}  // namespace

Issue<void> SortieLocale::ecrire_octets(std::string_view octets) const {
  auto temporaire = ecrire_temporaire(chemin_, octets, true);
  if (!temporaire) return std::unexpected(std::move(temporaire.error()));
  if (::rename(temporaire->c_str(), chemin_.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporaire->c_str());
    return std::unexpected(ecriture_impossible(code));
  }

  // Le renommage n'est durable qu'une fois le dossier vidé sur le disque ; le
  // contenu est déjà en place, un dossier rebelle n'y change rien.
  fichiers::synchroniser_dossier_de(chemin_);
  return {};
}

Issue<void> SortieLocale::ecrire_octets_sans_remplacer(std::string_view octets) const {
  struct stat existant {};
  if (::lstat(chemin_.c_str(), &existant) == 0) return std::unexpected(cible_existante(*this));
  auto temporaire = ecrire_temporaire(chemin_, octets, false);
  if (!temporaire) return std::unexpected(std::move(temporaire.error()));
  const auto abandonner = [&](std::string message) -> Issue<void> {
    ::unlink(temporaire->c_str());
    return std::unexpected(std::move(message));
  };
  // Prendre la place d'un geste, seulement si elle est libre : un fichier
  // apparu entre-temps n'est jamais écrasé.
  if (::renameat2(AT_FDCWD, temporaire->c_str(), AT_FDCWD, chemin_.c_str(), RENAME_NOREPLACE) != 0) {
    const int code = errno;
    if (code == EEXIST) return abandonner(cible_existante(*this));
    if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP) return abandonner(ecriture_impossible(code));
    // Système de fichiers sans renommage exclusif : un lien physique, qui
    // échoue lui aussi sur une cible existante.
    if (::link(temporaire->c_str(), chemin_.c_str()) != 0) {
      const int lien = errno;
      return abandonner(lien == EEXIST ? cible_existante(*this) : ecriture_impossible(lien));
    }
    ::unlink(temporaire->c_str());
  }
  fichiers::synchroniser_dossier_de(chemin_);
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
  const std::string nom = chemin_.filename().native();
  if (nom == "." || nom == "..") return std::nullopt;
  const std::size_t point = nom.rfind('.');
  if (point == std::string::npos || point == 0) return std::nullopt;
  const std::string_view extension = std::string_view(nom).substr(point + 1);
  if (!unicode::est_utf8_valide(extension)) return std::nullopt;
  return modele::format_depuis_extension(unicode::minuscules(extension));
}

}  // namespace pseudonymisation::sortie_locale
