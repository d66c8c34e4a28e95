#!/usr/bin/env bash
# Builds the sanitizer build (clang, ASan + UBSan, with the libFuzzer targets,
# without the windows) in build-sanitize/ when needed and runs each fuzz target for the given
# number of seconds (default 10) on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
scripts/build.sh --sanitize
source scripts/sanitizer-env.sh
# The targets' program folders go into a folder of this run's own, removed
# however the run ends (a target that crashes leaves its folder behind).
scratch_parent=/tmp
[ -d /dev/shm ] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/vondrel-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export VONDREL_FUZZ_SCRATCH="$scratch"
for target in build-sanitize/tests/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build-sanitize/corpus/$name"
  mkdir -p "$corpus"
  cp -n tests/fuzz/seeds/"${name#fuzz_}"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" > "build-sanitize/$name.log" 2>&1 \
    || { tail -n 60 "build-sanitize/$name.log"; echo "$name found a crash"; exit 1; }
done
echo "fuzzing: all targets ran clean"
