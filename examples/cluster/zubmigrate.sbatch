#!/bin/bash
# A Slurm job array of zubmigrate shards: task K of the array converts shard
# K of N, N being the array's size. Submit, then merge once every task
# ended, whatever its status:
#   jobid=$(sbatch --parsable zubmigrate.sbatch)
#   sbatch --dependency=afterany:$jobid --wrap \
#     'cd / && zubmigrate --merge-reports /shared/reports/merged.csv /shared/reports/shard*.csv'
# ARCHIVE, DEST and REPORTS must be on a file system every node mounts at the
# same paths, and every node must have the same zubmigrate version.
#SBATCH --job-name=zubmigrate
#SBATCH --array=1-16
#SBATCH --cpus-per-task=4
#SBATCH --output=zubmigrate-%A_%a.log
set -euo pipefail
ARCHIVE=${ARCHIVE:-/shared/archive}
DEST=${DEST:-/shared/plots}
REPORTS=${REPORTS:-/shared/reports}
N=${SLURM_ARRAY_TASK_COUNT:?not started as a task of a job array}
K=${SLURM_ARRAY_TASK_ID:?not started as a task of a job array}
mkdir -p "$REPORTS"
# The same working directory in every task, so the shards' provenance agrees.
cd /
exec zubmigrate -q -j "${SLURM_CPUS_PER_TASK:-1}" --shard "$K/$N" \
  -R "$REPORTS/shard$K.csv" "$ARCHIVE" -o "$DEST"
