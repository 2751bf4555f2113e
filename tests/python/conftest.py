"""What the tests of the zub3 module share: the reference set and the programs.

ctest runs them with the build tree's module directory on PYTHONPATH and the
paths below in the environment."""

import os
import pathlib
import subprocess

import pytest

GOLDEN = pathlib.Path(os.environ["ZUB_GOLDEN_DIR"])


def manifest():
    """(job file name, expected batch status) of every reference job."""
    rows = []
    for line in (GOLDEN / "batch" / "manifest.tsv").read_text().splitlines():
        if line and not line.startswith("#"):
            name, status, _kind = line.split("\t")
            rows.append((name, int(status)))
    return rows


def plot_name(job):
    return job[:-4] + ".plt"


def program(name):
    return os.environ[name.upper() + "_BIN"]


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, check=False)


@pytest.fixture(scope="session")
def batch_jobs():
    """Every reference job's bytes with its expected plot (None for a failure)."""
    jobs = []
    for name, status in manifest():
        plot = (GOLDEN / "batch" / plot_name(name)).read_bytes() if status == 1 else None
        jobs.append((name, (GOLDEN / "batch" / name).read_bytes(), plot))
    return jobs
