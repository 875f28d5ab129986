#!/usr/bin/env bash
# Builds and runs the whole test suite in one configuration:
#   ./test.sh            native x86-64 Release
#   ./test.sh asan       native with AddressSanitizer + UndefinedBehaviorSanitizer
#   ./test.sh m32        32-bit x86 (-m32 -msse2 -mfpmath=sse)
#   ./test.sh all        the three in turn
set -euo pipefail
cd "$(dirname "$0")"
config=${1:-native}
jobs=${JOBS:-$(nproc)}

run_config() {
  local name=$1; shift
  local dir=build/$name
  [ "$name" = native ] && dir=build
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

case "$config" in
  native) run_config native ;;
  asan)   ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_config asan -DVORLANE_SANITIZE=ON ;;
  m32)    run_config m32 -DVORLANE_M32=ON ;;
  all)    "$0" native && "$0" asan && "$0" m32 ;;
  *) echo "usage: $0 [native|asan|m32|all]" >&2; exit 2 ;;
esac
