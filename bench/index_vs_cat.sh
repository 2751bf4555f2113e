#!/usr/bin/env bash
# The archive index against `cat` of the plots it shows, with one thread and
# with the default (one a core): a made-up archive of COUNT jobs of RECORDS
# records (bench/archive_gen), then in one hyperfine run of RUNS rounds each
# (default 5), every index into a fresh directory, the plots read first so
# that all three start from the page cache:
#   cat of every plot file, zubview --index -j 1, zubview --index
# and the peak resident memory of each index under /usr/bin/time. Prints the
# ratios to cat; fails on no bound (bench/index_figures.sh holds those).
#   bench/index_vs_cat.sh BUILD [COUNT [RECORDS]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/medians.sh
. "$(dirname "$0")/lib/medians.sh"
build=$(cd "${1:?usage: index_vs_cat.sh BUILD [COUNT [RECORDS]]}" && pwd)
count=${2:-9999}
records=${3:-3600}
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/zubview-index-cat.XXXXXX")
trap 'rm -rf "$work"' EXIT
command -v hyperfine >/dev/null || { echo "index_vs_cat.sh: needs hyperfine" >&2; exit 1; }

"$build/bench/archive_gen" "$work/a" "$count" "$records"
cd "$work"
find a/plots -name '*.plt' -print0 | sort -z >plots.list
plots=$(tr -cd '\0' <plots.list | wc -c)
echo "archive: $plots plot files, $(du -sb a/plots | cut -f1) bytes; $count jobs of $records records"
index="$build/tools/zubview/zubview --index a/plots --job-dir a/jobs --report a/report.csv"
hyperfine --runs "$runs" --warmup 1 --export-json times.json \
    --prepare 'rm -rf site; xargs -0 cat <plots.list >/dev/null' \
    -n cat "xargs -0 cat <plots.list >/dev/null" \
    -n "index -j 1" "$index -j 1 -o site/ 2>/dev/null || [ \$? = 1 ]" \
    -n "index" "$index -o site/ 2>/dev/null || [ \$? = 1 ]"
hyperfine_medians times.json 12
for j in "-j 1" ""; do
    rm -rf site
    /usr/bin/time -f "%M" -o peak $index $j -o site/ 2>/dev/null || [ $? = 1 ]
    # time says first that the index exited 1 (the damaged plots).
    kb=$(tail -1 peak)
    echo "index ${j:-(default threads)}: peak resident $((kb / 1024)) MiB ($kb kB), output $(du -sb site | cut -f1) bytes"
done
