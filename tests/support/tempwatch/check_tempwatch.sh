#!/usr/bin/env bash
# check_tempwatch.sh STANDIN [EMULATOR...] TEMPWATCH: tempwatch's own test. It runs stand-in
# programs (STANDIN, standin.sh) under tempwatch, each doing one thing tempwatch must refuse, and
# a clean one that it must pass; tempwatch runs under the emulator given, as the TempFiles tests
# run it. The fixed names go into a shared folder of this test's own (TEMPWATCH_SHARED_DIR): made
# in /tmp they would fail the TempFiles tests running beside it. The clean stand-in, whose names
# no other run shares, runs once more without the variable, to show that /tmp is watched then.
# The test's folder holds a "=", as a checkout's path may, and the command's first word (tempwatch,
# or the emulator it runs under) is reached through it: a tool whose path holds a "=" is still
# run as the tool, not taken for a NAME=VALUE setting (as env would take it).
set -u
standin=$1
shift
tempwatch=("$@")
work=$(mktemp -d "$PWD/tempwatch=check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/shared" "$work/bin"
tool=$(readlink -f -- "$(command -v -- "${tempwatch[0]}")") || exit 1
ln -s -- "$tool" "$work/bin/${tool##*/}"
tempwatch[0]=$work/bin/${tool##*/}
failures=0

# check WHAT RC LINE [default]: tempwatch on the stand-in WHAT ends with RC and prints a line
# matching LINE (grep -E); "default" leaves TEMPWATCH_SHARED_DIR unset.
check() {
  local what=$1 rc=$2 line=$3 out got
  if [ "${4-}" = default ]; then
    out=$(unset TEMPWATCH_SHARED_DIR && cd "$work" && "${tempwatch[@]}" sh "$standin" "$what" 2>&1)
  else
    out=$(cd "$work" && TEMPWATCH_SHARED_DIR=$work/shared "${tempwatch[@]}" sh "$standin" "$what" 2>&1)
  fi
  got=$?
  if [ "$got" != "$rc" ] || ! grep -Eq -- "$line" <<<"$out"; then
    echo "tempwatch on the stand-in \"$what\" ${4-}: expected exit status $rc and a line matching" >&2
    echo "  $line" >&2
    echo "got exit status $got and:" >&2
    sed 's/^/  | /' <<<"$out" >&2
    failures=$((failures + 1))
  fi
}

# A name made once in the shared folder is counted, and passes.
check clean 0 '^tempwatch: run 2: tests run: 1; names made: 1 in the temporary directory, 1 in .*/shared$'
check clean 0 '^tempwatch: run 2: tests run: 1; names made: 1 in the temporary directory, [1-9][0-9]* in /tmp$' default
check fixed-shared 1 '^tempwatch: run 2: .*/shared/tempwatch_check\.fixed was made in .*/shared during the first run as well'
check fixed-own 1 '^tempwatch: run 2: .*/fixed was made in the temporary directory by the first run as well$'
check file-in-own-dir 1 '^tempwatch: run 1: the file .*/file\.[^/]+ was made in the temporary directory itself$'
check leftover 1 '^tempwatch: run 1: .*/left\.[^/]+ was left behind$'
check zero-tests 1 '^tempwatch: run 1: .* zero-tests ran no test$'
check no-summary 1 '^tempwatch: run 1: .* no-summary printed no GoogleTest summary: it ran no test$'
check failing 1 '^tempwatch: run 1: .* failing did not pass \(wait status 256\)$'

# tempwatch removes its own directory, whatever the stand-in did
left=$(find "$work" -mindepth 1 -maxdepth 1 ! -name shared ! -name bin -print)
[ -z "$left" ] || { echo "tempwatch left behind: $left" >&2; failures=$((failures + 1)); }
[ "$failures" = 0 ]
