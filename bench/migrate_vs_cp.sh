#!/usr/bin/env bash
# migrate_vs_cp.sh [BUILD_DIR]: zubmigrate of an archive of 9,999 jobs of a
# few hundred records in nested directories (9 sites, 11 machines each, a
# jobs directory of 101 jobs on each) against `cp -r` of the same tree, side
# by side in one hyperfine run, then the peak resident memory of a run of
# the archive and of one four times its size.
# RUNS (default 10) sets the number of timed runs of each command.
# MODE=shards instead times one -j4 run against the same archive in four
# --shard runs of one thread each, side by side under GNU parallel -j4 and
# then merged (docs/scale-out.md), and ends there.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/archives.sh
. "$(dirname "$0")/lib/archives.sh"
build=${1:-build}
runs=${RUNS:-10}
zm="$build/tools/zubmigrate/zubmigrate"
mkjob="$build/tools/mkjob/mkjob"
zub="$(cd "$build" && pwd)/app/zub3totd"
for bin in "$zm" "$mkjob"; do
  [ -x "$bin" ] || { echo "migrate_vs_cp: $bin not built" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "migrate_vs_cp: hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zub-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Twelve kinds of job, 200 to 420 records: squares of straight lines and
# arc contours, six contours a row.
for k in $(seq 0 11); do
  bench_job_text "bench job $k" $((200 + 20 * k)) 6 1 >"$work/kind$k.txt"
  "$mkjob" "$work/kind$k.txt" "$work/kind$k.job"
done
n=0
for s in $(seq 1 9); do
  for m in $(seq 1 11); do
    dir="$work/archive/site$s/machine$m/jobs"
    mkdir -p "$dir"
    for j in $(seq 1 101); do
      cp "$work/kind$((n % 12)).job" "$dir/$(printf %04d "$j").job"
      n=$((n + 1))
    done
  done
done
echo "archive: $(find "$work/archive" -name '*.job' | wc -l) jobs, $(du -sh "$work/archive" | cut -f1)"

if [ "${MODE:-}" = shards ]; then
  command -v parallel >/dev/null || { echo "migrate_vs_cp: GNU parallel is not installed" >&2; exit 1; }
  hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $work/zm $work/r*.csv $work/r*.json" \
    -n "zubmigrate -j4" "$zm -q -j4 $work/archive -o $work/zm -R $work/r.csv" \
    -n "parallel -j4, 4 shards" \
    "parallel -j4 $zm -q -j1 --shard {}/4 -R $work/r{}.csv $work/archive -o $work/zm ::: 1 2 3 4 &&
     $zm -q --merge-reports $work/r.csv $work/r1.csv $work/r2.csv $work/r3.csv $work/r4.csv"
  exit 0
fi

# What users ran before: a shell loop of batch runs (with the directories
# made), for scale.
cat >"$work/loop.sh" <<LOOP
cd "$work/archive"
find . -name '*.job' | while read -r job; do
  mkdir -p "$work/loop/\${job%/*}"
  "$zub" "\$job" "$work/loop/\${job%.job}.plt"
done
exit 0 # batch mode's status is 1 for success
LOOP
hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $work/cp $work/zm $work/loop" \
  -n "cp -r" "cp -r $work/archive $work/cp" \
  -n "zubmigrate" "$zm -q $work/archive -o $work/zm" \
  -n "batch loop" "bash $work/loop.sh"

# Four links to the archive make one four times its size, each copy with
# targets of its own, followed with -L: memory must not grow with it.
mkdir "$work/big"
for c in 1 2 3 4; do ln -s ../archive "$work/big/copy$c"; done
for tree in archive big; do
  rm -rf "$work/zm"
  /usr/bin/time -f "$tree: peak resident memory %M KiB" "$zm" -q -L "$work/$tree" -o "$work/zm" 2>&1 |
    grep -E "peak|jobs:"
done
