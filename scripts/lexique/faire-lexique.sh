#!/usr/bin/env bash
# Refait pseudonymisation/donnees/lexique-fr-formes.txt.gz depuis le
# dictionnaire orthographique français de Debian (paquet hunspell-fr-classical,
# celui qu'installe hunspell-fr), déplié en ses formes fléchies (hunspell-tools
# n'y suffit pas : unmunch ne déplie pas les suffixes de ce dictionnaire), puis
# mis en clés par la normalisation du moteur. Le résultat ne dépend que de la
# version du paquet et du code du moteur : le refaire avec les mêmes donne les
# mêmes octets (gzip -n : ni nom ni date dans l'archive).
#
# Usage : scripts/lexique/faire-lexique.sh [dossier de construction]
# (build par défaut ; la cible cles_du_lexique y est construite).
set -euo pipefail
racine="$(cd "$(dirname "$0")/../.." && pwd)"
construction="${1:-$racine/build}"
aff=/usr/share/hunspell/fr.aff
dic=/usr/share/hunspell/fr.dic
if [ ! -r "$aff" ] || [ ! -r "$dic" ]; then
  echo "dictionnaire absent : installer hunspell-fr-classical" >&2
  exit 1
fi
dpkg-query -W -f='hunspell-fr-classical ${Version}\n' hunspell-fr-classical
cmake --build "$construction" --target cles_du_lexique
temporaire="$(mktemp)"
trap 'rm -f "$temporaire"' EXIT
python3 "$racine/scripts/lexique/deplier_hunspell.py" "$aff" "$dic" \
  | "$construction/cles_du_lexique" | gzip -9n > "$temporaire"
chmod 644 "$temporaire"
mv "$temporaire" "$racine/pseudonymisation/donnees/lexique-fr-formes.txt.gz"
trap - EXIT
echo "lexique : $(gzip -dc "$racine/pseudonymisation/donnees/lexique-fr-formes.txt.gz" | wc -l) clés"
