#!/usr/bin/env bash
# The archive index in a real browser: headless chromium loads the first page
# and the sheets with a filter or a search in the address, and the DOM after
# the scripts ran must show just the entries that match, problems first.
#   browser_test.sh ZUBVIEW ARCHIVE_GEN [SHOTS_DIR]
# Exit 77 (skipped) only where chromium is not installed.
set -euo pipefail
zubview=$(realpath "$1")
gen=$(realpath "$2")
shots=${3:-}

if ! command -v chromium >/dev/null 2>&1; then
    echo "SKIPPED: chromium is not installed (.ci/run installs it: apt-get install chromium)"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zubview-browser.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 600 jobs: 3 sheets of 250; 2 damaged plots, 1 failed, 1 salvaged, one an
# --update run left alone, and notes.
# Relative paths: the pages' headings name the archive as given.
(cd "$work" && "$gen" a 600 40 &&
    "$zubview" --index a/plots --jobs a/jobs --report a/report.csv -o site/ 2>index.err) || true
grep -q "600 jobs: 512 converted, 84 with notes, 1 salvaged, 1 failed, 0 skipped, 2 damaged plots; 3 sheets" \
    "$work/index.err" || { cat "$work/index.err"; exit 1; }

chrome() {
    local flags=(--headless --disable-gpu --disable-quic --no-first-run
                 --disable-background-networking --disable-component-update --disable-sync
                 --user-data-dir="$(mktemp -d "$work/profile.XXXXXX")")
    if [ "$(id -u)" = 0 ]; then
        flags+=(--no-sandbox)
    fi
    timeout 60 chromium "${flags[@]}" "$@" 2>>"$work/chromium.err"
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# dom PAGE: the DOM after the scripts ran; the body carries data-ready then.
dom() {
    chrome --dump-dom "file://$work/site/$1" >"$work/dom.html" || true
    grep -q '<body data-ready="1">' "$work/dom.html" || fail "$1: the page's script did not run"
}

# The entries of the last DOM, one a line: "status number shown|hidden".
entries() {
    grep -o '<\(tr\|figure\) class="entry[^>]*>' "$work/dom.html" |
        sed -E 's/.*data-status="([a-z]+)" data-code="[^"]*" data-number="([0-9]*)".*/\1 \2 &/' |
        awk '{ print $1, $2, (index($0, "hidden=") ? "hidden" : "shown") }'
}

# expect PAGE WHAT WANT: the shown entries of PAGE, "status number" a line.
expect_shown() {
    local page=$1 what=$2 want=$3
    dom "$page"
    local got
    got=$(entries | awk '$3 == "shown" { print $1, $2 }' | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$want" ]; then
        fail "$page ($what): shown [$got], want [$want]"
    else
        echo "ok: $page ($what): $want"
    fi
}

# First page: problems by default, the worst first.
dom index.html
order=$(entries | awk '{ print $1 }' | uniq | tr '\n' ' ')
[ "$order" = "damaged failed salvaged notes " ] || fail "index.html: problem order [$order]"
[ "$(entries | awk '$3 == "shown"' | wc -l)" = 88 ] || fail "index.html: not all 88 problems shown"
grep -q 'id="t-damaged">2 damaged plots' "$work/dom.html" || fail "index.html: damaged total"
echo "ok: index.html: problems in the order $order"

expect_shown 'index.html#status=failed' "filter by status" "failed 97"
expect_shown 'index.html?status=damaged' "filter in the query" "damaged 250 damaged 500"
expect_shown 'index.html#q=job%20199%20plate' "search by name" "salvaged 199"
expect_shown 'index.html#status=all&code=records-cut-short' "filter by reason code" \
    "failed 97 salvaged 199"
expect_shown 'sheet-001.html?code=block-cut-short' "a damaged plot's code" "damaged 250"
expect_shown 'sheet-002.html#status=problems&code=records-cut-short' "status and code" ""
expect_shown 'sheet-001.html?q=0012' "search by number" "converted 12"
expect_shown 'sheet-001.html#status=problems' "problems of a sheet" \
    "notes 3 notes 10 notes 17 notes 24 notes 31 notes 38 notes 45 notes 52 notes 59 notes 66 notes 73 notes 80 notes 87 notes 94 failed 97 notes 101 notes 108 notes 115 notes 122 notes 129 notes 136 notes 143 notes 150 notes 157 notes 164 notes 171 notes 178 notes 185 notes 192 salvaged 199 notes 206 notes 213 notes 220 notes 227 notes 234 notes 241 notes 248 damaged 250"
expect_shown 'sheet-002.html#status=damaged&q=500' "filter and search" "damaged 500"
expect_shown 'sheet-003.html?q=no%20such%20job' "a search that finds nothing" ""
# A plot an --update run left alone keeps its status of record.
dom 'sheet-002.html#q=300'
grep -q 'converted (up to date: not written by this run)' "$work/dom.html" ||
    fail "sheet-002.html: job 300 not shown as up to date"
# A search by number on the first page keeps the sheet that holds it.
dom 'index.html#status=all&q=420'
sheets=$(grep -o '<li class="sheet"[^>]*>' "$work/dom.html" | grep -vc hidden || true)
[ "$sheets" = 1 ] || fail "index.html?q=420: $sheets sheets listed, want 1"
grep -q 'href="sheet-002.html#status=all&amp;q=420"' "$work/dom.html" ||
    fail "index.html?q=420: the sheet's link does not carry the search"

# Screenshots: the first page and one sheet.
out=${shots:-$work/shots}
mkdir -p "$out"
chrome --screenshot="$out/index.png" --window-size=1400,1000 "file://$work/site/index.html" >/dev/null
chrome --screenshot="$out/sheet.png" --window-size=1400,1000 \
    "file://$work/site/sheet-002.html#status=all" >/dev/null
for png in index sheet; do
    [ -s "$out/$png.png" ] || fail "no screenshot $png.png"
done

if [ "$failures" -gt 0 ]; then
    echo "chromium said:"
    tail -20 "$work/chromium.err"
    exit 1
fi
echo "browser checks passed"
if [ -n "$shots" ]; then
    echo "screenshots in $out"
fi
