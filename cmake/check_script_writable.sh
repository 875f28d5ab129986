#!/usr/bin/env bash
# check_script_writable.sh SOURCE_DIR: a user who cannot write the checkout (its build folder made
# by root, or one on a read-only file system) or read its build folder is told so by run.sh and
# test.sh in one line that names the folder, before any package step or build. As root the
# scripts run as the user nobody (65534) in the stand-in checkout, whose folders are root's; as
# another user they run as that user with the folders made read-only.
. "$1/cmake/script_stubs.sh"
export STUB_MISSING=1   # the package step, for a user who is not root, would say so

if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod -R a+rX "$tmp"
  deny() { chown 0 "$1"; chmod 755 "$1"; }
  allow() { chown 65534 "$1"; }
else
  as_user=()
  deny() { chmod a-w "$1"; }
  allow() { chmod u+w "$1"; }
fi
cannot="run as a user who can, or clone the checkout to a folder of your own"

# A checkout on a read-only file system (here a read-only bind mount of it, in a mount namespace of
# the test's own) is said to be one, whoever runs the script, and a clone elsewhere is the way out.
find_mount_namespace
if [ ${#own_mounts[@]} -eq 0 ]; then
  echo "skipped: a read-only checkout (no mount namespace to mount it in)"
else
  read_only=("${own_mounts[@]}" sh -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' "$clone")
  elsewhere="clone the checkout to a writable folder of your own"
  check "run.sh in a read-only checkout" 1 "" "$(literal "run.sh: cannot write the build folder \
$clone/build (owner ")*$(literal ", on a read-only file system): $elsewhere")" "${read_only[@]}" sh clone/run.sh
  check "test.sh asan in a read-only checkout, build/asan to be made" 1 "" "$(literal "test.sh: cannot make \
the build folder $clone/build/asan: cannot write $clone/build (owner ")*$(literal ", on a read-only file \
system); $elsewhere")" "${read_only[@]}" sh clone/test.sh asan
fi

deny "$clone/build"
# skipped where it cannot be arranged: no setpriv, a folder above the test's that the user cannot
# pass, or a user whom permissions do not stop
if ! "${as_user[@]}" test -r "$clone/run.sh" 2>/dev/null || "${as_user[@]}" test -w "$clone/build"; then
  echo "skipped: cannot run the scripts as a user who cannot write $clone/build"
  exit 0
fi

# refused NAME START END COMMAND...: COMMAND, run as the user, stops before anything is installed
# or built (exit 1), with one line: START, then what the folder is (its owner and mode, or where
# a link leads), then END.
refused() {
  local name=$1 start=$2 end=$3
  shift 3
  check "$name" 1 "" "$(literal "$start")*$(literal "$end")" "${as_user[@]}" "$@"
}

refused "run.sh, build/ not writable" "run.sh: cannot write the build folder $clone/build (owner " \
  "): $cannot" sh clone/run.sh
refused "test.sh, build/ not writable" "test.sh: cannot write the build folder $clone/build (owner " \
  "): $cannot" sh clone/test.sh
refused "test.sh asan m32, build/ not writable, build/asan to be made" \
  "test.sh: cannot make the build folder $clone/build/asan: cannot write $clone/build (owner " \
  "); $cannot" sh clone/test.sh asan m32

# every configuration's folder is checked before the first one runs
allow "$clone/build"
mkdir "$clone/build/asan"
deny "$clone/build/asan"
refused "test.sh native asan, build/asan not writable" \
  "test.sh: cannot write the build folder $clone/build/asan (owner " "): $cannot" sh clone/test.sh native asan
allow "$clone/build/asan"
rmdir "$clone/build/asan"

# a folder the user may write but not search is no better, nor one the user may write and search
# but not read (its lock opens it)
chmod 600 "$clone/build"
refused "run.sh, build/ not searchable" "run.sh: cannot write the build folder $clone/build (owner " \
  ", mode drw-------): $cannot" sh clone/run.sh
chmod 300 "$clone/build"
for script in run.sh test.sh; do
  refused "$script, build/ not readable" "$script: cannot read the build folder $clone/build (owner " \
    ", mode d-wx------): $cannot" sh "clone/$script"
done
chmod 755 "$clone/build"

# build/ writable, but out/ cannot be made in the checkout
deny "$clone"
refused "run.sh, out/ cannot be made" \
  "run.sh: cannot make the output folder $clone/out: cannot write $clone (owner " "); $cannot" sh clone/run.sh

# With an --output of the user's own, out/ is neither needed nor made: the folder of the pattern
# is made instead (each %% of it a %), but no folder whose name holds a frame-number field, nor
# the folders above one (ofxrender checks each frame's folder); where it cannot be written or
# made, the user is told so before the build. mine's path holds %-fields of its own, written %%
# in the patterns; the relative patterns are taken from the folder above the checkout.
mine=$above/mine
m=${mine//%/%%}
mkdir "$mine" "$tmp/theirs"
allow "$mine"
deny "$tmp/theirs"
render="ofxrender [$clone/build/bundles/Vorlane3_Vectors.ofx.bundle] [--output] [${clone//%/%%}/out/vectors.%04d.png]"
# the pattern, and the folders it makes in mine
outputs=(
  "$m/a 100%%/v.%04d.png" "a 100%"
  "$m/%d/v.%04d.png" ""
  "$m/%04d/v.%04d.png" ""
  "$m/%%d/v.%04d.png" "%d"
  "$m/%%%d/v.%04d.png" ""
  "$m/b/%04d/c/v.%04d.png" ""
  "mine/%d/v.%04d.png" ""
  "mine/b/%%04d/v.%04d.png" $'b\nb/%04d'
)
for ((i = 0; i < ${#outputs[@]}; i += 2)); do
  own=${outputs[i]}
  STUB_MISSING= check "run.sh --output $own, out/ cannot be made" 0 "configure $clone/build
build $clone/build
$render [--output] [$own]" '*' "${as_user[@]}" sh clone/run.sh --output "$own"
  made=$(cd "$mine" && find . -mindepth 1 -printf '%P\n' | sort)
  if [ "$made" != "${outputs[i + 1]}" ]; then
    printf 'run.sh --output %s made in %s:\n%s\nexpected:\n%s\n' "$own" "$mine" "$made" "${outputs[i + 1]}" >&2
    failures=$((failures + 1))
  fi
  rm -rf "${mine:?}"/*
done
deny "$above"
advice="give an --output in a folder you can write"
refused "run.sh --output in the current folder, not writable" \
  "run.sh: cannot write the output folder $above (owner " "): $advice" sh clone/run.sh --output v.%04d.png
refused "run.sh --output in a folder to be made where the user cannot" \
  "run.sh: cannot make the output folder $tmp/theirs/new: cannot write $tmp/theirs (owner " "); $advice" \
  sh clone/run.sh --source s.%04d.png --output "${tmp//%/%%}/theirs/new/v.%04d.png"
allow "$above"

# in a checkout the user may write, a build/ that is no folder: a file, or a link that leads
# nowhere, in whose place no folder can be made
allow "$clone"
mv "$clone/build" "$tmp/build"
: >"$clone/build"
chmod 755 "$clone/build"
allow "$clone/build"
refused "run.sh, build/ a file" "run.sh: cannot write the build folder $clone/build (owner " \
  ", mode -rwxr-xr-x): $cannot" sh clone/run.sh
rm "$clone/build"
ln -s "$tmp/gone" "$clone/build"
refused "test.sh, build/ a link that leads nowhere" "test.sh: cannot write the build folder $clone/build (a link to \
$tmp/gone, which leads to nothing this user can reach" "): $cannot" sh clone/test.sh
rm "$clone/build"
mv "$tmp/build" "$clone/build"
exit $((failures > 0))
