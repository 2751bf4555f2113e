#!/usr/bin/env bash
# zubmigrate --format plt,dxf against --format plt over one archive: a
# made-up archive of COUNT jobs of RECORDS records (bench/archive_gen), both
# runs into directories of their own, in one hyperfine run of RUNS rounds
# each (default 5); then the peak resident memory of each under
# /usr/bin/time. Each round migrates into an empty destination, as a
# migration does: the earlier round's tree is removed and synced before it,
# untimed. REPLACE=1 keeps the trees instead, so that every round replaces
# every file (a forced second run; where the file system discards freed
# blocks as they are freed, each replaced file waits for that). Prints the
# ratio of the medians; fails on no bound (docs/performance.md, section (h),
# holds the figures).
#   [REPLACE=1] bench/migrate_export.sh BUILD [COUNT [RECORDS [FORMATS]]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/medians.sh
. "$(dirname "$0")/lib/medians.sh"
build=$(cd "${1:?usage: migrate_export.sh BUILD [COUNT [RECORDS [FORMATS]]]}" && pwd)
count=${2:-9999}
records=${3:-3600}
formats=${4:-plt,dxf}
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/zubmigrate-export.XXXXXX")
trap 'rm -rf "$work"' EXIT
command -v hyperfine >/dev/null || { echo "migrate_export.sh: needs hyperfine" >&2; exit 1; }

"$build/bench/archive_gen" "$work/a" "$count" "$records" >/dev/null
cd "$work"
zm="$build/tools/zubmigrate/zubmigrate -q a/jobs -R"
prepare=()
if [ "${REPLACE:-0}" != 1 ]; then
    # One a command, each removing its own tree.
    prepare=(--prepare "rm -rf plt && sync -f ." --prepare "rm -rf exp && sync -f .")
fi
# A run's status is 1: the archive holds jobs cut short.
hyperfine --runs "$runs" --warmup 1 --export-json times.json "${prepare[@]}" \
    -n plt "$zm plt.csv -o plt --format plt || [ \$? = 1 ]" \
    -n "$formats" "$zm exp.csv -o exp --format $formats || [ \$? = 1 ]"
hyperfine_medians times.json 16
for f in plt "$formats"; do
    /usr/bin/time -f "%M" -o peak $zm peak.csv -o peak --format "$f" 2>/dev/null || [ $? = 1 ]
    echo "$f: peak resident $(tail -1 peak) KiB"
done
echo "bytes written: plt $(du -sb plt | cut -f1), $formats $(du -sb exp | cut -f1)"
