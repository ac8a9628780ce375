#!/usr/bin/env bash
# Tire de l'image source (icons/icone.png, dessinée par dessiner-icone.sh)
# les icônes du paquet, dans DOSSIER : 32x32.png, 128x128.png,
# 128x128@2x.png (256 × 256), icon.icns et icon.ico ; et, si PIXELS est
# donné, les 32 × 32 pixels RGBA de la fenêtre, lignes depuis le haut, en
# octets séparés par des virgules, que la coquille inclut dans son code.
# Appelé par la construction (CMakeLists.txt) ; ImageMagick et icnsutils.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage : $0 SOURCE DOSSIER [PIXELS]" >&2
  exit 2
fi
source_png=$1
dossier=$2
pixels=${3:-}
CONVERT=${CONVERT:-convert}
PNG2ICNS=${PNG2ICNS:-png2icns}

mkdir -p "$dossier"
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT

# Sans dates ni profil : la même source donne les mêmes octets.
reduire() {
  "$CONVERT" "$source_png" -alpha off -filter Lanczos -resize "$1x$1" -depth 8 \
    -define png:exclude-chunks=date,time -strip "PNG32:$2"
}
for cote in 16 32 48 128 256 512; do reduire "$cote" "$temp/$cote.png"; done

cp "$temp/32.png" "$dossier/32x32.png"
cp "$temp/128.png" "$dossier/128x128.png"
cp "$temp/256.png" "$dossier/128x128@2x.png"
"$PNG2ICNS" "$temp/icon.icns" "$temp/16.png" "$temp/32.png" "$temp/128.png" "$temp/256.png" "$temp/512.png" >/dev/null
mv "$temp/icon.icns" "$dossier/icon.icns"
"$CONVERT" "$temp/256.png" "$temp/128.png" "$temp/48.png" "$temp/32.png" "$temp/16.png" "$temp/icon.ico"
mv "$temp/icon.ico" "$dossier/icon.ico"

if [ -n "$pixels" ]; then
  # Tous opaques : l'alpha est posé à 255.
  "$CONVERT" "$dossier/32x32.png" -alpha off -alpha opaque -depth 8 rgba:"$temp/pixels.rgba"
  taille=$(stat -c %s "$temp/pixels.rgba")
  if [ "$taille" -ne 4096 ]; then
    echo "$0 : $taille octets pour l'icône de la fenêtre, 4096 attendus" >&2
    exit 1
  fi
  od -An -v -tu1 -w16 "$temp/pixels.rgba" | sed 's/^ *//; s/  */, /g; s/$/,/' >"$temp/pixels.inc"
  mv "$temp/pixels.inc" "$pixels"
fi
