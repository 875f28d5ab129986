# Sourced by cmake/packages.sh (and so by run.sh, test.sh and .ci/run): scripts started at the
# same time take turns where they would otherwise meet, in a build folder or in apt-get.

# hold_lock WHO FOLDER WHAT: holds an exclusive lock on FOLDER (which must exist) until this
# shell ends. When another holds it, says so in one line ("WHO: waiting for WHAT to end...")
# and waits for it. The lock is flock(1)'s on the folder itself: nothing is left behind, and a
# holder that is killed lets go.
hold_lock() {
  local who=$1 folder=$2 what=$3 fd
  exec {fd}<"$folder"
  flock -n "$fd" && return 0
  echo "$who: waiting for $what to end..." >&2
  flock "$fd"
}
