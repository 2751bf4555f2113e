#!/usr/bin/env bash
# zubmigrate-local.sh N ARCHIVE DEST REPORT: the archive converted in N shards
# run side by side by GNU parallel on this machine, one thread each, then
# their reports merged into REPORT (.csv or .jsonl) as one run's. The
# status is the merge's: 0 when every shard ran to its end (the report's
# counts tell of jobs that failed), 1 when a shard is missing or was cut
# short, 2 for trouble. ZUBMIGRATE names the program (default: zubmigrate).
set -euo pipefail
n=$1 archive=$2 dest=$3 report=$4
zm=${ZUBMIGRATE:-zubmigrate}
ext=${report##*.}
parts=${report%.*}.shard
# A shard with a failed job exits 1, and parallel then counts it: the
# merge, not parallel's status, says whether every shard is there.
parallel -j "$n" "$zm" -q -j 1 --shard {}/"$n" -R "$parts{}.$ext" "$archive" -o "$dest" \
  ::: $(seq 1 "$n") || true
reports=()
for k in $(seq 1 "$n"); do
  reports+=("$parts$k.$ext")
done
exec "$zm" --merge-reports "$report" "${reports[@]}"
