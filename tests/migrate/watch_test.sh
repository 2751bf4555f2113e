#!/usr/bin/env bash
# watch_test.sh ZUBMIGRATE GOLDEN_DIR [COUNT [short]]: zubmigrate --watch as
# a hot folder. COUNT jobs (default 100; the long form 1000) arrive, half by
# a slow copy written in two halves with a pause between, half moved in,
# some into directories made while the watch runs: each is converted once,
# whole, within 2 s of its last change. The short form (make test) holds no
# time bound, which a loaded machine can break: each job is converted once,
# whole, after its last change, and the waits for what must not come are
# shorter, the row counts after each watch has ended catching a job converted
# twice. Then a queue overflow, forced by
# stopping the watcher (SIGSTOP) while more files appear than the queue
# holds (fs.inotify.max_queued_events, machine-wide, is left alone): no job
# lost. Then SIGTERM during a burst: no partial plot, the report and its
# provenance consistent with the tree (--verify proves it).
set -euo pipefail
zm=$1
golden=$2
count=${3:-100}
short=
[ "${4:-}" != short ] || short=1
# No watch after the first has a slow copy to wait out: the short form lets
# their jobs settle sooner. Its slow copies pause 0.2 s, not 0.3, leaving
# more of the settle time to a writer slowed down by a loaded machine.
again=()
pause=0.3
[ -z "$short" ] || again=(--settle 0.1) pause=0.2
work=$(mktemp -d "${TMPDIR:-/tmp}/zub-watch.XXXXXX")
watcher=
cleanup() {
  [ -z "$watcher" ] || kill -CONT "$watcher" 2>/dev/null || true
  [ -z "$watcher" ] || kill -KILL "$watcher" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "watch_test: $*" >&2
  [ ! -f "$work/err.txt" ] || sed 's/^/  watcher: /' "$work/err.txt" | tail -20 >&2
  exit 1
}
src=$work/in
dest=$work/out
report=$work/watch.csv
mkdir -p "$src/old" "$work/stage"
# Jobs that convert, each with its reference plot.
# The burst of the third step is never under 100 jobs: SIGTERM must come while some
# are still to convert.
burst_count=$((count > 100 ? count : 100))
mapfile -t burst_jobs < <(cd "$golden/batch" && ls -- *.plt | sed -n "s/\.plt$//;1,${burst_count}p")
[ "${#burst_jobs[@]}" -eq "$burst_count" ] || fail "only ${#burst_jobs[@]} reference jobs"
jobs=("${burst_jobs[@]:0:count}")

rows() { [ -f "$report" ] && echo $(($(wc -l <"$report") - 1)) || echo 0; }
wait_rows() {
  local want=$1 i
  for i in $(seq 1 3000); do
    [ "$(rows)" -ge "$want" ] && return 0
    sleep 0.02
  done
  fail "$(rows) rows after 60 s, not $want"
}
# start ARG...: a watch, once it says it watches (its own line, not an
# earlier watch's).
start() {
  local before
  before=$(grep -c "watching" "$work/err.txt" 2>/dev/null || true)
  "$zm" --watch --settle 0.5 "$@" "$src" -o "$dest" -R "$report" 2>>"$work/err.txt" &
  watcher=$!
  for _ in $(seq 1 100); do
    [ "$(grep -c "watching" "$work/err.txt" 2>/dev/null || true)" -gt "${before:-0}" ] && return 0
    sleep 0.05
  done
  fail "the watch did not start"
}
plot_of() { echo "$dest/in/${1%.job}.plt"; }
# wait_watched DIR...: until the watcher's inotify descriptor holds a watch
# on each DIR's inode (its fdinfo lists them), in place of a guessed pause.
wait_watched() {
  local dir ino _
  for dir in "$@"; do
    ino=$(printf '%x' "$(stat -c %i "$dir")")
    for _ in $(seq 1 600); do
      grep -qs "^inotify wd:[0-9a-f]* ino:$ino " /proc/"$watcher"/fdinfo/* && continue 2
      sleep 0.01
    done
    fail "$dir: not watched after 6 s"
  done
}

# What --watch refuses, before it watches anything.
touch "$work/plain"
for args in "-L $src" "-r $src" "-n $src" "--shard 1/2 $src" "$src $src" "--settle x $src" \
  "--settle -1 $src" "--rescan 1e9 $src" "$work/none" "$work/plain" "-T $work/plain $src"; do
  rc=0
  # shellcheck disable=SC2086 # the cases are words
  "$zm" --watch $args -o "$dest" 2>/dev/null || rc=$?
  [ "$rc" -eq 2 ] || fail "--watch $args -o DEST: status $rc, not 2"
done
rc=0
"$zm" --settle 1 "$src" -o "$dest" 2>/dev/null || rc=$?
[ "$rc" -eq 2 ] || fail "--settle without --watch: status $rc, not 2"

# 1. Arrivals. A job already there is converted by the scan at the start.
cp "$golden/batch/${jobs[0]}.job" "$src/old/${jobs[0]}.job"
start
half=$((count / 2))
slow_copy() { # job destination: two halves, a pause between
  local size
  size=$(stat -c %s "$1")
  head -c $((size / 2)) "$1" >"$2"
  sleep "$pause"
  tail -c +$((size / 2 + 1)) "$1" >>"$2"
}
for w in $(seq 0 9); do
  (
    mkdir -p "$src/copied/w$w"
    for ((i = 1 + w; i < half; i += 10)); do
      slow_copy "$golden/batch/${jobs[$i]}.job" "$src/copied/w$w/${jobs[$i]}.job"
    done
  ) &
done
(
  for ((i = half; i < count; i++)); do
    d=moved/d$((i % 7))
    mkdir -p "$src/$d" "$work/stage/$d"
    cp "$golden/batch/${jobs[$i]}.job" "$work/stage/$d/"
    mv "$work/stage/$d/${jobs[$i]}.job" "$src/$d/"
  done
) &
wait $(jobs -p | grep -vx "$watcher")
wait_rows "$count"
[ -n "$short" ] || sleep 1 # nothing more may come
[ "$(rows)" -eq "$count" ] || fail "$(rows) rows for $count jobs: a job converted twice"
# Every job once in the report, its plot the reference's, written within 2 s
# of the job's last change (its ctime: the last write, or the move).
cut -d, -f2 "$report" | tail -n +2 | sort | uniq -d | grep . && fail "a job has two rows"
late=0
while IFS= read -r job; do
  rel=${job#"$src"/}
  name=$(basename "$rel" .job)
  plot=$(plot_of "$rel")
  cmp -s "$plot" "$golden/batch/$name.plt" || fail "$rel: its plot is not the reference's"
  grep -q ",$job," "$report" || fail "$rel: no row"
  changed=$(find "$job" -printf '%C@')
  written=$(find "$plot" -printf '%T@')
  awk -v c="$changed" -v w="$written" -v bound="${short:+1e9}" \
    'BEGIN { exit !(w - c <= (bound == "" ? 2.0 : bound) && w >= c) }' || {
    echo "watch_test: $rel: converted $(awk -v c="$changed" -v w="$written" 'BEGIN { print w - c }') s after its last change" >&2
    late=$((late + 1))
  }
done < <(find "$src" -name '*.job')
[ -n "$short" ] || [ "$late" -eq 0 ] || fail "$late jobs converted later than 2 s after their last change"
# Every plot is there and whole by now: a second row for any of them counts.
[ "$(rows)" -eq "$count" ] || fail "$(rows) rows for $count jobs: a job converted twice"
[ -z "$short" ] || [ "$late" -eq 0 ] || fail "$late jobs converted before their last change"

# 2. An overflow: the watcher stopped, more events than its queue holds,
# then jobs, whose events are lost past the overflow.
queue=$(cat /proc/sys/fs/inotify/max_queued_events)
mkdir "$src/flood"
wait_watched "$src/flood"
kill -STOP "$watcher"
(cd "$src/flood" && seq -f 'note%g.txt' 1 $((queue + 100)) | xargs touch)
for name in "${jobs[@]:0:20}"; do
  cp "$golden/batch/$name.job" "$src/flood/$name.job"
done
kill -CONT "$watcher"
wait_rows $((count + 20))
grep -q "queue overflowed" "$work/err.txt" || fail "no overflow was seen"
for name in "${jobs[@]:0:20}"; do
  cmp -s "$(plot_of "flood/$name.job")" "$golden/batch/$name.plt" || fail "flood/$name: lost in the overflow"
done

# 3. SIGTERM during a burst: the watch ends after the job in hand.
mkdir -p "$work/stage/burst"
for name in "${burst_jobs[@]}"; do
  cp "$golden/batch/$name.job" "$work/stage/burst/$name.job"
done
mkdir "$src/burst"
(for f in "$work/stage/burst"/*.job; do mv "$f" "$src/burst/"; done) &
mover=$!
for _ in $(seq 1 200); do
  [ "$(rows)" -gt $((count + 20)) ] && break
  sleep 0.01
done
kill -TERM "$watcher"
rc=0
wait "$watcher" || rc=$?
watcher=
wait "$mover"
[ "$rc" -eq 0 ] || fail "the watch ended with status $rc after SIGTERM"
grep -q "watch ended" "$work/err.txt" || fail "no summary after SIGTERM"
leftovers=$(find "$dest" -name '.zub-*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "$leftovers temporary files left"
while IFS= read -r plot; do
  name=$(basename "$plot" .plt)
  cmp -s "$plot" "$golden/batch/$name.plt" || fail "$plot: a partial or wrong plot"
done < <(find "$dest/in/burst" -name '*.plt')
[ "$(find "$dest" -name '*.plt' | wc -l)" -eq "$(rows)" ] || fail "$(rows) rows, $(find "$dest" -name '*.plt' | wc -l) plots"
# The watch has ended: a job converted twice in any step so far has two rows.
cut -d, -f2 "$report" | tail -n +2 | sort | uniq -d | grep . && fail "a job has two rows"
"$zm" -q --verify "$report" >/dev/null 2>"$work/verify.txt" || { cat "$work/verify.txt" >&2; fail "--verify did not prove the tree"; }

# A watch started again converts, by its first scan, what came while it was
# away (the rest of the burst), appends, and numbers its rows on.
away=$(($(find "$src/burst" -name '*.job' | wc -l) - $(find "$dest/in/burst" -name '*.plt' | wc -l)))
before=$(rows)
start --rescan 0 "${again[@]}"
cp "$golden/batch/${jobs[1]}.job" "$src/again.job"
wait_rows $((before + away + 1))
kill -TERM "$watcher"
wait "$watcher"
watcher=
[ "$(rows)" -eq $((before + away + 1)) ] || fail "$(rows) rows, not $((before + away + 1))"
cmp -s "$dest/in/again.plt" "$golden/batch/${jobs[1]}.plt" || fail "again.job: not converted"
tail -n +2 "$report" | awk -F, '$NF != NR { exit 1 }' || fail "the rows are not numbered 1, 2, 3 and on"
"$zm" -q --verify "$report" >/dev/null 2>"$work/verify.txt" || { cat "$work/verify.txt" >&2; fail "--verify did not prove the appended report"; }
# A directory moved out of the tree is no longer watched under its old name;
# one moved within it is watched under its new one.
before=$(rows)
start --rescan 0 "${again[@]}"
mkdir -p "$src/a/b" "$src/c"
wait_watched "$src/a/b" "$src/c"
mv "$src/a" "$work/away"
mkdir -p "$src/a/b"
cp "$golden/batch/${jobs[3]}.job" "$src/a/b/same.job"
wait_rows $((before + 1))
# Outside now, under the name of a job inside: that job is not converted again.
cp "$golden/batch/${jobs[2]}.job" "$work/away/b/same.job"
mv "$src/c" "$src/a/b/c"
sleep 0.3
cp "$golden/batch/${jobs[4]}.job" "$src/a/b/c/moved.job"
wait_rows $((before + 2))
# The job outside came before moved.job and would have settled first.
[ -n "$short" ] || sleep 1
[ "$(rows)" -eq $((before + 2)) ] || fail "$(($(rows) - before)) rows for two jobs, one by a directory moved away"
cmp -s "$dest/in/a/b/c/moved.plt" "$golden/batch/${jobs[4]}.plt" || fail "a/b/c/moved.job: not converted"
cmp -s "$dest/in/a/b/same.plt" "$golden/batch/${jobs[3]}.plt" || fail "a/b/same.job: converted from outside"
kill -TERM "$watcher"
wait "$watcher"
watcher=

# A job that fails gets one row, not one at every rescan; written anew, it
# gets another.
# The short form waits through one rescan, not two.
before=$(rows)
start --rescan 1 "${again[@]}"
cp "$golden/batch/0041.job" "$src/damaged.job" # a record cut short
wait_rows $((before + 1))
quiet=${short:+1.5}
sleep "${quiet:-2.5}"
[ "$(rows)" -eq $((before + 1)) ] || fail "a failed job got $(($(rows) - before)) rows in ${quiet:-2.5} s of rescans"
tail -1 "$report" | grep -q ',failed,records-cut-short,' || fail "damaged.job: not reported failed"
kill -TERM "$watcher"
wait "$watcher"
watcher=
rm "$src/damaged.job"

# A link to a job outside the watched tree is not followed (one row, no
# plot, none of its bytes in the report); one to a job inside it is.
before=$(rows)
{ printf 'TOPSECRET-kept-outside-SRC'; tail -c +27 "$golden/batch/${jobs[5]}.job"; } >"$work/secret"
ln -s "$work/secret" "$src/out.job"
ln -s "old/${jobs[0]}.job" "$src/in.job"
start --rescan 0
wait_rows $((before + 2))
kill -TERM "$watcher"
wait "$watcher"
watcher=
grep -q "^file,$src/out.job,,failed,not-a-job,\"a link out of the sources" "$report" ||
  fail "out.job: not refused as a link out of the sources"
[ ! -e "$dest/in/out.plt" ] || fail "out.job: a plot of a file outside the tree"
grep -q TOPSECRET "$report" && fail "out.job: the file outside was read"
cmp -s "$dest/in/in.plt" "$golden/batch/${jobs[0]}.plt" || fail "in.job: the link inside not followed"
rm "$src/out.job" "$src/in.job"

# Trees made while the watch lists them: a directory, or a job, made between
# the listing of its parent and the watch put on that parent is found by the
# second listing, not by a rescan (there is none here).
before=$(rows)
start --rescan 0 --settle 0.2
rounds=30
for r in $(seq 1 "$rounds"); do
  for j in $(seq 0 9); do
    (mkdir -p "$src/made/t$r/w$j/x" && cp "$golden/batch/${jobs[7]}.job" "$src/made/t$r/w$j/a.job" &&
      cp "$golden/batch/${jobs[7]}.job" "$src/made/t$r/w$j/x/b.job") &
  done
done
wait $(jobs -p | grep -vx "$watcher")
want=$((before + 20 * rounds))
for _ in $(seq 1 500); do
  [ "$(rows)" -ge "$want" ] && break
  sleep 0.02
done
[ "$(rows)" -ge "$want" ] || fail "$(($(rows) - before)) of $((want - before)) jobs made with their directories converted in 10 s"
sleep 0.5
[ "$(rows)" -eq "$want" ] || fail "$(($(rows) - before)) rows for $((want - before)) jobs made with their directories"
kill -TERM "$watcher"
wait "$watcher"
watcher=

# A directory swapped for a link to one outside the tree between its event
# and its scan (one process, so the watch meets the link): the scan does not
# follow it, so nothing outside is watched, listed or named in the report.
mkdir -p "$work/outside/deep"
cp "$golden/batch/${jobs[8]}.job" "$work/outside/deep/secret.job"
start --rescan 0 --settle 0.1
/usr/bin/python3 -c '
import os, sys
src, outside = sys.argv[1], sys.argv[2]
for r in range(200):
    d = f"{src}/swapped{r}"
    os.mkdir(d)
    os.rmdir(d)
    os.symlink(outside, d)
' "$src" "$work/outside"
sleep 1
ino=$(printf '%x' "$(stat -c %i "$work/outside/deep")")
grep -qs "^inotify wd:[0-9a-f]* ino:$ino " /proc/"$watcher"/fdinfo/* && fail "a directory outside the tree is watched"
kill -TERM "$watcher"
wait "$watcher"
watcher=
grep -q secret "$report" && fail "a job outside the tree is named in the report"
rm "$src"/swapped*

echo "watch_test: passed ($count jobs${short:+, short form})"
