#!/usr/bin/env bash
# One shard of a batch of videos as one task of a Slurm job array: the K-th of
# the array's N tasks names the faces of every N-th video of the list from the
# K-th, with one saved model, into one result folder that all tasks share.
#
#   sbatch --array=0-$((N - 1)) tools/cluster/lorvex_array.sbatch MODEL LIST OUT_DIR [LORVEX OPTIONS...]
#
# The array is a range, stepped or not (0-6, 1-7, 0-12:2): N is its count of
# tasks, K a task's place among them, so the tasks share out every video of the
# list however they are numbered. A list of tasks (--array=0,5) is refused: its
# tasks' places are not known to them.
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
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "Error: submit as a job array, sbatch --array=0-(N-1)" >&2
  exit 2
fi
first=$SLURM_ARRAY_TASK_MIN last=$SLURM_ARRAY_TASK_MAX step=${SLURM_ARRAY_TASK_STEP:-1}
shards=${SLURM_ARRAY_TASK_COUNT:-$(((last - first) / step + 1))}
if [ $(((last - first) % step)) != 0 ] || [ $(((last - first) / step + 1)) != "$shards" ]; then
  echo "Error: the job array's $shards tasks from $first to $last are not a range (--array=0-(N-1), or A-B:S);" \
    "of a list of tasks none knows its place among them. Submit the whole range again: complete videos are skipped" >&2
  exit 2
fi
exec "${LORVEX:-lorvex}" --model "$model" --videos "$list" --out-dir "$out_dir" \
  --shard "$(((SLURM_ARRAY_TASK_ID - first) / step))/$shards" --threads "${SLURM_CPUS_PER_TASK:-1}" --format jsonl --progress=false "$@"
