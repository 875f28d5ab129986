# Sourced by run.sh, test.sh and .ci/run before anything else: a checkout they can build in, and
# folders this user can write, or one line that says why not.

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
