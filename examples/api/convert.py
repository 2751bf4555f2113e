#!/usr/bin/python3
"""convert.py JOB... -o DIR: converts job files as zub3totd does, each in a
fresh state, on a few threads (the module lets go of the interpreter lock
while it converts), and prints a line for each job that fails or has notes.

convert.py --range JOB... -o DIR converts them in the order given through one
kept state instead, as the interactive range run does."""

import argparse
import collections
import concurrent.futures
import os
import sys

import zub3


def convert_one(job_path, out_dir, converter=None):
    with open(job_path, "rb") as f:
        job = f.read()
    try:
        result = converter.convert(job) if converter else zub3.convert(job)
    except zub3.JobError as e:
        # The same words zubmigrate prints, e.g. "record 3 of 3 is cut short at byte 349".
        return f"{job_path}: {e}"
    name = os.path.splitext(os.path.basename(job_path))[0] + ".plt"
    zub3.write_plot(os.path.join(out_dir, name), result.plot)
    if result.notes:
        counts = collections.Counter(note.kind for note in result.notes)
        return f"{job_path}: converted with notes: " + ", ".join(
            f"{n} {kind}" for kind, n in counts.items())
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("jobs", nargs="+")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--range", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    if args.range:
        converter = zub3.Converter()
        lines = [convert_one(job, args.output, converter) for job in args.jobs]
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            lines = list(pool.map(lambda job: convert_one(job, args.output), args.jobs))
    for line in filter(None, lines):
        print("convert.py: " + line, file=sys.stderr)
    return 1 if any(line and "notes" not in line for line in lines) else 0


if __name__ == "__main__":
    sys.exit(main())
