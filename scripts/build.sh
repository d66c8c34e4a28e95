#!/usr/bin/env bash
# Configures and builds the program, the simulated instrument and the tests.
#   scripts/build.sh             GCC, warnings as errors, in build/: everything
#   scripts/build.sh --program   the same build dir, only what the program needs
#                                (vondrel, vondrel-sim, vondrel-init-home and their
#                                libraries, as the one target vondrel-programs), with
#                                the build's progress shown; configures only when
#                                build/ is not configured yet (the build itself
#                                configures again when a CMake file changed)
#   scripts/build.sh --sanitize  clang with AddressSanitizer and UndefinedBehaviorSanitizer,
#                                and the libFuzzer targets, in build-sanitize/, without
#                                the windows (-DVONDREL_GUI=OFF): every plain core and
#                                its tests; the window tests run in the GCC build
# The compiler's full output goes to a log (build.log or build-sanitize.log);
# when a step fails its last lines are shown with the log's path. The build
# runs VONDREL_JOBS jobs at once when that is set (e.g. VONDREL_JOBS=2 on a
# shared machine), else one a core.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
job_count=$(vondrel_jobs)
mode="${1:-}"
targets=()
progress=0
if [ "$mode" = "--sanitize" ]; then
  # The test lists are read from the programs while building: under the
  # sanitizers' options.
  source scripts/sanitizer-env.sh
  dir=build-sanitize
  log=build-sanitize.log
  configure=(env CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVONDREL_FUZZ=ON
             -DVONDREL_GUI=OFF)
else
  dir=build
  log=build.log
  configure=(cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVONDREL_WERROR=ON)
  if [ "$mode" = "--program" ]; then
    targets=(--target vondrel-programs)
    progress=1
  elif [ -n "$mode" ]; then
    echo "usage: scripts/build.sh [--program | --sanitize]" >&2
    exit 2
  fi
fi
failed() {
  tail -n 80 "$log" >&2
  echo "The $1 failed; the whole output is in $PWD/$log" >&2
  exit 1
}
configured=0
if [ "$progress" -eq 1 ] && [ -f "$dir/CMakeCache.txt" ] && { [ -f "$dir/Makefile" ] || [ -f "$dir/build.ninja" ]; }; then
  configured=1
fi
if [ "$configured" -eq 0 ]; then
  [ "$progress" -eq 1 ] && echo "Configuring in $dir/ (output in $log)"
  "${configure[@]}" > "$log" 2>&1 || failed configuration
else
  : > "$log"
fi
if [ "$progress" -eq 1 ]; then
  # CMake's own progress lines ([ 42%] with Makefiles, [12/345] with Ninja)
  # are shown, without the lines each target gives even when nothing of it
  # is built ("Built target", "Automatic MOC for target"); everything goes
  # to the log.
  echo "Building vondrel, vondrel-sim and vondrel-init-home"
  status=0
  cmake --build "$dir" -j"$job_count" "${targets[@]}" 2>&1 | tee -a "$log" \
    | { grep --line-buffered -E '^\[ *[0-9]+(%|/[0-9]+)\]' | grep --line-buffered -Ev '\] (Built target|Automatic MOC for target) ' || true; } \
    || status=$?
  [ "$status" -eq 0 ] || failed build
else
  cmake --build "$dir" -j"$job_count" >> "$log" 2>&1 || failed build
fi
