# standin.sh WHAT: a stand-in for a GoogleTest program in tempwatch's own test
# (check_tempwatch.sh). It prints a summary line as GoogleTest does and does the one thing WHAT
# names that tempwatch must refuse; "clean" does only what a well-behaved test program does.
# The shared folder is tempwatch's (TEMPWATCH_SHARED_DIR, else /tmp).
set -e
# run only under tempwatch, which gives each run a TEST_TMPDIR: never in / instead
: "${TEST_TMPDIR:?standin.sh runs under tempwatch, which sets TEST_TMPDIR}"
shared=${TEMPWATCH_SHARED_DIR:-/tmp}
summary='[==========] 1 test from 1 test suite ran. (0 ms total)'
case $1 in
  clean)  # a folder of its own under TEST_TMPDIR, and a name no other run shares in the shared folder
    folder=$(mktemp -d "$TEST_TMPDIR/case.XXXXXX")
    echo data >"$folder/file"
    rm -r "$folder"
    name=$(mktemp "$shared/tempwatch_check.XXXXXX")
    rm "$name" ;;
  fixed-shared)  # the same name in the shared folder every run, removed again
    touch "$shared/tempwatch_check.fixed"
    rm "$shared/tempwatch_check.fixed" ;;
  fixed-own)  # the same folder name in its own directory every run, removed again
    mkdir "$TEST_TMPDIR/fixed"
    rmdir "$TEST_TMPDIR/fixed" ;;
  file-in-own-dir)  # a file directly in its own directory, not in a folder of its own
    name=$(mktemp "$TEST_TMPDIR/file.XXXXXX")
    rm "$name" ;;
  leftover)  # a folder left in its own directory
    mktemp -d "$TEST_TMPDIR/left.XXXXXX" >/dev/null ;;
  zero-tests)  # a filter that matched nothing
    summary='[==========] 0 tests from 0 test suites ran. (0 ms total)' ;;
  no-summary)  # a program that never reached its tests, yet passed
    summary='[  PASSED  ] 1 test.' ;;
  failing)
    echo "$summary"
    exit 1 ;;
  *)
    echo "standin.sh: no stand-in \"$1\"" >&2
    exit 2 ;;
esac
echo "$summary"
