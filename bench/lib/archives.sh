# Sourced by the bench scripts that make archives of jobs for mkjob.
# shellcheck shell=bash

# bench_job_text NAME RECORDS COLUMNS MIXED: mkjob's text of a job of
# RECORDS records, to standard output. Contours of 35 points on circles of
# radius 1000, each closed where it began (36 records), on a grid COLUMNS
# wide and 3000 apart about the origin; with MIXED 1 every other contour is
# straight lines, so that both the builder and the curve fit work, with 0
# every record after a start is an arc point.
bench_job_text() {
  awk -v name="$1" -v n="$2" -v cols="$3" -v mixed="$4" 'BEGIN {
    pi = atan2(0, -1); half = cols * 1500
    print "name " name
    print "measure 25400"
    for (i = 0; i < n; i++) {
      f = int(i / 36); p = i % 36
      cx = (f % cols) * 3000 - half; cy = int(f / cols) * 3000 - half
      a = (p % 35) * (2 * pi / 35)
      type = p == 0 ? 16 : (p == 35 || i == n - 1 ? 43 : (mixed && f % 2 == 0 ? 17 : 41))
      printf "%d 1 %d %d\n", type, int(cx + 1000 * cos(a)), int(cy + 1000 * sin(a))
    }
  }'
}
