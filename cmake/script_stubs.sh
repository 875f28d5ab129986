# Sourced by the script tests (cmake/check_script_*.sh SOURCE_DIR): a stand-in checkout of run.sh,
# test.sh and .ci/run whose path holds a space, a quote, a "$", printf's %-fields, brackets (a
# pattern's), a "=" (which env and make would read as a setting) and a letter beyond ASCII, in a
# folder of the test's own ($tmp, gone when the test ends). Nothing is built or installed: cmake,
# ctest, dpkg-query, apt-get, qemu-i386 and ofxrender are stand-ins that note how they were
# called in $STUB_LOG.
set -u
src=$1
tmp=$(mktemp -d "${TEST_TMPDIR:-/tmp}/script_test.XXXXXX")
# a test may have closed folders to see a refusal
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
above="$tmp/a b'c\$d%04d_%d[1]=é"
clone="$above/clone"

# stand_in_checkout FOLDER: the scripts, and what they source, copied into FOLDER.
stand_in_checkout() {
  mkdir -p "$1/cmake" "$1/.ci"
  cp "$src/run.sh" "$src/test.sh" "$1/"
  cp "$src/.ci/run" "$1/.ci/"
  cp "$src/cmake/checkout.sh" "$src/cmake/packages.sh" "$src/cmake/packages.txt" "$src/cmake/locks.sh" "$1/cmake/"
}
stand_in_checkout "$clone"
mkdir -p "$clone/build/testhost" "$tmp/bin"
export STUB_LOG=$tmp/log
cat >"$tmp/bin/cmake" <<'EOF'
#!/bin/sh
# Without PATH in its environment cmake cannot find its own files, and stops.
if ! tr '\0' '\n' <"/proc/$$/environ" | grep -q '^PATH='; then
  echo 'CMake Error: Could not find CMAKE_ROOT !!!' >&2
  exit 1
fi
# A configure notes its -B folder and leaves there a CMakeCache.txt that names the folder and the
# source, as cmake's does; one whose cache names another folder or source stops with cmake's two
# errors. A build notes its folder (and leaves the stand-in ofxrender there), says how far it has
# come and passes on a compiler's warning on standard error, as make does; STUB_BUILD_FAILS: the
# build fails on a compiler's error; STUB_BUILD_HOLD (a fifo): the build then says that it is
# under way and lasts until the test lets go of the fifo; Ctrl-C ends it first, and it exits as
# cmake does then; STUB_BUILD_LAST: the build's last words, a line without its end, on standard
# error
case "$1" in
  --build)
    echo "build $2" >>"$STUB_LOG"
    [ -e "$2/testhost/ofxrender" ] || { mkdir -p "$2/testhost" && cp "$STUB_OFXRENDER" "$2/testhost/"; }
    printf '%s\n' '[ 10%] Building CXX object a.o' 'Scanning dependencies of target b' \
      '[ 15%] Building CXX object b.o' '[ 23%] Building CXX object c.o'
    echo 'b.cpp:1: warning: a message' >&2
    echo '[ 31%] Building CXX object d.o'
    if [ -n "${STUB_BUILD_FAILS:-}" ]; then echo 'd.cpp:1: error: a message' >&2; exit 2; fi
    echo '[100%] Built target b'
    [ -z "${STUB_BUILD_LAST:-}" ] || printf '%s' "$STUB_BUILD_LAST" >&2
    if [ -n "${STUB_BUILD_HOLD:-}" ]; then
      trap 'exit 2' INT
      echo "stand-in build: under way"
      read -r _ <"$STUB_BUILD_HOLD"
    fi ;;
  *)
    while [ $# -gt 0 ]; do
      case "$1" in -S) src=$2 ;; -B) dir=$2 ;; esac
      shift
    done
    echo "configure $dir" >>"$STUB_LOG"
    dir=$(cd "$dir" && pwd) src=$(cd "$src" && pwd)
    if [ -f "$dir/CMakeCache.txt" ]; then
      was=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$dir/CMakeCache.txt")
      from=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
      if ! [ "$was" -ef "$dir" ] || ! [ "$from" -ef "$src" ]; then
        echo "CMake Error: The current CMakeCache.txt directory $dir/CMakeCache.txt is different than the directory $was where CMakeCache.txt was created." >&2
        echo "CMake Error: The source \"$src/CMakeLists.txt\" does not match the source \"$from/CMakeLists.txt\" used to generate cache." >&2
        exit 1
      fi
    fi
    printf 'CMAKE_PROJECT_NAME:STATIC=Vorlane3\nCMAKE_CACHEFILE_DIR:INTERNAL=%s\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n' \
      "$dir" "$src" >"$dir/CMakeCache.txt" ;;
esac
exit 0
EOF
cat >"$tmp/bin/ctest" <<'EOF'
#!/bin/sh
echo "ctest in $PWD" >>"$STUB_LOG"
EOF
export STUB_OFXRENDER=$tmp/ofxrender
cat >"$STUB_OFXRENDER" <<'EOF'
#!/bin/sh
{ printf ofxrender; printf ' [%s]' "$@"; echo; } >>"$STUB_LOG"
EOF
# every package present (STUB_MISSING: none, for a run as a user who is not root, who is told
# what to install), and the 32-bit emulator; an install as root is noted, never made
printf '#!/bin/sh\n[ -z "${STUB_MISSING:-}" ] || exit 1\necho "install ok installed"\n' >"$tmp/bin/dpkg-query"
printf '#!/bin/sh\necho "apt-get $*" >>"$STUB_LOG"\nexit 1\n' >"$tmp/bin/apt-get"
printf '#!/bin/sh\n' >"$tmp/bin/qemu-i386"
chmod +x "$tmp/bin/"* "$STUB_OFXRENDER"
cp "$STUB_OFXRENDER" "$clone/build/testhost/"
export PATH="$tmp/bin:$PATH" VORLANE_M32_EMULATE=1 JOBS=1

# find_mount_namespace: sets own_mounts to the start of a command that runs the rest in a mount
# namespace of its own, where a test may mount at will (unshare -m as root, or, for another user,
# as root of a user namespace of its own); leaves it empty where the machine allows neither.
find_mount_namespace() {
  local way
  own_mounts=()
  for way in "unshare -m" "unshare -rm"; do
    # shellcheck disable=SC2086 # each way is words
    if $way mount --bind "$tmp" "$tmp" 2>/dev/null; then read -ra own_mounts <<<"$way"; return; fi
  done
}

failures=0
# An empty log of the stand-ins' calls, for the next command.
fresh_log() {
  rm -f "$STUB_LOG"
  touch "$STUB_LOG"
  chmod 666 "$STUB_LOG"   # a command run as another user notes its calls too
}

# verdict NAME WANT-STATUS WANT-LOG WANT-OUTPUT STATUS OUTPUT: compares a command's exit status,
# the stand-ins' log, and its output (both streams, matched whole against the pattern WANT-OUTPUT).
verdict() {
  local name=$1 want_rc=$2 want_log=$3 want_out=$4 rc=$5 out=$6
  # shellcheck disable=SC2053 # WANT-OUTPUT is a pattern
  if [ "$rc" -ne "$want_rc" ] || [ "$(cat "$STUB_LOG")" != "$want_log" ] || [[ $out != $want_out ]]; then
    printf '%s: exit %s (expected %s); output:\n%s\nlog:\n%s\nexpected log:\n%s\n' \
      "$name" "$rc" "$want_rc" "$out" "$(cat "$STUB_LOG")" "$want_log" >&2
    failures=$((failures + 1))
  fi
}

# check NAME WANT-STATUS WANT-LOG WANT-OUTPUT COMMAND...: runs COMMAND in the folder above the
# checkout, and gives its verdict.
check() {
  local name=$1 want_rc=$2 want_log=$3 want_out=$4 rc out
  shift 4
  fresh_log
  out=$(cd "$above" && "$@" 2>&1)
  rc=$?
  verdict "$name" "$want_rc" "$want_log" "$want_out" $rc "$out"
}

# literal TEXT: TEXT as a pattern that matches only itself (for WANT-OUTPUT).
literal() {
  local text=$1
  text=${text//\\/\\\\}
  text=${text//\*/\\*}
  text=${text//\?/\\?}
  text=${text//\[/\\[}
  printf '%s' "$text"
}

# The stand-ins' log of a whole run.sh of the built-in clip, and of a test.sh of one configuration.
# ofxrender gets the checkout's path in its --output pattern with each % written %%.
vectors="[--size] [320x240] [--frames] [1-5] [--param] [valMBAmount=2]"
run_log="configure $clone/build
build $clone/build
ofxrender [$clone/build/bundles/Vorlane3_Vectors.ofx.bundle] [--output] [${clone//%/%%}/out/vectors.%04d.png] $vectors
ofxrender [$clone/build/bundles/Vorlane3.ofx.bundle] [--output] [${clone//%/%%}/out/vorlane3.%04d.png] $vectors"
test_log() {   # test_log FOLDER
  printf 'configure %s\nbuild %s\nctest in %s' "$1" "$1" "$clone/$1"
}
