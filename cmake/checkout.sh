# Sourced by run.sh, test.sh and .ci/run before anything else: a checkout they can build in,
# folders this user can write and build folders set up for this place, or one line that says why
# not.

# refuse_unbuildable_path WHO PATH: stops (exit 1) with one line when the checkout's PATH holds
# what CMake's build cannot take; WHO names the script. Found by building in such paths:
# - ", \, a newline or ; : CMake's own code and lists cannot hold them (configure fails);
# - #, < and > : test discovery refuses them in the names of its files;
# - :, |, a tab or a carriage return : make reads them as rule syntax (or the compiler reads a
#   carriage return as the end of a line), so builds fail, or every build after the first;
# - "${" : CMake reads it as a variable; "$(NAME)", NAME all letters and underscores: make does;
# - a [ or ] without its partner: CMake does not split a list on a ; inside square brackets.
# Spaces, quotes ('), $ otherwise, %, *, ?, brackets in pairs and the other punctuation build.
refuse_unbuildable_path() {
  local who=$1 path=$2 what= open close shown
  case "$path" in
    *'"'*) what='a double quote (")' ;;
    *'\'*) what='a backslash (\)' ;;
    *$'\n'*) what='a newline' ;;
    *$'\r'*) what='a carriage return' ;;
    *$'\t'*) what='a tab' ;;
    *';'*) what='a semicolon (;)' ;;
    *'#'*) what='a hash sign (#)' ;;
    *'<'*) what='a less-than sign (<)' ;;
    *'>'*) what='a greater-than sign (>)' ;;
    *':'*) what='a colon (:)' ;;
    *'|'*) what='a vertical bar (|)' ;;
    *'${'*) what='"${" (read by CMake as a variable)' ;;
  esac
  if [ -z "$what" ] && [[ $path =~ \$\([A-Za-z_]*\) ]]; then
    what="\"${BASH_REMATCH[0]}\" (read by make as a variable)"
  fi
  if [ -z "$what" ]; then
    open=${path//[!\[]/}
    close=${path//[!\]]/}
    [ ${#open} -eq ${#close} ] || what='a [ or ] without its partner'
  fi
  [ -n "$what" ] || return 0
  # one line, whatever the path holds
  shown=${path//$'\n'/\\n}
  shown=${shown//$'\r'/\\r}
  shown=${shown//$'\t'/\\t}
  echo "$who: the checkout's path $shown holds $what, in which CMake cannot build: clone it to a path without one" >&2
  exit 1
}

# need_writable [-r] WHO FOLDER WHAT [ADVICE]: stops (exit 1) with one line naming the folder
# this user cannot use, when FOLDER (WHAT says which, "the build folder") is not a folder this
# user may write and search (and, with -r, read: a build folder, whose lock opens it) or, where it
# is still to be made, the nearest folder above it is not a folder this user may write and search.
# A link is taken for what it leads to: one that leads nowhere is no folder, and none can be made
# in its place. ADVICE ends the line (by default: another user, or a clone of one's own; a clone
# elsewhere when the folder is on a read-only file system, which the line says).
need_writable() {
  local read=no
  if [ "$1" = -r ]; then read=yes; shift; fi
  local who=$1 folder=$2 what=$3 up about verb=write
  local advice=${4:-"run as a user who can, or clone the checkout to a folder of your own"}
  up=$folder
  while [ ! -e "$up" ] && [ ! -L "$up" ]; do up=$(dirname -- "$up"); done
  if [ -d "$up" ] && [ -w "$up" ] && [ -x "$up" ]; then
    if [ $read = no ] || [ "$up" != "$folder" ] || [ -r "$up" ]; then return 0; fi
    verb=read
  fi
  if [ -e "$up" ]; then
    about="owner $(stat -L -c %U -- "$up" 2>/dev/null || echo unknown)"
    about+=", mode $(stat -L -c %A -- "$up" 2>/dev/null || echo unknown)"
    if on_read_only "$up"; then
      about+=", on a read-only file system"
      advice=${4:-"clone the checkout to a writable folder of your own"}
    fi
  else
    about="a link to $(readlink -- "$up"), which leads to nothing this user can reach"
  fi
  if [ "$up" = "$folder" ]; then
    echo "$who: cannot $verb $what $folder ($about): $advice" >&2
  else
    echo "$who: cannot make $what $folder: cannot write $up ($about); $advice" >&2
  fi
  exit 1
}

# on_read_only PATH: succeeds when PATH is on a file system mounted read-only (a read-only bind
# mount too), as findmnt sees it; fails where there is no findmnt.
on_read_only() {
  local options
  options=$(findmnt -n -o OPTIONS -T "$1" 2>/dev/null) || return 1
  [[ ,$options, == *,ro,* ]]
}

# fresh_if_moved WHO FOLDER ROOT [KEEP...]: makes afresh a build FOLDER that CMake set up at
# another place (the checkout was moved, renamed or copied since), saying so in one line: CMake
# would stop on it with two errors of its own. Only a folder plainly the checkout's own is
# emptied: a folder, not a link, set up for this project. KEEP names the folders in it that are
# other configurations' (build/asan and build/m32 in build/): they are left to their own runs.
# A build there set up for another source (another checkout's, or another project's) is refused
# in one line, and left as it is.
fresh_if_moved() {
  local who=$1 folder=$2 root=$3 cache=$2/CMakeCache.txt was from name name_kept keep=()
  shift 3
  [ -f "$cache" ] && [ -r "$cache" ] || return 0
  was=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
  from=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  name=$(sed -n 's/^CMAKE_PROJECT_NAME:STATIC=//p' "$cache")
  if [ -n "$was" ] && ! [ "$was" -ef "$folder" ]; then
    if [ ! -L "$folder" ] && [ "$name" = Vorlane3 ]; then
      echo "$who: the build folder $folder was set up at $was (the checkout was moved or copied since): it is made afresh" >&2
      for name_kept; do keep+=(! -name "$name_kept"); done
      if ! find "$folder" -mindepth 1 -maxdepth 1 "${keep[@]}" -exec rm -rf -- {} + 2>/dev/null; then
        echo "$who: cannot empty the build folder $folder: remove it and run again" >&2
        exit 1
      fi
      return 0
    fi
  elif [ -z "$from" ] || [ "$from" -ef "$root" ]; then
    return 0
  fi
  echo "$who: the build folder $folder holds a build set up for ${from:-$was}, which CMake will not use here: move it away and run again" >&2
  exit 1
}
