#!/usr/bin/env bash
# Two lorvex builds on the same command line, run in turn (before, after,
# before, after, ...): each run's wall time, user and system CPU and peak
# resident memory (/usr/bin/time -v), then the minimum, median and maximum of
# each, the machine's load average at the start and the end, and whether every
# run of both builds printed the same bytes (standard output and standard
# error, the "seconds" of a jsonl summary masked).
#
# Usage: before_after.sh BEFORE_BIN AFTER_BIN RUNS LORVEX_ARGS...
#   e.g. before_after.sh old/lorvex build/lorvex 5 --model m.yml.gz --video v.avi --threads 15
# Each build runs in a temporary folder of its own holding the face cascade
# from beside its binary (lorvex reads it from the working directory; set
# CASCADE=FILE to give another); the embedding weights are found beside the
# binary as usual. One run of each before the counted ones warms the caches.
# The paths among LORVEX_ARGS must be absolute, as the runs start elsewhere.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 BEFORE_BIN AFTER_BIN RUNS LORVEX_ARGS..." >&2
  exit 2
fi
before=$(realpath "$1")
after=$(realpath "$2")
runs=$3
shift 3
[ -x /usr/bin/time ] || { echo "$0: needs GNU time at /usr/bin/time (Debian: apt-get install time)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for build in before after; do
  bin=${!build}
  mkdir -p "$scratch/$build"
  cascade=${CASCADE:-$(dirname "$bin")/haarcascade_frontalface_alt.xml}
  [ -f "$cascade" ] || { echo "$0: no face cascade at $cascade (set CASCADE=FILE)" >&2; exit 2; }
  cp "$cascade" "$scratch/$build/haarcascade_frontalface_alt.xml"
done

mask() { sed -E 's/"seconds":[-0-9.eE+]+/"seconds":_/' "$1"; }

echo "lorvex $*"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
args=("$@")
for index in 0 $(seq 1 "$runs"); do
  for build in before after; do
    bin=${!build}
    out="$scratch/$build.out.$index"
    (cd "$scratch/$build" && /usr/bin/time -v -o "$scratch/$build.time.$index" "$bin" "${args[@]}" \
      >"$out" 2>"$out.err") || echo "$build run $index: exit status $?" >&2
    [ "$index" -eq 0 ] && continue  # the warm-up
    awk -F': ' '
      /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
      /User time/ { user = $2 }
      /System time/ { sys = $2 }
      /Maximum resident set size/ { rss = $2 }
      END { printf "%.3f %.3f %.3f %.1f\n", wall, user, sys, rss / 1024 }' \
      "$scratch/$build.time.$index" >>"$scratch/$build.times"
  done
done
echo "load average at the end:   $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%-7s %-10s %9s %9s %9s\n' build figure min median max
for build in before after; do
  for column in 1 2 3 4; do
    name=$(echo "wall_s user_s sys_s peak_MiB" | cut -d' ' -f"$column")
    cut -d' ' -f"$column" "$scratch/$build.times" | sort -g | awk -v b="$build" -v f="$name" '
      { v[NR] = $1 }
      END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%-7s %-10s %9.3f %9.3f %9.3f\n", b, f, v[1], m, v[NR] }'
  done
done

# Pair by pair (run k of after over run k of before), so a drift of the machine's speed cancels.
paste -d' ' "$scratch/after.times" "$scratch/before.times" | awk '
  { w[NR] = $1 / $5; u[NR] = $2 / $6; m[NR] = $4 / $8 }
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END { printf "after/before, median of the pairs: wall %.3f, user %.3f, peak %.3f\n", median(w, NR), median(u, NR), median(m, NR) }'

same_out=yes
same_err=yes
for build in before after; do
  for index in $(seq 0 "$runs"); do
    out="$scratch/$build.out.$index"
    cmp -s <(mask "$scratch/before.out.0") <(mask "$out") || { same_out=no; echo "standard output differs: $build run $index" >&2; }
    cmp -s "$scratch/before.out.0.err" "$out.err" || { same_err=no; echo "standard error differs: $build run $index" >&2; }
  done
done
echo "same standard output on every run of both builds (jsonl \"seconds\" masked): $same_out"
echo "same standard error on every run of both builds: $same_err"
