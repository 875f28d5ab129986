#!/usr/bin/env bash
# check_script_start.sh SOURCE_DIR: run.sh and test.sh started with sh (dash on Debian) from the
# folder above a checkout whose path holds a space, a quote, a "$", %-fields, brackets, a "=" and
# an "é", through links (found on PATH, or placed elsewhere), from a folder whose name starts with
# "-", and from an empty environment. test.sh checks every word before it runs any (a wrong one,
# an empty one too, gives its usage line), and runs each configuration named, in turn, each in its
# own folder, stopping at a failed build; .ci/run runs the three; run.sh --help gives its text,
# then ofxrender's; run.sh shows the build's progress as it comes and renders with the checkout's
# paths whole, its %s written %% in the patterns; a failed build (its line says where the
# compiler's messages went), and Ctrl-C during run.sh's build, are told as what they are.
. "$1/cmake/script_stubs.sh"
# a link to the checkout's folder named like an option, and links to the scripts elsewhere
ln -s clone "$above/-clone"
ln -s "$clone/run.sh" "$tmp/bin/vorlane-run"
mkdir "$tmp/links"
ln -s "$clone/test.sh" "$tmp/links/vorlane-test"

usage=$(literal 'usage: clone/test.sh [native|asan|m32|all]... | clone/test.sh probe-m32')
check "test.sh, a wrong configuration" 2 "" "$usage" sh clone/test.sh nonsense
check "test.sh, a wrong configuration after a right one" 2 "" "$usage" sh clone/test.sh asan nonsense
check "test.sh, an empty word" 2 "" "$usage" sh clone/test.sh ""
check "test.sh probe-m32 with another word" 2 "" "$usage" sh clone/test.sh probe-m32 native

all="$(test_log build)
$(test_log build/asan)
$(test_log build/m32)"
check "test.sh all" 0 "$all" '*' sh clone/test.sh all
check "test.sh asan m32" 0 "$(test_log build/asan)
$(test_log build/m32)" '*' sh clone/test.sh asan m32
# `all` runs the script the link leads to, not one beside the link
check "test.sh all through a link elsewhere" 0 "$all" '*' sh "$tmp/links/vorlane-test" all
# a failed build stops it where it is; an exported CDPATH does not take its cd elsewhere
STUB_BUILD_FAILS=1 check "test.sh asan m32, the build fails" 2 "configure build/asan
build build/asan" '*d.cpp:1: error: a message' sh clone/test.sh asan m32
mkdir -p "$tmp/cdpath/build"
CDPATH=$tmp/cdpath check "test.sh, CDPATH exported" 0 "$(test_log build)" '*' sh clone/test.sh
# CI runs the three in turn
check ".ci/run" 0 "$all" '*CI finished in *' sh clone/.ci/run

check "run.sh --help" 0 "ofxrender [--help]" 'usage: ./run.sh \[OPTIONS\]'$'\n''*' sh clone/run.sh --help
check "run.sh --help from a folder named like an option" 0 "ofxrender [--help]" \
  'usage: ./run.sh \[OPTIONS\]'$'\n''*' sh -- -clone/run.sh --help

# the build's progress, a line each tenth (the output is no terminal), and the compiler's words;
# the folder run.sh names is the checkout's own, % and all
progress=$'Building: 10%\nBuilding: 23%\nb.cpp:1: warning: a message\nBuilding: 31%'
frames="*"$'\n'"$progress"$'\nBuilding: 100%\n'"*frames are in $(literal "$clone")/out/ (vectors*"
check "run.sh" 0 "$run_log" "$frames" sh clone/run.sh
check "run.sh through a link on PATH" 0 "$run_log" "$frames" vorlane-run
failed="*$progress"$'\n''d.cpp:1: error: a message'$'\n'"run.sh: the build failed (the compiler's messages are above)"
STUB_BUILD_FAILS=1 check "run.sh, the build fails" 1 "configure $clone/build
build $clone/build" "$failed" sh clone/run.sh
# with standard output elsewhere than standard error, the line says where the messages went
failed="run.sh: the build failed (the compiler's messages are"
STUB_BUILD_FAILS=1 check "run.sh >FILE, the build fails" 1 "configure $clone/build
build $clone/build" "$(literal "$failed in $tmp/build log)")" sh -c 'exec sh clone/run.sh >"$0"' "$tmp/build log"
STUB_BUILD_FAILS=1 check "run.sh | COMMAND, the build fails" 0 "configure $clone/build
build $clone/build" "$(literal "$failed on standard output)")" sh -c 'sh clone/run.sh | cat >/dev/null'

# From an empty environment (env -i, but for the stand-ins' own settings) the scripts look their
# tools up in the system's standard PATH, and cmake is given it: the stand-ins are put where that
# PATH looks first, /usr/local/bin, in a mount namespace of the test's own.
find_mount_namespace
if [ ${#own_mounts[@]} -eq 0 ]; then
  echo "skipped: the scripts from an empty environment (no mount namespace to put the stand-ins in)"
else
  bare=("${own_mounts[@]}" sh -c 'mount --bind "$0" /usr/local/bin &&
    exec env -i STUB_LOG="$STUB_LOG" STUB_OFXRENDER="$STUB_OFXRENDER" JOBS=1 VORLANE_M32_EMULATE=1 "$@"' "$tmp/bin")
  check "run.sh from an empty environment" 0 "$run_log" "$frames" "${bare[@]}" clone/run.sh
  check "sh run.sh from an empty environment" 0 "$run_log" "$frames" "${bare[@]}" sh clone/run.sh
  check "test.sh from an empty environment" 0 "$(test_log build)" '*' "${bare[@]}" clone/test.sh
  check ".ci/run from an empty environment" 0 "$all" '*CI finished in *' "${bare[@]}" clone/.ci/run
fi

# Ctrl-C during run.sh's build, sent as a terminal sends it: to the process group of run.sh and of
# the bash script that started it, which run in a session of their own so that the interrupt
# reaches them alone. It is sent once the stand-in build's line has come through run.sh's
# progress filter, when the build and the filter both run, as they do whenever a user can press
# Ctrl-C. (Sent by the build as it starts, it can come on a busy machine while bash is still
# starting the filter: bash then drops the rest of the pipeline and exits with the build's
# status, its INT trap never run.) run.sh ends by the signal, so that the script stops too: bash
# goes on after a command that caught the interrupt and exited.
mkfifo "$tmp/hold"
fresh_log
exec {hold}<>"$tmp/hold"
caller='sh clone/run.sh; echo "the script that started run.sh went on"'
exec {said}< <(cd "$above" && STUB_BUILD_HOLD=$tmp/hold exec setsid bash -c "$caller" {hold}>&- 2>&1)
run=$!
out=
while IFS= read -r -u "$said" line || [ -n "$line" ]; do
  out+=$line$'\n'
  # let go of the build too: one that the interrupt did not stop ends, and the run with it
  if [ "$line" = "stand-in build: under way" ]; then kill -INT -- "-$run"; exec {hold}>&-; fi
done
exec {said}<&-
wait "$run"
verdict "Ctrl-C during run.sh's build" 130 "configure $clone/build
build $clone/build" '*'$'\n''stand-in build: under way'$'\n''run.sh: the build was interrupted'$'\n' $? "$out"
exit $((failures > 0))
