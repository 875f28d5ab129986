#!/usr/bin/env bash
# check_script_start.sh SOURCE_DIR: run.sh and test.sh started with sh (dash on Debian) from the
# folder above a checkout whose path holds a space, a quote and a "$". test.sh answers a wrong
# configuration with its own usage line, and `test.sh all` runs the three configurations, each in
# its own folder; run.sh --help gives its text, then ofxrender's; run.sh renders with the
# checkout's paths whole; Ctrl-C during run.sh's build is told as such, not as a failed build.
# Nothing is built: cmake, ctest, dpkg-query, qemu-i386 and ofxrender are stand-ins that note
# how they were called.
set -u
src=$1
tmp=$(mktemp -d "${TEST_TMPDIR:-/tmp}/script_start.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
above="$tmp/a b'c\$d"
clone="$above/clone"
mkdir -p "$clone/cmake" "$clone/build/testhost" "$tmp/bin"
cp "$src/run.sh" "$src/test.sh" "$clone/"
cp "$src/cmake/packages.sh" "$src/cmake/packages.txt" "$src/cmake/locks.sh" "$clone/cmake/"
export STUB_LOG=$tmp/log
cat >"$tmp/bin/cmake" <<'EOF'
#!/bin/sh
# a configure notes its -B folder, a build its folder; STUB_INTERRUPT: Ctrl-C hits the build,
# which exits as cmake does then
case "$1" in
  --build)
    echo "build $2" >>"$STUB_LOG"
    if [ -n "${STUB_INTERRUPT:-}" ]; then trap 'exit 2' INT; kill -INT 0; exit 2; fi ;;
  *) while [ $# -gt 0 ]; do [ "$1" = -B ] && echo "configure $2" >>"$STUB_LOG"; shift; done ;;
esac
exit 0
EOF
cat >"$tmp/bin/ctest" <<'EOF'
#!/bin/sh
echo "ctest in $PWD" >>"$STUB_LOG"
EOF
cat >"$clone/build/testhost/ofxrender" <<'EOF'
#!/bin/sh
{ printf ofxrender; printf ' [%s]' "$@"; echo; } >>"$STUB_LOG"
EOF
# every package present, and the 32-bit emulator
printf '#!/bin/sh\necho "install ok installed"\n' >"$tmp/bin/dpkg-query"
printf '#!/bin/sh\n' >"$tmp/bin/qemu-i386"
chmod +x "$tmp/bin/"* "$clone/build/testhost/ofxrender"
export PATH="$tmp/bin:$PATH" VORLANE_M32_EMULATE=1 JOBS=1

failures=0
# check NAME WANT-STATUS WANT-LOG WANT-OUTPUT COMMAND...: runs COMMAND in the folder above the
# checkout and compares its exit status, the stand-ins' log, and its output (both streams, matched
# whole against the pattern WANT-OUTPUT).
check() {
  local name=$1 want_rc=$2 want_log=$3 want_out=$4 rc out
  shift 4
  rm -f "$STUB_LOG"
  touch "$STUB_LOG"
  out=$(cd "$above" && "$@" 2>&1)
  rc=$?
  # shellcheck disable=SC2053 # WANT-OUTPUT is a pattern
  if [ $rc -ne "$want_rc" ] || [ "$(cat "$STUB_LOG")" != "$want_log" ] || [[ $out != $want_out ]]; then
    printf '%s: exit %s (expected %s); output:\n%s\nlog:\n%s\nexpected log:\n%s\n' \
      "$name" $rc "$want_rc" "$out" "$(cat "$STUB_LOG")" "$want_log" >&2
    failures=$((failures + 1))
  fi
}

check "test.sh, a wrong configuration" 2 "" \
  'usage: clone/test.sh \[native|asan|m32|all|probe-m32\]' sh clone/test.sh nonsense

check "test.sh all" 0 "configure build
build build
ctest in $clone/build
configure build/asan
build build/asan
ctest in $clone/build/asan
configure build/m32
build build/m32
ctest in $clone/build/m32" '*' sh clone/test.sh all

check "run.sh --help" 0 "ofxrender [--help]" 'usage: ./run.sh \[OPTIONS\]'$'\n''*' sh clone/run.sh --help

vectors="[--size] [320x240] [--frames] [1-5] [--param] [valMBAmount=2]"
check "run.sh" 0 "configure $clone/build
build $clone/build
ofxrender [$clone/build/bundles/Vorlane3_Vectors.ofx.bundle] [--output] [$clone/out/vectors.%04d.png] $vectors
ofxrender [$clone/build/bundles/Vorlane3.ofx.bundle] [--output] [$clone/out/vorlane3.%04d.png] $vectors" \
  "*frames are in $clone/out/ (vectors*" sh clone/run.sh

# in a session of its own, so that the interrupt reaches run.sh and its build alone
STUB_INTERRUPT=1 check "Ctrl-C during run.sh's build" 130 "configure $clone/build
build $clone/build" '*'$'\n''run.sh: the build was interrupted' setsid -w sh clone/run.sh
exit $((failures > 0))
