#!/usr/bin/env bash
# The run command's own decisions, on a copy of the script whose installer,
# build and programs are stand-ins that note their calls: it builds only the
# program's targets (build.sh --program); without a desktop it says how to run
# headless and stops before building; on a new folder it prepares it with the
# demo project and starts the simulator and the program; on a folder that a running program holds it starts no simulator, leaves
# ports/COM4 alone and still starts the program (which then says why it ends).
# A job count given first (-j N, -jN) or in VONDREL_JOBS goes to the build,
# the rest to the program; a job count that is no whole number from 1 stops
# the command before anything runs.
# Then build.sh --program itself: it configures only a build folder not yet
# configured and builds the three programs in one build, with every core or
# VONDREL_JOBS jobs.
set -euo pipefail
script="$1"
unset VONDREL_JOBS
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$tmp/scripts" "$tmp/build"
cp "$script" "$tmp/scripts/run.sh"
cp "$(dirname "$script")/jobs.sh" "$tmp/scripts/jobs.sh"
# The build's stand-in notes the job count it was given.
printf '#!/bin/sh\necho "install-deps${*:+ $*}" >> "%s/calls"\n' "$tmp" > "$tmp/scripts/install-deps.sh"
printf '#!/bin/sh\necho "build${*:+ $*}${VONDREL_JOBS:+ jobs=$VONDREL_JOBS}" >> "%s/calls"\n' "$tmp" > "$tmp/scripts/build.sh"
for p in vondrel-init-home vondrel; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$p" "$tmp" > "$tmp/build/$p"
done
# The simulator stand-in makes its link, as the real one does.
printf '#!/bin/sh\necho "vondrel-sim $1" >> "%s/calls"\nln -sf /dev/null "$2"\n' "$tmp" > "$tmp/build/vondrel-sim"
chmod +x "$tmp"/scripts/*.sh "$tmp"/build/*
home="$tmp/home"
export VONDREL_HOME="$home"

# Without a desktop: one line with the headless command, status 1, no build.
if out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/scripts/run.sh" /run 2>&1); then
  fail "went on without a desktop"
fi
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "more than one line: $out"
grep -qF 'QT_QPA_PLATFORM=offscreen ./scripts/run.sh /run' <<<"$out" || fail "no headless hint: $out"
[ ! -e "$tmp/calls" ] || fail "built without a desktop: $(cat "$tmp/calls")"

# A new folder, headless.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$tmp/scripts/run.sh" /run
expected="install-deps
build --program
vondrel-init-home --demo-project $home
vondrel-sim --link
vondrel /run"
[ "$(cat "$tmp/calls")" = "$expected" ] || fail "new folder: $(cat "$tmp/calls")"

# The folder held by a running program (this shell holds the lock).
rm "$tmp/calls"
rm "$home/ports/COM4"
echo "the running program's link" > "$home/ports/COM4"
exec 9<"$home"
flock -n 9 || fail "cannot take the lock"
QT_QPA_PLATFORM=offscreen "$tmp/scripts/run.sh" /run
expected="install-deps
build --program
vondrel /run"
[ "$(cat "$tmp/calls")" = "$expected" ] || fail "locked folder: $(cat "$tmp/calls")"
[ "$(cat "$home/ports/COM4")" = "the running program's link" ] || fail "ports/COM4 replaced"

# The job count (still on the held folder: no simulator is started).
jobs_case() {  # jobs_case WHAT EXPECTED-CALLS [VAR=VALUE ...] -- ARGUMENTS...
  local what="$1" want="$2"
  shift 2
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  rm -f "$tmp/calls"
  env "${vars[@]}" QT_QPA_PLATFORM=offscreen "$tmp/scripts/run.sh" "$@" || fail "$what: status $?"
  [ "$(cat "$tmp/calls")" = "$want" ] || fail "$what: $(cat "$tmp/calls")"
}
jobs_case "-j 3" "install-deps
build --program jobs=3
vondrel /run" -- -j 3 /run
jobs_case "-j3, no program argument" "install-deps
build --program jobs=3
vondrel " -- -j3
jobs_case "VONDREL_JOBS" "install-deps
build --program jobs=2
vondrel /run" VONDREL_JOBS=2 -- /run
jobs_case "-j over VONDREL_JOBS" "install-deps
build --program jobs=5
vondrel /run" VONDREL_JOBS=2 -- -j 5 /run
jobs_case "-- ends the job options" "install-deps
build --program
vondrel -j 3 /run" -- -- -j 3 /run
jobs_case "-j after the program's arguments is the program's" "install-deps
build --program
vondrel /run -j 3" -- /run -j 3
for bad in "-j 0" "-j x" "-j" "-j -1" "-j2.5"; do
  rm -f "$tmp/calls"
  status=0
  # shellcheck disable=SC2086
  out=$(QT_QPA_PLATFORM=offscreen "$tmp/scripts/run.sh" $bad 2>&1) || status=$?
  [ "$status" -eq 2 ] || fail "$bad: status $status ($out)"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$bad: not one line: $out"
  [ ! -e "$tmp/calls" ] || fail "$bad: went on: $(cat "$tmp/calls")"
done
status=0
out=$(VONDREL_JOBS=many QT_QPA_PLATFORM=offscreen "$tmp/scripts/run.sh" /run 2>&1) || status=$?
if [ "$status" -ne 2 ] || ! grep -qF '"many"' <<<"$out"; then fail "VONDREL_JOBS=many: status $status ($out)"; fi
[ ! -e "$tmp/calls" ] || fail "VONDREL_JOBS=many: went on: $(cat "$tmp/calls")"

# The program's build, on a copy of build.sh with a stand-in cmake that notes
# its calls and leaves what a configure step leaves: a new build folder is
# configured; a configured one is left to the build (which configures again
# itself when a CMake file changed); the three programs are one build.
bdir="$tmp/b"
mkdir -p "$bdir/scripts" "$bdir/bin"
cp "$(dirname "$script")/build.sh" "$(dirname "$script")/jobs.sh" "$bdir/scripts/"
{
  echo '#!/bin/sh'
  echo 'if [ "$1" = "--build" ]; then'
  echo "  echo \"build \$*\" >> '$bdir/calls'; echo '[ 50%] Automatic MOC for target vondrel'; echo '[ 90%] Building CXX object src/app/main.cpp.o'; echo '[100%] Built target vondrel-programs'"
  echo 'else'
  echo "  echo configure >> '$bdir/calls'; mkdir -p build && touch build/CMakeCache.txt build/Makefile"
  echo 'fi'
} > "$bdir/bin/cmake"
chmod +x "$bdir/bin/cmake"
for start in first second; do
  rm -f "$bdir/calls"
  PATH="$bdir/bin:$PATH" "$bdir/scripts/build.sh" --program > "$bdir/out" 2>&1 || fail "$start build: $(cat "$bdir/out")"
  want="build --build build -j$(nproc) --target vondrel-programs"
  [ "$start" = first ] && want="configure
$want"
  [ "$(cat "$bdir/calls")" = "$want" ] || fail "$start start of the program's build: $(cat "$bdir/calls")"
  # The work done is shown; the lines every target gives at each build are not.
  grep -qF '[ 90%] Building CXX object src/app/main.cpp.o' "$bdir/out" || fail "no progress shown: $(cat "$bdir/out")"
  ! grep -qE 'Built target|Automatic MOC' "$bdir/out" || fail "a line of every build shown: $(cat "$bdir/out")"
done
rm -f "$bdir/calls"
VONDREL_JOBS=3 PATH="$bdir/bin:$PATH" "$bdir/scripts/build.sh" --program > "$bdir/out" 2>&1 || fail "3 jobs: $(cat "$bdir/out")"
[ "$(cat "$bdir/calls")" = "build --build build -j3 --target vondrel-programs" ] || fail "3 jobs: $(cat "$bdir/calls")"
rm -f "$bdir/calls"
status=0
VONDREL_JOBS=0 PATH="$bdir/bin:$PATH" "$bdir/scripts/build.sh" --program > "$bdir/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "0 jobs: status $status ($(cat "$bdir/out"))"
[ ! -e "$bdir/calls" ] || fail "0 jobs built: $(cat "$bdir/calls")"
echo "run script checks passed"
