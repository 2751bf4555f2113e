#!/usr/bin/env bash
# batch_vs_cp.sh [BUILD_DIR]: whole-process batch conversion of a 3600-record
# job against `cp` of the same job file, side by side in one hyperfine run
# (median of repeated runs), and the peak resident memory of a batch run.
# The job is the largest kind: 100 circles of 36 arc points each, so that
# every record after a start gives a curve and its control record.
# RUNS (default 1000) sets the number of timed runs of each command.
set -euo pipefail
build=${1:-build}
runs=${RUNS:-1000}
zub="$build/app/zub3totd"
mkjob="$build/tools/mkjob/mkjob"
for bin in "$zub" "$mkjob"; do
  [ -x "$bin" ] || { echo "batch_vs_cp: $bin not built" >&2; exit 1; }
done
if ! command -v hyperfine >/dev/null; then
  echo "batch_vs_cp: hyperfine is not installed (Debian package hyperfine)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zub-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

awk 'BEGIN {
  pi = atan2(0, -1)
  print "name 100 arc circles"
  print "measure 25400"
  for (i = 0; i < 3600; i++) {
    f = int(i / 36); k = i % 36
    cx = (f % 10) * 3000 - 15000; cy = int(f / 10) * 3000 - 15000
    a = (k % 35) * (2 * pi / 35)
    type = k == 0 ? 16 : (k == 35 ? 43 : 41)
    printf "%d 1 %d %d\n", type, int(cx + 1000 * cos(a)), int(cy + 1000 * sin(a))
  }
}' >"$work/arcs.txt"
"$mkjob" "$work/arcs.txt" "$work/arcs.job"

# The converter's exit status is 1 for success: check one run by hand, then
# let hyperfine ignore the status.
status=0
"$zub" "$work/arcs.job" "$work/arcs.plt" || status=$?
if [ "$status" -ne 1 ]; then
  echo "batch_vs_cp: the batch conversion failed (status $status)" >&2
  exit 1
fi
job_bytes=$(stat -c %s "$work/arcs.job")
plot_bytes=$(stat -c %s "$work/arcs.plt")

hyperfine -N -i --style basic --warmup 20 --runs "$runs" --export-csv "$work/times.csv" \
  -n batch "$zub $work/arcs.job $work/out.plt" \
  -n cp "cp $work/arcs.job $work/copy.job" >"$work/hyperfine.txt"

# CSV columns: command,mean,stddev,median,user,system,min,max (seconds).
median() { awk -F, -v name="$1" '$1 == name { printf "%.1f", $4 * 1e6 }' "$work/times.csv"; }
batch_us=$(median batch)
cp_us=$(median cp)
ratio=$(awk -v a="$batch_us" -v b="$cp_us" 'BEGIN { printf "%.2f", a / b }')

# Peak resident set size of a batch run, the largest of five (KiB).
peak_kib=0
for _ in 1 2 3 4 5; do
  kib=$( { /usr/bin/time -f '%M' "$zub" "$work/arcs.job" "$work/out.plt" 2>&1 >/dev/null || true; } | tail -n 1)
  [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
done

cat "$work/hyperfine.txt"
echo
echo "job file: $job_bytes bytes, 3600 records; plot file: $plot_bytes bytes; $runs runs each"
echo "median batch conversion: $batch_us us"
echo "median cp of the job file: $cp_us us"
echo "ratio batch / cp: $ratio (goal: at most 1.1)"
echo "peak RSS of a batch run: $peak_kib KiB (goal: under 8192 KiB)"
