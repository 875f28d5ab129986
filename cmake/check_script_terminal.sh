#!/usr/bin/env bash
# check_script_terminal.sh SOURCE_DIR: run.sh on a terminal (a pseudo-terminal of script(1), which
# leaves line ends as they are written) shows the build's progress as one line that updates, and
# ends that line before any other: the compiler's warnings and errors, which come on the build's
# standard error, its last words when they lack a line end, and run.sh's own line on a failed
# build, which says the messages are above. Skipped (exit 77) where there is no script(1).
. "$1/cmake/script_stubs.sh"
if ! command -v script >/dev/null 2>&1; then
  echo "skipped: no script(1) to give run.sh a terminal"
  exit 77
fi

# on_terminal NAME WANT-STATUS WANT-OUTPUT: run.sh's words on a terminal, to its first line that
# renders (all of them when it renders nothing), must be WANT-OUTPUT exactly.
on_terminal() {
  local name=$1 want_rc=$2 want=$3 out rc
  fresh_log
  out=$(cd "$above" && SHELL=/bin/sh script -qec 'stty -onlcr && exec sh clone/run.sh' /dev/null </dev/null)
  rc=$?
  out=${out%%Rendering*}
  if [ $rc -ne "$want_rc" ] || [ "$out" != "$want" ]; then
    printf '%s: exit %s (expected %s); the terminal showed:\n%q\nexpected:\n%q\n' "$name" $rc "$want_rc" "$out" "$want" >&2
    failures=$((failures + 1))
  fi
}

building=$'Building the plug-ins, the test host and the library under build/ (a few minutes the first time)...\n'
progress=$'\rBuilding:  10%\rBuilding:  15%\rBuilding:  23%\nb.cpp:1: warning: a message\n\rBuilding:  31%'
on_terminal "run.sh" 0 "$building$progress"$'\rBuilding: 100%\n'
STUB_BUILD_LAST="b.cpp:2: note: the end" on_terminal "run.sh, the build's last line without its end" 0 \
  "$building$progress"$'\rBuilding: 100%\nb.cpp:2: note: the end\n'
STUB_BUILD_FAILS=1 on_terminal "run.sh, the build fails" 1 "$building$progress"$'\nd.cpp:1: error: a message\n'"\
run.sh: the build failed (the compiler's messages are above)"
exit $((failures > 0))
