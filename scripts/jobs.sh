# shellcheck shell=bash
# The job count of the builds and test runs, for a shared machine: "-j N"
# (or "-jN") in front of a command's other arguments, else the environment's
# VONDREL_JOBS, else every core. Sourced by run.sh, build.sh and test.sh.

# Reads the leading job options of "$@": "-j N" or "-jN" sets VONDREL_JOBS
# (exported, so the builds started afterwards take it); "--" ends the
# options; the first other argument ends them too and is not read. Sets
# vondrel_shift to the number of arguments read, for the caller's shift.
vondrel_job_options() {
  vondrel_shift=0
  while [ $# -gt 0 ]; do
    case "$1" in
      -j)
        if [ $# -lt 2 ]; then
          echo "-j needs a number of jobs (e.g. -j 2)" >&2
          return 2
        fi
        export VONDREL_JOBS="$2"
        shift 2
        vondrel_shift=$((vondrel_shift + 2))
        ;;
      -j*)
        export VONDREL_JOBS="${1#-j}"
        shift
        vondrel_shift=$((vondrel_shift + 1))
        ;;
      --)
        vondrel_shift=$((vondrel_shift + 1))
        return 0
        ;;
      *) return 0 ;;
    esac
  done
}

# Prints the job count: VONDREL_JOBS when set and not empty, else the number
# of cores. A count that is not a whole number from 1 is refused (status 2).
vondrel_jobs() {
  local jobs="${VONDREL_JOBS:-}"
  if [ -z "$jobs" ]; then
    nproc
  elif [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "$jobs"
  else
    echo "The job count (-j or VONDREL_JOBS) must be a whole number from 1 to 9999, not \"$jobs\"" >&2
    return 2
  fi
}
