// Petits gestes de fichiers partagés : tout lire, tout écrire malgré les
// interruptions, vider un dossier sur le disque après un renommage (sans
// quoi le renommage peut ne pas survivre à une coupure), et la seule façon
// dont le programme pose un fichier : `poser`.
//
// `poser` écrit un contenu complet dans un temporaire créé exclusivement,
// sans suivre de lien, dans le dossier même de la cible (ouvert une fois,
// puis tout se fait par rapport à lui), le vide sur le disque et le renomme
// sur le nom final sans jamais résoudre ce nom : un lien symbolique ou un
// fichier spécial trouvé à ce nom est remplacé, jamais suivi, et rien n'est
// écrit hors de ce dossier. Un échec laisse l'ancienne cible intacte.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pseudonymisation::fichiers {

// Le fichier entier ; l'erreur est le code errno.
std::expected<std::string, int> lire_tout(const std::filesystem::path& chemin);

// Écrit tous les octets, en reprenant après EINTR ou une écriture partielle.
// Renvoie 0, ou le code errno de l'échec.
int ecrire_tout(int fd, std::string_view octets);

// Vide sur le disque le dossier qui contient `chemin` (le dossier courant
// pour un chemin sans dossier). Un échec est tu : le contenu est déjà en place.
void synchroniser_dossier_de(const std::filesystem::path& chemin);

// Écrit le contenu dans le descripteur ouvert ; rend 0, le code errno d'un
// échec d'écriture, ou -1 avec un texte d'échec déjà composé dans `message`.
using Ecrivain = std::function<int(int fd, std::string& message)>;

struct OptionsPose {
  // Nom du temporaire dans le dossier de la cible ; vide : un nom caché
  // propre à l'appel. Un fichier ou un lien déjà à ce nom est retiré.
  std::string temporaire;
  mode_t droits = 0666;  // avant le masque du processus
  // Reprendre les droits du fichier ordinaire remplacé.
  bool garder_droits = false;
  // Ne prendre le nom que s'il est libre, même libéré pendant l'écriture.
  bool sans_remplacer = false;
  // Renommage refusé alors qu'une cible existe : l'effacer, puis renommer
  // encore (le temporaire tient alors seul le contenu complet).
  bool effacer_puis_reessayer = false;
  // Écriture ratée : le temporaire partiel reste au lieu d'être retiré.
  bool garder_temporaire_rate = false;
};

enum class EtapePose {
  ecriture,      // le dossier ne s'ouvre pas, ou le temporaire ne s'écrit pas
  pose,          // le renommage sur le nom final échoue
  remplacement,  // l'ancienne cible ne s'efface pas (effacer_puis_reessayer)
  occupee,       // sans_remplacer : le nom est déjà pris
};

struct EchecPose {
  EtapePose etape;
  int code = 0;         // errno ; -1 quand l'écrivain a composé `message`
  std::string message;  // celui de l'écrivain
};

std::expected<void, EchecPose> poser(const std::filesystem::path& cible, const Ecrivain& ecrivain,
                                     const OptionsPose& options = {});
std::expected<void, EchecPose> poser(const std::filesystem::path& cible, std::string_view octets,
                                     const OptionsPose& options = {});

// Vidages de dossier groupés. Tant qu'un `VidageGroupe` vit sur un fil, les
// poses de ce fil dans son dossier renomment aussitôt un temporaire déjà
// vidé sur le disque, mais laissent au groupe le vidage du dossier : `vider`
// le fait une fois pour toutes les poses d'avant, et la fin du groupe pour
// celles d'après. Une coupure avant ce vidage laisse, à chaque nom, l'ancien
// fichier ou le nouveau, entier, jamais un fichier à moitié écrit ; un
// fichier n'est sûr d'être sous son nom qu'une fois `vider` revenu. Les
// poses dans un autre dossier, ou sur un autre fil, vident le leur comme
// toujours. Sans dossier ouvrable, le groupe ne retient rien.
class VidageGroupe {
 public:
  explicit VidageGroupe(const std::filesystem::path& dossier);
  ~VidageGroupe();
  VidageGroupe(const VidageGroupe&) = delete;
  VidageGroupe& operator=(const VidageGroupe&) = delete;

  void vider();

 private:
  friend bool retenir_vidage(int dossier);
  int fd_ = -1;
  dev_t peripherique_ = 0;
  ino_t inoeud_ = 0;
  bool en_attente_ = false;
  VidageGroupe* englobant_ = nullptr;
};

// Les refus du disque lui-même (plein, quota atteint, lecture seule, dossier
// qui refuse tout fichier neuf) : ils valent pour tout ce qui s'écrirait
// encore dans ce dossier, pas pour un seul fichier. Tant qu'un `GuetDisque`
// vit sur un fil, le premier refus d'une pose de ce fil (ou signalé par
// `signaler_refus_disque`) y est gardé, avec le dossier visé : l'appelant
// qui voit échouer une étape sait ainsi, par le code du système et non par
// un texte, que c'est le disque qui refuse. Un guet englobé voit les refus
// de son fil comme l'englobant.
enum class RefusDisque {
  plein,          // ENOSPC, EDQUOT
  lecture_seule,  // EROFS
  interdit,       // EACCES, EPERM à la création d'un fichier dans le dossier
};

struct RefusConstate {
  RefusDisque refus;
  std::filesystem::path dossier;
  int code = 0;
};

class GuetDisque {
 public:
  GuetDisque();
  ~GuetDisque();
  GuetDisque(const GuetDisque&) = delete;
  GuetDisque& operator=(const GuetDisque&) = delete;

  const std::optional<RefusConstate>& constat() const { return constat_; }
  void oublier() { constat_.reset(); }

 private:
  friend void signaler_refus_disque(const std::filesystem::path&, int, bool);
  std::optional<RefusConstate> constat_;
  GuetDisque* englobant_ = nullptr;
};

// Garde, pour les guets de ce fil, un échec d'écriture de code `code` dans
// `dossier` s'il est un refus du disque ; `creation` : l'échec vient de la
// création d'un fichier ou d'un dossier (seule une création refusée par les
// droits dit que le dossier n'accepte rien).
void signaler_refus_disque(const std::filesystem::path& dossier, int code, bool creation);

namespace interne {
// Les vidages de dossier faits par ce processus (poses, groupes,
// `synchroniser_dossier_de`) : les essais comptent ceux d'un lot.
std::uint64_t vidages_de_dossier();
}  // namespace interne

// Le texte d'un code errno, en français pour les cas courants (disque
// plein, lecture seule, droits, introuvable, trop de fichiers ouverts…),
// suivi entre parenthèses du texte du système.
std::string texte_errno(int code);

}  // namespace pseudonymisation::fichiers
