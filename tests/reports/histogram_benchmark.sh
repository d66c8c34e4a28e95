#!/usr/bin/env bash
# Runs histogram_benchmark builds side by side, alternated: a 1-day and a
# 22-day body-bends folder, bins 1 and 30, <repeats> runs of each build per
# case; prints every run, each build's median processor time and largest peak
# memory per case, and whether each build's report text is byte for byte the
# first build's.
#   tests/reports/histogram_benchmark.sh <work dir> <repeats> <label>=<histogram_benchmark> ...
# The folders are made once in <work dir> (3.3 GB for the 22-day one).
# HISTOGRAM_CASES picks cases ("days bin" pairs separated by commas; all four
# by default, the 22-day bin 1 one taking some 30 s a run).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 <work dir> <repeats> <label>=<binary> ..." >&2; exit 2; }
work=$1 repeats=$2
shift 2
BUILDS="$*"
first=${1#*=}
mkdir -p "$work"
for days in 1 22; do
  [ -f "$work/d$days/project/20261210_0900_s1/counts.bin" ] || "$first" make "$work/d$days" "$days"
done
status=0
IFS=, read -r -a cases <<< "${HISTOGRAM_CASES:-1 30,1 1,22 30,22 1}"
for case in "${cases[@]}"; do
  set -- $case
  days=$1 bin=$2
  echo "== $days day(s), bin $bin"
  declare -A cpu=() peak=()
  for ((r = 1; r <= repeats; r++)); do
    for entry in $BUILDS; do
      label=${entry%%=*} bin_path=${entry#*=}
      line=$("$bin_path" run "$work/d$days" "$bin" "$work/$label.csv")
      echo "  $label: $line"
      cpu[$label]+="$(sed -E 's/.*cpu ([0-9]+) ms.*/\1/' <<< "$line") "
      peak[$label]+="$(sed -E 's/.*peak memory ([0-9.]+) MB.*/\1/' <<< "$line") "
    done
  done
  firstlabel=${BUILDS%%=*}
  for entry in $BUILDS; do
    label=${entry%%=*}
    median=$(tr ' ' '\n' <<< "${cpu[$label]}" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    most=$(tr ' ' '\n' <<< "${peak[$label]}" | grep . | sort -n | tail -1)
    same=same
    cmp -s "$work/$firstlabel.csv" "$work/$label.csv" || { same=DIFFERENT; status=1; }
    echo "  $label: median cpu $median ms, peak memory $most MB, report text $same as $firstlabel's"
  done
  unset cpu peak
done
exit $status
