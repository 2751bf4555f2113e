#!/usr/bin/env bash
# shard_test.sh ZUBMIGRATE GOLDEN_DIR [N...]: an archive converted whole and
# in N shards for N = 1..7 (or the N given; the short form of make test takes
# 1, 2 and 7: the one shard, the JSON lines report, and the most shards with
# some of them small): every job in exactly one shard, the shards' trees
# together the whole run's tree, their merged report the whole run's report
# byte for byte, --verify proving it; then the faults of a merge (a shard
# missing, one given twice, reports of other runs, an edited report) and
# the refused forms of --shard. The faults need 7 among the N.
set -euo pipefail
zm=$1
golden=$2
shift 2
counts=("$@")
[ "${#counts[@]}" -gt 0 ] || counts=(1 2 3 4 5 6 7)
[ "${counts[-1]}" -eq 7 ] || { echo "shard_test: the last N must be 7" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zub-shard.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "shard_test: $*" >&2
  exit 1
}

# Nested directories of golden jobs, with what gives rows of every kind: a
# collision of 0001.job and 0001.JOB, a FIFO named as a job, a loop of
# links (under -L), a name that is not UTF-8.
arch=$work/archive
for site in north south; do
  for m in 1 2 3; do
    mkdir -p "$arch/$site/m$m"
    find "$golden/batch" -name '*.job' | sort | sed -n "$((m * 40)),$((m * 40 + 60))p" |
      xargs cp -t "$arch/$site/m$m"
  done
done
cp -r "$golden/range" "$arch/range"
cp "$golden/batch/0001.job" "$arch/north/m1/0001.JOB"
mkfifo "$arch/south/m2/pipe.job"
ln -s .. "$arch/south/m3/up"
cp "$golden/batch/0002.job" "$arch/north/m2/$(printf 'caf\xe9.job')"

dest=$work/out
run() { "$zm" -q -L "$@" "$arch" -o "$dest" 2>/dev/null || [ $? -eq 1 ]; }

for mode in plain range; do
  flags=()
  [ $mode = range ] && flags=(-r)
  for n in "${counts[@]}"; do
    ext=csv
    [ $((n % 2)) -eq 0 ] && ext=jsonl
    rm -rf "$dest" "$work/whole" "$work"/shard* "$work"/*.csv* "$work"/*.jsonl*
    run "${flags[@]}" -R "$work/whole.$ext"
    mv "$dest" "$work/whole"
    reports=()
    for k in $(seq 1 $n); do
      run "${flags[@]}" --shard "$k/$n" -R "$work/shard$k.$ext"
      mv "$dest" "$work/shard$k"
      reports+=("$work/shard$k.$ext")
    done
    # Disjoint, and together the whole.
    dups=$(for k in $(seq 1 $n); do (cd "$work/shard$k" && find . -type f); done | sort | uniq -d)
    [ -z "$dups" ] || fail "$mode $n: in more than one shard: $dups"
    mkdir "$dest"
    for k in $(seq 1 $n); do cp -a "$work/shard$k/." "$dest/"; done
    diff -r "$work/whole" "$dest" >/dev/null || fail "$mode $n: the shards' trees are not the whole run's"
    [ "$n" -eq 1 ] || [ "$(find "$work/shard1" -type f | wc -l)" -lt "$(find "$work/whole" -type f | wc -l)" ] ||
      fail "$mode $n: shard 1 holds every plot"
    "$zm" -q --merge-reports "$work/merged.$ext" "${reports[@]}" ||
      fail "$mode $n: the merge of every shard failed"
    cmp "$work/whole.$ext" "$work/merged.$ext" || fail "$mode $n: merged report differs from the whole run's"
    "$zm" -q --verify "$work/merged.$ext" 2>/dev/null || [ $? -eq 1 ] ||
      fail "$mode $n: --verify refused the merged report"
    "$zm" -q --verify "$work/merged.$ext" 2>&1 | grep -q ' 0 not proven; 0 stray' ||
      fail "$mode $n: --verify did not prove the merged tree"
  done
done

# The last run was range mode, 7 shards, CSV. A shard missing: told,
# named in the provenance, status 1; the rows of the others still merged.
expect() {
  local want=$1 pattern=$2
  shift 2
  local rc=0
  "$zm" "$@" >"$work/out.txt" 2>&1 || rc=$?
  [ "$rc" -eq "$want" ] || fail "$* exited $rc, not $want: $(cat "$work/out.txt")"
  grep -q -- "$pattern" "$work/out.txt" || fail "$*: no '$pattern' in: $(cat "$work/out.txt")"
}
all=("$work"/shard[1-7].csv)
expect 1 "shard 3 of 7 is missing" --merge-reports "$work/gap.csv" "${all[@]:0:2}" "${all[@]:3}"
grep -q '"missing_shards":\[3\]' "$work/gap.csv.provenance.json" || fail "no missing shard in the provenance"
big=$(ls -S "${all[@]}" | sed -n 1p) # a shard with rows
big_k=${big##*shard}
expect 1 "shard ${big_k%.csv} of 7 given more than once" --merge-reports "$work/twice.csv" "${all[@]}" "$big"
cmp "$work/whole.csv" "$work/twice.csv" || fail "rows given twice were not kept once"
grep -q '"duplicate_rows":[1-9]' "$work/twice.csv.provenance.json" || fail "no duplicate rows in the provenance"
expect 2 "a report is .csv or .jsonl" --merge-reports "$work/m.txt" "${all[@]}"
expect 2 "not in the format" --merge-reports "$work/m.jsonl" "${all[@]}"
expect 2 "not the report of a --shard run" --merge-reports "$work/m.csv" "$work/whole.csv"
rm -rf "$dest"
run -r --shard 1/3 -R "$work/three.csv"
expect 2 "its shard count differs" --merge-reports "$work/m.csv" "$work/shard1.csv" "$work/three.csv"
echo >>"$work/shard2.csv" # rows unchanged, the file not
expect 2 "changed after the run" --merge-reports "$work/m.csv" "$work/shard2.csv"
for bad in 0/3 4/3 1/0 -1/2 1 1/ /2 a/b "1/2x" " 1/2" 1/1000001; do
  expect 2 "invalid shard" --shard "$bad" "$arch" -o "$dest"
done
expect 2 "is one of the shards'" --merge-reports "$work/./shard1.csv" "${all[@]}"
expect 2 "takes OUT" --merge-reports "$work/m.csv" --shard 1/2 "$work/shard1.csv"
echo "shard_test: passed"
