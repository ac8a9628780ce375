#!/bin/sh
# Met en texte les pages de manuel en français du paquet Debian manpages-fr
# (apt-get install manpages-fr) : la vraie prose française de bench_mentions
# (PROSE_FRANCAISE) et de vider_mentions.
#   scripts/prose-manpages-fr.sh SORTIE [NOMBRE_DE_PAGES]
set -eu
sortie=$1
nombre=${2:-100000}
dpkg -L manpages-fr | grep -E '/man/fr/man[1-8]/.*\.gz$' | LC_ALL=C sort | head -n "$nombre" >"$sortie.liste"
: >"$sortie"
while read -r page; do
  MANWIDTH=100 man -l "$page" 2>/dev/null | col -b >>"$sortie" || true
done <"$sortie.liste"
rm -f "$sortie.liste"
wc -c "$sortie"
