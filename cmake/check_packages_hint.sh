#!/usr/bin/env bash
# check_packages_hint.sh SOURCE_DIR: what a user who is not root is told when the machine lacks
# packages: one line that gives the same steps the root path runs (the package lists first: on a
# fresh machine they are empty), and exit 1 before anything is built.
set -u
. "$1/cmake/packages.sh"
id() { echo 1000; }          # not root
dpkg-query() { return 1; }   # and nothing installed
out=$( (ensure_packages run.sh native) 2>&1 )
rc=$?
want='^run\.sh: this machine lacks libpng-dev libopenexr-dev googletest; install with "sudo apt-get update && sudo apt-get install -y libpng-dev libopenexr-dev googletest" and run again$'
if [ $rc -ne 1 ] || [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] || ! [[ $out =~ $want ]]; then
  echo "exit $rc, expected 1 and one line matching $want:" >&2
  printf '%s\n' "$out" >&2
  exit 1
fi
