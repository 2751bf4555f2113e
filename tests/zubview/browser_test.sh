#!/usr/bin/env bash
# The archive index in a real browser: headless chromium loads the first
# page, a folder's sheets and a job's page, with a filter or a search in the
# address, and the DOM after the scripts ran must show just the entries that
# match, folder by folder, problems first; a job's page must link to what
# exists; the report must print to a few pages; and a re-index must leave no
# file of the earlier one.
#   browser_test.sh ZUBVIEW ARCHIVE_GEN [SHOTS_DIR | --no-shots]
# --no-shots (make test) leaves out the screenshots, three browsers more
# whose pictures are only checked for being there; the label slow has them.
# Exit 77 (skipped) only where chromium or poppler's tools are not installed.
set -euo pipefail
zubview=$(realpath "$1")
gen=$(realpath "$2")
shots=${3:-}
take_shots=1
if [ "$shots" = --no-shots ]; then
    shots= take_shots=
fi

for tool in chromium pdftotext pdftoppm; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (.ci/run installs it: apt-get install chromium poppler-utils)"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zubview-browser.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 600 jobs in one site: 3 sheets of 250; 2 damaged plots, 1 failed, 1
# salvaged, one an --update run left alone, and notes. A second site of five plots in a subfolder, which the
# report does not list. Relative paths: the pages name the archive as given.
# A fixed date: the pages of two runs can be compared.
export SOURCE_DATE_EPOCH=1798675200
index() {
    (cd "$work" && "$zubview" --index a/plots --job-dir a/jobs --report a/report.csv -o site/ \
        2>index.err) || true
}
(cd "$work" && "$gen" a 600 40)
mkdir -p "$work/a/plots/9/x"
cp "$work"/a/plots/0/000[1-5].plt "$work/a/plots/9/x/"
index
grep -q "605 jobs: 517 converted, 84 with notes, 1 salvaged, 1 failed, 0 skipped, 2 damaged plots; 4 sheets in 4 folders" \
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

# prerender PAGE...: the DOMs of many pages from one start of the browser,
# which costs about a second each: every page loads in a frame of a harness
# page, whose load waits for every frame's (their scripts have run by then),
# and the harness copies each frame's DOM out, base64 in a <pre>. The frames
# need --allow-file-access-from-files to be read across; the pages fetch
# nothing (archive_test checks that), so they behave as when opened alone.
declare -A rendered=()
prerender() {
    local harness=$work/frames.html n=0 page
    rm -rf "$work/doms" && mkdir "$work/doms"
    {
        echo '<!DOCTYPE html><html><body>'
        for page in "$@"; do
            echo "<iframe src=\"site/${page//&/&amp;}\"></iframe>"
        done
        cat <<'HARNESS'
<script>
window.addEventListener('load', function () {
  var fs = document.querySelectorAll('iframe');
  for (var i = 0; i < fs.length; i++) {
    var p = document.createElement('pre');
    p.id = 'd' + i;
    p.textContent = btoa(unescape(encodeURIComponent(fs[i].contentDocument.documentElement.outerHTML)));
    document.body.appendChild(p);
  }
});
</script></body></html>
HARNESS
    } >"$harness"
    chrome --allow-file-access-from-files --dump-dom "file://$harness" >"$work/frames.dom" || true
    grep -o '<pre id="d[0-9]*">[^<]*</pre>' "$work/frames.dom" |
        sed 's|^<pre id="d\([0-9]*\)">|\1 |; s|</pre>$||' |
        awk -v dir="$work/doms" '{ print $2 > (dir "/" $1 ".b64") }'
    for page in "$@"; do
        if [ -s "$work/doms/$n.b64" ] && base64 -d "$work/doms/$n.b64" >"$work/doms/$n.html"; then
            rendered[$page]=$work/doms/$n.html
        fi
        n=$((n + 1))
    done
}

# dom PAGE: the DOM after the scripts ran, prerendered or loaded now; a page
# with a script marks its body data-ready then.
dom() {
    if [ -n "${rendered[$1]:-}" ]; then
        cp "${rendered[$1]}" "$work/dom.html"
    else
        chrome --dump-dom "file://$work/site/$1" >"$work/dom.html" || true
    fi
    case $1 in
    d/*) grep -q '<body>' "$work/dom.html" || fail "$1: not loaded" ;;
    *) grep -q '<body data-ready="1">' "$work/dom.html" || fail "$1: the page's script did not run" ;;
    esac
}

# The entries of the last DOM, one a line: "status number shown|hidden";
# KIND tr for problem rows, figure for cards.
entries() {
    grep -o "<$1 class=\"entry[^>]*>" "$work/dom.html" |
        sed -E 's/.*data-status="([a-z]+)" data-code="[^"]*" data-number="([0-9]*)".*/\1 \2 &/' |
        awk '{ print $1, $2, (index($0, "hidden=") ? "hidden" : "shown") }'
}

# expect_shown PAGE KIND WHAT WANT: the shown entries, "status number" each.
expect_shown() {
    local page=$1 kind=$2 what=$3 want=$4
    dom "$page"
    local got
    got=$(entries "$kind" | awk '$3 == "shown" { print $1, $2 }' | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$want" ]; then
        fail "$page ($what): shown [$got], want [$want]"
    else
        echo "ok: $page ($what): $want"
    fi
}

# Every page the checks below load, at once.
prerender index.html 'index.html#status=failed' 'index.html?status=damaged' \
    'index.html#q=job%20199%20plate' 'index.html#status=all&code=records-cut-short' \
    'sheet-001.html?code=block-cut-short' 'sheet-002.html#status=problems&code=records-cut-short' \
    'sheet-001.html?q=0012' 'sheet-001.html#status=problems' 'sheet-002.html#status=damaged&q=500' \
    'sheet-003.html?q=no%20such%20job' sheet-004.html 'sheet-002.html#q=300' \
    'index.html#status=all&q=420' sheet-001.html d/000003.html d/000600.html d/000097.html
[ "${#rendered[@]}" = 18 ] || fail "the harness gave ${#rendered[@]} of the 18 pages"
# The report printed and the screenshots taken meanwhile, a browser each (a
# start is most of a browser's cost); checked further down.
out=${shots:-$work/shots}
mkdir -p "$out"
chrome --print-to-pdf="$work/report.pdf" --no-pdf-header-footer "file://$work/site/report.html" \
    >/dev/null 2>&1 &
if [ -n "$take_shots" ]; then
    chrome --screenshot="$out/index.png" --window-size=1400,1000 "file://$work/site/index.html" \
        >/dev/null &
    chrome --screenshot="$out/folder.png" --window-size=1400,1000 \
        "file://$work/site/sheet-001.html#status=all" >/dev/null &
    chrome --screenshot="$out/detail.png" --window-size=1400,1300 "file://$work/site/d/000010.html" \
        >/dev/null &
fi

# First page: the tree of folders with their totals, then the problems
# folder by folder, by default, the worst first.
dom index.html
tree=$(grep -o '<tr class="folder[^"]*" data-folder="[^"]*" data-depth="[0-9]*">.*</tr>' "$work/dom.html" |
    while read -r row; do
        folder=$(sed -E 's/^<tr class="folder[^"]*" data-folder="([^"]*)".*/\1/' <<<"$row")
        depth=$(sed -E 's/^[^>]*data-depth="([0-9]*)".*/\1/' <<<"$row")
        jobs=$(grep -o '<td class="n">[0-9]*' <<<"$row" | head -1 | sed 's/.*>//')
        printf '[%s]:%s:%s ' "$folder" "$depth" "$jobs"
    done)
[ "$tree" = "[]:0:605 [0]:1:600 [9]:1:5 [9/x]:2:5 " ] || fail "index.html: the tree of folders [$tree]"
grep -q '<tr class="folder site" data-folder="9"' "$work/dom.html" || fail "index.html: 9 is a site"
order=$(entries tr | awk '{ print $1 }' | uniq | tr '\n' ' ')
[ "$order" = "damaged failed salvaged notes " ] || fail "index.html: problem order [$order]"
[ "$(entries tr | awk '$3 == "shown"' | wc -l)" = 88 ] || fail "index.html: not all 88 problems shown"
[ "$(grep -c '<h3 class="folder-problems"' "$work/dom.html")" = 1 ] ||
    fail "index.html: problems listed for a folder that has none"
grep -q 'id="t-damaged">2 damaged plots' "$work/dom.html" || fail "index.html: damaged total"
echo "ok: index.html: the tree $tree, problems in the order $order"

expect_shown 'index.html#status=failed' tr "filter by status" "failed 97"
expect_shown 'index.html?status=damaged' tr "filter in the query" "damaged 250 damaged 500"
expect_shown 'index.html#q=job%20199%20plate' tr "search by name" "salvaged 199"
expect_shown 'index.html#status=all&code=records-cut-short' tr "filter by reason code" \
    "failed 97 salvaged 199"
expect_shown 'sheet-001.html?code=block-cut-short' figure "a damaged plot's code" "damaged 250"
expect_shown 'sheet-002.html#status=problems&code=records-cut-short' figure "status and code" ""
expect_shown 'sheet-001.html?q=0012' figure "search by number" "converted 12"
expect_shown 'sheet-001.html#status=problems' figure "problems of a sheet" \
    "notes 3 notes 10 notes 17 notes 24 notes 31 notes 38 notes 45 notes 52 notes 59 notes 66 notes 73 notes 80 notes 87 notes 94 failed 97 notes 101 notes 108 notes 115 notes 122 notes 129 notes 136 notes 143 notes 150 notes 157 notes 164 notes 171 notes 178 notes 185 notes 192 salvaged 199 notes 206 notes 213 notes 220 notes 227 notes 234 notes 241 notes 248 damaged 250"
expect_shown 'sheet-002.html#status=damaged&q=500' figure "filter and search" "damaged 500"
expect_shown 'sheet-003.html?q=no%20such%20job' figure "a search that finds nothing" ""
expect_shown 'sheet-004.html' figure "the second site's folder" \
    "converted 1 converted 2 converted 3 converted 4 converted 5"
# A plot an --update run left alone keeps its status of record.
dom 'sheet-002.html#q=300'
grep -q 'converted (up to date: not written by this run)' "$work/dom.html" ||
    fail "sheet-002.html: job 300 not shown as up to date"
# A search by number on the first page keeps the sheet that holds it.
dom 'index.html#status=all&q=420'
sheets=$(grep -o '<a class="sheet carry"[^>]*>' "$work/dom.html" | grep -vc hidden || true)
[ "$sheets" = 1 ] || fail "index.html?q=420: $sheets sheets listed, want 1"
grep -q 'href="sheet-002.html#status=all&amp;code=all&amp;q=420"' "$work/dom.html" ||
    fail "index.html?q=420: the sheet's link does not carry the search"

# A job's page, from its card: every link leads to a file that is there,
# previous and next stay in the folder, a failed job has no plot link.
dom sheet-001.html
detail=$(grep -o '<figure class="entry notes" id="e3"[^>]*><a href="[^"]*"' "$work/dom.html" |
    sed -E 's/.*href="([^"]*)"$/\1/')
[ "$detail" = d/000003.html ] || fail "sheet-001.html: job 3's card links to [$detail]"
dom "$detail"
links=$(grep -o 'href="[^"#]*' "$work/dom.html" | sed 's/href="//' | sort -u)
for link in $links; do
    [ -e "$work/site/d/$link" ] || fail "$detail: links to $link, which is not there"
done
for rel in 'prev" href="../d/000002.html' 'next" href="../d/000004.html' 'class="job" href="' \
    'class="plot" href="' '<h2>Notes</h2>' '<td class="n">#5</td>' '<use href="#p3"'; do
    grep -qF "$rel" "$work/dom.html" || fail "$detail: no $rel"
done
dom d/000600.html
grep -q 'rel="next"' "$work/dom.html" && fail "d/000600.html: a next past the folder's last job"
dom d/000097.html
grep -q 'class="plot"' "$work/dom.html" && fail "d/000097.html: a failed job with a plot link"
grep -q 'Failed: record ' "$work/dom.html" || fail "d/000097.html: no plain words for the failure"
echo "ok: a job's page and its links ($(echo "$links" | wc -w) of them)"

# The report, printed: the summary on its first page, the failures after it.
wait # the printed report and the screenshots, started above
if [ ! -s "$work/report.pdf" ]; then
    fail "report.html: no PDF printed"
else
    pages=$(pdfinfo "$work/report.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }' || true)
    first=$(pdftotext -f 1 -l 1 -layout "$work/report.pdf" - 2>/dev/null)
    rest=$(pdftotext -f 2 -layout "$work/report.pdf" - 2>/dev/null)
    for want in "Migration of" "Made 2026-12-31" "Command:" "Totals" "By site" "By reason code" "Notes by kind" \
        "ignored-type"; do
        grep -qF "$want" <<<"$first" || fail "report.pdf: page 1 lacks \"$want\""
    done
    grep -qF "Failed jobs and damaged plots" <<<"$first" && fail "report.pdf: the failures do not start a page"
    grep -qF "jobs/0/0097.job" <<<"$rest" && grep -qF "record 7 of 40 is cut short" <<<"$rest" ||
        fail "report.pdf: the failed job and its reason are not listed after the summary"
    [ -n "$pages" ] && [ "$pages" -le 3 ] || fail "report.pdf: $pages pages, want a few"
    echo "ok: report.pdf: $pages pages, the summary on the first"
fi

# Screenshots: the first page, a folder, a job's page, the printed report.
if [ -n "$take_shots" ]; then
    if [ -s "$work/report.pdf" ]; then
        pdftoppm -png -r 70 -f 1 -l 1 -singlefile "$work/report.pdf" "$out/report"
    fi
    for png in index folder detail report; do
        [ -s "$out/$png.png" ] || fail "no screenshot $png.png"
    done
fi

# A re-index with one site fewer: no page of the earlier index is left.
rm -rf "$work/a/plots/9"
index
rendered=()
grep -q "600 jobs: .*; 3 sheets in 2 folders" "$work/index.err" || { cat "$work/index.err"; exit 1; }
listed=$( (echo .zubview-index; tail -n +2 "$work/site/.zubview-index") | sort)
there=$(cd "$work/site" && find . -type f | sed 's|^\./||' | sort)
[ "$listed" = "$there" ] || fail "re-index: the files are not those the index lists"
[ -e "$work/site/sheet-004.html" ] && fail "re-index: the earlier sheet-004.html survived"
[ -e "$work/site/d/000605.html" ] && fail "re-index: the earlier d/000605.html survived"
dom index.html
grep -q 'data-folder="9"' "$work/dom.html" && fail "re-index: the first page still has folder 9"
ls -a "$work" | grep -q zubview- && fail "re-index: a directory of the index left beside it"
echo "ok: re-index: $(echo "$there" | wc -l) files, none of the earlier index's"

if [ "$failures" -gt 0 ]; then
    echo "chromium said:"
    tail -20 "$work/chromium.err"
    exit 1
fi
echo "browser checks passed"
if [ -n "$shots" ]; then
    echo "screenshots in $out"
fi
