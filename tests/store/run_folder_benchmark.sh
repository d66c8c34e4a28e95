#!/usr/bin/env bash
# Runs run_folder_benchmark builds alternated, <rounds> rounds of <steps>
# steps each, in <dir> (on the disk to measure); prints each build's
# median and smallest time of Play's settings step for four stations.
#   tests/store/run_folder_benchmark.sh <dir> <rounds> <steps> <label>=<run_folder_benchmark> ...
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 <dir> <rounds> <steps> <label>=<binary> ..." >&2; exit 2; }
dir=$1 rounds=$2 steps=$3
shift 3
declare -A times=()
for ((r = 1; r <= rounds; r++)); do
  for entry in "$@"; do
    label=${entry%%=*}
    times[$label]+="$("${entry#*=}" "$dir" "$steps" | sed -E 's/.*: ([0-9.]+) ms/\1/' | tr '\n' ' ')"
  done
done
for entry in "$@"; do
  label=${entry%%=*}
  tr ' ' '\n' <<< "${times[$label]}" | grep . | sort -n |
    awk -v l="$label" '{a[NR]=$1} END {printf "%s: %d steps, median %.2f ms, smallest %.2f ms, largest %.2f ms\n", l, NR, a[int((NR+1)/2)], a[1], a[NR]}'
done
