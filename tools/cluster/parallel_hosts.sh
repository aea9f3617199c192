#!/usr/bin/env bash
# A batch of videos spread over ssh hosts with GNU Parallel, no shared file
# system needed: the model goes to each host once (--basefile), each video to
# the host that names it (--transferfile), and its records come back into
# OUT_DIR (--return), named as lorvex --out-dir names the videos of LIST in one
# run (their paths below the folder they all share), so the folder holds what
# `lorvex --videos LIST --out-dir OUT_DIR` or the Slurm array writes; what was
# sent is removed from the host afterwards (--cleanup).
#
#   tools/cluster/parallel_hosts.sh HOSTS MODEL LIST OUT_DIR [LORVEX OPTIONS...]
#
# HOSTS: one ssh login a line (user@host, or N/host for N jobs there), each with
# lorvex on its PATH. MODEL, LIST and the videos of LIST are paths relative to
# the working directory (they take the same paths on the hosts, below the ssh
# user's home); OUT_DIR is a folder name there too. A run that stopped is taken
# up again by running the same command: the job log OUT_DIR.jobs lets
# GNU Parallel's --resume skip the videos already returned. ($PARALLEL_SSH, as
# GNU Parallel reads it, replaces ssh.)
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
# The videos as lorvex reads LIST: a carriage return at a line's end dropped,
# empty lines skipped.
videos=$(mktemp)
trap 'rm -f "$videos"' EXIT
sed -e 's/\r$//' -e '/^$/d' -- "$list" > "$videos"
# The folder the videos all lie below, as lorvex finds it for a whole list (the
# longest common run of whole folders of the paths that are not stream
# addresses; "." when they share none). Each job names its one video below it.
export LORVEX_NAMES_BELOW
LORVEX_NAMES_BELOW=$(perl -ne '
  chomp;
  push @paths, $_ unless m{^[A-Za-z][A-Za-z0-9+.-]*://};
  END {
    my $common = @paths ? $paths[0] : "";
    for my $path (@paths) { chop $common while index($path, $common) != 0; }
    for (;;) {
      $common =~ s{[^/]*\z}{};
      last if $common eq "" || !grep { length($_) <= length($common) } @paths;
      chop $common;
    }
    print $common eq "" ? "." : $common;
  }' "$videos")
# The result name of a video (lorvex's nameSources): its path below that
# folder, with '%', '/' and control bytes as %XX, and a leading '.' too.
name='{= my $below = $ENV{LORVEX_NAMES_BELOW}; $_ = substr($_, length $below) if $below ne "." && !m|^[A-Za-z][A-Za-z0-9+.-]*://|; s:([%/\x00-\x1f\x7f]):sprintf("%%%02X", ord $1):ge; s:^\.:%2E: =}'
# rsync 3.2.4 and later quote the names of the far side themselves, which GNU
# Parallel (20221122, Debian 12's) has quoted already: a name holding % would
# reach the host quoted twice and not be found.
export RSYNC_OLD_ARGS=1
parallel -q --sshloginfile "$hosts" --joblog "$out_dir.jobs" --resume \
  --basefile "$model" --transferfile {} --return "$out_dir/$name.jsonl" --cleanup \
  lorvex --model "$model" --video {} --names-below "$LORVEX_NAMES_BELOW" --out-dir "$out_dir" --format jsonl \
  --progress=false "$@" :::: "$videos"
