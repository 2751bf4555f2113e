#!/usr/bin/env bash
# batch_vs_cp.sh [BUILD_DIR]: whole-process batch conversion against `cp` of
# the same job file, for three jobs: a small one (examples/jobs/0001.job, 5
# records), the largest example (examples/jobs/0004.job, 581 records) and the
# largest kind there is (3600 records: 100 circles of 36 arc points, every
# record after a start a curve with its control record). Each pair of
# commands runs in turn, A B A B ..., RUNS times (default 200) by
# bench/paired_runs, which gives the median ratio of the pairs and each
# command's median wall time and minor page faults; strace, where installed,
# counts one run's system calls. Then the peak resident memory of a batch run.
# Goals: at most 0.65 of cp for the small job, 0.9 for the 3600-record one.
set -euo pipefail
build=${1:-build}
runs=${RUNS:-200}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib/archives.sh
. "$here/lib/archives.sh"
zub="$build/app/zub3totd"
mkjob="$build/tools/mkjob/mkjob"
pairs="$build/bench/paired_runs"
for bin in "$zub" "$mkjob" "$pairs"; do
  [ -x "$bin" ] || { echo "batch_vs_cp: $bin not built" >&2; exit 1; }
done
cp_bin=$(command -v cp)

work=$(mktemp -d "${TMPDIR:-/tmp}/zub-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

bench_job_text "100 arc circles" 3600 10 0 >"$work/arcs.txt"
"$mkjob" "$work/arcs.txt" "$work/arcs.job"
cp "$here/../examples/jobs/0001.job" "$work/small.job"
cp "$here/../examples/jobs/0004.job" "$work/example.job"

for job in small example arcs; do
  # The converter's exit status is 1 for success: check one run by hand.
  status=0
  "$zub" "$work/$job.job" "$work/$job.plt" || status=$?
  if [ "$status" -ne 1 ]; then
    echo "batch_vs_cp: the batch conversion of $job.job failed (status $status)" >&2
    exit 1
  fi
  echo "== $job.job: $(stat -c %s "$work/$job.job") bytes, plot $(stat -c %s "$work/$job.plt") bytes"
  "$pairs" "$runs" -- "$zub" "$work/$job.job" "$work/out.plt" -- "$cp_bin" "$work/$job.job" "$work/copy.job"
  if command -v strace >/dev/null; then
    for cmd in "$zub $work/$job.job $work/out.plt" "$cp_bin $work/$job.job $work/copy.job"; do
      # shellcheck disable=SC2086 # the words of cmd are the command
      # The converter's success is status 1, which strace hands on.
      calls=$( { strace -f -c -o /dev/stdout $cmd 2>/dev/null || true; } | awk '$NF == "total" { print $4 }')
      echo "  system calls of one run: ${calls:-?} ($(basename "${cmd%% *}"))"
    done
  fi
done

# Peak resident set size of a batch run, the largest of five (KiB).
peak_kib=0
for _ in 1 2 3 4 5; do
  kib=$( { /usr/bin/time -f '%M' "$zub" "$work/arcs.job" "$work/out.plt" 2>&1 >/dev/null || true; } | tail -n 1)
  [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
done
echo "peak RSS of a batch run of the 3600-record job: $peak_kib KiB (goal: under 8192 KiB)"
echo "goals: the small job at most 0.65 of cp, the 3600-record job at most 0.9"
