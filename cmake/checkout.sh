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

# need_writable WHO FOLDER WHAT [ADVICE]: stops (exit 1) with one line naming the folder this user
# cannot write, when FOLDER (WHAT says which, "the build folder") is not a folder this user may
# write and search or, where it is still to be made, the nearest folder above it is not. A link
# is taken for what it leads to: one that leads nowhere is no folder, and none can be made in its
# place. ADVICE ends the line (by default: another user, or a clone of one's own).
need_writable() {
  local who=$1 folder=$2 what=$3 up about
  local advice=${4:-"run as a user who can, or clone the checkout to a folder of your own"}
  up=$folder
  while [ ! -e "$up" ] && [ ! -L "$up" ]; do up=$(dirname -- "$up"); done
  [ -d "$up" ] && [ -w "$up" ] && [ -x "$up" ] && return 0
  if [ -e "$up" ]; then
    about="owner $(stat -L -c %U -- "$up" 2>/dev/null || echo unknown)"
    about+=", mode $(stat -L -c %A -- "$up" 2>/dev/null || echo unknown)"
  else
    about="a link to $(readlink -- "$up"), which leads to nothing this user can reach"
  fi
  if [ "$up" = "$folder" ]; then
    echo "$who: cannot write $what $folder ($about): $advice" >&2
  else
    echo "$who: cannot make $what $folder: cannot write $up ($about); $advice" >&2
  fi
  exit 1
}
