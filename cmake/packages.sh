# Sourced by run.sh, test.sh and .ci/run: the packages of cmake/packages.txt that a build needs
# and this machine lacks, installed as root, or named in one line for an administrator to install.
packages_list="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/packages.txt"
. "$(dirname "${BASH_SOURCE[0]}")/locks.sh"

# Prints, one a line, the packages that the configurations given need and this machine lacks.
# Prints nothing where there is no dpkg to ask (not a Debian machine).
missing_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local pkg rest word config want tool
  while read -r pkg rest; do
    case "$pkg" in '' | '#'*) continue ;; esac
    want=no
    tool=
    for word in $rest; do
      case "$word" in
        command=*) tool=${word#command=} ;;
        *) for config in "$@"; do [ "$word" = "$config" ] && want=yes; done ;;
      esac
    done
    [ "$want" = yes ] || continue
    if [ -n "$tool" ] && command -v "$tool" >/dev/null 2>&1; then continue; fi
    [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] && continue
    echo "$pkg"
  done < "$packages_list"
}

# ensure_packages WHO CONFIG...: installs what the configurations lack when run as root; else
# stops with one line that gives the command to run. WHO names the script in its messages.
ensure_packages() {
  local who=$1 need
  shift
  need=$(missing_packages "$@" | tr '\n' ' ')
  need=${need% }
  [ -n "$need" ] || return 0
  if [ "$(id -u)" != 0 ]; then
    # the same two steps the root path runs: on a fresh machine the package lists are empty
    echo "$who: this machine lacks $need; install with \"sudo apt-get update && sudo apt-get install -y $need\" and run again" >&2
    exit 1
  fi
  echo "$who: installing $need (apt-get)..." >&2
  export DEBIAN_FRONTEND=noninteractive
  # One install at a time on this machine: two apt-get at once fail on dpkg's lock. Builds of
  # other folders or other checkouts started together wait here for each other's install.
  # shellcheck disable=SC2086
  if ! ( hold_lock "$who" /var/lib/dpkg "another package install" &&
         apt-get update -qq && apt-get install -y -qq $need ) >/dev/null; then
    echo "$who: apt-get could not install $need" >&2
    exit 1
  fi
}
