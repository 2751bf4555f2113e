#!/usr/bin/env bash
# The archive index against its bounds: a made-up migrated archive of COUNT
# jobs of RECORDS records (damaged plots, failed and skipped jobs among
# them) indexed once under /usr/bin/time -v, with a page for every job, then
# its first page and last sheet loaded in headless chromium where it is
# installed. Fails when the index takes 10 s or more, 64 MiB of resident
# memory or more, or writes a job page of 64 KiB or more or 48 KiB a job or
# more on the whole (a page's size has a bound whatever the job), when a job
# has no page, or when the pages do not filter as they should.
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
    --job-dir "$work/a/jobs" --report "$work/a/report.csv" -o "$work/site/" 2>"$work/err" ||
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
pages=$(find "$work/site" -type f | wc -l)
details=$(ls "$work/site/d" | wc -l)
jobs=$(sed -n 's/^zubview: \([0-9]*\) jobs:.*/\1/p' "$work/err")
first=$(stat -c %s "$work/site/index.html")
largest=$(find "$work/site" -maxdepth 1 -name 'sheet-*.html' -printf '%s\n' | sort -n | tail -1)
largest_detail=$(find "$work/site/d" -name '*.html' -printf '%s\n' | sort -n | tail -1)

echo "archive: $plots plot files ($((plot_bytes / plots)) bytes each on average), $count jobs of $records records"
tail -1 "$work/err"
echo "index: ${wall} s wall, $((rss_kb / 1024)) MiB peak resident ($rss_kb kB)"
echo "output: $out_bytes bytes in $pages files ($details job pages); first page $first bytes, largest sheet $largest bytes, largest job page $largest_detail bytes"

ok=1
# The pages of this archive in headless chromium: the damaged plots alone
# under their filter and first in their folders, a job found by number on
# the last sheet.
if command -v chromium >/dev/null 2>&1; then
    flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
           --disable-component-update --disable-sync --user-data-dir="$work/profile")
    if [ "$(id -u)" = 0 ]; then
        flags+=(--no-sandbox)
    fi
    damaged=$(sed -n 's/.* \([0-9]*\) damaged plots;.*/\1/p' "$work/err")
    start=$(date +%s.%N)
    timeout 60 chromium "${flags[@]}" --dump-dom "file://$work/site/index.html#status=damaged" \
        >"$work/index.dom" 2>/dev/null || true
    mid=$(date +%s.%N)
    last=$(ls "$work/site"/sheet-*.html | tail -1)
    # The last sheet of the last folder holds the last job.
    timeout 60 chromium "${flags[@]}" --dump-dom "file://$last?q=$count" >"$work/sheet.dom" \
        2>/dev/null || true
    end=$(date +%s.%N)
    rows=$(grep -o '<tr class="entry[^>]*>' "$work/index.dom" | grep -v 'hidden=' || true)
    shown=$(printf '%s' "$rows" | grep -c . || true)
    # Folder by folder, the worst first: damaged, failed, salvaged, skipped, notes.
    unordered=$(grep -o '<h3 class="folder-problems"\|<tr class="entry [a-z]*' "$work/index.dom" |
        awk 'BEGIN { r["damaged"] = 0; r["failed"] = 1; r["salvaged"] = 2; r["skipped"] = 3; r["notes"] = 4 }
             /<h3/ { last = -1; next } { s = $3; if (r[s] < last) bad++; last = r[s] }
             END { print bad + 0 }')
    found=$(grep -o '<figure class="entry[^>]*>' "$work/sheet.dom" | grep -v 'hidden=' || true)
    echo "chromium: index.html#status=damaged $(awk -v a="$start" -v b="$mid" 'BEGIN { printf "%.2f", b - a }') s," \
         "$(basename "$last")?q=$count $(awk -v a="$mid" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s"
    if ! grep -q '<body data-ready="1">' "$work/index.dom" || [ "$shown" != "$damaged" ] ||
        [ "$(printf '%s' "$rows" | grep -vc 'data-status="damaged"' || true)" != 0 ] ||
        [ "$unordered" != 0 ]; then
        echo "FAIL: the first page does not show the $damaged damaged plots alone, each first in its folder ($shown shown)"
        ok=0
    fi
    if [ "$(printf '%s' "$found" | grep -c "data-number=\"$count\"" || true)" != 1 ] ||
        [ "$(printf '%s' "$found" | grep -c . || true)" != 1 ]; then
        echo "FAIL: $(basename "$last")?q=$count does not show job $count alone"
        ok=0
    fi
else
    echo "chromium not installed: the pages were not loaded in a browser"
fi
awk -v w="$wall" 'BEGIN { exit !(w < 10) }' || { echo "FAIL: 10 s or more"; ok=0; }
[ "$rss_kb" -lt $((64 * 1024)) ] || { echo "FAIL: 64 MiB or more"; ok=0; }
[ "$largest_detail" -lt $((64 * 1024)) ] || { echo "FAIL: a job page of 64 KiB or more"; ok=0; }
[ "$out_bytes" -lt $((48 * 1024 * count)) ] || { echo "FAIL: 48 KiB a job or more"; ok=0; }
[ "$details" = "$jobs" ] || { echo "FAIL: $details job pages for $jobs jobs"; ok=0; }
[ "$ok" = 1 ]
