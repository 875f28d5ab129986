#!/usr/bin/env bash
# Builds everything (native x86-64 Release), then renders with the Vorlane3_Vectors plug-in:
#   ./run.sh              the built-in clip (a textured square moving over a textured background,
#                         with a "Motion Vectors" clip made from its known motion) through
#                         Vorlane3_Vectors and then through Vorlane3: PNG frames out/vectors.NNNN.png
#                         and out/vorlane3.NNNN.png
#   ./run.sh OPTIONS...   your own frames through Vorlane3_Vectors, e.g.
#                         ./run.sh --source 'shot.%04d.png' --clip 'Motion Vectors=vec.%04d.png' --frames 1-10
#                         (the options are those of ofxrender; ./run.sh --help lists them)
#   ./run.sh --help       what run.sh supplies itself, then ofxrender's options
# What the build needs and the machine lacks (cmake/packages.txt) is installed first when run as
# root; run as another user, it stops before building and says what to install.
# Started by another shell (sh run.sh, which is dash on Debian), it runs itself again with bash.
if [ -z "${BASH_VERSION:-}" ]; then
  if [ -f "$0" ] && command -v bash >/dev/null 2>&1; then exec bash -- "$0" "$@"; fi
  echo "run.sh: this script needs bash: run it as ./run.sh or bash run.sh" >&2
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
# the build lives beside this script (the file itself, when started through a link or from PATH);
# your own file paths are taken from where you run it
self=$(readlink -f -- "${BASH_SOURCE[0]}")
root=${self%/*}
. "$root/cmake/checkout.sh"
refuse_unbuildable_path run.sh "$root"
ofxrender=$root/build/testhost/ofxrender
bundle=$root/build/bundles/Vorlane3_Vectors.ofx.bundle

help=no
for arg in "$@"; do
  case "$arg" in -h | --help) help=yes ;; esac
done
if [ $help = yes ]; then
  cat <<'TEXT'
usage: ./run.sh [OPTIONS]
Builds the plug-ins and ofxrender under build/, then renders through ofxrender with the
Vorlane3_Vectors plug-in. run.sh supplies itself:
  the plug-in   build/bundles/Vorlane3_Vectors.ofx.bundle
  --output      out/vectors.%04d.png (an --output of yours takes its place)
It makes the folder the frames go in when missing (out/, or that of your --output).
Without OPTIONS it renders the built-in clip (--size 320x240 --frames 1-5 --param valMBAmount=2)
with Vorlane3_Vectors into out/vectors.NNNN.png, then with Vorlane3 into out/vorlane3.NNNN.png.

Each plug-in has clips and parameters of its own (for --clip NAME=... and --param NAME=...):
  Vorlane3_Vectors  clips "Source" and "Motion Vectors" (needed once --source is given);
                    parameters valMBAmount, valMaxDisplace, valVecScaleX, valVecScaleY
  Vorlane3          measures the motion itself: no "Motion Vectors"; clips "Source", and
                    "FG Matte" and "Alt Track Src" (optional); parameters valMBAmount,
                    valMBSensitivity, menuTrackFrame, menuDisplay, valMBAmountFG1,
                    valMBSensitivityFG1, menuFG1MatteChannel, valFG1InvMatteShrink;
                    --context Filter (Source only) as well as General
Every other option applies to both. run.sh renders your own frames with Vorlane3_Vectors only;
for Vorlane3, run ofxrender with its bundle:
  build/testhost/ofxrender build/bundles/Vorlane3.ofx.bundle --source 'shot.%04d.png' \
      --frames 1-10 --output 'out/blur.%04d.png'
build/testhost/ofxrender PLUGIN --describe lists a plug-in's clips and parameters, with their
ranges, defaults and choices.

OPTIONS are ofxrender's, passed on as given (PLUGIN below is the one run.sh supplies):

TEXT
  # the options are those of the ofxrender built here: built first if it is not yet
  if [ -x "$ofxrender" ]; then
    exec "$ofxrender" --help
  fi
fi

# pattern_folder PATTERN: the folder of an ofxrender file pattern, each %% of it as the % it
# stands for ("." for a name alone); fails when the folder's name holds a frame-number field (%d,
# %0Nd), a folder for each frame, which ofxrender checks frame by frame.
pattern_folder() {
  local rest folder=
  case "$1" in
    /*/* | [!/]*/*) rest=${1%/*} ;;
    /*) rest=/ ;;
    *) rest=. ;;
  esac
  while [[ $rest == *%* ]]; do
    folder+=${rest%%\%*}
    rest=${rest#*%}
    if [[ $rest == %* ]]; then
      rest=${rest#%}
    elif [[ $rest =~ ^[0-9]*d ]]; then
      return 1
    fi
    folder+=%
  done
  printf '%s\n' "$folder$rest"
}

# The folder the frames go in, which run.sh makes when it is missing: out/, or that of an --output
# of yours (the last, as ofxrender takes the last), which then needs no out/; none when each
# frame has a folder of its own.
own_output=no
out_folder=$root/out
after=
for arg in "$@"; do
  if [ "$after" = --output ]; then
    out_folder=$(pattern_folder "$arg") || out_folder=
    [ "$out_folder" != . ] || out_folder=$PWD
  fi
  [ "$arg" = --output ] && { own_output=yes; out_folder=; }
  after=$arg
done
# a user who cannot write the checkout (a build folder made by root), or the output folder,
# hears it before anything
need_writable -r run.sh "$root/build" "the build folder"
if [ $help = no ] && [ -n "$out_folder" ]; then
  if [ $own_output = no ]; then
    need_writable run.sh "$out_folder" "the output folder"
  else
    need_writable run.sh "$out_folder" "the output folder" "give an --output in a folder you can write"
  fi
fi

. "$root/cmake/packages.sh"
# One run.sh or test.sh at a time in build/: another started meanwhile waits here, packages step
# included, then finds the build done. The lock is held to the end, so that nothing is rebuilt
# under the render.
mkdir -p "$root/build"
hold_lock run.sh "$root/build" "another build in build/"
ensure_packages run.sh native

# The build's progress as one line that updates (a line each tenth when the output is not a
# terminal); everything else the build prints, the compiler's errors and warnings, passes through
# as it comes. (A line at a time: mawk, Debian's awk, would hold a pipe's lines back until its
# buffer fills.)
show_progress() {
  local tty=0 shown=-1 mark=0 open=0 line p
  local percent='^\[ *([0-9]+)%\]' steps='^\[([0-9]+)/([0-9]+)\]'
  local quiet='^(Consolidate compiler generated dependencies|Scanning dependencies) of target'
  [ -t 1 ] && tty=1
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line =~ $percent ]]; then
      p=$((10#${BASH_REMATCH[1]}))
    elif [[ $line =~ $steps ]]; then
      [ $((10#${BASH_REMATCH[2]})) -gt 0 ] || continue
      p=$((10#${BASH_REMATCH[1]} * 100 / 10#${BASH_REMATCH[2]}))
    elif [[ $line =~ $quiet ]]; then
      continue
    else
      if [ $open = 1 ]; then echo; open=0; fi
      printf '%s\n' "$line"
      continue
    fi
    [ $p -gt $shown ] || continue
    shown=$p
    if [ $tty = 1 ]; then
      printf '\rBuilding: %3d%%' $p
      open=1
    elif [ $p -ge $mark ]; then
      echo "Building: $p%"
      mark=$((p - p % 10 + 10))
    fi
  done
  if [ $open = 1 ]; then echo; fi
}

# Ctrl-C stops the build, after which cmake exits as a failed build does: said as what it was,
# and this script ends by the same signal (status 130), so that whatever started it stops too.
build_interrupted() {
  trap - INT
  if [ -t 1 ]; then echo; fi   # ends the progress line
  echo "run.sh: the build was interrupted" >&2
  kill -INT $$
  exit 130
}

fresh_if_moved run.sh "$root/build" "$root" asan m32
echo "Building the plug-ins, the test host and the library under build/ (a few minutes the first time)..."
trap build_interrupted INT
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DVORLANE_REQUIRE_EXR=ON >/dev/null
if ! cmake --build "$root/build" -j "${JOBS:-$(nproc)}" 2>&1 | show_progress; then
  # the compiler's messages are above this line when standard output and standard error are one
  # (a terminal, or a log of both); else in the file standard output goes to, if it is one
  where=above
  if ! [ /dev/fd/1 -ef /dev/fd/2 ]; then
    where="on standard output"
    log=$(readlink -- "/proc/$$/fd/1" 2>/dev/null) || log=
    if [[ $log == /* && $log != *[[:cntrl:]]* ]] && [ -f "$log" ] && [ "$log" -ef /dev/fd/1 ]; then
      where="in $log"
    fi
  fi
  echo "run.sh: the build failed (the compiler's messages are $where)" >&2
  exit 1
fi
trap - INT

if [ ! -x "$ofxrender" ]; then
  echo "build/testhost/ofxrender was not built (it needs libpng: install libpng-dev and run again)." >&2
  exit 1
fi
[ $help = yes ] && exec "$ofxrender" --help
[ -z "$out_folder" ] || mkdir -p -- "$out_folder"
if [ $# -eq 0 ]; then
  # a blur of two frames' motion, so that the smear is plain to see
  set -- --size 320x240 --frames 1-5 --param valMBAmount=2
  echo "Rendering the built-in clip with Vorlane3_Vectors (blur amount 2)..."
fi
# options given later win, so your own --output replaces this one. ofxrender reads every %d or
# %0Nd of a pattern as the frame number, folders included, and %% as a %: a % of the checkout's
# path is written %%.
out_pattern=${root//%/%%}/out
"$ofxrender" "$bundle" --output "$out_pattern/vectors.%04d.png" "$@"
if [ $own_output = no ]; then
  echo "The blurred frames are in $root/out/ (vectors.NNNN.png, NNNN the frame number)."
fi
if [ "$own_output" = no ] && [ "$*" = "--size 320x240 --frames 1-5 --param valMBAmount=2" ]; then
  # the same clip through Vorlane3, which measures the motion itself
  echo "Rendering the built-in clip with Vorlane3 (motion measured by optical flow, blur amount 2)..."
  "$ofxrender" "$root/build/bundles/Vorlane3.ofx.bundle" --output "$out_pattern/vorlane3.%04d.png" "$@"
  echo "Its frames are in $root/out/ (vorlane3.NNNN.png)."
fi
