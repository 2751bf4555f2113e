#!/usr/bin/env bash
# scale_out_test.sh ZUBMIGRATE GOLDEN_DIR SOURCE_DIR: the recipes of
# docs/scale-out.md. The ssh and Slurm ones need other machines and a
# scheduler: their syntax is checked. The local GNU parallel one runs, and
# must give the tree and the report of one run; it is skipped (77) where
# parallel is not installed.
set -euo pipefail
zm=$1
golden=$2
src=$3
for f in "$src"/examples/cluster/*; do
  bash -n "$f" || { echo "scale_out_test: $f: not valid bash" >&2; exit 1; }
done
command -v parallel >/dev/null || { echo "scale_out_test: GNU parallel is not installed: skipped" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zub-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/archive/a" "$work/archive/b/c"
find "$golden/batch" -name '*.job' | sort | sed -n 1,300p | xargs cp -t "$work/archive/a"
cp -r "$golden/range" "$work/archive/b/c/"
cd "$work"
"$zm" -q archive -o plots -R whole.csv 2>/dev/null || [ $? -eq 1 ]
mv plots whole
ZUBMIGRATE=$zm bash "$src/examples/cluster/zubmigrate-local.sh" 4 archive plots merged.csv 2>err.txt ||
  { cat err.txt >&2; exit 1; }
grep -q "merged 4 of 4 shards" err.txt || { cat err.txt >&2; exit 1; }
diff -r whole plots || { echo "scale_out_test: the shards' tree is not one run's" >&2; exit 1; }
cmp whole.csv merged.csv || { echo "scale_out_test: the merged report is not one run's" >&2; exit 1; }
for k in 1 2 3 4; do
  [ -s "merged.shard$k.csv" ] || { echo "scale_out_test: no report of shard $k" >&2; exit 1; }
done
echo "scale_out_test: passed"
