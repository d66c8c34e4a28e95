#!/usr/bin/env bash
# The test command: installs what is needed, builds with GCC (warnings as
# errors) and runs every test, the windows' too; builds again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer without the windows
# (-DVONDREL_GUI=OFF) and runs every test of the plain cores once more there;
# then runs the fuzz targets of that build briefly. The builds and the test
# runs take "-j N" (or VONDREL_JOBS) jobs at once, as the run command does;
# every core without either.
#   ./scripts/test.sh -j 2
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
vondrel_job_options "$@"
shift "$vondrel_shift"
if [ $# -gt 0 ]; then
  echo "usage: scripts/test.sh [-j N]" >&2
  exit 2
fi
job_count=$(vondrel_jobs)
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

scripts/build.sh
(cd build && ctest --output-on-failure -j"$job_count" --timeout 600)

scripts/build.sh --sanitize
(source scripts/sanitizer-env.sh && cd build-sanitize && ctest --output-on-failure -j"$job_count" --timeout 900)

scripts/fuzz.sh "${VONDREL_FUZZ_SECONDS:-10}"
