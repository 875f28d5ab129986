#!/usr/bin/env bash
# check_ofxrender_packages.sh CMAKE SOURCE_DIR: configured with VORLANE_REQUIRE_EXR=ON, as run.sh
# and test.sh configure, a machine without libpng, OpenEXR or both (each hidden from find_package
# here) fails the configure with one message naming the packages to install; a plain configure
# goes on without ofxrender, and says so. (One build folder for every row: after the first,
# each configure takes a fraction of a second.)
set -u
cmake=$1 src=$2
tmp=$(mktemp -d "${TEST_TMPDIR:-/tmp}/ofxrender_packages.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0

# configure NAME HIDDEN WANT-STATUS WANT-TEXT OPTION...: configures with the packages HIDDEN (PNG,
# OpenEXR, both or none) hidden; the exit status must be WANT-STATUS and the output (both streams,
# CMake's line breaks and indents as single spaces) must hold WANT-TEXT.
configure() {
  local name=$1 hidden=$2 want_rc=$3 want=$4 out rc
  shift 4
  out=$("$cmake" -S "$src" -B "$tmp" -DVORLANE_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_PNG="$([[ $hidden == *PNG* ]] && echo ON || echo OFF)" \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenEXR="$([[ $hidden == *OpenEXR* ]] && echo ON || echo OFF)" "$@" 2>&1)
  rc=$?
  out=$(printf '%s\n' "$out" | tr -s ' \n' '  ')
  if [ $rc -ne "$want_rc" ] || [[ $out != *"$want"* ]]; then
    printf '%s: exit %s (expected %s), expected the text "%s" in:\n%s\n' "$name" $rc "$want_rc" "$want" "$out" >&2
    failures=$((failures + 1))
  fi
}

configure "libpng missing" PNG 1 \
  "libpng was not found, so ofxrender cannot be built: install libpng-dev" -DVORLANE_REQUIRE_EXR=ON
configure "OpenEXR missing" OpenEXR 1 "OpenEXR was not found: install libopenexr-dev" -DVORLANE_REQUIRE_EXR=ON
configure "both missing" "PNG OpenEXR" 1 \
  "libpng and OpenEXR were not found, so ofxrender cannot be built: install libpng-dev libopenexr-dev" \
  -DVORLANE_REQUIRE_EXR=ON
configure "libpng missing, a plain configure" PNG 0 \
  "libpng was not found: ofxrender is not built (install libpng-dev for it)" -DVORLANE_REQUIRE_EXR=OFF
exit $((failures > 0))
