#!/usr/bin/env bash
# check_script_moved.sh SOURCE_DIR: a checkout moved (or renamed) after its builds were set up,
# whose build folders' CMakeCache.txt name the old place; CMake, and the stand-in cmake, stop on
# them with two errors of their own. run.sh and test.sh make each build folder they use afresh
# instead, saying so in one line, and keep the other configurations' folders inside build/ for
# their own runs; a folder set up here is used as it is. A build folder that is not plainly the
# checkout's own (another project's, or a link to another checkout's) is refused in one line and
# left as it is.
. "$1/cmake/script_stubs.sh"

# the builds of every configuration set up at "old", which then becomes the stand-in checkout
old="$above/old"
stand_in_checkout "$old"
(cd "$old" && sh test.sh all) >/dev/null 2>&1 || { echo "cannot set up the builds at $old" >&2; exit 1; }
: >"$old/build/left.o"
rm -rf "$clone"
mv "$old" "$clone"

afresh() {   # afresh WHO FOLDER: the line that says FOLDER is made afresh, as a pattern
  literal "$1: the build folder $clone/$2 was set up at $old/$2 (the checkout was moved or copied since): it is made afresh"
}
check "run.sh in a moved checkout" 0 "$run_log" "$(afresh run.sh build)"$'\n''*' sh clone/run.sh
for kept in build/asan/CMakeCache.txt build/m32/CMakeCache.txt; do
  [ -e "$clone/$kept" ] || { echo "run.sh made build/ afresh without $kept" >&2; failures=$((failures + 1)); }
done
[ ! -e "$clone/build/left.o" ] || { echo "run.sh kept build/left.o" >&2; failures=$((failures + 1)); }
check "run.sh again" 0 "$run_log" 'Building the plug-ins*' sh clone/run.sh
check "test.sh asan m32 in a moved checkout" 0 "$(test_log build/asan)
$(test_log build/m32)" "*$(afresh test.sh build/asan)*$(afresh test.sh build/m32)*" sh clone/test.sh asan m32

# another project's build; a link to another checkout's build folder
printf 'CMAKE_PROJECT_NAME:STATIC=Other\nCMAKE_CACHEFILE_DIR:INTERNAL=%s\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n' \
  "$tmp/other/build" "$tmp/other" >"$clone/build/CMakeCache.txt"
theirs="which CMake will not use here: move it away and run again"
check "run.sh, another project's build in build/" 1 "" \
  "$(literal "run.sh: the build folder $clone/build holds a build set up for $tmp/other, $theirs")" sh clone/run.sh
[ -e "$clone/build/testhost/ofxrender" ] || { echo "run.sh emptied another project's build" >&2; failures=$((failures + 1)); }
rm -rf "$clone/build"
stand_in_checkout "$tmp/another"
(cd "$tmp/another" && sh test.sh) >/dev/null 2>&1 || { echo "cannot set up a build in $tmp/another" >&2; exit 1; }
ln -s "$tmp/another/build" "$clone/build"
check "test.sh, build/ a link to another checkout's" 1 "" \
  "$(literal "test.sh: the build folder $clone/build holds a build set up for $tmp/another, $theirs")" sh clone/test.sh
exit $((failures > 0))
