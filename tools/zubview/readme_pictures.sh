#!/usr/bin/env bash
# The README's pictures: an archive's index (its first page, a folder, a
# job's page and the printed report) and a plot with its job drawn over it,
# taken in headless chromium. They go to OUTDIR,
# a fresh temporary directory unless one is named (`make pictures
# PICTURES_DIR=docs` replaces the ones in the repository).
#   readme_pictures.sh BUILD [OUTDIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: readme_pictures.sh BUILD [OUTDIR]}" && pwd)
out=${2:-}
if [ -z "$out" ]; then
    out=$(mktemp -d "${TMPDIR:-/tmp}/zubview-pictures.XXXXXX")
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zubview-pictures-work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The index: the browser test's archive, its screenshots kept.
bash "$root/tests/zubview/browser_test.sh" "$build/tools/zubview/zubview" \
    "$build/bench/archive_gen" "$work/shots" >"$work/browser.log" || {
    cat "$work/browser.log"
    exit 1
}
for png in index folder detail report; do
    cp "$work/shots/$png.png" "$out/$png.png"
done

# The overlay: a plate with rounded corners whose job holds records the
# plot does not carry as it says: an unknown type, a point dropped as too
# near the arc before it, an arc point written straight.
cat >"$work/0005.txt" <<'JOB'
name Bracket with notes
measure 20000
16 1 100 0
17 1 400 0
33 1 471 29
33 1 500 100
19 1 500 300
45 1 471 371
45 1 400 400
17 1 100 400
41 1 29 371
17 1 30 372
43 1 0 300
19 1 0 100
41 1 29 29
47 1 100 0
16 0 700 200
37 0 701 201
41 0 800 100
41 0 900 200
99 0 850 350
41 0 800 300
43 0 700 200
JOB
"$build/tools/mkjob/mkjob" "$work/0005.txt" "$work/0005.job"
# The converter's batch status is 1 for success.
"$build/app/zub3totd" "$work/0005.job" "$work/0005.plt" || [ $? -eq 1 ]
[ -s "$work/0005.plt" ]
"$build/tools/zubview/zubview" "$work/0005.plt" --with "$work/0005.job" -o "$work/overlay.svg"
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$work/profile")
if [ "$(id -u)" = 0 ]; then
    flags+=(--no-sandbox)
fi
timeout 60 chromium "${flags[@]}" --screenshot="$out/overlay.png" --window-size=1000,720 \
    "file://$work/overlay.svg" >/dev/null 2>&1
[ -s "$out/overlay.png" ]
echo "pictures in $out: index.png folder.png detail.png report.png overlay.png"
