#!/usr/bin/env bash
# Lance les cibles libFuzzer déjà construites, plusieurs à la fois, chacune
# pendant DUREE secondes, puis résume leurs chiffres.
#
#   fuzz/lancer.sh DOSSIER_CONSTRUCTION DUREE PARALLELE [surface…]
#
# Corpus de travail : DOSSIER/corpus/<surface>, nourri des graines
# (fuzz/graines/<surface>) et des régressions
# (pseudonymisation/tests/regressions/<surface>). Une trouvaille (panne,
# fuite, délai, mémoire) est écrite dans DOSSIER/trouvailles/<surface>/ ; la
# garder comme régression, c'est la copier dans le dossier des régressions.
# Sortie non nulle si une cible a trouvé quelque chose.
set -uo pipefail

racine="$(cd "$(dirname "$0")/.." && pwd)"
construction="$(cd "$1" && pwd)"
duree="$2"
parallele="$3"
shift 3

if [ $# -gt 0 ]; then
  surfaces=("$@")
else
  surfaces=()
  for programme in "$construction"/fuzz/fuzz_*; do
    [ -x "$programme" ] && surfaces+=("$(basename "$programme" | sed 's/^fuzz_//')")
  done
fi
if [ ${#surfaces[@]} -eq 0 ]; then
  echo "fuzz : aucune cible construite dans $construction/fuzz" >&2
  exit 1
fi

lancer_une() {
  local surface="$1"
  local corpus="$construction/corpus/$surface"
  local trouvailles="$construction/trouvailles/$surface"
  local journal="$construction/journaux/$surface.log"
  mkdir -p "$corpus" "$trouvailles" "$(dirname "$journal")"
  local options=(-max_total_time="$duree" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1
                 -artifact_prefix="$trouvailles/")
  # Graine fixe en CI : un tour court doit rejouer la même exploration, pas
  # tomber au hasard sur une trouvaille qui bloquerait l'intégration. La
  # graine n'y suffit pas : libFuzzer relit son corpus chaque seconde (ce
  # qu'il y trouve dépend de l'heure), et les comparaisons de pointeurs
  # qu'il note pour muter changent avec les adresses : celle du chargement,
  # et celles du tas, que la purge de l'allocateur à chaque seconde remue.
  # Sans relecture, ni purge, ni adresses tirées, deux tours de la même
  # graine passent les mêmes entrées, dans le même ordre, aussi loin que
  # chacun va : un tour plus court ne passe que ce qu'un plus long a passé.
  local lanceur=()
  if [ -n "${GRAINE_FUZZ:-}" ]; then
    options+=(-seed="$GRAINE_FUZZ" -reload=0 -purge_allocator_interval=-1)
    setarch "$(uname -m)" -R true 2>/dev/null && lanceur=(setarch "$(uname -m)" -R)
  fi
  # L'enfant de l'extracteur PDF a sa propre sentinelle de 20 s.
  [ "$surface" = pdf ] && options[1]=-timeout=30
  # La recherche des noms coûte cher sous les sanitiseurs : des textes courts.
  case "$surface" in gazetteer|scan|remplacement) options[3]=-max_len=8192 ;; esac
  local dictionnaire="$racine/fuzz/dictionnaires/$surface.dict"
  [ -f "$dictionnaire" ] && options+=(-dict="$dictionnaire")
  local sources=("$racine/fuzz/graines/$surface")
  # Les régressions PDF tiennent l'extracteur des secondes durant : make test
  # les rejoue, le fuzzing ne les mute pas.
  if [ "$surface" != pdf ] && [ -d "$racine/pseudonymisation/tests/regressions/$surface" ]; then
    sources+=("$racine/pseudonymisation/tests/regressions/$surface")
  fi
  ASAN_SYMBOLIZER_PATH="$symboliseur" ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "${lanceur[@]}" "$construction/fuzz/fuzz_$surface" "${options[@]}" "$corpus" "${sources[@]}" > "$journal" 2>&1
  echo $? > "$journal.rc"
}
symboliseur="$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)"
export -f lancer_une
export construction racine duree symboliseur GRAINE_FUZZ

printf '%s\n' "${surfaces[@]}" | xargs -P "$parallele" -I{} bash -c 'lancer_une {}'

echo
printf '%-24s %6s %10s %8s %8s %8s %6s  %s\n' cible durée exécutions exec/s cov ft "Mo" état
echec=0
for surface in "${surfaces[@]}"; do
  journal="$construction/journaux/$surface.log"
  rc="$(cat "$journal.rc" 2>/dev/null || echo '?')"
  derniere="$(grep -E '^#[0-9]+' "$journal" | grep 'cov:' | tail -1)"
  cov="$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$derniere")"
  ft="$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$derniere")"
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$journal")"
  parseconde="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$journal")"
  memoire="$(sed -n 's/^stat::peak_rss_mb: *//p' "$journal")"
  secondes="$(sed -n 's/.*Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$journal")"
  etat=ok
  if [ "$rc" != 0 ]; then
    etat="ÉCHEC (code $rc, voir $journal)"
    echec=1
  fi
  printf '%-24s %6s %10s %8s %8s %8s %6s  %s\n' "$surface" "${secondes:-?}" "${executions:-?}" "${parseconde:-?}" \
    "${cov:-?}" "${ft:-?}" "${memoire:-?}" "$etat"
done
# Le journal d'une trouvaille reste dans l'arbre, que la CI ne garde pas :
# la promesse rompue, la pile et l'entrée en hexadécimal sont écrites ici.
for surface in "${surfaces[@]}"; do
  journal="$construction/journaux/$surface.log"
  [ "$(cat "$journal.rc" 2>/dev/null || echo '?')" = 0 ] && continue
  echo
  echo "== $surface : fin du journal"
  grep -v -E '^#[0-9]+|^\s+NEW_FUNC' "$journal" | tail -40
  for trouvaille in "$construction/trouvailles/$surface"/*; do
    [ -f "$trouvaille" ] || continue
    echo "-- $(basename "$trouvaille") ($(stat -c %s "$trouvaille") octets)"
    od -A x -t x1z -v "$trouvaille" | head -64
  done
done
exit $echec
