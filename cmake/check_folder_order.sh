#!/usr/bin/env bash
# Checks that the image library's folders use one another in one direction only:
#   check_folder_order.sh NM SOURCE_DIR LIBRARY_DIR FOLDER...
# FOLDER... is the order, lowest first (core first). A folder may use only the folders before it:
# - an `#include "imagelib/<folder>/..."` in a folder must name that folder or one before it (the one
#   exception is core/kximage.h, which gathers every folder's member fragment, kximage_*_members.h,
#   into the library's one image class); the library never includes engine/;
# - a folder's library (LIBRARY_DIR/libkx<folder>.a) must not refer to a symbol that only a later
#   folder's library, or the engine's (libvlengine.a), defines. The folders link one after another in
#   this order, without rescanning, so such a reference would fail to link or link by accident.
# Prints every breach and exits 1 when there is one.
set -euo pipefail
nm=$1 src=$2 libdir=$3
shift 3
folders=("$@")
status=0

# Includes against the order.
rank=()
for i in "${!folders[@]}"; do rank+=("${folders[$i]}=$i"); done
includes=$(cd "$src" && grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(imagelib|engine)/' imagelib || true)
breaches=$(awk -v ranks="${rank[*]}" '
  BEGIN { n = split(ranks, r, " "); for (i = 1; i <= n; i++) { split(r[i], kv, "="); at[kv[1]] = kv[2] } }
  {
    file = $0; sub(/:.*/, "", file)
    split(file, p, "/"); from = p[2]
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    split(inc, q, "/")
    if (q[1] == "engine") { print file ": includes " inc " (the library never uses engine/)"; next }
    to = q[2]
    if (!(from in at) || !(to in at)) { print file ": includes " inc " (a folder outside the order)"; next }
    if (at[to] <= at[from]) next
    if (file == "imagelib/core/kximage.h" && q[3] ~ /^kximage_.*_members\.h$/) next
    print file ": includes " inc " (" to " comes after " from ")"
  }' <<< "$includes")
if [ -n "$breaches" ]; then
  echo "$breaches"
  status=1
fi

# Symbols a folder's library takes from a later folder's library.
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
libs=()
for f in "${folders[@]}"; do libs+=("$libdir/libkx$f.a"); done
libs+=("$libdir/libvlengine.a")
for i in "${!libs[@]}"; do
  lib=${libs[$i]}
  if [ ! -f "$lib" ]; then
    echo "check_folder_order: $lib is missing: build the library first" >&2
    exit 1
  fi
  # Global definitions (upper-case types) and undefined references, with the folder's rank.
  "$nm" -g "$lib" 2>/dev/null | awk -v rank="$i" '
    NF == 2 && $1 == "U" { print rank, "U", $2 }
    NF == 3 && $2 ~ /^[TDBRWVGSIu]$/ { print rank, "D", $3 }' >> "$listing"
done
names=$(printf '%s\n' "${folders[@]}" engine)
uses=$(awk -v names="$(echo $names)" '
  BEGIN { split(names, name, " ") }
  $2 == "D" { if (!($3 in low) || $1 < low[$3]) low[$3] = $1; next }
  { ref[NR] = $0 }
  END {
    for (k in ref) {
      split(ref[k], f, " ")
      if ((f[3] in low) && low[f[3]] > f[1])
        print name[f[1] + 1] "\t" name[low[f[3]] + 1] "\t" f[3]
    }
  }' "$listing" | sort -u)
if [ -n "$uses" ]; then
  while IFS=$'\t' read -r from to sym; do
    echo "libkx$from.a refers to $(echo "$sym" | c++filt), defined only in $to (after $from)"
  done <<< "$uses"
  status=1
fi

[ $status -eq 0 ] && echo "check_folder_order: ${#folders[@]} folders follow their order"
exit $status
