#!/usr/bin/env bash
# Installe les paquets Debian 12 dont le projet a besoin. Idempotent : ne
# touche à apt que s'il manque au moins un paquet.
set -euo pipefail

PAQUETS=(
  # construction
  build-essential cmake ninja-build pkg-config
  # tests et mesures
  libgtest-dev libgmock-dev libbenchmark-dev
  # Unicode
  libicu-dev
  # JSON
  nlohmann-json3-dev
  # fuzzing (clang 19 : clang 14 à 16 ne compilent pas ce code avec libstdc++ 12)
  clang-19 libclang-rt-19-dev libfuzzer-19-dev llvm-19
  # SHA-256, Argon2id, XChaCha20-Poly1305
  libsodium-dev
  # archives ZIP et compression
  libzip-dev zlib1g-dev
  # XML (lecteur en flux, sans entités externes)
  libxml2-dev
  # HTML
  libgumbo-dev
  # texte des PDF
  libpoppler-cpp-dev
  # HTTP du service de modèle de langue
  libcurl4-openssl-dev
  # fenêtre, menus et vue web (WebKitGTK 2.40 au moins : réponses aux messages de la page)
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # essais de la fenêtre : écran virtuel et bus de session à eux
  xvfb xauth dbus-daemon
)

manquants=()
for p in "${PAQUETS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    manquants+=("$p")
  fi
done

verifier_webkit() {
  if ! pkg-config --atleast-version=2.40 webkit2gtk-4.1; then
    echo "dépendances : WebKitGTK 4.1 en version 2.40 au moins est requis ($(pkg-config --modversion webkit2gtk-4.1 2>/dev/null || echo absent))" >&2
    exit 1
  fi
}

if [ ${#manquants[@]} -eq 0 ]; then
  verifier_webkit
  echo "dépendances : toutes présentes"
  exit 0
fi

echo "dépendances : installation de ${manquants[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${manquants[@]}"
verifier_webkit
