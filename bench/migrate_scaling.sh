#!/usr/bin/env bash
# migrate_scaling.sh [BUILD_DIR [BEFORE_ZUBMIGRATE]]: zubmigrate at -j 1, 2,
# 4, 8 and 15 against `cp -r`, `tar | tar` and a parallel copy with as many
# processes, every command followed by a sync of the file system, side by
# side in one hyperfine run for each archive:
#   small:   9,999 jobs of 200 to 420 records (9 sites, 11 machines, 101 each)
#   small100k: 100,000 such jobs (10 sites, 100 machines, 100 each)
#   max:     9,999 jobs of 3,600 records, the most a job holds
# BEFORE_ZUBMIGRATE, when given, is timed beside the build's at each -j.
# ARCHIVES (default "small small100k max") picks archives; RUNS (default 5)
# the timed runs of each command; JOBS (default "1 2 4 8 15") the -j values.
# The last table pins `cp -r` and the migrations at -j 2 to two cores
# (the first archive's).
# Caches: the sources are read once before the timing (hyperfine's warm-up
# run), so every command reads them from memory; each output tree is
# removed, and the removal synced, before each run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/archives.sh
. "$(dirname "$0")/lib/archives.sh"
build=${1:-build}
before=${2:-}
runs=${RUNS:-5}
archives=${ARCHIVES:-small small100k max}
jobs=${JOBS:-1 2 4 8 15}
zm="$(cd "$build" && pwd)/tools/zubmigrate/zubmigrate"
mkjob="$build/tools/mkjob/mkjob"
for bin in "$zm" "$mkjob"; do
  [ -x "$bin" ] || { echo "migrate_scaling: $bin not built" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "migrate_scaling: hyperfine is not installed" >&2; exit 1; }

# ARCHIVE_DIR=DIR makes the archives in DIR (empty or new) and keeps them
# there, without timing anything: for paired runs of other tools.
if [ -n "${ARCHIVE_DIR:-}" ]; then
  mkdir -p "$ARCHIVE_DIR"
  work=$(cd "$ARCHIVE_DIR" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/zub-scaling.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

# A job of N records: squares of straight lines and arc contours, ten
# contours a row.
make_kind() { # N FILE
  bench_job_text "bench job $1" "$1" 10 1 >"$2.txt"
  "$mkjob" "$2.txt" "$2"
}

# ARCHIVE SITES MACHINES PER_DIR RECORDS...: one jobs directory made job by
# job from the kinds in turn, then copied to every machine.
make_archive() {
  local name=$1 sites=$2 machines=$3 per=$4
  shift 4
  local kinds=("$@") template="$work/template-$name"
  mkdir -p "$template"
  for k in "${!kinds[@]}"; do
    make_kind "${kinds[$k]}" "$work/kind-$name-$k.job"
  done
  for j in $(seq 1 "$per"); do
    cp "$work/kind-$name-$(((j - 1) % ${#kinds[@]})).job" "$template/$(printf %04d "$j").job"
  done
  for s in $(seq 1 "$sites"); do
    for m in $(seq 1 "$machines"); do
      mkdir -p "$work/$name/site$s/machine$m"
      cp -r "$template" "$work/$name/site$s/machine$m/jobs"
    done
  done
  rm -rf "$template"
}

small_kinds=(200 220 240 260 280 300 320 340 360 380 400 420)
for a in $archives; do
  case $a in
  small) make_archive small 9 11 101 "${small_kinds[@]}" ;;
  small100k) make_archive small100k 10 100 100 "${small_kinds[@]}" ;;
  max) make_archive max 9 11 101 3600 ;;
  *) echo "migrate_scaling: no archive $a" >&2; exit 2 ;;
  esac
done

if [ -n "${ARCHIVE_DIR:-}" ]; then
  exit 0
fi
out="$work/out"
for a in $archives; do
  src="$work/$a"
  count=$(find "$src" -type f | wc -l)
  echo "archive $a: $count jobs, $(du -sh "$src" | cut -f1), on $(df -T "$work" | awk 'NR == 2 { print $2 }')"
  cmds=(-n "cp -r" "cp -r $src $out && sync -f $work"
    -n "tar to tar" "mkdir $out && tar -C $src -cf - . | tar -C $out -xf - && sync -f $work")
  for j in $jobs; do
    # Each of the j processes takes an equal share of the names. The
    # directories are made first (in the timing): copies racing to make a
    # parent with --parents fail with EEXIST and drop files.
    share=$(((count + j - 1) / j))
    cmds+=(-n "parallel copy -P $j"
      "mkdir $out && cd $src && find . -type d | (cd $out && xargs mkdir -p) && find . -type f | xargs -P $j -n $share cp --parents -t $out && sync -f $work")
    if [ -n "$before" ]; then
      cmds+=(-n "before -j $j" "$before -q -j $j $src -o $out")
    fi
    cmds+=(-n "zubmigrate -j $j" "$zm -q -j $j $src -o $out")
  done
  hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $out && sync -f $work" \
    --export-json "$work/$a.json" "${cmds[@]}" >"$work/$a.log"
  # jobs/s and each command's ratio to the copies (medians).
  /usr/bin/python3 - "$work/$a.json" "$count" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
count = int(sys.argv[2])
med = {r["command"]: r["median"] for r in res}
cp, tar = med["cp -r"], med["tar to tar"]
print(f"| command | median s | jobs/s | / cp -r | / tar | / parallel copy |")
print(f"|---|---|---|---|---|---|")
for r in res:
    name, m = r["command"], r["median"]
    j = name.rsplit(" ", 1)[-1] if " -j " in name or "-P" in name else None
    par = med.get(f"parallel copy -P {j}") if j else None
    ratio = f"{m / par:.2f}" if par else ""
    print(f"| {name} | {m:.3f} | {count / m:,.0f} | {m / cp:.2f} | {m / tar:.2f} | {ratio} |")
PY
done

# Two cores, as on a small machine: `cp -r` and the migrations pinned to the
# same two, each with its sync.
src="$work/${archives%% *}"
cmds=(-n "cp -r, 2 cores" "taskset -c 0,1 cp -r $src $out && taskset -c 0,1 sync -f $work")
if [ -n "$before" ]; then
  cmds+=(-n "before -j 2, 2 cores" "taskset -c 0,1 $before -q -j 2 $src -o $out")
fi
cmds+=(-n "zubmigrate -j 2, 2 cores" "taskset -c 0,1 $zm -q -j 2 $src -o $out")
hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $out && sync -f $work" \
  --export-json "$work/two.json" "${cmds[@]}" >"$work/two.log"
/usr/bin/python3 - "$work/two.json" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
cp = res[0]["median"]
print("| command | median s | / cp -r |")
print("|---|---|---|")
for r in res:
    print(f"| {r['command']} | {r['median']:.3f} | {r['median'] / cp:.2f} |")
PY
