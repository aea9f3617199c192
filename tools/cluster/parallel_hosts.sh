#!/usr/bin/env bash
# A batch of videos spread over ssh hosts with GNU Parallel, no shared file
# system needed: the model goes to each host once (--basefile), each video to
# the host that names it (--transferfile), and its records and completion
# record come back into OUT_DIR (--return), named as lorvex --out-dir names the
# videos of LIST in one run (their paths below the folder they all share), so
# the folder holds what `lorvex --videos LIST --out-dir OUT_DIR` or the Slurm
# array writes; what was sent is removed from the host afterwards (--cleanup).
#
#   tools/cluster/parallel_hosts.sh HOSTS MODEL LIST OUT_DIR [LORVEX OPTIONS...]
#
# HOSTS: one ssh login a line (user@host, or N/host for N jobs there), each with
# lorvex on its PATH. MODEL, LIST and the videos of LIST are paths relative to
# the working directory (they take the same paths on the hosts, below the ssh
# user's home); OUT_DIR is a folder name there too. The run fails (status 1)
# unless every video's records came back, and names those that did not. A run
# that stopped or failed is taken up again by running the same command: the job
# log OUT_DIR.jobs lets GNU Parallel's --resume-failed skip the videos whose
# records came back and run the rest again. ($PARALLEL_SSH, as GNU Parallel
# reads it, replaces ssh.)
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
# folder, with '%', '/' and control bytes as %XX, and a leading '.' too. Perl
# on $_, for GNU Parallel's replacement string and for the check at the end.
export LORVEX_RESULT_NAME
LORVEX_RESULT_NAME='my $below = $ENV{LORVEX_NAMES_BELOW}; $_ = substr($_, length $below) if $below ne "." && !m|^[A-Za-z][A-Za-z0-9+.-]*://|; s:([%/\x00-\x1f\x7f]):sprintf("%%%02X", ord $1):ge; s:^\.:%2E:'
name="{= $LORVEX_RESULT_NAME =}"
# rsync 3.2.4 and later quote the names of the far side themselves, which GNU
# Parallel (20221122, Debian 12's) has quoted already: a name holding % would
# reach the host quoted twice and not be found.
export RSYNC_OLD_ARGS=1
failed=0
parallel -q --sshloginfile "$hosts" --joblog "$out_dir.jobs" --resume-failed \
  --basefile "$model" --transferfile {} --return "$out_dir/$name.jsonl" --return "$out_dir/.$name.done" --cleanup \
  lorvex --model "$model" --video {} --names-below "$LORVEX_NAMES_BELOW" --out-dir "$out_dir" --format jsonl \
  --progress=false "$@" :::: "$videos" || failed=$?
# A job whose records could not be fetched (--return) is done for GNU Parallel,
# with the exit value of its lorvex, and its copy on the host is gone
# (--cleanup). Each video's records are looked for here; the jobs of those that
# are missing leave the job log, so that the same command runs them again.
missing=$(OUT_DIR=$out_dir perl -ne '
  chomp;
  $seq++;
  eval $ENV{LORVEX_RESULT_NAME};
  print "$seq $ENV{OUT_DIR}/$_.jsonl\n" unless -f "$ENV{OUT_DIR}/$_.jsonl"' "$videos")
if [ -n "$missing" ]; then
  DROP=$(cut -d' ' -f1 <<< "$missing" | tr '\n' ' ') perl -i -ne '
    BEGIN { %drop = map { $_ => 1 } split " ", $ENV{DROP} }
    print unless /^(\d+)\t/ && $drop{$1}' "$out_dir.jobs"
  echo "Error: the records of $(wc -l <<< "$missing") of $(wc -l < "$videos") videos did not come back:" \
    "$(cut -d' ' -f2- <<< "$missing" | paste -sd' '); run the same command again to redo them" >&2
  exit 1
fi
[ "$failed" = 0 ] || { echo "Error: $failed jobs failed (see $out_dir.jobs); run the same command again to redo them" >&2; exit 1; }
