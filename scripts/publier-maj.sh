#!/usr/bin/env bash
# Publie une version : copie l'exécutable, le signe avec minisign (le
# commentaire de confiance nomme la version, que la description ne signe
# pas) et écrit la description que le programme lit.
#
#   scripts/publier-maj.sh EXECUTABLE VERSION ORIGINE CLE_SECRETE SORTIE [NOTES]
#
# Écrit SORTIE/calvendre-zozuda/calvendre-pseudo-VERSION et
# SORTIE/calvendre-zozuda/latest.json, à servir tels quels sur ORIGINE
# (https://hote[:port]). La clé publique de la construction (UPDATE_PUBKEY)
# est le base64 du fichier de clé publique : base64 -w0 cle.pub
set -euo pipefail

if [ $# -lt 5 ] || [ $# -gt 6 ]; then
  echo "usage : $0 EXECUTABLE VERSION ORIGINE CLE_SECRETE SORTIE [NOTES]" >&2
  exit 2
fi
executable=$1 version=$2 origine=${3%/} cle=$4 sortie=$5 notes=${6:-}

if ! [[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]]; then
  echo "publier-maj : « $version » n'est pas une version MAJEURE.MINEURE.CORRECTIF" >&2
  exit 2
fi
if ! [[ $origine =~ ^https://[A-Za-z0-9.-]+(:[0-9]+)?$ ]]; then
  echo "publier-maj : l'origine doit être https://hote[:port]" >&2
  exit 2
fi
[ -f "$executable" ] || { echo "publier-maj : $executable introuvable" >&2; exit 2; }

dossier="$sortie/calvendre-zozuda"
nom="calvendre-pseudo-$version"
mkdir -p "$dossier"
cp "$executable" "$dossier/$nom.tmp"
mv "$dossier/$nom.tmp" "$dossier/$nom"
rm -f "$dossier/$nom.minisig"
minisign -S -s "$cle" -m "$dossier/$nom" -x "$dossier/$nom.minisig" -t "calvendre-pseudo $version" >/dev/null

# Le JSON par node, qui échappe les notes quelles qu'elles soient.
VERSION="$version" NOTES="$notes" URL="$origine/calvendre-zozuda/$nom" SIGNATURE="$dossier/$nom.minisig" \
  SORTIE="$dossier/latest.json" node -e '
const fs = require("node:fs");
const e = process.env;
const manifeste = {
  version: e.VERSION,
  notes: e.NOTES,
  pub_date: new Date().toISOString().replace(/\.\d{3}Z$/, "Z"),
  url: e.URL,
  signature: fs.readFileSync(e.SIGNATURE, "utf8"),
};
fs.writeFileSync(e.SORTIE + ".tmp", JSON.stringify(manifeste, null, 2) + "\n");
fs.renameSync(e.SORTIE + ".tmp", e.SORTIE);
'
echo "publier-maj : $dossier/latest.json"
