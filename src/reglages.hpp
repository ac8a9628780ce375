// Les réglages de l'assistant : le fichier "juge-local.json" du dossier de
// données, sa lecture (valeurs par défaut quand il n'existe pas, jamais de
// réparation silencieuse d'un fichier illisible), la validation d'un
// enregistrement, son écriture ; et la vérification d'une adresse
// d'assistant (`sonder`) et la recherche des deux serveurs locaux habituels
// (`autodetecter`), qui ne touchent pas au fichier.
//
// Rien n'est gardé en mémoire entre deux commandes : le fichier est la seule
// copie, relue à chaque fois.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "client_local.hpp"
#include "hote_app.hpp"
#include "vues.hpp"

namespace application::reglages {

using vues::JugeLocal;

// Le chemin du fichier de réglages (dossier de données créé au besoin).
std::expected<std::filesystem::path, std::string> chemin_juge(const HoteApp& hote);

// Les réglages normalisés, l'enregistrement par défaut sans fichier, ou un
// texte d'erreur (fichier illisible ou invalide : rien n'est réparé).
std::expected<JugeLocal, std::string> lire(const HoteApp& hote);

// Valide et nettoie : premier défaut rencontré, ou l'enregistrement propre.
std::expected<JugeLocal, std::string> normaliser(const JugeLocal& juge);

// Le texte du fichier : JSON indenté de deux espaces, les sept clés.
std::string ecrire_indente(const JugeLocal& juge);

// Écrit un enregistrement déjà normalisé, par un fichier temporaire vidé
// sur le disque puis renommé : un échec laisse l'ancien fichier intact.
std::expected<void, std::string> enregistrer(const HoteApp& hote, const JugeLocal& juge);

// Le verdict montré à l'utilisateur pour un échec du client.
std::string clarifier_sonde(const client_local::EchecClient& echec);

// Vérifie une adresse telle que tapée ; ne lit pas les réglages.
vues::VueSonde sonder(std::string_view endpoint,
                      const client_local::Milieu& milieu = client_local::Milieu::systeme());

// Les adresses essayées par `autodetecter`.
struct CiblesAutodetection {
  std::string lmstudio = "http://127.0.0.1:1234/v1";
  std::string ollama = "http://127.0.0.1:11434/v1";
};

// Les deux vérifications en même temps ; un serveur compte présent s'il a
// répondu par une liste de modèles. Un fil impossible à lancer : aucun.
vues::VueAutodetect autodetecter(const CiblesAutodetection& cibles = {},
                                 const client_local::Milieu& milieu = client_local::Milieu::systeme());

}  // namespace application::reglages
