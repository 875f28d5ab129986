#!/usr/bin/env bash
# Builds everything (native x86-64 Release), then renders with the Vorlane3_Vectors plug-in:
#   ./run.sh              the built-in clip (a textured square moving over a textured background,
#                         with a "Motion Vectors" clip made from its known motion), blurred frames
#                         written as PNG files under out/
#   ./run.sh OPTIONS...   your own frames, e.g.
#                         ./run.sh --source 'shot.%04d.png' --clip 'Motion Vectors=vec.%04d.png' --frames 1-10
#                         (the options are those of ofxrender: see build/testhost/ofxrender --help)
set -euo pipefail
# the build lives beside this script; your own file paths are taken from where you run it
root=$(cd "$(dirname "$0")" && pwd)
echo "Building the plug-ins, the test host and the library under build/ (a few minutes the first time)..."
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "${JOBS:-$(nproc)}" >/dev/null

ofxrender=$root/build/testhost/ofxrender
bundle=$root/build/bundles/Vorlane3_Vectors.ofx.bundle
if [ ! -x "$ofxrender" ]; then
  echo "build/testhost/ofxrender was not built (it needs libpng: install libpng-dev and run again)." >&2
  exit 1
fi
mkdir -p "$root/out"
if [ $# -eq 0 ]; then
  # a blur of two frames' motion, so that the smear is plain to see
  set -- --size 320x240 --frames 1-5 --param valMBAmount=2
  echo "Rendering the built-in clip with Vorlane3_Vectors (blur amount 2)..."
fi
own_output=no
for arg in "$@"; do [ "$arg" = --output ] && own_output=yes; done
# options given later win, so your own --output replaces this one
"$ofxrender" "$bundle" --output "$root/out/vectors.%04d.png" "$@"
if [ $own_output = no ]; then
  echo "The blurred frames are in $root/out/ (vectors.NNNN.png, NNNN the frame number)."
fi
if [ "$own_output" = no ] && [ "$*" = "--size 320x240 --frames 1-5 --param valMBAmount=2" ]; then
  # the same clip through Vorlane3, which measures the motion itself
  echo "Rendering the built-in clip with Vorlane3 (motion measured by optical flow, blur amount 2)..."
  "$ofxrender" "$root/build/bundles/Vorlane3.ofx.bundle" --output "$root/out/vorlane3.%04d.png" "$@"
  echo "Its frames are in $root/out/ (vorlane3.NNNN.png)."
fi
