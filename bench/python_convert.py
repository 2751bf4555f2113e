#!/usr/bin/python3
"""python_convert.py DIR [--threads N] [--many] [--rounds R]: reads every
*.job under DIR, then converts them all R times over (1) in a fresh state
each, as batch mode does, on N threads, writing nothing. Each thread converts
its share job by job with zub3.convert, or (--many) with zub3.convert_many on
200 jobs at a time. Prints the jobs a second of the whole run, reading included.

bench/python_figures.sh times it on 1 and 4 threads, and against
zubmigrate -j1 -n on the same job files."""

import argparse
import os
import threading
import time

import zub3

parser = argparse.ArgumentParser()
parser.add_argument("dir")
parser.add_argument("--threads", type=int, default=1)
parser.add_argument("--many", action="store_true")
parser.add_argument("--rounds", type=int, default=1)
args = parser.parse_args()

start = time.perf_counter()
jobs = []
for root, _dirs, names in os.walk(args.dir):
    for name in sorted(names):
        if name.endswith(".job"):
            with open(os.path.join(root, name), "rb") as f:
                jobs.append(f.read())
work = jobs * args.rounds
damaged = [0] * args.threads


def convert_share(t):
    share = work[t :: args.threads]
    if args.many:
        for k in range(0, len(share), 200):
            results = zub3.convert_many(share[k : k + 200])
            damaged[t] += sum(isinstance(r, zub3.JobError) for r in results)
        return
    for job in share:
        try:
            zub3.convert(job)
        except zub3.JobError:
            damaged[t] += 1


threads = [threading.Thread(target=convert_share, args=(t,)) for t in range(args.threads)]
for th in threads:
    th.start()
for th in threads:
    th.join()
elapsed = time.perf_counter() - start
print(f"{len(work)} jobs ({sum(damaged)} damaged) on {args.threads} threads: "
      f"{len(work) / elapsed:.0f} jobs/s")
