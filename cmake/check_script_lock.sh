#!/usr/bin/env bash
# check_script_lock.sh SOURCE_DIR: run.sh and test.sh take the build folder's lock themselves. The
# test holds the lock on the stand-in checkout's build/ as another build would (flock on the
# folder, as cmake/locks.sh takes it), starts the script, and expects its line saying that it
# waits before anything else; once let go, the script builds as usual. Each step waits for the
# script's own words, never for a time. As root, package installs take the machine's lock as well.
. "$1/cmake/script_stubs.sh"

# waits NAME WANT-LINE WANT-LOG COMMAND...: COMMAND, started in the folder above the checkout
# while build/ is held, must first say WANT-LINE; let go, it must end well, having done WANT-LOG.
waits() {
  local name=$1 want_line=$2 want_log=$3 line= rest
  shift 3
  fresh_log
  exec {held}<"$clone/build"
  flock -n "$held" || { echo "$name: build/ was not free" >&2; failures=$((failures + 1)); return; }
  # the script does not inherit the held descriptor
  exec {said}< <(cd "$above" && "$@" {held}<&- 2>&1; echo "exit $?")
  read -r -u "$said" line || line="(nothing: it ended)"
  flock -u "$held"
  exec {held}<&-
  rest=$(cat <&"$said")
  exec {said}<&-
  if [ "$line" != "$want_line" ] || [[ $rest != *"exit 0" ]] || [ "$(cat "$STUB_LOG")" != "$want_log" ]; then
    printf '%s: first said "%s", expected "%s"; then:\n%s\nlog:\n%s\nexpected log:\n%s\n' \
      "$name" "$line" "$want_line" "$rest" "$(cat "$STUB_LOG")" "$want_log" >&2
    failures=$((failures + 1))
  fi
}

# As root, with packages missing, the install takes the machine's package lock before apt-get:
# here id says root, flock notes the folder it is asked to lock (the machine's own lock is never
# taken), and apt-get fails.
mkdir "$tmp/root"
printf '#!/bin/sh\necho 0\n' >"$tmp/root/id"
printf '#!/bin/sh\nfor fd; do :; done\necho "flock $(readlink "/proc/self/fd/$fd")" >>"$STUB_LOG"\n' \
  >"$tmp/root/flock"
chmod +x "$tmp/root/id" "$tmp/root/flock"
PATH=$tmp/root:$PATH STUB_MISSING=1 check "run.sh as root, packages missing" 1 "flock $clone/build
flock /var/lib/dpkg
apt-get update -qq" '*run.sh: apt-get could not install *' sh clone/run.sh

waits "run.sh while build/ is held" "run.sh: waiting for another build in build/ to end..." "$run_log" \
  sh clone/run.sh
waits "test.sh while build/ is held" "test.sh: waiting for another build in build/ to end..." \
  "$(test_log build)" sh clone/test.sh
exit $((failures > 0))
