#!/usr/bin/env bash
# Pose l'arbre de construction ARBRE sous un préfixe neuf (cmake --install)
# et vérifie ce qu'un paquet en livrera : le programme, l'entrée de menu
# valide qui le lance avec son icône, les icônes hicolor à leur taille, la
# notice des données embarquées.
set -uo pipefail
arbre=$1
prefixe=$(mktemp -d)
trap 'rm -rf "$prefixe"' EXIT
reussis=0
echecs=0
verifier() {
  local quoi=$1
  shift
  if "$@"; then
    reussis=$((reussis + 1))
  else
    echo "ÉCHEC : $quoi" >&2
    echecs=$((echecs + 1))
  fi
}

if ! cmake --install "$arbre" --prefix "$prefixe" >"$prefixe.journal" 2>&1; then
  cat "$prefixe.journal" >&2
  rm -f "$prefixe.journal"
  echo "0 passed, 1 failed"
  exit 1
fi
rm -f "$prefixe.journal"

entree=$prefixe/share/applications/calvendre-pseudo.desktop
valeur() { sed -n "s/^$1=//p" "$entree"; }

verifier "programme exécutable" test -x "$prefixe/bin/calvendre-pseudo"
verifier "entrée de menu présente" test -f "$entree"
verifier "entrée de menu valide" desktop-file-validate "$entree"
verifier "nom du produit" test "$(valeur Name)" = "Calvendre Viruzi"
verifier "commentaire" test "$(valeur Comment)" = "sas de pseudonymisation (dossier, table attestée, rendre)"
verifier "commande de l'entrée posée dans bin/" test -x "$prefixe/bin/$(valeur Exec | cut -d' ' -f1)"
# Chaque icône du thème, à la taille de son dossier, sous le nom que donne
# l'entrée.
for taille in 32x32 128x128 256x256; do
  icone=$prefixe/share/icons/hicolor/$taille/apps/$(valeur Icon).png
  verifier "icône $taille" test "$(identify -format '%wx%h' "$icone" 2>/dev/null)" = "$taille"
done
verifier "notice des données" grep -q "LICENCES DES DONNÉES EMBARQUÉES" \
  "$prefixe/share/doc/calvendre-pseudo/LICENCES-DONNEES.txt"
# Rien d'autre que ces fichiers.
attendus="bin/calvendre-pseudo
share/applications/calvendre-pseudo.desktop
share/doc/calvendre-pseudo/LICENCES-DONNEES.txt
share/icons/hicolor/128x128/apps/calvendre-pseudo.png
share/icons/hicolor/256x256/apps/calvendre-pseudo.png
share/icons/hicolor/32x32/apps/calvendre-pseudo.png"
verifier "aucun autre fichier posé" test "$(cd "$prefixe" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" = "$attendus"

echo "$reussis passed, $echecs failed"
[ "$echecs" -eq 0 ]
