#!/usr/bin/env bash
# zubmigrate-ssh.sh HOSTS N ARCHIVE DEST REPORTS: N shards spread by GNU
# parallel over the machines of HOSTS (parallel's --sshlogin form, e.g.
# "8/render1,8/render2": 8 shards at once on each), then merged here into
# REPORTS/merged.csv. ARCHIVE, DEST and REPORTS must be one shared file
# system mounted at the same absolute paths on every machine, and every
# machine must have the same zubmigrate version (the merge refuses reports
# of another version). Not run by the tests (no second machine): checked
# with bash -n.
set -euo pipefail
hosts=$1 n=$2 archive=$3 dest=$4 reports=$5
for p in "$archive" "$dest" "$reports"; do
  [ "${p#/}" != "$p" ] || { echo "zubmigrate-ssh: $p: give absolute paths" >&2; exit 2; }
done
mkdir -p "$reports"
# --workdir /: the same working directory on every machine, so that the
# shards' provenance agrees; -j 1 in each shard: parallel runs the shards
# side by side.
parallel --sshlogin "$hosts" --workdir / \
  zubmigrate -q -j 1 --shard {}/"$n" -R "$reports/shard{}.csv" "$archive" -o "$dest" \
  ::: $(seq 1 "$n") || true
reports_list=()
for k in $(seq 1 "$n"); do
  reports_list+=("$reports/shard$k.csv")
done
cd / && exec zubmigrate --merge-reports "$reports/merged.csv" "${reports_list[@]}"
