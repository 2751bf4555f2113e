#!/usr/bin/env bash
# run_fuzz.sh BUILD_DIR [SECONDS]: runs every fuzz target for SECONDS (60)
# on a working copy of its seed corpus, so that what the run finds never
# lands in the source tree. Crashes and property violations go to
# BUILD_DIR/fuzz-artifacts/<target>/; the script fails if any target failed.
set -uo pipefail
build=${1:?usage: run_fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)

# The largest input worth trying per target: a job of 3600 records (one
# record more for a salvage, which must tell 3601 records from 3600), a few
# kilobytes of language files, a path well past the 79-character limit, a
# report of a few hundred rows (the 1 MiB bound of a record has a test of its
# own).
declare -A max_len=([convert_job]=43600 [language_files]=8192 [viewer_parsers]=65536 [dos_path]=512
                    [report_reader]=65536 [salvage_job]=43620)

# The checks write their files into a scratch directory under TMPDIR; one of
# our own, emptied after each target, since a crashing run cannot clean up.
export TMPDIR="$(cd "$build" && pwd)/fuzz-tmp"

failed=()
for target in convert_job language_files viewer_parsers dos_path report_reader salvage_job; do
  bin="$build/fuzz/fuzz_$target"
  work="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$work" "$artifacts" "$TMPDIR"
  echo "== fuzz_$target: ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "$here/corpus/$target" 2>"$build/fuzz-$target.log"; then
    failed+=("$target")
    tail -n 40 "$build/fuzz-$target.log"
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' \
      "$build/fuzz-$target.log" || true
  fi
  rm -rf "$TMPDIR"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
  exit 1
fi
echo "all fuzz targets ran ${seconds}s without a finding"
