#!/usr/bin/env bash
# python_figures.sh BUILD: the Python module, side by side in hyperfine runs:
# - the reference jobs read once and converted 100 times over, on 1 and on 4
#   threads, job by job (zub3.convert) and 200 jobs a call
#   (zub3.convert_many);
# - 20 copies of the reference jobs as files, each read and converted once,
#   on one thread against zubmigrate -j1 -n (which reads, converts and
#   reports, writing nothing) on the same files.
set -euo pipefail
build=${1:?usage: python_figures.sh BUILD}
src=$(cd "$(dirname "$0")/.." && pwd)
golden=$src/tests/data/golden/batch
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zub-pyfig.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export PYTHONPATH=$build/python/module
py="/usr/bin/python3 $src/bench/python_convert.py"

hyperfine --warmup 2 --runs 10 -N \
    "$py $golden --rounds 100 --threads 1" "$py $golden --rounds 100 --threads 4" \
    "$py $golden --rounds 100 --threads 1 --many" "$py $golden --rounds 100 --threads 4 --many"

for n in $(seq 20); do
    mkdir -p "$scratch/jobs/$n"
    cp "$golden"/*.job "$scratch/jobs/$n/"
done
# zubmigrate's status is 1: the reference set holds damaged jobs.
hyperfine --warmup 2 --runs 10 -N -i \
    "$py $scratch/jobs --threads 1" \
    "$build/tools/zubmigrate/zubmigrate -j1 -n -q $scratch/jobs -o $scratch/out"
