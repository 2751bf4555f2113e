#!/usr/bin/env bash
# core_figures.sh [BUILD_DIR [OTHER_CONVERT_BENCH]]: the conversion core's
# figure, BM_arcs (3600 arc records per job) on one core, as a ratio to the
# goal of 5 M records/s. With a second convert_bench (say, one built from an
# older commit) both run in turns within this one run and the ratio of their
# medians is printed too.
# ROUNDS (default 5) turns of 3 repetitions each; CORE (default 1) the core.
set -euo pipefail
build=${1:-build}
other=${2:-}
rounds=${ROUNDS:-5}
core=${CORE:-1}
goal=5000000
bench="$build/bench/convert_bench"
for bin in "$bench" ${other:+"$other"}; do
  [ -x "$bin" ] || { echo "core_figures: $bin not built" >&2; exit 1; }
done

# Median records/s of one run of 3 repetitions.
arcs_rate() {
  taskset -c "$core" "$1" --benchmark_filter='^BM_arcs$' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 == "\"BM_arcs_median\"" { print $NF + 0 }' |
    grep . || { echo "core_figures: no BM_arcs median from $1" >&2; exit 1; }
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

this=()
that=()
for ((r = 0; r < rounds; r++)); do
  this+=("$(arcs_rate "$bench")")
  [ -z "$other" ] || that+=("$(arcs_rate "$other")")
done
m=$(printf '%s\n' "${this[@]}" | median)
awk -v m="$m" -v g="$goal" -v n="$rounds" -v c="$core" 'BEGIN {
  printf "conversion core (BM_arcs, core %s, median of %d runs): %.2f M records/s, %.2fx the 5 M goal\n",
         c, n, m / 1e6, m / g }'
echo "  runs: ${this[*]}"
if [ -n "$other" ]; then
  o=$(printf '%s\n' "${that[@]}" | median)
  awk -v m="$m" -v o="$o" -v f="$other" 'BEGIN {
    printf "  %s in turns with it: %.2f M records/s; this build runs %.2fx as fast\n", f, o / 1e6, m / o }'
  echo "  runs: ${that[*]}"
fi
