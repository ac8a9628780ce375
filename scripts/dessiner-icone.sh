#!/usr/bin/env bash
# Dessine l'image source des icônes, icons/icone.png (1024 × 1024, opaque) :
# un fond bleu nuit, un anneau clair et, au centre, un point rouge, la
# couleur des faux noms dans les copies. scripts/faire-icones.sh en tire les
# icônes du paquet et celle de la fenêtre à chaque construction.
set -euo pipefail
cd "$(dirname "$0")/.."

CONVERT=${CONVERT:-convert}
"$CONVERT" -size 1024x1024 xc:'#1f3a5f' \
  -fill none -stroke '#e8eef4' -strokewidth 96 -draw 'circle 511.5,511.5 511.5,175.5' \
  -fill '#d0212b' -stroke none -draw 'circle 511.5,511.5 511.5,383.5' \
  -alpha off -depth 8 -define png:exclude-chunks=date,time -strip icons/icone.png
