#!/usr/bin/env bash
# check_build_lock.sh SOURCE_DIR: the lock run.sh and test.sh take on a build folder. A free folder
# is taken without a word; a second holder of a held one says in one line that it waits, and takes
# it once the first lets go; another folder (another configuration's) is taken meanwhile at once.
# Each step waits for the holders' own words, never for a time.
set -u
. "$1/cmake/locks.sh"
tmp=$(mktemp -d "${TEST_TMPDIR:-/tmp}/build_lock.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/build/asan"
mkfifo "$tmp/release"
fail() {
  echo "$1" >&2
  exit 1
}
expect() {   # expect FD LINE WHAT: the next line the holder on FD says
  local line=
  read -r -u "$1" line || line="(nothing: it ended)"
  [ "$line" = "$2" ] || fail "$3: expected \"$2\", got \"$line\""
}

# the first holder keeps build/ until a line comes through the release fifo
exec 3< <(hold_lock run.sh "$tmp/build" "another build in build/" 2>&1; echo held
          read -r _ <"$tmp/release")
expect 3 held "the free build/"

exec 4< <(hold_lock test.sh "$tmp/build/asan" "another build in build/asan/" 2>&1; echo held)
expect 4 held "build/asan/ while build/ is held"

exec 5< <(hold_lock test.sh "$tmp/build" "another build in build/" 2>&1; echo held)
expect 5 "test.sh: waiting for another build in build/ to end..." "a second holder of build/"
echo >"$tmp/release"
expect 5 held "the second holder, once the first let go"
expect 5 "(nothing: it ended)" "the second holder, after it took build/"
