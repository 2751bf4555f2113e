#!/usr/bin/env bash
# The archive index against its bounds: a made-up migrated archive of COUNT
# jobs of RECORDS records (damaged plots, failed and skipped jobs among
# them) indexed once under /usr/bin/time -v. Fails when the index takes 10 s
# or more, 64 MiB of resident memory or more, or writes 40 MB or more.
#   bench/index_figures.sh BUILD [COUNT [RECORDS]]
set -euo pipefail
build=${1:?usage: index_figures.sh BUILD [COUNT [RECORDS]]}
count=${2:-9999}
records=${3:-3600}
work=$(mktemp -d "${TMPDIR:-/tmp}/zubview-index-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench/archive_gen" "$work/a" "$count" "$records"
plots=$(find "$work/a/plots" -name '*.plt' | wc -l)
plot_bytes=$(du -sb "$work/a/plots" | cut -f1)
sync
status=0
/usr/bin/time -v -o "$work/time" "$build/tools/zubview/zubview" --index "$work/a/plots" \
    --jobs "$work/a/jobs" --report "$work/a/report.csv" -o "$work/site/" 2>"$work/err" ||
    status=$?
# Damaged plots make the status 1; anything else is a failure.
if [ "$status" -gt 1 ]; then
    cat "$work/err"
    exit 1
fi
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                    for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$work/time")
rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
out_bytes=$(du -sb "$work/site" | cut -f1)
pages=$(ls "$work/site" | wc -l)
first=$(stat -c %s "$work/site/index.html")
largest=$(ls -S "$work/site"/sheet-*.html | head -1 | xargs stat -c %s)

echo "archive: $plots plot files ($((plot_bytes / plots)) bytes each on average), $count jobs of $records records"
tail -1 "$work/err"
echo "index: ${wall} s wall, $((rss_kb / 1024)) MiB peak resident ($rss_kb kB)"
echo "output: $out_bytes bytes in $pages files; first page $first bytes, largest sheet $largest bytes"

ok=1
awk -v w="$wall" 'BEGIN { exit !(w < 10) }' || { echo "FAIL: 10 s or more"; ok=0; }
[ "$rss_kb" -lt $((64 * 1024)) ] || { echo "FAIL: 64 MiB or more"; ok=0; }
[ "$out_bytes" -lt 40000000 ] || { echo "FAIL: 40 MB or more"; ok=0; }
[ "$ok" = 1 ]
