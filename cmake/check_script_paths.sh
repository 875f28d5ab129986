#!/usr/bin/env bash
# check_script_paths.sh SOURCE_DIR: run.sh, test.sh and .ci/run in a checkout whose path holds what
# CMake cannot build in stop at once, with one line that names it, and nothing run; a path with
# every oddity that does build is taken.
. "$1/cmake/script_stubs.sh"

# what a path holds, and how the scripts name it
refused=(
  '"' 'a double quote (")'
  '\' 'a backslash (\)'
  $'\n' 'a newline'
  $'\r' 'a carriage return'
  $'\t' 'a tab'
  ';' 'a semicolon (;)'
  '#' 'a hash sign (#)'
  '<' 'a less-than sign (<)'
  '>' 'a greater-than sign (>)'
  ':' 'a colon (:)'
  '|' 'a vertical bar (|)'
  '${x}' '"${" (read by CMake as a variable)'
  '$(x_Y)' '"$(x_Y)" (read by make as a variable)'
  '[1' 'a [ or ] without its partner'
  'x]' 'a [ or ] without its partner'
)
for ((i = 0; i < ${#refused[@]}; i += 2)); do
  bad="$tmp/refused$i/a${refused[i]}b/clone"
  stand_in_checkout "$bad"
  shown=${bad//$'\n'/\\n}
  shown=${shown//$'\r'/\\r}
  shown=${shown//$'\t'/\\t}
  for script in run.sh test.sh .ci/run; do
    line="$script: the checkout's path $shown holds ${refused[i + 1]}, in which CMake cannot build: clone it to a path without one"
    check "$script in a path with ${refused[i + 1]}" 1 "" "$(literal "$line")" sh "$bad/$script"
  done
done

# brackets in pairs, a "$(" make does not read, and the rest build
good="$tmp/a b'c\$d%04d_%d*?[1]()\$(x1){}&!=,@+~^\`é/clone"
stand_in_checkout "$good"
check "test.sh in a path that builds" 2 "" \
  "$(literal "usage: $good/test.sh [native|asan|m32|all]... | $good/test.sh probe-m32")" sh "$good/test.sh" nonsense
exit $((failures > 0))
