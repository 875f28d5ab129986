#!/usr/bin/env bash
# check_script_start.sh SOURCE_DIR: run.sh and test.sh started with sh (dash on Debian) from the
# folder above a checkout whose path holds a space, a quote, a "$" and %-fields, through links
# (found on PATH, or placed elsewhere), and from a folder whose name starts with "-". test.sh
# checks every word before it runs any (a wrong one gives its usage line), and runs each
# configuration named, in turn, each in its own folder; run.sh --help gives its text, then
# ofxrender's; run.sh renders with the checkout's paths whole, its %s written %% in the patterns;
# Ctrl-C during run.sh's build is told as such, not as a failed build.
. "$1/cmake/script_stubs.sh"
# a link to the checkout's folder named like an option, and links to the scripts elsewhere
ln -s clone "$above/-clone"
ln -s "$clone/run.sh" "$tmp/bin/vorlane-run"
mkdir "$tmp/links"
ln -s "$clone/test.sh" "$tmp/links/vorlane-test"

usage=$(literal 'usage: clone/test.sh [native|asan|m32|all]... | clone/test.sh probe-m32')
check "test.sh, a wrong configuration" 2 "" "$usage" sh clone/test.sh nonsense
check "test.sh, a wrong configuration after a right one" 2 "" "$usage" sh clone/test.sh asan nonsense

all="$(test_log build)
$(test_log build/asan)
$(test_log build/m32)"
check "test.sh all" 0 "$all" '*' sh clone/test.sh all
check "test.sh asan m32" 0 "$(test_log build/asan)
$(test_log build/m32)" '*' sh clone/test.sh asan m32
# `all` runs the script the link leads to, not one beside the link
check "test.sh all through a link elsewhere" 0 "$all" '*' sh "$tmp/links/vorlane-test" all

check "run.sh --help" 0 "ofxrender [--help]" 'usage: ./run.sh \[OPTIONS\]'$'\n''*' sh clone/run.sh --help
check "run.sh --help from a folder named like an option" 0 "ofxrender [--help]" \
  'usage: ./run.sh \[OPTIONS\]'$'\n''*' sh -- -clone/run.sh --help

# the folder run.sh names is the checkout's own, % and all
frames="*frames are in $(literal "$clone")/out/ (vectors*"
check "run.sh" 0 "$run_log" "$frames" sh clone/run.sh
check "run.sh through a link on PATH" 0 "$run_log" "$frames" vorlane-run

# in a session of its own, so that the interrupt reaches run.sh and its build alone
STUB_INTERRUPT=1 check "Ctrl-C during run.sh's build" 130 "configure $clone/build
build $clone/build" '*'$'\n''run.sh: the build was interrupted' setsid -w sh clone/run.sh
exit $((failures > 0))
