#!/usr/bin/env bash
# core_figures.sh [BUILD_DIR [OTHER_CONVERT_BENCH]]: the conversion core's
# figures on one core: BM_arcs (3600 arc records a job) against the goal of
# 12 M records/s and against BM_maths_floor (the fits' arithmetic alone, in
# the same process), and BM_straight and BM_circles beside them. With a
# second convert_bench (say, one built from an older commit) the two run in
# turns, round by round, and the ratio of their medians is printed for each
# benchmark both have.
# ROUNDS (default 5) turns of 3 repetitions each; CORE (default 1) the core.
set -euo pipefail
build=${1:-build}
other=${2:-}
rounds=${ROUNDS:-5}
core=${CORE:-1}
goal=12000000
bench="$build/bench/convert_bench"
for bin in "$bench" ${other:+"$other"}; do
  [ -x "$bin" ] || { echo "core_figures: $bin not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zub-core.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One round of a convert_bench: "NAME RECORDS_PER_S" for each benchmark's
# median of 3 repetitions, appended to FILE.
round() {
  taskset -c "$core" "$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"$/ { name = $1; gsub(/"|_median/, "", name); print name, $NF + 0 }' >>"$2"
}

for ((r = 0; r < rounds; r++)); do
  round "$bench" "$work/this"
  [ -z "$other" ] || round "$other" "$work/that"
done
grep -q '^BM_arcs ' "$work/this" || { echo "core_figures: no BM_arcs from $bench" >&2; exit 1; }

# The median of a benchmark's rounds in FILE.
median_of() {
  awk -v n="$1" '$1 == n { print $2 }' "$2" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'
}

arcs=$(median_of BM_arcs "$work/this")
floor=$(median_of BM_maths_floor "$work/this")
awk -v m="$arcs" -v g="$goal" -v f="$floor" -v n="$rounds" -v c="$core" 'BEGIN {
  printf "conversion core (BM_arcs, core %s, median of %d rounds): %.2f M records/s, %.2fx the 12 M goal\n",
         c, n, m / 1e6, m / g
  printf "  maths floor (BM_maths_floor, the same rounds): %.2f M records/s; BM_arcs runs at %.2f of it\n",
         f / 1e6, m / f }'
echo "  rounds: $(awk '$1 == "BM_arcs" { printf "%s ", $2 }' "$work/this")"
for name in BM_straight BM_circles; do
  m=$(median_of "$name" "$work/this")
  [ -z "$m" ] || awk -v n="$name" -v m="$m" 'BEGIN { printf "  %s: %.2f M records/s\n", n, m / 1e6 }'
done
if [ -n "$other" ]; then
  echo "$other in turns with it (median of the same rounds):"
  for name in BM_straight BM_arcs BM_circles; do
    a=$(median_of "$name" "$work/this")
    b=$(median_of "$name" "$work/that")
    [ -n "$a" ] && [ -n "$b" ] || continue
    awk -v n="$name" -v a="$a" -v b="$b" 'BEGIN {
      printf "  %-12s %6.2f M records/s against %6.2f: %.2fx\n", n, a / 1e6, b / 1e6, a / b }'
  done
fi
