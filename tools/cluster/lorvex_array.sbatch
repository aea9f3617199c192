#!/usr/bin/env bash
# One shard of a batch of videos as one task of a Slurm job array: task K of N
# names the faces of every N-th video of the list from the K-th, with one saved
# model, into one result folder that all tasks share.
#
#   sbatch --array=0-$((N - 1)) tools/cluster/lorvex_array.sbatch MODEL LIST OUT_DIR [LORVEX OPTIONS...]
#
# MODEL (lorvex --save-model), LIST (one video a line) and OUT_DIR must be paths
# every node reads and writes (a shared file system). A task that is run again
# (sbatch --requeue, or the same array again) skips the videos whose results
# are complete. Every task names a video's files from the whole LIST (its path
# below the folder the videos share), so the tasks never disagree on a name;
# --names-below ROOT among the options keeps the names put as LIST grows.
# `lorvex` is taken from PATH, or from $LORVEX; each task uses the CPUs Slurm
# gives it (--cpus-per-task) as workers.
#SBATCH --job-name=lorvex
#SBATCH --output=lorvex-%A_%a.log
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "Usage: sbatch --array=0-(N-1) $0 MODEL LIST OUT_DIR [LORVEX OPTIONS...]" >&2
  exit 2
fi
model=$1 list=$2 out_dir=$3
shift 3
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ "${SLURM_ARRAY_TASK_MIN:-0}" != 0 ]; then
  echo "Error: submit as a job array from 0, sbatch --array=0-(N-1)" >&2
  exit 2
fi
shards=$((SLURM_ARRAY_TASK_MAX + 1))
exec "${LORVEX:-lorvex}" --model "$model" --videos "$list" --out-dir "$out_dir" \
  --shard "$SLURM_ARRAY_TASK_ID/$shards" --threads "${SLURM_CPUS_PER_TASK:-1}" --format jsonl --progress=false "$@"
