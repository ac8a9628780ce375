/*
 * Loads, checks and saves the settings of the local assistant, and probes its address to learn
 * which models it offers. The settings live in one JSON file under the application root: reading
 * goes from raw bytes through UTF-8 and JSON checks to `normaliser`, while saving writes the value
 * as received. Probing uses none of that file: it works from the address it is given, and
 * `autodetecter` runs the same probe on two candidate addresses at once. No state is kept between
 * calls, and failures come back as French sentences meant for the user.
 */
#include "reglages.hpp"
#include "pseudonymisation/src/fichiers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "json.hpp"
#include "lien.hpp"
#include "progression.hpp"
#include "sortie_locale.hpp"
#include "unicode.hpp"

namespace application::reglages {

namespace fs = std::filesystem;
namespace json = pseudonymisation::json;
namespace unicode = pseudonymisation::unicode;
using client_local::EchecClient;
using client_local::SorteEchec;
using vues::VueSonde;

namespace {

constexpr std::string_view kNomFichier = "juge-local.json";
// Shared by the probe and by `normaliser`, so a blank address gets the same sentence in both.
constexpr std::string_view kEndpointVide = "indiquez où se trouve votre assistant.";

using pseudonymisation::unicode::rogne;

// Le fichier entier, ou le texte de l'erreur du système.
std::expected<std::string, std::string> lire_fichier(const fs::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(pseudonymisation::fichiers::texte_errno(errno));
  std::string contenu;
  char tampon[8192];
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      // A signal can interrupt the read before any byte arrives; the same read is simply tried
      // again.
      if (errno == EINTR) continue;
      // `close` may overwrite errno, so the code of the failed read is kept first.
      const int code = errno;
      ::close(fd);
      return std::unexpected(pseudonymisation::fichiers::texte_errno(code));
    }
    // Zero bytes means end of file. A short read does not end the loop: a file of 10000 bytes may
    // come as 8192, then 1808, then 0.
    if (n == 0) break;
    contenu.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contenu;
}

// Le logiciel déduit du port écrit dans l'adresse ; ":1234" d'abord, si
// bien qu'un port 12345 donne encore "lmstudio".
std::string logiciel_depuis(std::string_view endpoint) {
  if (endpoint.find(":1234") != std::string_view::npos) return "lmstudio";
  // An address ending in ":11434" does not match the test above, since there the colon must be
  // followed directly by 1234.
  if (endpoint.find(":11434") != std::string_view::npos) return "ollama";
  return "autre";
}

// The view alone cannot tell a model server from another service that answers: both are reported
// as reachable. The flag keeps that difference for `autodetecter`.
struct Sondage {
  VueSonde vue;
  bool liste_de_modeles = false;  // la réponse avait la forme d'une liste de modèles
};

VueSonde injoignable(std::string message) { return VueSonde{false, {}, std::move(message)}; }

// Each early return leaves `liste_de_modeles` false; it becomes true only once a "data" array has
// been found. From the moment a body is received, the view says reachable, even if that body
// cannot be used.
Sondage sonder_en_detail(std::string_view endpoint, const client_local::Milieu& milieu) {
  const std::string_view adresse = unicode::rogner(endpoint);
  if (adresse.empty()) return {injoignable(std::string(kEndpointVide))};

  auto journal = std::make_shared<pseudonymisation::SurStderr>();
  auto client = client_local::ClientLocal::depuis_endpoint_declare_avec(adresse, journal, milieu);
  if (!client) return {injoignable(clarifier_sonde(client.error()))};
  auto corps = client->demander_modeles();
  if (!corps) return {injoignable(clarifier_sonde(corps.error()))};

  auto racine = json::analyser(unicode::rogner(*corps));
  if (!racine) return {VueSonde{true, {}, "l'assistant a répondu, mais la liste des noms est illisible."}};
  // Points inside `racine`, which must therefore outlive every use of `data`.
  const json::Noeud* data = nullptr;
  if (racine->sorte == json::Noeud::Sorte::Objet) {
    for (const auto& [cle, valeur] : racine->membres) {
      if (cle == "data") data = &valeur;
    }
  }
  if (data == nullptr || data->sorte != json::Noeud::Sorte::Tableau) {
    return {VueSonde{true, {}, "l'assistant est joignable, mais n'a pas renvoyé de liste de noms."}};
  }

  std::vector<std::string> noms;
  for (const json::Noeud& modele : data->elements) {
    // Entries that are not objects, or have no non-blank text "id", are skipped without failing
    // the probe.
    if (modele.sorte != json::Noeud::Sorte::Objet) continue;
    for (const auto& [cle, valeur] : modele.membres) {
      if (cle == "id" && valeur.sorte == json::Noeud::Sorte::Texte && !unicode::rogner(valeur.texte).empty()) {
        noms.push_back(rogne(valeur.texte));
        break;
      }
    }
  }
  // `unique` removes only adjacent duplicates, hence the sort: "b", "a", "b" becomes "a", "b" and
  // the message counts 2.
  std::sort(noms.begin(), noms.end());
  noms.erase(std::unique(noms.begin(), noms.end()), noms.end());
  std::string message;
  if (noms.empty()) {
    message = "L'assistant est joignable, mais aucun modèle n'est chargé.";
  } else if (noms.size() == 1) {
    message = "Connexion réussie — 1 modèle disponible";
  } else {
    message = "Connexion réussie — " + std::to_string(noms.size()) + " modèles disponibles";
  }
  // An empty array also counts as a model list: the assistant is there, with nothing loaded.
  return {VueSonde{true, std::move(noms), std::move(message)}, true};
}

}  // namespace

std::expected<fs::path, std::string> chemin_juge(const HoteApp& hote) {
  auto racine = lien::racine_app(hote);
  if (!racine) return std::unexpected(std::move(racine.error()));
  return *racine / kNomFichier;
}

std::expected<JugeLocal, std::string> lire(const HoteApp& hote) {
  auto chemin = chemin_juge(hote);
  if (!chemin) return std::unexpected(std::move(chemin.error()));
  struct stat st {};
  // Without a file to stat, the default settings are returned as they are, not passed through
  // `normaliser`, which would refuse a blank address.
  if (::stat(chemin->c_str(), &st) != 0) return JugeLocal{};

  auto contenu = lire_fichier(*chemin);
  if (!contenu) return std::unexpected("lecture du réglage de l'assistant : " + contenu.error());
  if (!unicode::est_utf8_valide(*contenu)) {
    return std::unexpected(std::string("lecture du réglage de l'assistant : le fichier n'est pas en UTF-8"));
  }
  auto racine = json::analyser(*contenu);
  if (!racine) return std::unexpected("réglage de l'assistant illisible : " + racine.error());
  auto juge = vues::lire_juge_local(*racine);
  if (!juge) return std::unexpected("réglage de l'assistant illisible : " + juge.error());
  // What is on disk obeys the same rules as typed input, so a file edited by hand can be refused
  // here.
  return normaliser(*juge);
}

std::expected<JugeLocal, std::string> normaliser(const JugeLocal& juge) {
  JugeLocal propre;
  propre.endpoint = rogne(juge.endpoint);
  if (propre.endpoint.empty()) return std::unexpected(std::string(kEndpointVide));
  if (!propre.endpoint.starts_with("http://")) {
    return std::unexpected(std::string(
        "l'adresse de l'assistant doit commencer par http:// (pas https). Un autre ordinateur du réseau, un tunnel "
        "SSH ou WireGuard : c'est possible, et c'est vous qui en êtes responsable."));
  }
  propre.modele = rogne(juge.modele);

  propre.logiciel = rogne(juge.logiciel);
  // A recognised value wins over the port: "autre" with port 1234 stays "autre". Anything else,
  // blank included, is deduced from the address, so port 11434 gives "ollama".
  if (propre.logiciel != "autre" && propre.logiciel != "ollama" && propre.logiciel != "lmstudio") {
    propre.logiciel = logiciel_depuis(propre.endpoint);
  }

  // An absent value is not equal to 0 and passes; only an explicit zero is refused.
  if (juge.max_jetons == 0u) {
    return std::unexpected(std::string("le volume de réponse doit être vide, ou un nombre plus grand que zéro."));
  }
  propre.max_jetons = juge.max_jetons;

  // A blank effort is treated as absent, not as an error.
  if (juge.effort && !unicode::rogner(*juge.effort).empty()) {
    std::string effort = rogne(*juge.effort);
    if (effort != "low" && effort != "medium" && effort != "high") {
      return std::unexpected(std::string("l'effort de l'assistant est : bas, moyen ou élevé."));
    }
    propre.effort = std::move(effort);
  }

  // Both bounds are accepted: 1 and 16 pass, 0 and 17 are refused.
  if (juge.paralleles && (*juge.paralleles == 0 || *juge.paralleles > 16)) {
    return std::unexpected(std::string(
        "le nombre d'appels en même temps doit être vide (réglage normal), ou un nombre entre 1 et 16."));
  }
  propre.paralleles = juge.paralleles;

  for (const auto& nom : juge.modeles_decouverts) {
    // Trimming comes before the duplicates are removed, so "a" and " a " end up as one name.
    if (!unicode::rogner(nom).empty()) propre.modeles_decouverts.push_back(rogne(nom));
  }
  auto& noms = propre.modeles_decouverts;
  std::sort(noms.begin(), noms.end());
  noms.erase(std::unique(noms.begin(), noms.end()), noms.end());
  return propre;
}

std::string ecrire_indente(const JugeLocal& juge) { return json::ecrire_indente(vues::en_json(juge)); }

// Does not call `normaliser`: a value that breaks its rules would be written, then refused by the
// next `lire`.
std::expected<void, std::string> enregistrer(const HoteApp& hote, const JugeLocal& juge) {
  auto chemin = chemin_juge(hote);
  if (!chemin) return std::unexpected(std::move(chemin.error()));
  const auto sortie = pseudonymisation::sortie_locale::SortieLocale::synthetique(*chemin);
  if (auto ecrit = sortie.ecrire_octets(ecrire_indente(juge)); !ecrit) {
    return std::unexpected("impossible d'enregistrer l'assistant : " + ecrit.error());
  }
  return {};
}

std::string clarifier_sonde(const EchecClient& echec) {
  switch (echec.sorte) {
    case SorteEchec::Connexion: return "L'assistant ne répond pas. Est-il allumé ? L'adresse est-elle la bonne ?";
    case SorteEchec::Schema: return "L'adresse doit commencer par http:// (pas https).";
    case SorteEchec::Arret: return "la vérification de l'assistant a été interrompue.";
    // Only this case shows the client's own message; the others replace it with a fixed sentence.
    default: return "L'assistant n'a pas répondu : " + echec.message;
  }
}

VueSonde sonder(std::string_view endpoint, const client_local::Milieu& milieu) {
  return sonder_en_detail(endpoint, milieu).vue;
}

vues::VueAutodetect autodetecter(const CiblesAutodetection& cibles, const client_local::Milieu& milieu) {
  // Une réponse 200 qui n'est pas une liste de modèles ne fait pas un
  // assistant trouvé : un autre service peut occuper le port.
  const auto trouve = [&milieu](const std::string& endpoint, bool& present) {
    // An exception leaving a thread's function would end the whole program, so it becomes "not
    // found" here.
    try {
      present = sonder_en_detail(endpoint, milieu).liste_de_modeles;
    } catch (const std::exception&) {
      present = false;
    }
  };
  vues::VueAutodetect vue;
  try {
    // The threads write to two separate fields of `vue`, declared outside the block. Their
    // destructors join at its closing brace, so both results are final before `vue` is returned.
    std::jthread lmstudio(trouve, std::cref(cibles.lmstudio), std::ref(vue.lmstudio));
    std::jthread ollama(trouve, std::cref(cibles.ollama), std::ref(vue.ollama));
  } catch (const std::system_error&) {
    // When a thread cannot be started, one already running is joined first, then its result is
    // dropped for an empty view.
    return {};
  }
  return vue;
}

}  // namespace application::reglages
