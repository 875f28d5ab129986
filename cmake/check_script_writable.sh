#!/usr/bin/env bash
# check_script_writable.sh SOURCE_DIR: a user who cannot write the checkout (its build folder made
# by root) is told so by run.sh and test.sh in one line that names the folder, before any package
# step or build. As root the scripts run as the user nobody (65534) in the stand-in checkout,
# whose folders are root's; as another user they run as that user with the folders made
# read-only.
. "$1/cmake/script_stubs.sh"
export STUB_MISSING=1   # the package step, for a user who is not root, would say so

if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod -R a+rX "$tmp"
  deny() { chown 0 "$1"; chmod 755 "$1"; }
  allow() { chown 65534 "$1"; }
else
  as_user=()
  deny() { chmod a-w "$1"; }
  allow() { chmod u+w "$1"; }
fi
deny "$clone/build"
# skipped where it cannot be arranged: no setpriv, a folder above the test's that the user cannot
# pass, or a user whom permissions do not stop
if ! "${as_user[@]}" test -r "$clone/run.sh" 2>/dev/null || "${as_user[@]}" test -w "$clone/build"; then
  echo "skipped: cannot run the scripts as a user who cannot write $clone/build"
  exit 0
fi

cannot="run as a user who can, or clone the checkout to a folder of your own"
check "run.sh, build/ not writable" 1 "" \
  "$(literal "run.sh: cannot write the build folder $clone/build (owner ")*$(literal "): $cannot")" \
  "${as_user[@]}" sh clone/run.sh
check "test.sh, build/ not writable" 1 "" \
  "$(literal "test.sh: cannot write the build folder $clone/build (owner ")*$(literal "): $cannot")" \
  "${as_user[@]}" sh clone/test.sh
check "test.sh asan m32, build/ not writable, build/asan to be made" 1 "" \
  "$(literal "test.sh: cannot make the build folder $clone/build/asan: cannot write $clone/build (owner ")*$(literal "); $cannot")" \
  "${as_user[@]}" sh clone/test.sh asan m32

# build/ writable, but out/ cannot be made in the checkout
allow "$clone/build"
deny "$clone"
check "run.sh, out/ cannot be made" 1 "" \
  "$(literal "run.sh: cannot make the output folder $clone/out: cannot write $clone (owner ")*$(literal "); $cannot")" \
  "${as_user[@]}" sh clone/run.sh
exit $((failures > 0))
