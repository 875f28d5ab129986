#!/usr/bin/env bash
# Builds and runs the whole test suite in one configuration:
#   ./test.sh            native x86-64 Release
#   ./test.sh asan       native with AddressSanitizer + UndefinedBehaviorSanitizer
#   ./test.sh m32        32-bit x86 (-m32 -msse2 -mfpmath=sse)
#   ./test.sh all        the three in turn
#   ./test.sh asan m32   each configuration named, in turn (every word is checked first)
#   ./test.sh probe-m32  says whether this machine runs 32-bit x86 programs itself (exit 0) or not
#
# Where the kernel cannot execute i386 programs (containers and virtual machines without 32-bit
# support), the 32-bit test programs run under user-mode emulation (qemu-i386, Debian package
# qemu-user), for test discovery and ctest alike. VORLANE_M32_EMULATE=1 forces the emulator even
# where 32-bit programs run natively.
#
# What the configuration needs and the machine lacks (cmake/packages.txt) is installed first when
# run as root; run as another user, it stops before building and says what to install.
#
# Started by another shell (sh test.sh, which is dash on Debian), it runs itself again with bash.
if [ -z "${BASH_VERSION:-}" ]; then
  if [ -f "$0" ] && command -v bash >/dev/null 2>&1; then exec bash -- "$0" "$@"; fi
  echo "test.sh: this script needs bash: run it as ./test.sh or bash test.sh" >&2
  exit 1
fi
set -euo pipefail
# an exported CDPATH would take a relative cd elsewhere, and make it print
unset CDPATH
# Started with no PATH at all (env -i), bash looks commands up in a PATH of its own that it does
# not export, and cmake, which finds its own files through PATH, stops: the system's standard one.
if [ -z "${PATH:-}" ] || [[ $(declare -p PATH) != 'declare -'*x*' PATH='* ]]; then
  export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
fi
# this script (the file itself, when started through a link or from PATH), which runs itself again
# for each of several configurations; the checkout is its folder
self=$(readlink -f -- "${BASH_SOURCE[0]}")
root=${self%/*}
. "$root/cmake/checkout.sh"
refuse_unbuildable_path test.sh "$root"
cd "$root"
. cmake/packages.sh
jobs=${JOBS:-$(nproc)}

usage() {
  echo "usage: $0 [native|asan|m32|all]... | $0 probe-m32" >&2
  exit 2
}
# the configurations named (native when none), every word checked before any is run: an empty
# word is a wrong one, not none
[ $# -gt 0 ] || set -- native
configs=()
for word in "$@"; do
  case "$word" in
    native | asan | m32) configs+=("$word") ;;
    all) configs+=(native asan m32) ;;
    probe-m32) [ $# -eq 1 ] || usage; configs=(probe-m32) ;;
    *) usage ;;
  esac
done

# Builds and runs a one-line 32-bit program; succeeds when it runs here without an emulator.
probe_m32() {
  local dir rc=0
  dir=$(mktemp -d)
  printf 'int main(void) { return 0; }\n' > "$dir/probe.c"
  if ! cc -m32 "$dir/probe.c" -o "$dir/probe" >/dev/null 2>&1; then
    echo "test.sh: cannot build 32-bit programs: install g++-multilib" >&2
    rm -rf "$dir"
    return 2
  fi
  "$dir/probe" >/dev/null 2>&1 || rc=1
  rm -rf "$dir"
  return $rc
}

m32_args() {
  local emulate=${VORLANE_M32_EMULATE:-0} rc=0
  if [ "$emulate" != 1 ]; then
    probe_m32 || rc=$?
    [ $rc -eq 2 ] && exit 1
    [ $rc -ne 0 ] && emulate=1
  fi
  if [ "$emulate" = 1 ]; then
    local qemu
    qemu=$(command -v qemu-i386 || true)
    if [ -z "$qemu" ]; then
      echo "test.sh: this machine cannot run 32-bit x86 programs itself and qemu-i386 is missing:" \
           "install the package qemu-user" >&2
      exit 1
    fi
    echo "test.sh: 32-bit test programs run under $qemu" >&2
    echo "-DCMAKE_CROSSCOMPILING_EMULATOR=$qemu"
  else
    # An emulator left in the cache by an earlier run must not linger.
    echo "-DCMAKE_CROSSCOMPILING_EMULATOR="
  fi
}

# The build folder of a configuration (run.sh and the native tests share build/).
folder_of() {
  case "$1" in native) echo build ;; *) echo "build/$1" ;; esac
}

# One run.sh or test.sh at a time in a build folder: another started meanwhile waits here,
# packages step included. Each configuration has a folder of its own, so two configurations run
# at once.
use_folder() {
  mkdir -p "$1"
  hold_lock test.sh "$1" "another build in $1/"
}

# run_config FOLDER CMAKE-OPTION...: configures, builds and tests FOLDER (made afresh first when
# the checkout moved since it was set up; build/ keeps the other configurations' folders).
run_config() {
  local dir=$1; shift
  if [ "$dir" = build ]; then
    fresh_if_moved test.sh "$root/$dir" "$root" asan m32
  else
    fresh_if_moved test.sh "$root/$dir" "$root"
  fi
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# The 32-bit build's packages, and the emulator where this machine needs one.
ensure_m32_packages() {
  ensure_packages test.sh m32
  if [ "${VORLANE_M32_EMULATE:-0}" = 1 ] || ! probe_m32 2>/dev/null; then
    ensure_packages test.sh m32-emulated
  fi
}

# a user who cannot write a build folder (one made by root) hears it before anything is built
if [ "${configs[0]}" != probe-m32 ]; then
  for config in "${configs[@]}"; do need_writable -r test.sh "$root/$(folder_of "$config")" "the build folder"; done
fi
if [ ${#configs[@]} -gt 1 ]; then
  # each in a process of its own: a failure stops it where it is (set -e)
  for config in "${configs[@]}"; do "$BASH" "$self" "$config"; done
  exit 0
fi

# OpenEXR is installed with the rest: these builds must not go without it quietly.
case "${configs[0]}" in
  native) use_folder build; ensure_packages test.sh native; run_config build -DVORLANE_REQUIRE_EXR=ON ;;
  asan)   use_folder build/asan; ensure_packages test.sh asan
          ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
            run_config build/asan -DVORLANE_SANITIZE=ON -DVORLANE_REQUIRE_EXR=ON ;;
  m32)    use_folder build/m32; ensure_m32_packages; emulator=$(m32_args)
          run_config build/m32 -DVORLANE_M32=ON "$emulator" ;;
  probe-m32) probe_m32 ;;
esac
