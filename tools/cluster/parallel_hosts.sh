#!/usr/bin/env bash
# A batch of videos spread over ssh hosts with GNU Parallel, no shared file
# system needed: the model goes to each host once (--basefile), each video to
# the host that names it (--transferfile), and its records come back into
# OUT_DIR (--return), named as lorvex --out-dir names them; what was sent is
# removed from the host afterwards (--cleanup).
#
#   tools/cluster/parallel_hosts.sh HOSTS MODEL LIST OUT_DIR [LORVEX OPTIONS...]
#
# HOSTS: one ssh login a line (user@host, or N/host for N jobs there), each with
# lorvex on its PATH. MODEL, LIST and the videos of LIST are paths relative to
# the working directory (they take the same paths on the hosts, below the ssh
# user's home); OUT_DIR is a folder name there too. A run that stopped is taken
# up again by running the same command: the job log OUT_DIR.jobs lets
# GNU Parallel's --resume skip the videos already returned.
# Where every host sees the same files (NFS), shards do the same without any
# copying:
#   seq 0 $((N - 1)) | parallel --sshloginfile HOSTS \
#     lorvex --model MODEL --videos LIST --shard {}/$N --out-dir OUT_DIR --format jsonl
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "Usage: $0 HOSTS MODEL LIST OUT_DIR [LORVEX OPTIONS...]" >&2
  exit 2
fi
hosts=$1 model=$2 list=$3 out_dir=$4
shift 4
mkdir -p "$out_dir"
# The result name of a video: '%', '/' and a leading '.' as %XX (lorvex's resultName).
name='{= s:%:%25:g; s:/:%2F:g; s:^\.:%2E: =}'
parallel --sshloginfile "$hosts" --joblog "$out_dir.jobs" --resume \
  --basefile "$model" --transferfile {} --return "$out_dir/$name.jsonl" --cleanup \
  lorvex --model "$model" --video {} --out-dir "$out_dir" --format jsonl --progress=false "$@" :::: "$list"
